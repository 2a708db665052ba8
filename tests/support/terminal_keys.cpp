// The terminal bytes of key scripts.

#include "tests/support/terminal_keys.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "console/cp437.h"
#include "tests/support/key_script.h"

namespace testsupport {

namespace {

struct TerminalKey {
    std::string_view name; /* As in a key script's brackets. */
    std::string_view xterm, syncTerm;
};

constexpr TerminalKey kTerminalKeys[] = {
    {"enter", "\r", "\r"},
    {"esc", "\x1b", "\x1b"}, // A lone Esc: the program tells it from a sequence by the pause after it.
    {"bs", "\x7f", "\b"},
    {"ctrl-y", "\x19", "\x19"},
    {"ctrl-z", "\x1a", "\x1a"},
    {"up", "\x1b[A", "\x1b[A"},
    {"down", "\x1b[B", "\x1b[B"},
    {"right", "\x1b[C", "\x1b[C"},
    {"left", "\x1b[D", "\x1b[D"},
    {"home", "\x1b[H", "\x1b[H"},
    {"end", "\x1b[F", "\x1b[K"},
    {"pgup", "\x1b[5~", "\x1b[V"},
    {"pgdn", "\x1b[6~", "\x1b[U"},
    {"ins", "\x1b[2~", "\x1b[@"},
    {"del", "\x1b[3~", "\x7f"},
    {"alt-a",
     "\x1b"
     "a",
     "\x1b"
     "a"},
};

/* Code page 437 characters typed as UTF-8, written out apart from the code
   page's table, so that a fault in it shows as a difference between a real
   run and a headless one. */
struct TypedCharacter {
    std::uint8_t code;
    std::string_view utf8;
};

constexpr TypedCharacter kTypedCharacters[] = {
    {130, "\xc3\xa9"}, // e acute
    {148, "\xc3\xb6"}, // o diaeresis
};

} // namespace

std::string TerminalKeyBytes(std::string_view script, KeyDialect dialect, bool utf8) {
    std::string bytes;
    for (const ScriptKey &key : ParseScript(script)) {
        const std::uint8_t code = key.codes.front();
        if (key.name.empty() || (key.name[0] >= '0' && key.name[0] <= '9')) {
            if (code < 0x20 || code == 0x7F)
                throw std::invalid_argument("a control code is typed by its name");
            if (code < 0x80 || !utf8) {
                bytes.push_back(static_cast<char>(code));
            } else if (const auto typed =
                           std::find_if(std::begin(kTypedCharacters), std::end(kTypedCharacters),
                                        [&](const TypedCharacter &each) { return each.code == code; });
                       typed != std::end(kTypedCharacters)) {
                bytes += typed->utf8;
            } else {
                char glyph[4];
                bytes.append(glyph, console::EncodeUtf8(console::kCp437Glyphs[code], glyph));
            }
            continue;
        }
        const auto known = std::find_if(std::begin(kTerminalKeys), std::end(kTerminalKeys),
                                        [&](const TerminalKey &each) { return each.name == key.name; });
        if (known == std::end(kTerminalKeys))
            throw std::invalid_argument("no terminal bytes for <" + key.name + ">");
        bytes += dialect == KeyDialect::Xterm ? known->xterm : known->syncTerm;
    }
    return bytes;
}

} // namespace testsupport
