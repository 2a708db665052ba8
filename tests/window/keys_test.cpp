// The window's keyboard events as the PC's key codes.

#include <gtest/gtest.h>

#include <vector>

#include "console/console.h"
#include "console/window/keys.h"

namespace {

using window::KeyMeaning;

SDL_Keysym Key(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Keysym key{};
    key.scancode = scancode;
    key.sym = sym;
    key.mod = mod;
    return key;
}

KeyMeaning Codes(std::vector<std::uint8_t> codes) { return {std::move(codes), false, false}; }
KeyMeaning Extended(std::uint8_t scanCode) { return Codes({0, scanCode}); }
const KeyMeaning kNothing{};
const KeyMeaning kBreak{{}, true, false};

TEST(WindowKeys, KeyPressesGiveThePcCodes) {
    const struct {
        const char *what;
        SDL_Keysym key;
        KeyMeaning meaning;
    } cases[] = {
        {"Alt+A", Key(SDL_SCANCODE_A, SDLK_a, KMOD_LALT), Extended(console::kScanAltA)},
        {"Alt+A on a layout where that key types q", Key(SDL_SCANCODE_A, SDLK_q, KMOD_LALT),
         Extended(console::kScanAltA)},
        {"Alt+Q", Key(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), Extended(0x10)},
        {"Alt+Z", Key(SDL_SCANCODE_Z, SDLK_z, KMOD_LALT), Extended(0x2C)},
        {"Alt+1", Key(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), Extended(0x78)},
        {"Up", Key(SDL_SCANCODE_UP, SDLK_UP), Extended(console::kScanUp)},
        {"Down", Key(SDL_SCANCODE_DOWN, SDLK_DOWN), Extended(console::kScanDown)},
        {"Left", Key(SDL_SCANCODE_LEFT, SDLK_LEFT), Extended(console::kScanLeft)},
        {"Right", Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Extended(console::kScanRight)},
        {"Home", Key(SDL_SCANCODE_HOME, SDLK_HOME), Extended(console::kScanHome)},
        {"End", Key(SDL_SCANCODE_END, SDLK_END), Extended(console::kScanEnd)},
        {"PgUp", Key(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), Extended(console::kScanPgUp)},
        {"PgDn", Key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), Extended(console::kScanPgDn)},
        {"Del", Key(SDL_SCANCODE_DELETE, SDLK_DELETE), Extended(console::kScanDel)},
        {"F1", Key(SDL_SCANCODE_F1, SDLK_F1), Extended(0x3B)},
        {"keypad 8 without Num Lock", Key(SDL_SCANCODE_KP_8, SDLK_KP_8), Extended(console::kScanUp)},
        {"keypad 8 with Num Lock: typed text", Key(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), kNothing},
        {"Esc", Key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), Codes({console::kKeyEsc})},
        {"Enter", Key(SDL_SCANCODE_RETURN, SDLK_RETURN), Codes({console::kKeyEnter})},
        {"keypad Enter", Key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), Codes({console::kKeyEnter})},
        {"Ctrl+Enter: line feed", Key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL), Codes({10})},
        {"Ctrl+keypad Enter: line feed", Key(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RCTRL), Codes({10})},
        {"Backspace", Key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), Codes({console::kKeyBackspace})},
        {"Tab", Key(SDL_SCANCODE_TAB, SDLK_TAB), Codes({9})},
        {"Ctrl+Y", Key(SDL_SCANCODE_Y, SDLK_y, KMOD_LCTRL), Codes({console::kKeyCtrlY})},
        {"Ctrl+C", Key(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), kBreak},
        {"Ctrl+Break", Key(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL), kBreak},
        {"Alt+Enter", Key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), {{}, false, true}},
        {"a letter: typed text", Key(SDL_SCANCODE_A, SDLK_a), kNothing},
        {"AltGr+Q (a layout's @): typed text", Key(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT | KMOD_MODE), kNothing},
        {"Shift alone", Key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), kNothing},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window::MeaningOfKeyDown(c.key), c.meaning) << c.what;
}

TEST(WindowKeys, TypedTextGivesCodePage437Codes) {
    const struct {
        const char *what;
        const char *utf8;
        Uint16 mod;
        KeyMeaning meaning;
    } cases[] = {
        {"a", "a", KMOD_NONE, Codes({'a'})},
        {"A with Shift", "A", KMOD_LSHIFT, Codes({'A'})},
        {"\xc3\xa9", "\xc3\xa9", KMOD_NONE, Codes({0x82})},
        {"\xc3\xb6", "\xc3\xb6", KMOD_NONE, Codes({0x94})},
        {"\xe2\x96\x91 (three bytes)", "\xe2\x96\x91", KMOD_NONE, Codes({0xB0})},
        {"@ with AltGr", "@", KMOD_RALT | KMOD_MODE, Codes({'@'})},
        {"a character the code page lacks", "\xe2\x82\xac", KMOD_NONE, kNothing},
        {"a broken sequence", "\xc3", KMOD_NONE, kNothing},
        {"an overlong form of ')'", "\xc0\xa9", KMOD_NONE, kNothing},
        {"two characters at once", "ab", KMOD_NONE, Codes({'a', 'b'})},
        {"the a of Alt+A", "a", KMOD_LALT, kNothing},
        {"text with Ctrl held", "y", KMOD_LCTRL, kNothing},
    };
    for (const auto &c : cases)
        EXPECT_EQ(window::MeaningOfText(c.utf8, c.mod), c.meaning) << c.what;
}

} // namespace
