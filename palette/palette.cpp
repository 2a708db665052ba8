// The palette fader.

#include "palette/palette.h"

#include <cstring>

#include "console/module_state.h"

namespace palette {

PaletteStore Palette;
CONSOLE_STATE_RESET(Palette);

namespace {

/* Returns at the start of the next vertical retrace, so that a frame goes
   out inside the blanking interval and no two frames share one refresh. */
void WaitRetrace() { console::WaitRetrace(); }

/* WorkingPalette to the display from entry 0 on, right after the retrace begins. */
void WritePalette() {
    WaitRetrace();
    console::WriteDisplayPalette(WorkingPalette);
}

/* The frame of step FadeStep of a fade over steps: every component scaled
   from its own saved value. The product needs 32 bits (63 x 32767); the
   quotient never exceeds the saved component, so it fits the byte. */
void SendFadeFrame(std::int16_t steps) {
    const std::uint32_t divisor = static_cast<std::uint32_t>(steps);
    for (int k = 0; k < console::kPaletteSize; ++k) {
        const std::uint32_t product = std::uint32_t{SavedPalette[k]} * FadeStep;
        WorkingPalette[k] = static_cast<std::uint8_t>(product / divisor);
    }
    WritePalette();
}

} // namespace

void SavePalette() { console::ReadDisplayPalette(SavedPalette); }

void FadeIn(std::int16_t steps) {
    // A step count below 1 would divide by zero or scale by a negative
    // number; such a fade has no frames.
    if (steps < 1) return;
    for (FadeStep = 0;; ++FadeStep) {
        SendFadeFrame(steps);
        if (FadeStep == static_cast<std::uint16_t>(steps)) break;
    }
}

void FadeOut(std::int16_t steps) {
    if (steps < 1) return;
    for (FadeStep = static_cast<std::uint16_t>(steps);; --FadeStep) {
        SendFadeFrame(steps);
        if (FadeStep == 0) break;
    }
}

void RestorePalette() {
    std::memcpy(WorkingPalette, SavedPalette, console::kPaletteSize);
    WritePalette();
}

void BlackPalette() {
    std::memset(WorkingPalette, 0, console::kPaletteSize);
    WritePalette();
}

void LoadPalette(const std::uint8_t (&table)[console::kPaletteSize]) {
    std::memcpy(SavedPalette, table, console::kPaletteSize);
    WaitRetrace();
    console::WriteDisplayPalette(table);
}

} // namespace palette
