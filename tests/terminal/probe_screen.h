#pragma once
// The terminal probe: a small program on the console contract that draws a
// screen of every glyph and colour and acts on keys (moving and hiding the
// cursor, writing the display palette, fading, ending in each way), so that
// a test can run it on the terminal machine in a pty and, with the same keys,
// on the headless machine, and compare the two screens.

#include <cstdint>

namespace probe {

/* Control keys the probe acts on; every other key is typed or moves the cursor. */
constexpr std::uint8_t kEndKey = 5;          /* Ctrl+E: EndProgram(0). */
constexpr std::uint8_t kBarKey = 12;         /* Ctrl+L: the light bar moves one entry on. */
constexpr std::uint8_t kHalfPaletteKey = 16; /* Ctrl+P: the palette at step 30 of 60. */
constexpr std::uint8_t kErrorKey = 18;       /* Ctrl+R: run-time error 5. */
constexpr std::uint8_t kCrashKey = 19;       /* Ctrl+S: SIGSEGV. */
constexpr std::uint8_t kFullPaletteKey = 21; /* Ctrl+U: the saved palette back. */
constexpr std::uint8_t kCursorKey = 22;      /* Ctrl+V: cursor hidden / shown. */
constexpr std::uint8_t kScrollKey = 23;      /* Ctrl+W: lines written at the bottom, scrolling. */
constexpr std::uint8_t kFadeOutKey = 6;      /* Ctrl+F: fade out over 60 steps, timed on row 25. */
constexpr std::uint8_t kFadeInKey = 7;       /* Ctrl+G: fade in over 1 step. */
constexpr std::uint8_t kBeepKey = 2;         /* Ctrl+B: BEL written. */
constexpr std::uint8_t kToneKey = 20;        /* Ctrl+T: a 440 Hz tone on, or off again. */
constexpr std::uint8_t kPauseKey = 15;       /* Ctrl+O: a pause of a minute, on the screen as it stands. */

/* Where the typing starts. */
constexpr int kTypingColumn = 1;
constexpr int kTypingRow = 19;

/* Draws the screen, then acts on keys until Ctrl+E; returns 0. */
int RunProbe();

} // namespace probe
