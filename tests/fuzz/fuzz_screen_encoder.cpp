// The screen encoder against libvterm: from the take-over on, a series of
// random displays (changed cells, cursor moves and shapes, palette fades)
// in any colour mode, each update fed to the emulator, which must then show
// exactly the grid (with fewer colours, the nearest of each).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console/colours.h"
#include "console/console.h"
#include "console/vt/colour.h"
#include "console/vt/screen_encoder.h"
#include "tests/support/grid_emulator.h"

namespace {

constexpr int kUpdatesPerInput = 16;

struct Encoding {
    console::ConsoleState state;
    vt::ShownScreen shown;
    vt::Output out;
};

void Send(Encoding &e, testsupport::GridEmulator &emulator) {
    emulator.Feed(e.out.View());
    e.out.Clear();
}

/* One change of the display, as the input says. */
void Change(FuzzedDataProvider &input, console::ConsoleState &state) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0: { // A run of cells of one attribute.
        const int column = input.ConsumeIntegralInRange(1, console::kScreenColumns);
        const int row = input.ConsumeIntegralInRange(1, console::kScreenRows);
        const std::uint8_t attribute = input.ConsumeIntegral<std::uint8_t>();
        const int length = input.ConsumeIntegralInRange(1, console::kScreenColumns);
        for (int k = 0; k < length && column + k <= console::kScreenColumns; ++k) {
            state.videoBuffer[console::CellOffset(column + k, row)] = input.ConsumeIntegral<std::uint8_t>();
            state.videoBuffer[console::CellOffset(column + k, row) + 1] = attribute;
        }
        break;
    }
    case 1: // The cursor.
        state.cursorColumn = input.ConsumeIntegralInRange(1, console::kScreenColumns);
        state.cursorRow = input.ConsumeIntegralInRange(1, console::kScreenRows);
        break;
    case 2:
        state.cursorShape = input.ConsumeBool() ? console::kHiddenCursor : console::kUnderlineCursor;
        break;
    case 3: { // A fade step of the whole palette.
        const int step = input.ConsumeIntegralInRange(0, 60);
        for (int k = 0; k < console::kPaletteSize; ++k)
            state.displayPalette[k] = static_cast<std::uint8_t>(console::kStandardVgaPalette[k] * step / 60);
        break;
    }
    case 4: { // One palette component.
        const int k = input.ConsumeIntegralInRange(0, console::kPaletteSize - 1);
        state.displayPalette[k] = input.ConsumeIntegralInRange<std::uint8_t>(0, 63);
        break;
    }
    default: // The whole screen in one attribute.
        std::memset(state.videoBuffer, input.ConsumeIntegral<std::uint8_t>(), console::kVideoBufferSize);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static auto e = std::make_unique<Encoding>();
    e->state = {};
    for (int cell = 0; cell < vt::kCells; ++cell) {
        e->state.videoBuffer[2 * cell] = ' ';
        e->state.videoBuffer[2 * cell + 1] = 0x07;
    }
    e->state.cursorColumn = 1;
    e->state.cursorRow = 1;
    e->state.cursorShape = console::kUnderlineCursor;
    std::memcpy(e->state.displayPalette, console::kStandardVgaPalette, console::kPaletteSize);
    vt::EncoderSettings settings{};
    settings.colours = static_cast<vt::ColourMode>(input.ConsumeIntegralInRange(0, 2));
    settings.backColourErase = input.ConsumeBool();
    settings.repeat = input.ConsumeBool();
    settings.paletteMode = input.ConsumeBool();
    settings.repeatAnyGlyph = input.ConsumeBool();
    // A terminal larger than the screen: erases bounded, the margin checked blank.
    const bool larger = input.ConsumeBool();
    vt::Encoding encoding = vt::Resolve(settings);
    encoding.boundedErase = larger;

    testsupport::GridEmulator emulator(larger ? 31 : console::kScreenRows,
                                       larger ? 100 : console::kScreenColumns);
    // With fewer colours the terminal shows the nearest it has, by the
    // emulator's own palette.
    const auto shownAs = [&](console::Rgb rgb) {
        // Palette mode sets the emulator's colours to the exact ones.
        if (settings.paletteMode) return rgb;
        switch (settings.colours) {
        case vt::ColourMode::Indexed256:
            return emulator.PaletteRgb(vt::Nearest256(rgb));
        case vt::ColourMode::Ansi16:
            return emulator.PaletteRgb(console::AnsiIndexOfPcColour(vt::Nearest16(rgb)));
        case vt::ColourMode::TrueColour:
            break;
        }
        return rgb;
    };
    e->out.Clear();
    vt::ForgetScreen(e->shown);
    vt::ForgetColours(e->shown.colours);
    vt::EncodeTakeOver(vt::Resolve({}), e->shown, e->out);
    Send(*e, emulator);
    // A bounded number of updates keeps each input quick to run.
    for (int update = 0; update < kUpdatesPerInput && input.remaining_bytes() > 0; ++update) {
        for (int changes = input.ConsumeIntegralInRange(0, 8); changes > 0; --changes)
            Change(input, e->state);
        vt::EncodeUpdate(console::DisplayOf(e->state), encoding, e->shown, e->out);
        Send(*e, emulator);
        const std::string difference = emulator.Difference(console::DisplayOf(e->state), shownAs);
        if (!difference.empty()) {
            std::fprintf(stderr, "update %d: the emulator differs: %s\n", update, difference.c_str());
            std::abort();
        }
    }
    return 0;
}
