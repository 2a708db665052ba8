#pragma once
// The browser's keyboard as a PC keyboard: a key press by its physical key
// (KeyboardEvent.code) where the PC gives a scan code (Alt+letter whatever
// the layout, arrows, Home/End, PgUp/PgDn, Ins/Del, the keypad without Num
// Lock), the keys with a code of their own (Enter, Backspace, Esc,
// the Ctrl+letters the programs read, Ctrl+C as Ctrl+Break), and the
// character a key types (KeyboardEvent.key) as its code page 437 code. A key
// with no physical key (an empty code, as touch keyboards send Enter and
// Backspace) is known by its name. Keys the programs never read (Tab, the
// function keys, Ctrl+R, Alt+Left) stay with the browser, so focus can leave
// the screen and the browser's own keys keep working.

#include <cstdint>
#include <string_view>
#include <vector>

namespace page {

/* The modifiers of a key event, as KeyboardEvent reports them. */
struct Modifiers {
    bool ctrl = false;
    bool alt = false;
    bool altGraph = false; /* AltGr: types characters; some browsers report it as Ctrl+Alt too. */
    bool numLock = false;
};

/* What one key press means to the console. */
struct KeyMeaning {
    std::vector<std::uint8_t> codes; /* Key codes, an extended key as 0 and its scan code. */
    bool ctrlBreak = false;          /* Ctrl+C or Ctrl+Pause. */
    /* Whether the console takes the key; the page keeps the browser from acting on it too. */
    bool Taken() const { return ctrlBreak || !codes.empty(); }
    bool operator==(const KeyMeaning &) const = default;
};

/* A key pressed (or repeated): code names the physical key, key what it
   types or its name ("Enter", "ArrowUp", "Dead"), as the browser gives them. */
KeyMeaning MeaningOfKey(std::string_view code, std::string_view key, Modifiers held);

} // namespace page
