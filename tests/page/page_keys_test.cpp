// The browser's key events as the console's key codes.

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/page/page_keys.h"

namespace {

using page::KeyMeaning;
using page::MeaningOfKey;
using page::Modifiers;

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{true, false, false, false};
constexpr Modifiers kAlt{false, true, false, false};
/* AltGr as some browsers report it: Ctrl and Alt held as well. */
constexpr Modifiers kAltGr{true, true, true, false};
constexpr Modifiers kNumLock{false, false, false, true};

KeyMeaning Codes(std::vector<std::uint8_t> codes) { return {std::move(codes), false}; }
KeyMeaning Extended(std::uint8_t scan) { return Codes({0, scan}); }
const KeyMeaning kBreak{{}, true};
const KeyMeaning kNothing{};

TEST(PageKeys, EventsMeanWhatThePcKeyboardSends) {
    const struct {
        const char *code;
        const char *key;
        Modifiers held;
        KeyMeaning meaning;
    } cases[] = {
        // Typed characters by what the key types, whatever the layout.
        {"KeyA", "a", kNone, Codes({'a'})},
        {"KeyQ", "A", kNone, Codes({'A'})},          // a French layout's A key
        {"Digit2", "\xC3\xA9", kNone, Codes({130})}, // é
        {"KeyO", "\xC3\xB6", kNone, Codes({148})},   // ö
        {"KeyE", "\xE2\x82\xAC", kAltGr, kNothing},  // €: not in the code page
        {"KeyQ", "@", kAltGr, Codes({'@'})},         // AltGr types, it is no command
        {"Space", " ", kNone, Codes({' '})},
        {"Quote", "Dead", kNone, kNothing},
        {"ShiftLeft", "Shift", kNone, kNothing},
        // Keys with codes of their own.
        {"Enter", "Enter", kNone, Codes({console::kKeyEnter})},
        {"NumpadEnter", "Enter", kNone, Codes({console::kKeyEnter})},
        {"Backspace", "Backspace", kNone, Codes({console::kKeyBackspace})},
        {"Escape", "Escape", kNone, Codes({console::kKeyEsc})},
        {"KeyY", "y", kCtrl, Codes({console::kKeyCtrlY})},
        // Extended keys by their physical key.
        {"ArrowUp", "ArrowUp", kNone, Extended(console::kScanUp)},
        {"ArrowDown", "ArrowDown", kNone, Extended(console::kScanDown)},
        {"ArrowLeft", "ArrowLeft", kNone, Extended(console::kScanLeft)},
        {"ArrowRight", "ArrowRight", kNone, Extended(console::kScanRight)},
        {"Home", "Home", kNone, Extended(console::kScanHome)},
        {"End", "End", kNone, Extended(console::kScanEnd)},
        {"PageUp", "PageUp", kNone, Extended(console::kScanPgUp)},
        {"PageDown", "PageDown", kNone, Extended(console::kScanPgDn)},
        {"Delete", "Delete", kNone, Extended(console::kScanDel)},
        {"KeyA", "a", kAlt, Extended(console::kScanAltA)},
        // The keypad: keys with Num Lock off, digits with it on.
        {"Numpad8", "ArrowUp", kNone, Extended(console::kScanUp)},
        {"Numpad8", "8", kNumLock, Codes({'8'})},
        {"NumpadDecimal", "Delete", kNone, Extended(console::kScanDel)},
        // Ctrl+C and Ctrl+Pause are Ctrl+Break, on any layout's C key.
        {"KeyC", "c", kCtrl, kBreak},
        {"Pause", "Pause", kCtrl, kBreak},
        // Touch keyboards: named keys with no physical key.
        {"", "Enter", kNone, Codes({console::kKeyEnter})},
        {"", "Backspace", kNone, Codes({console::kKeyBackspace})},
        {"", "ArrowLeft", kNone, Extended(console::kScanLeft)},
        {"", "Unidentified", kNone, kNothing}, // the text follows in an input event
        // Ctrl+H and Ctrl+M are Backspace and Enter, as on the PC.
        {"KeyH", "h", kCtrl, Codes({console::kKeyBackspace})},
        {"KeyM", "m", kCtrl, Codes({console::kKeyEnter})},
        // Keys the programs never read stay with the browser: Ctrl and Alt
        // with any other key (reload, address bar, find, back), Alt+A by the
        // physical key only.
        {"KeyR", "r", kCtrl, kNothing},
        {"KeyL", "l", kCtrl, kNothing},
        {"KeyW", "w", kCtrl, kNothing},
        {"ArrowLeft", "ArrowLeft", kAlt, kNothing},
        {"KeyQ", "a", kAlt, kNothing}, // a French layout's A key: the PC's Alt+Q
        {"Digit1", "1", kAlt, kNothing},
        {"Tab", "Tab", kNone, kNothing},
        {"F5", "F5", kNone, kNothing},
        {"F1", "F1", kAlt, kNothing},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeaningOfKey(c.code, c.key, c.held), c.meaning) << c.code << " " << c.key;
}

TEST(PageKeys, OnlyWhatTheConsoleTakesIsKeptFromTheBrowser) {
    EXPECT_TRUE(MeaningOfKey("KeyC", "c", kCtrl).Taken());
    EXPECT_TRUE(MeaningOfKey("ArrowUp", "ArrowUp", kNone).Taken());
    EXPECT_FALSE(MeaningOfKey("Tab", "Tab", kNone).Taken());
}

} // namespace
