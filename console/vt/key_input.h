#pragma once
// The keyboard side of every machine over a byte stream: the key decoder,
// the one Ctrl+Break fact and the clock of the Esc wait.

#include <cstddef>
#include <cstdint>

#include "console/clock.h"
#include "console/vt/key_decoder.h"

namespace vt {

using console::kNanosPerMs;
using console::Nanos;

/* The clock of the decoder's wait for the rest of a pending sequence. */
class EscapeWait {
  public:
    /* After bytes were fed: a sequence still pending waits from now. */
    void AfterFeed(const KeyDecoder &decoder) {
        if (decoder.Pending()) since_ = console::Now();
    }
    /* When the wait ends. */
    Nanos End() const { return since_ + Nanos{kEscapeWaitMs} * kNanosPerMs; }
    /* Milliseconds left, rounded up; 0 when over. */
    int LeftMs() const { return console::CeilMs(End() - console::Now()); }

  private:
    Nanos since_ = 0;
};

/* The keyboard side of a machine over descriptors: the decoder, the one
   Ctrl+Break fact (a Ctrl+C in the bytes, or a signal noted here) and the
   clock of the Esc wait. */
class KeyInput {
  public:
    KeyDecoder decoder{true};

    /* Decodes the bytes of one read; a Ctrl+C among them is a break. With
       readsApart (a terminal writes each key as one write, and nothing
       bunches the writes on the way), a read that ends with a lone ESC ends
       with the Esc key: Alt with a key comes in one read, so the letter of
       the next read is a key of its own, however soon it comes. */
    void Feed(const std::uint8_t *bytes, std::size_t count, bool readsApart = false) {
        if (decoder.Feed(bytes, count)) breakPending_ = true;
        if (readsApart && decoder.PendingLoneEscape()) decoder.Expire();
        escapeWait_.AfterFeed(decoder);
    }
    void NoteBreak() { breakPending_ = true; }
    /* True once for each break noted. */
    bool TakeBreak() {
        const bool pending = breakPending_;
        breakPending_ = false;
        return pending;
    }
    /* A key, or a break, waits to be read. */
    bool Available() const { return breakPending_ || decoder.HasKey(); }
    /* The next key into key; a break waiting reads as 3 and is left for
       TakeBreak, the console acting on it at once. False when none waits. */
    bool Next(std::uint8_t &key) {
        if (breakPending_) {
            key = 3;
            return true;
        }
        if (!decoder.HasKey()) return false;
        key = decoder.PopKey();
        return true;
    }
    /* The sooner of until and the end of a pending sequence's wait. */
    Nanos WaitUntil(Nanos until) const {
        return decoder.Pending() && escapeWait_.End() < until ? escapeWait_.End() : until;
    }
    /* A pending sequence whose wait is over. */
    bool EscapeDue() const { return decoder.Pending() && escapeWait_.LeftMs() == 0; }
    /* Milliseconds a pending sequence still waits; -1 when none pends. */
    int EscapeLeftMs() const { return decoder.Pending() ? escapeWait_.LeftMs() : -1; }

  private:
    bool breakPending_ = false;
    EscapeWait escapeWait_;
};

} // namespace vt
