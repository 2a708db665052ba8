// The keyboard decoder: a byte-at-a-time state machine, so that a sequence
// split across reads decodes the same as one read whole.

#include "console/vt/key_decoder.h"

#include "console/console.h"
#include "console/cp437.h"

namespace vt {

namespace {

/* Scan code of the keys that xterm, VT220, rxvt and the Linux console send
   as CSI n ~ (rxvt also as n ^, n $ and n @ with modifiers); 0 for none. */
std::uint8_t TildeKey(int number) {
    switch (number) {
    case 1: // VT220 Find, the Linux console and screen: Home
    case 7: // rxvt
        return console::kScanHome;
    case 2:
        return console::kScanInsert;
    case 3:
        return console::kScanDel;
    case 4: // VT220 Select, the Linux console and screen: End
    case 8: // rxvt
        return console::kScanEnd;
    case 5:
        return console::kScanPgUp;
    case 6:
        return console::kScanPgDn;
    default:
        return 0;
    }
}

/* Scan code of a cursor key final (A-D, rxvt's a-d), or of Home/End (H, F); 0 for none. */
std::uint8_t CursorKey(std::uint8_t final) {
    switch (final) {
    case 'A':
    case 'a':
        return console::kScanUp;
    case 'B':
    case 'b':
        return console::kScanDown;
    case 'C':
    case 'c':
        return console::kScanRight;
    case 'D':
    case 'd':
        return console::kScanLeft;
    case 'H':
        return console::kScanHome;
    case 'F':
        return console::kScanEnd;
    default:
        return 0;
    }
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
        FinishSs3(token.final);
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
    const std::uint8_t final = token.final;
    if (token.privateMarker || token.intermediate) { // a report or a mode, not a key
        if (IsCtermAttributes(token)) answeredAsCterm_ = true;
        return;
    }
    const int first = token.Parameter(0, -1);
    if (const std::uint8_t scan = CursorKey(final)) {
        PushExtended(scan);
        return;
    }
    switch (final) {
    case 'K': // SyncTERM
        PushExtended(console::kScanEnd);
        return;
    case 'V': // SyncTERM
        PushExtended(console::kScanPgUp);
        return;
    case 'U': // SyncTERM
        PushExtended(console::kScanPgDn);
        return;
    case 'Z': // Shift+Tab
        PushExtended(15);
        return;
    case '@':
        if (first < 0) { // SyncTERM's Insert
            PushExtended(console::kScanInsert);
            return;
        }
        [[fallthrough]];
    case '^':
    case '$':
    case '~':
        if (final == '~' && first == 27) { // xterm's modifyOtherKeys
            CodeWithModifiers(token.Parameter(2, -1), token.Parameter(1, 1));
        } else if (const std::uint8_t scan = TildeKey(first)) {
            PushExtended(scan);
        }
        return;
    case 'u': // kitty and xterm's CSI u
        CodeWithModifiers(first, token.Parameter(1, 1));
        return;
    default:
        return; // function keys, focus reports, mouse, anything else
    }
}

void KeyDecoder::FinishSs3(std::uint8_t final) {
    if (const std::uint8_t scan = CursorKey(final)) {
        PushExtended(scan);
    } else if (final == 'M') {
        Push(console::kKeyEnter); // keypad Enter
    } else if (final >= 'p' && final <= 'y') {
        Push(static_cast<std::uint8_t>('0' + (final - 'p'))); // application keypad digits
    } else if (final >= 'j' && final <= 'o') {
        static const char kKeypad[] = "*+,-./";
        Push(static_cast<std::uint8_t>(kKeypad[final - 'j']));
    } else if (final == 'X') {
        Push('=');
    }
    // F1-F4 and the rest: no key of ours.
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
    switch (code) {
    case 13:
    case 9:
    case 27:
        if (code == 9 && shift)
            PushExtended(15);
        else
            Push(static_cast<std::uint8_t>(code));
        return;
    case 8:
    case 127:
        Push(console::kKeyBackspace);
        return;
    default:
        break;
    }
    if (code >= 0x20 && code < 0x7F) {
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
