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
    /* A lone Esc or an unfinished sequence whose wait is over is settled. */
    void ExpireIfDue(KeyDecoder &decoder) const {
        if (decoder.Pending() && LeftMs() == 0) decoder.Expire();
    }

  private:
    Nanos since_ = 0;
};

} // namespace terminal
