#pragma once
// The window's keyboard as a PC keyboard: key presses by physical key where
// the PC gives a scan code (Alt+letter by the letter's key, whatever the
// layout; arrows, Home/End, PgUp/PgDn, Ins/Del, F1-F12), the keys with a
// code of their own (Enter, Backspace, Tab, Esc, Ctrl+letter), and typed
// text, UTF-8 as SDL hands it, as code page 437 codes. No clock: Esc is a
// key of its own here, never the start of a sequence.

#include <SDL_keyboard.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace window {

/* What one keyboard event means to the console. */
struct KeyMeaning {
    std::vector<std::uint8_t> codes; /* Key codes, an extended key as 0 and its scan code. */
    bool ctrlBreak = false;          /* Ctrl+C or Ctrl+Break. */
    bool toggleFullScreen = false;   /* Alt+Enter. */
    bool operator==(const KeyMeaning &) const = default;
};

/* A key pressed (or repeated), with the modifiers held. */
KeyMeaning MeaningOfKeyDown(const SDL_Keysym &key);

/* Text typed while the modifiers were held: nothing while Ctrl or Alt is
   held (those keys mean what the key press says), else each character the
   code page has. */
KeyMeaning MeaningOfText(std::string_view utf8, std::uint16_t modifiers);

} // namespace window
