#pragma once
// Colours as the terminal gets them. A text colour goes through the
// attribute controller's map to a display palette entry, whose 6-bit
// components scale to 8-bit RGB; the terminal is then sent that RGB, the
// nearest of the 256-colour cube and grey ramp, or the nearest of the 16
// ANSI colours, as its colour mode allows.

#include <cstdint>

#include "console/console.h"

namespace terminal {

enum class ColourMode {
    Ansi16,     /* The 16 ANSI colours (SGR 30-37, 90-97, 40-47, 100-107). */
    Indexed256, /* xterm's 256 colours (SGR 38;5;n and 48;5;n). */
    TrueColour, /* 24-bit colour (SGR 38;2;r;g;b and 48;2;r;g;b). */
};

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb &) const = default;
};

/* The attribute controller's default map: text colour -> palette entry. */
extern const std::uint8_t kPaletteEntryOfColour[16];
/* PC colour 0-7 -> ANSI colour 0-7 (PC 1 is blue, ANSI 1 is red). The
   light colours 8-15 are the same table on the bright ANSI colours. */
extern const std::uint8_t kAnsiOfPcColour[8];

/* The colour mode that TERM and COLORTERM announce (either may be null). */
ColourMode ColourModeFor(const char *term, const char *colorterm);

/* A 6-bit palette component as 8 bits, rounded: 0 -> 0, 42 -> 170, 63 -> 255. */
constexpr std::uint8_t ScaleComponent(std::uint8_t component) {
    return static_cast<std::uint8_t>(((component & 0x3F) * 255 + 31) / 63);
}

/* Text colour 0-15 as RGB through the given display palette. */
Rgb TextColourRgb(const std::uint8_t (&palette)[console::kPaletteSize], int colour);

/* Nearest entry 16-255 of the 256-colour cube and grey ramp. */
int Nearest256(Rgb colour);
/* Nearest PC colour 0-15, by the colours of the standard palette. */
int Nearest16(Rgb colour);
/* The 0xRRGGBB of an entry 16-255 of the 256 colours as xterm defines them. */
std::uint32_t Rgb256(int index);
/* The ANSI colour index 0-15 (as SGR 30-37 give 0-7, 90-97 give 8-15) of PC colour 0-15. */
int AnsiIndexOfPcColour(int colour);

/* What a colour is sent as in a mode: 0xRRGGBB, an index 16-255, or a PC colour 0-15. */
std::uint32_t TerminalColour(ColourMode mode, Rgb colour);

} // namespace terminal
