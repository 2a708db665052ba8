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

/* How long a read that ends with a lone ESC waits for a letter where a
   terminal writes each key at once. VTE (GNOME Terminal, xfce4-terminal,
   LXTerminal, Terminator) writes Alt with a letter as two writes, ESC and
   then the letter, and a read can come between them: measured in LXTerminal,
   1 to 6 Alt+A in 400-800 came as a lone ESC, its letter read 0.01 to 0.11 ms
   later. A person's Esc then a letter is never this close. */
constexpr int kSplitAltWaitMs = 5;

/* The clock of the decoder's wait for the rest of a pending sequence. */
class EscapeWait {
  public:
    /* After bytes were fed: a sequence still pending waits ms from now. */
    void AfterFeed(const KeyDecoder &decoder, int ms) {
        if (!decoder.Pending()) return;
        since_ = console::Now();
        ms_ = ms;
    }
    /* When the wait ends. */
    Nanos End() const { return since_ + Nanos{ms_} * kNanosPerMs; }
    /* Milliseconds left, rounded up; 0 when over. */
    int LeftMs() const { return console::CeilMs(End() - console::Now()); }

  private:
    Nanos since_ = 0;
    int ms_ = kEscapeWaitMs;
};

/* The keyboard side of a machine over descriptors: the decoder, the one
   Ctrl+Break fact (a Ctrl+C in the bytes, or a signal noted here) and the
   clock of the Esc wait. */
class KeyInput {
  public:
    KeyDecoder decoder{true};

    /* Decodes the bytes of one read; a Ctrl+C among them is a break. With
       readsApart (a terminal writes each key at once, and nothing bunches
       the writes on the way), a read that ends with a lone ESC waits only
       for the letter of an Alt written apart (kSplitAltWaitMs): a letter
       after that is a key of its own, however soon it comes. */
    void Feed(const std::uint8_t *bytes, std::size_t count, bool readsApart = false) {
        if (decoder.Feed(bytes, count)) breakPending_ = true;
        escapeWait_.AfterFeed(decoder,
                              readsApart && decoder.PendingLoneEscape() ? kSplitAltWaitMs : kEscapeWaitMs);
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
