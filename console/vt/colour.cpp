// Colour path and colour-mode quantisation.

#include "console/vt/colour.h"

#include <cstdlib>
#include <cstring>

namespace vt {

namespace {

/* Levels of the 6x6x6 cube and of the 24-step grey ramp. */
constexpr std::uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Steps 0 to 23 give levels 8 to 238.
int GreyLevel(int step) { return 8 + 10 * step; }

// The squared distance orders colours as the true one would, and its maximum, 3 * 255 * 255, fits
// an int.
int Distance(Rgb a, int red, int green, int blue) {
    const int dr = a.red - red, dg = a.green - green, db = a.blue - blue;
    return dr * dr + dg * dg + db * db;
}

// A tie keeps the lower step: 115 is 20 away from both 95 and 135 and gives step 1.
int NearestCubeStep(int value) {
    int best = 0;
    for (int step = 1; step < 6; ++step)
        if (std::abs(value - kCubeLevels[step]) < std::abs(value - kCubeLevels[best])) best = step;
    return best;
}

bool Contains(const char *text, const char *part) { return text && std::strstr(text, part); }

} // namespace

ColourMode ColourModeFor(const char *term, const char *colorterm) {
    // COLORTERM is asked first and must match exactly; TERM need only contain its word, as
    // xterm-256color does.
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return ColourMode::TrueColour;
    if (Contains(term, "256color")) return ColourMode::Indexed256;
    return ColourMode::Ansi16;
}

int Nearest256(Rgb colour) {
    // Each component adds to the distance on its own, so the three nearest steps together make the
    // nearest cube colour.
    const int r = NearestCubeStep(colour.red), g = NearestCubeStep(colour.green),
              b = NearestCubeStep(colour.blue);
    const int cubeDistance = Distance(colour, kCubeLevels[r], kCubeLevels[g], kCubeLevels[b]);
    const int average = (colour.red + colour.green + colour.blue) / 3;
    // Rounds to the nearest ramp level: averages 13 to 22 give step 1, level 18. From 243 up the
    // step is held at 23.
    int grey = (average - 3) / 10;
    if (grey < 0) grey = 0;
    if (grey > 23) grey = 23;
    const int level = GreyLevel(grey);
    const int greyDistance = Distance(colour, level, level, level);
    // A tie goes to the cube, so black is 16 and not a grey. Mid grey 128 is 147 from the cube's
    // 135s but exactly on step 12, which gives 244.
    if (greyDistance < cubeDistance) return 232 + grey;
    return 16 + 36 * r + 6 * g + b;
}

int Nearest16(Rgb colour) { return NearestPcColour(colour, 16); }

int NearestPcColour(Rgb colour, int count) {
    struct Standard {
        Rgb colours[16];
    };
    static const Standard standard = [] {
        Standard table{};
        for (int pc = 0; pc < 16; ++pc)
            table.colours[pc] = console::TextColourRgb(console::kStandardVgaPalette, pc);
        return table;
    }();
    int best = 0, bestDistance = 1 << 30;
    // A count of 8 leaves out the bright colours; zero or less gives colour 0. Equal distances
    // keep the lower number.
    for (int pc = 0; pc < count && pc < 16; ++pc) {
        const Rgb &c = standard.colours[pc];
        const int distance = Distance(colour, c.red, c.green, c.blue);
        if (distance < bestDistance) {
            best = pc;
            bestDistance = distance;
        }
    }
    return best;
}

std::uint32_t TerminalColour(ColourMode mode, Rgb colour) {
    switch (mode) {
    case ColourMode::TrueColour:
        return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
    case ColourMode::Indexed256:
        return static_cast<std::uint32_t>(Nearest256(colour));
    case ColourMode::Ansi16:
        break;
    }
    return static_cast<std::uint32_t>(Nearest16(colour));
}

} // namespace vt
