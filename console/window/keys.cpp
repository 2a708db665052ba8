#include "console/window/keys.h"

#include "console/console.h"
#include "console/cp437.h"

namespace window {

namespace {

struct ExtendedKey {
    SDL_Scancode key;
    std::uint8_t scanCode;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {SDL_SCANCODE_UP, console::kScanUp},
    {SDL_SCANCODE_DOWN, console::kScanDown},
    {SDL_SCANCODE_LEFT, console::kScanLeft},
    {SDL_SCANCODE_RIGHT, console::kScanRight},
    {SDL_SCANCODE_HOME, console::kScanHome},
    {SDL_SCANCODE_END, console::kScanEnd},
    {SDL_SCANCODE_PAGEUP, console::kScanPgUp},
    {SDL_SCANCODE_PAGEDOWN, console::kScanPgDn},
    {SDL_SCANCODE_INSERT, console::kScanInsert},
    {SDL_SCANCODE_DELETE, console::kScanDel},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_F11, 0x85},
    {SDL_SCANCODE_F12, 0x86},
};
/* The keypad's keys with Num Lock off. */
constexpr ExtendedKey kKeypadKeys[] = {
    {SDL_SCANCODE_KP_8, console::kScanUp},     {SDL_SCANCODE_KP_2, console::kScanDown},
    {SDL_SCANCODE_KP_4, console::kScanLeft},   {SDL_SCANCODE_KP_6, console::kScanRight},
    {SDL_SCANCODE_KP_7, console::kScanHome},   {SDL_SCANCODE_KP_1, console::kScanEnd},
    {SDL_SCANCODE_KP_9, console::kScanPgUp},   {SDL_SCANCODE_KP_3, console::kScanPgDn},
    {SDL_SCANCODE_KP_0, console::kScanInsert}, {SDL_SCANCODE_KP_PERIOD, console::kScanDel},
};

struct PlainKey {
    SDL_Scancode key;
    std::uint8_t code;
};
constexpr PlainKey kPlainKeys[] = {
    {SDL_SCANCODE_RETURN, console::kKeyEnter},        {SDL_SCANCODE_KP_ENTER, console::kKeyEnter},
    {SDL_SCANCODE_BACKSPACE, console::kKeyBackspace}, {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_ESCAPE, console::kKeyEsc},
};

constexpr std::uint8_t kCtrlEnter = 10;

KeyMeaning Extended(std::uint8_t scanCode) { return {{0, scanCode}}; }

/* Alt, but not AltGr, which types characters on many layouts. */
bool AltHeld(std::uint16_t mod) { return (mod & KMOD_ALT) && !(mod & KMOD_MODE); }
bool CtrlHeld(std::uint16_t mod) { return (mod & KMOD_CTRL) != 0; }

} // namespace

KeyMeaning MeaningOfKeyDown(const SDL_Keysym &key) {
    const std::uint16_t mod = key.mod;
    const bool enter = key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER;
    if (AltHeld(mod) && enter) return {{}, false, true};
    if (CtrlHeld(mod) &&
        (key.sym == SDLK_c || key.scancode == SDL_SCANCODE_PAUSE || key.scancode == SDL_SCANCODE_CANCEL))
        return {{}, true, false};
    if (AltHeld(mod) && key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z)
        return Extended(console::kAltLetterScanCodes[key.scancode - SDL_SCANCODE_A]);
    if (AltHeld(mod) && key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_0)
        return Extended(console::kAltDigitScanCodes[key.scancode - SDL_SCANCODE_1]);
    for (const ExtendedKey &extended : kExtendedKeys)
        if (key.scancode == extended.key) return Extended(extended.scanCode);
    if (!(mod & KMOD_NUM))
        for (const ExtendedKey &keypad : kKeypadKeys)
            if (key.scancode == keypad.key) return Extended(keypad.scanCode);
    // Ctrl+Enter gives line feed, as on the PC, on either Enter key.
    if (CtrlHeld(mod) && enter) return {{kCtrlEnter}};
    for (const PlainKey &plain : kPlainKeys)
        if (key.scancode == plain.key) return {{plain.code}};
    if (CtrlHeld(mod) && !AltHeld(mod) && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return {{static_cast<std::uint8_t>(key.sym - SDLK_a + 1)}};
    return {};
}

KeyMeaning MeaningOfText(std::string_view utf8, std::uint16_t modifiers) {
    KeyMeaning meaning;
    if (CtrlHeld(modifiers) || AltHeld(modifiers)) return meaning;
    console::ReadUtf8(utf8, [&](char32_t codePoint) {
        const int code = console::Cp437FromUnicode(codePoint);
        if (code > 0) meaning.codes.push_back(static_cast<std::uint8_t>(code));
    });
    return meaning;
}

} // namespace window
