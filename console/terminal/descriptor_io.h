#pragma once
// The plumbing that the machines over descriptors share (the terminal's
// /dev/tty, a door's pipes or socket): the monotonic clock, writing to a
// non-blocking descriptor while a wake-up pipe is watched, reading all that
// a descriptor holds, and the clock of the key decoder's Esc wait.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/terminal/key_decoder.h"

namespace terminal {

using Nanos = std::int64_t;
constexpr Nanos kNanosPerSecond = 1'000'000'000;
constexpr Nanos kNanosPerMs = 1'000'000;

/* The monotonic clock. */
Nanos Now();
timespec ToTimespec(Nanos t);

enum class WriteOutcome {
    Done, /* Everything is written. */
    Busy, /* The descriptor takes no more now and the write may not wait. */
    Gone, /* The other side went away (EIO, EPIPE, a reset connection). */
};

/* Writes data from sent on to the non-blocking descriptor fd, advancing sent.
   With block, waits until fd takes more; while waiting, wakeFd (a signal
   pipe) is watched too, and onWake runs when it can be read. */
WriteOutcome WritePending(int fd, std::string_view data, std::size_t &sent, bool block, int wakeFd,
                          const std::function<void()> &onWake);

/* Reads what the non-blocking descriptor fd holds, at most room() bytes at
   a time while room() > 0, and hands each read to take. False when the
   other side went away (end of file, EIO, a reset connection). */
bool ReadAvailable(int fd, const std::function<std::size_t()> &room,
                   const std::function<void(const std::uint8_t *, std::size_t)> &take);

/* The clock of the decoder's wait for the rest of a pending sequence. */
class EscapeWait {
  public:
    /* After bytes were fed: a sequence still pending waits from now. */
    void AfterFeed(const KeyDecoder &decoder) {
        if (decoder.Pending()) since_ = Now();
    }
    /* When the wait ends. */
    Nanos End() const { return since_ + Nanos{kEscapeWaitMs} * kNanosPerMs; }
    /* Milliseconds left, rounded up; 0 when over. */
    int LeftMs() const;

  private:
    Nanos since_ = 0;
};

/* The keyboard side of a machine over descriptors: the decoder, the one
   Ctrl+Break fact (a Ctrl+C in the bytes, or a signal noted here) and the
   clock of the Esc wait. */
class KeyInput {
  public:
    KeyDecoder decoder{true};

    /* Decodes bytes; a Ctrl+C among them is a break. */
    void Feed(const std::uint8_t *bytes, std::size_t count) {
        if (decoder.Feed(bytes, count)) breakPending_ = true;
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

} // namespace terminal
