#pragma once
// The palette fader: a store of the display palette and fades between it and
// black, one frame per display refresh, sent at the start of the vertical
// retrace. Only the palette changes; the cells on the screen are not touched.

#include <cstdint>

#include "console/console.h"

namespace palette {

/* The fader's store, all zero at program start. Entry c's red, green and
   blue components are at 3c, 3c + 1 and 3c + 2, six bits each. */
struct PaletteStore {
    std::uint8_t savedPalette[console::kPaletteSize];   /* What fades start from or end at. */
    std::uint8_t workingPalette[console::kPaletteSize]; /* The frame last computed. */
    std::uint16_t fadeStep;                             /* The step of the frame being computed. */
};

extern PaletteStore Palette;

inline std::uint8_t (&SavedPalette)[console::kPaletteSize] = Palette.savedPalette;
inline std::uint8_t (&WorkingPalette)[console::kPaletteSize] = Palette.workingPalette;
inline std::uint16_t &FadeStep = Palette.fadeStep;

/* Reads the display's 256 entries into SavedPalette; no retrace wait. */
void SavePalette();
/* steps + 1 frames, steps 0 to steps: from black up to SavedPalette.
   steps is 1 to 32767; below 1 nothing is sent. */
void FadeIn(std::int16_t steps);
/* steps + 1 frames, steps steps down to 0: from SavedPalette down to black.
   steps is 1 to 32767; below 1 nothing is sent. */
void FadeOut(std::int16_t steps);
/* Sends SavedPalette as one frame. */
void RestorePalette();
/* Sends an all-black frame. */
void BlackPalette();
/* SavedPalette := table, and the table goes to the display at the next
   retrace; WorkingPalette is left as it was. */
void LoadPalette(const std::uint8_t (&table)[console::kPaletteSize]);

} // namespace palette
