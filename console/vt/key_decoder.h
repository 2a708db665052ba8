#pragma once
// The keyboard decoder: the bytes a terminal sends for keys, in the forms of
// xterm, VT220, rxvt, the Linux console, SyncTERM, tmux/screen and kitty,
// turned into the KeyCodes a PC keyboard delivers (an extended key as 0 and
// its scan code). It reads the lexer's tokens (lexer.h). It keeps no clock:
// a sequence that may still go on (a lone Esc, a partial sequence or UTF-8
// character) stays pending until more bytes come or the caller says the
// short wait for them has passed (Expire).

#include <cstddef>
#include <cstdint>

#include "console/cp437.h"
#include "console/vt/lexer.h"

namespace vt {

/* How long a lone Esc waits for the rest of a sequence. */
constexpr int kEscapeWaitMs = 40;

/* How the terminal sends keys with Alt and Ctrl. */
enum class KeyProtocol : std::uint8_t {
    Legacy,          /* Alt as an ESC prefix: Esc and then a key quickly is Alt with that key. */
    Kitty,           /* kitty's disambiguated forms (CSI code ; modifiers u): ESC is never Alt. */
    ModifyOtherKeys, /* xterm's CSI 27 ; modifiers ; code ~: ESC is never Alt. */
};

class KeyDecoder {
  public:
    /* utf8: typed characters arrive as UTF-8; otherwise bytes 128-255 are
       code page 437 codes as they stand. */
    explicit KeyDecoder(bool utf8 = true, KeyProtocol protocol = KeyProtocol::Legacy)
        : utf8_(utf8), escapeIsAlt_(protocol == KeyProtocol::Legacy) {}

    /* What byte 127 stands for: Backspace as Linux terminals and xterm send
       it, or Del as SyncTERM sends it (with Backspace as 8). */
    enum class Byte127 : std::uint8_t { Backspace, Delete };
    void SetByte127(Byte127 meaning) { byte127_ = meaning; }
    /* The terminal answered the device-attributes query as CTerm does
       (SyncTERM: CSI = 67;84;101;114;109;... c). */
    bool AnsweredAsCterm() const { return answeredAsCterm_; }
    /* What Ctrl+Z stands for: a request to suspend the program, where there
       is job control, or key 26 as a PC program gets it (a door, whose
       caller has no job control here). */
    enum class CtrlZ : std::uint8_t { Suspend, Key };
    void SetCtrlZ(CtrlZ meaning) { ctrlZ_ = meaning; }

    /* Decodes bytes; the keys they complete join the queue. True when the
       bytes held a Ctrl+C in any form (its key 3 is queued too). */
    bool Feed(const std::uint8_t *bytes, std::size_t count);
    /* The wait for the rest of a pending sequence has passed: a lone Esc
       becomes 27, anything else pending is dropped. */
    void Expire();

    /* An incomplete sequence waits for more bytes. */
    bool Pending() const { return lexer_.Pending() || typed_.Pending(); }
    /* All that is pending is a lone ESC. */
    bool PendingLoneEscape() const { return lexer_.PendingLoneEscape() && !typed_.Pending(); }
    bool HasKey() const { return head_ != tail_; }
    /* Ctrl+Z came (in any form) since the last call: the person asks to
       suspend the program. It is not queued as a key, unless Ctrl+Z is set
       to be one. */
    bool TakeSuspend() {
        const bool suspend = suspend_;
        suspend_ = false;
        return suspend;
    }
    /* Keys queued now, and the queue cut back to its oldest keep keys. */
    std::size_t QueuedKeys() const { return Queued(); }
    void DropKeysAfter(std::size_t keep);
    /* Room for the keys of at least this many more bytes: a byte gives at
       most two keys, and the first byte may also end a pending sequence
       that gives two more (Esc Esc). */
    std::size_t FreeBytes() const {
        const std::size_t free = kQueueSize - 1 - Queued();
        return free > kPendingKeys ? (free - kPendingKeys) / 2 : 0;
    }
    std::uint8_t PopKey();

  private:
    friend class Lexer;
    // What the lexer hands on.
    void Text(std::uint8_t byte);
    void Sequence(const Token &token);
    void Cut(const Token &token);
    void LoneEscape();

    static constexpr std::size_t kQueueSize = 512;
    static constexpr std::size_t kPendingKeys = 2; /* Most keys a pending sequence can still give. */

    void EndOfText();
    void Ground(std::uint8_t byte);
    void EscapeKey(std::uint8_t byte);
    void Utf8Byte(std::uint8_t byte);
    void FinishCsi(const Token &token);
    /* The key of a CSI or SS3 sequence, from the table of final bytes. */
    void FinishKey(const Token &token);
    void CodeWithModifiers(int code, int modifiers);
    void Push(std::uint8_t key);
    void PushExtended(std::uint8_t scanCode);
    void PushAltLetter(std::uint8_t letter);
    void PushControl(std::uint8_t control);
    std::size_t Queued() const { return (tail_ + kQueueSize - head_) % kQueueSize; }

    bool utf8_;
    bool escapeIsAlt_;     /* ESC and a key is Alt with it (no keyboard protocol is on). */
    bool suspend_ = false; /* A Ctrl+Z not yet taken. */
    Byte127 byte127_ = Byte127::Backspace;
    CtrlZ ctrlZ_ = CtrlZ::Suspend;
    bool answeredAsCterm_ = false;
    Lexer lexer_;
    bool afterCr_ = false;      /* The last byte of these bytes was CR: a LF now is part of that Enter. */
    bool breakInFeed_ = false;  /* The bytes of the Feed under way held a Ctrl+C. */
    console::Utf8Reader typed_; /* A typed UTF-8 character under way. */
    std::uint8_t queue_[kQueueSize] = {};
    std::size_t head_ = 0, tail_ = 0;
};

} // namespace vt
