#include "console/page/page_keys.h"

#include "console/console.h"
#include "console/cp437.h"

namespace page {

namespace {

struct NamedKey {
    std::string_view code;
    std::uint8_t value;
};
constexpr NamedKey kExtendedKeys[] = {
    {"ArrowUp", console::kScanUp},       {"ArrowDown", console::kScanDown}, {"ArrowLeft", console::kScanLeft},
    {"ArrowRight", console::kScanRight}, {"Home", console::kScanHome},      {"End", console::kScanEnd},
    {"PageUp", console::kScanPgUp},      {"PageDown", console::kScanPgDn},  {"Insert", console::kScanInsert},
    {"Delete", console::kScanDel},
};
/* The keypad's keys with Num Lock off. */
constexpr NamedKey kKeypadKeys[] = {
    {"Numpad8", console::kScanUp},        {"Numpad2", console::kScanDown}, {"Numpad4", console::kScanLeft},
    {"Numpad6", console::kScanRight},     {"Numpad7", console::kScanHome}, {"Numpad1", console::kScanEnd},
    {"Numpad9", console::kScanPgUp},      {"Numpad3", console::kScanPgDn}, {"Numpad0", console::kScanInsert},
    {"NumpadDecimal", console::kScanDel},
};
constexpr NamedKey kPlainKeys[] = {
    {"Enter", console::kKeyEnter},
    {"NumpadEnter", console::kKeyEnter},
    {"Backspace", console::kKeyBackspace},
    {"Escape", console::kKeyEsc},
};

/* The Ctrl+letters the programs read: Backspace (Ctrl+H), Enter (Ctrl+M)
   and the editor's clearing Ctrl+Y; any other stays with the browser
   (Ctrl+R, Ctrl+L, Ctrl+F, Ctrl+W). */
constexpr std::uint8_t kCtrlLetters[] = {console::kKeyBackspace, console::kKeyEnter, console::kKeyCtrlY};
/* The Alt keys the programs read: Alt+A, which abandons a form; Alt+Left
   and the other Alt keys stay with the browser. */
constexpr std::uint8_t kAltScanCodes[] = {console::kScanAltA};

bool Read(std::uint8_t value, const auto &table) {
    for (std::uint8_t entry : table)
        if (entry == value) return true;
    return false;
}

KeyMeaning Extended(std::uint8_t scanCode) { return {{0, scanCode}}; }

const NamedKey *Find(std::string_view code, const auto &table) {
    for (const NamedKey &entry : table)
        if (entry.code == code) return &entry;
    return nullptr;
}

/* The letter of "KeyA" ... "KeyZ" as 0-25, or -1. */
int LetterOf(std::string_view code) {
    if (code.size() != 4 || !code.starts_with("Key") || code[3] < 'A' || code[3] > 'Z') return -1;
    return code[3] - 'A';
}

/* The digit key of "Digit1" ... "Digit0" as 0 (1) to 9 (0), or -1. */
int DigitKeyOf(std::string_view code) {
    if (code.size() != 6 || !code.starts_with("Digit") || code[5] < '0' || code[5] > '9') return -1;
    return code[5] == '0' ? 9 : code[5] - '1';
}

/* The one code point of a key that types a character (UTF-8, as the page
   hands it on); -1 for a named key such as "Enter" or "Dead". */
char32_t TypedCharacter(std::string_view key) {
    int count = 0;
    char32_t only = 0;
    const bool whole = console::ReadUtf8(key, [&](char32_t codePoint) {
        ++count;
        only = codePoint;
    });
    return whole && count == 1 ? only : static_cast<char32_t>(-1);
}

} // namespace

KeyMeaning MeaningOfKey(std::string_view code, std::string_view key, Modifiers held) {
    // AltGr types characters; Ctrl and Alt alone make the key a command.
    const bool ctrl = held.ctrl && !held.altGraph, alt = held.alt && !held.altGraph;
    if (ctrl && (code == "KeyC" || code == "Pause" || code == "Cancel")) return {{}, true};
    if (alt) {
        std::uint8_t scanCode = 0;
        if (LetterOf(code) >= 0) scanCode = console::kAltLetterScanCodes[LetterOf(code)];
        if (DigitKeyOf(code) >= 0) scanCode = console::kAltDigitScanCodes[DigitKeyOf(code)];
        return Read(scanCode, kAltScanCodes) ? Extended(scanCode) : KeyMeaning{};
    }
    // Touch keyboards send some keys with no physical key (an empty code):
    // those are known by their names alone.
    const std::string_view named = code.empty() ? key : code;
    if (const NamedKey *extended = Find(named, kExtendedKeys)) return Extended(extended->value);
    if (!held.numLock)
        if (const NamedKey *keypad = Find(code, kKeypadKeys)) return Extended(keypad->value);
    if (const NamedKey *plain = Find(named, kPlainKeys)) return {{plain->value}};
    if (ctrl && !alt && LetterOf(code) >= 0) {
        const auto control = static_cast<std::uint8_t>(LetterOf(code) + 1);
        if (Read(control, kCtrlLetters)) return {{control}};
    }
    if (ctrl || alt) return {};
    const int typed = console::Cp437FromUnicode(TypedCharacter(key));
    if (typed > 0) return {{static_cast<std::uint8_t>(typed)}};
    return {};
}

} // namespace page
