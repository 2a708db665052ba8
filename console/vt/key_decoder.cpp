// The keyboard decoder: a byte-at-a-time state machine, so that a sequence
// split across reads decodes the same as one read whole.

#include "console/vt/key_decoder.h"

#include <iterator>

#include "console/console.h"
#include "console/cp437.h"

namespace vt {

namespace {

constexpr std::uint8_t kScanShiftTab = 15;

/* The editing keys that xterm, VT220, rxvt and the Linux console send as
   CSI n ~ (rxvt also as n ^, n $ and n @ with modifiers), by n; 0 for none. */
constexpr std::uint8_t kNumberedKeys[] = {
    0,
    console::kScanHome,   // 1: VT220 Find, the Linux console and screen
    console::kScanInsert, // 2
    console::kScanDel,    // 3
    console::kScanEnd,    // 4: VT220 Select, the Linux console and screen
    console::kScanPgUp,   // 5
    console::kScanPgDn,   // 6
    console::kScanHome,   // 7: rxvt
    console::kScanEnd,    // 8: rxvt
};

/* What a final byte means after CSI or after SS3. */
enum class Form : std::uint8_t {
    None,     /* No key of ours. */
    Scan,     /* The extended key of scan code value, whatever the parameters (modifiers). */
    Code,     /* The key code value. */
    Numbered, /* CSI n final: the editing key numbered n. */
    Insert,   /* No number: SyncTERM's Insert (value); a number: as Numbered (rxvt's Ctrl+Shift). */
    Tilde,    /* CSI 27 ; modifiers ; code ~: xterm's modifyOtherKeys; else as Numbered. */
    Coded,    /* CSI code ; modifiers u: kitty's, and xterm's CSI u. */
};

/* The keys of every dialect's CSI and SS3 sequences, by final byte. Others
   (function keys, focus reports, mouse, keypad 5) are no key of ours. */
struct FinalKey {
    std::uint8_t final;
    Form afterCsi;
    Form afterSs3;
    std::uint8_t value;
};
constexpr FinalKey kFinalKeys[] = {
    // The cursor keys; rxvt's with Shift (CSI a-d) and with Ctrl (SS3 a-d).
    {'A', Form::Scan, Form::Scan, console::kScanUp},
    {'B', Form::Scan, Form::Scan, console::kScanDown},
    {'C', Form::Scan, Form::Scan, console::kScanRight},
    {'D', Form::Scan, Form::Scan, console::kScanLeft},
    {'a', Form::Scan, Form::Scan, console::kScanUp},
    {'b', Form::Scan, Form::Scan, console::kScanDown},
    {'c', Form::Scan, Form::Scan, console::kScanRight},
    {'d', Form::Scan, Form::Scan, console::kScanLeft},
    {'H', Form::Scan, Form::Scan, console::kScanHome},
    {'F', Form::Scan, Form::Scan, console::kScanEnd},
    // SyncTERM's End, PgUp, PgDn and Insert.
    {'K', Form::Scan, Form::None, console::kScanEnd},
    {'V', Form::Scan, Form::None, console::kScanPgUp},
    {'U', Form::Scan, Form::None, console::kScanPgDn},
    {'@', Form::Insert, Form::None, console::kScanInsert},
    {'Z', Form::Scan, Form::None, kScanShiftTab},
    // The editing keys by number: VT220, xterm, the Linux console; rxvt's
    // with Ctrl (^) and with Shift ($).
    {'~', Form::Tilde, Form::None, 0},
    {'^', Form::Numbered, Form::None, 0},
    {'$', Form::Numbered, Form::None, 0},
    // The keypad in application mode (SS3); CSI u, a code with modifiers.
    {'M', Form::None, Form::Code, console::kKeyEnter},
    {'X', Form::None, Form::Code, '='},
    {'j', Form::None, Form::Code, '*'},
    {'k', Form::None, Form::Code, '+'},
    {'l', Form::None, Form::Code, ','},
    {'m', Form::None, Form::Code, '-'},
    {'n', Form::None, Form::Code, '.'},
    {'o', Form::None, Form::Code, '/'},
    {'p', Form::None, Form::Code, '0'},
    {'q', Form::None, Form::Code, '1'},
    {'r', Form::None, Form::Code, '2'},
    {'s', Form::None, Form::Code, '3'},
    {'t', Form::None, Form::Code, '4'},
    {'u', Form::Coded, Form::Code, '5'},
    {'v', Form::None, Form::Code, '6'},
    {'w', Form::None, Form::Code, '7'},
    {'x', Form::None, Form::Code, '8'},
    {'y', Form::None, Form::Code, '9'},
};

/* A key as a sequence gives it. */
struct SequenceKey {
    enum class Kind : std::uint8_t { None, Extended, Code, WithModifiers };
    Kind kind = Kind::None;
    std::uint8_t value = 0; /* Extended: the scan code; Code: the key code. */
    int code = -1;          /* WithModifiers: a character's code, */
    int modifiers = 1;      /* and xterm's modifier number (1: none). */
};

SequenceKey Extended(std::uint8_t scanCode) { return {SequenceKey::Kind::Extended, scanCode}; }

SequenceKey WithModifiers(int code, int modifiers) {
    return {SequenceKey::Kind::WithModifiers, 0, code, modifiers};
}

SequenceKey NumberedKey(int number) {
    if (number < 1 || number >= static_cast<int>(std::size(kNumberedKeys))) return {};
    return Extended(kNumberedKeys[number]);
}

/* The key of a CSI or SS3 sequence without a private marker or an intermediate. */
SequenceKey KeyOf(const Token &token) {
    const int first = token.Parameter(0, -1);
    for (const FinalKey &key : kFinalKeys) {
        if (key.final != token.final) continue;
        switch (token.kind == Token::Kind::Ss3 ? key.afterSs3 : key.afterCsi) {
        case Form::None:
            return {};
        case Form::Scan:
            return Extended(key.value);
        case Form::Code:
            return {SequenceKey::Kind::Code, key.value};
        case Form::Numbered:
            return NumberedKey(first);
        case Form::Insert:
            return first < 0 ? Extended(key.value) : NumberedKey(first);
        case Form::Tilde:
            return first == 27 ? WithModifiers(token.Parameter(2, -1), token.Parameter(1, 1))
                               : NumberedKey(first);
        case Form::Coded:
            return WithModifiers(first, token.Parameter(1, 1));
        }
    }
    return {};
}

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

} // namespace

bool KeyDecoder::Feed(const std::uint8_t *bytes, std::size_t count) {
    breakInFeed_ = false;
    // A terminal that sends Enter as CR LF sends both at once: a LF in a
    // later read is a key of its own (Ctrl+J), however long after an Enter.
    afterCr_ = false;
    for (std::size_t k = 0; k < count; ++k)
        lexer_.Byte(bytes[k], *this);
    return breakInFeed_;
}

void KeyDecoder::Text(std::uint8_t byte) {
    if (typed_.Pending())
        Utf8Byte(byte);
    else
        Ground(byte);
}

void KeyDecoder::EndOfText() {
    // A sequence ends an unfinished character, and a CR's Enter.
    typed_.Reset();
    afterCr_ = false;
}

void KeyDecoder::LoneEscape() {
    EndOfText();
    Push(console::kKeyEsc);
}

void KeyDecoder::Cut(const Token &) {
    // An unfinished sequence is no key.
    EndOfText();
}

void KeyDecoder::Sequence(const Token &token) {
    EndOfText();
    switch (token.kind) {
    case Token::Kind::Escape:
        EscapeKey(token.final);
        return;
    case Token::Kind::Csi:
        FinishCsi(token);
        return;
    case Token::Kind::Ss3:
        FinishKey(token);
        return;
    case Token::Kind::LinuxFunction: // F1-F5: no key of ours
    case Token::Kind::String:
        return;
    }
}

void KeyDecoder::Ground(std::uint8_t byte) {
    const bool afterCr = afterCr_;
    afterCr_ = false;
    if (byte == '\r') {
        Push(console::kKeyEnter);
        afterCr_ = true;
    } else if (byte == '\n') {
        // Line feed is a key of its own; right after CR, in the same bytes,
        // it is the rest of that Enter.
        if (!afterCr) Push(10);
    } else if (byte == 8 || (byte == 127 && byte127_ == Byte127::Backspace)) {
        Push(console::kKeyBackspace);
    } else if (byte == 127) {
        PushExtended(console::kScanDel);
    } else if (byte == 0) {
        PushExtended(3); // Ctrl+@, as the PC gives it
    } else if (byte == 3 || byte == 26) {
        PushControl(byte);
    } else if (byte < 0x80) {
        Push(byte);
    } else if (!utf8_) {
        Push(byte);
    } else {
        Utf8Byte(byte);
    }
}

/* ESC and a byte that opens no sequence: Alt with a key, or Esc and then a key. */
void KeyDecoder::EscapeKey(std::uint8_t byte) {
    if (!escapeIsAlt_) {
        // Under a keyboard protocol Alt comes in its own form: this is Esc
        // pressed, and then a key.
        Push(console::kKeyEsc);
        Ground(byte);
    } else if (IsLetter(byte)) {
        PushAltLetter(byte);
    } else if (byte < 0x20 || byte >= 0x80) {
        // Esc and then a key that no sequence goes on with: both count.
        if (byte < 0x20) Push(console::kKeyEsc);
        Ground(byte);
    }
    // Alt with a digit, a symbol or Backspace: no key of ours.
}

void KeyDecoder::Utf8Byte(std::uint8_t byte) {
    switch (typed_.Byte(byte)) {
    case console::Utf8Reader::Step::Again: // the character was cut off: the byte on its own
        Ground(byte);
        return;
    case console::Utf8Reader::Step::Character:
        if (const int code = console::Cp437FromUnicode(typed_.CodePoint()); code >= 0x80)
            Push(static_cast<std::uint8_t>(code));
        return;
    default:
        return; // more to come, or no character
    }
}

void KeyDecoder::FinishCsi(const Token &token) {
    if (token.privateMarker || token.intermediate) { // a report or a mode, not a key
        if (IsCtermAttributes(token)) answeredAsCterm_ = true;
        return;
    }
    FinishKey(token);
}

void KeyDecoder::FinishKey(const Token &token) {
    const SequenceKey key = KeyOf(token);
    switch (key.kind) {
    case SequenceKey::Kind::None:
        return;
    case SequenceKey::Kind::Extended:
        PushExtended(key.value);
        return;
    case SequenceKey::Kind::Code:
        Push(key.value);
        return;
    case SequenceKey::Kind::WithModifiers:
        CodeWithModifiers(key.code, key.modifiers);
        return;
    }
}

void KeyDecoder::CodeWithModifiers(int code, int modifiers) {
    const int bits = modifiers > 0 ? modifiers - 1 : 0;
    const bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
    if (bits & (8 | 16 | 32)) return; // Super, Hyper, Meta: no PC key
    if (code < 0) return;
    if (IsLetter(code)) {
        if (alt && !ctrl) {
            PushAltLetter(static_cast<std::uint8_t>(code));
        } else if (ctrl && !alt) {
            PushControl(static_cast<std::uint8_t>(Lower(code) - 'a' + 1));
        } else if (!ctrl && !alt) {
            Push(static_cast<std::uint8_t>(shift ? Lower(code) - 'a' + 'A' : code));
        }
        return;
    }
    if (alt || ctrl) return;
    if (code == 9 && shift) {
        PushExtended(kScanShiftTab);
    } else if (code == 13 || code == 9 || code == 27) {
        Push(static_cast<std::uint8_t>(code));
    } else if (code == 8 || code == 127) {
        Push(console::kKeyBackspace);
    } else if (code >= 0x20 && code < 0x7F) {
        Push(static_cast<std::uint8_t>(code));
    } else if (code >= 0x80 && code < 0xE000) {
        const int cp437 = console::Cp437FromUnicode(static_cast<char32_t>(code));
        if (cp437 >= 0x80) Push(static_cast<std::uint8_t>(cp437));
    }
    // kitty's private-use codes are its function keys: none of ours.
}

void KeyDecoder::Expire() {
    const vt::Unfinished pending = lexer_.Expire(*this);
    if (pending.kind != vt::Unfinished::Kind::None || typed_.Pending()) EndOfText();
    switch (pending.kind) {
    case vt::Unfinished::Kind::Escape:
        Push(console::kKeyEsc);
        break;
    case vt::Unfinished::Kind::EscapeEscape:
        Push(console::kKeyEsc);
        Push(console::kKeyEsc);
        break;
    case vt::Unfinished::Kind::Ss3:
        if (escapeIsAlt_) {
            PushAltLetter('O'); // ESC O alone is Alt+O
        } else {
            Push(console::kKeyEsc);
            Push('O');
        }
        break;
    case vt::Unfinished::Kind::String:
        if (!escapeIsAlt_) {
            Push(console::kKeyEsc);
            Push(pending.introducer);
        } else if (IsLetter(pending.introducer)) {
            PushAltLetter(pending.introducer);
        }
        break;
    default:
        break; // an unfinished sequence or character is dropped
    }
}

std::uint8_t KeyDecoder::PopKey() {
    const std::uint8_t key = queue_[head_];
    head_ = (head_ + 1) % kQueueSize;
    return key;
}

void KeyDecoder::Push(std::uint8_t key) {
    const std::size_t next = (tail_ + 1) % kQueueSize;
    if (next == head_) return; // full: the key is lost, as in a full PC keyboard buffer
    queue_[tail_] = key;
    tail_ = next;
}

void KeyDecoder::PushExtended(std::uint8_t scanCode) {
    if (Queued() + 2 >= kQueueSize) return; // both bytes or neither
    Push(0);
    Push(scanCode);
}

void KeyDecoder::PushControl(std::uint8_t control) {
    if (control == 26 && ctrlZ_ == CtrlZ::Suspend) {
        suspend_ = true;
        return;
    }
    Push(control);
    if (control == 3) breakInFeed_ = true;
}

void KeyDecoder::DropKeysAfter(std::size_t keep) {
    if (keep < Queued()) tail_ = (head_ + keep) % kQueueSize;
}

void KeyDecoder::PushAltLetter(std::uint8_t letter) {
    PushExtended(console::kAltLetterScanCodes[Lower(letter) - 'a']);
}

} // namespace vt
