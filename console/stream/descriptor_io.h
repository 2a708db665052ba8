#pragma once
// Descriptor I/O of the stream machine's lines (the terminal's /dev/tty, a
// door's pipes or socket): writing to a non-blocking descriptor while a
// wake-up pipe is watched, and reading all that a descriptor holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/clock.h"

namespace stream {

enum class WriteOutcome {
    Done,    /* Everything is written. */
    Busy,    /* The descriptor takes no more now and the write may not wait. */
    Gone,    /* The other side went away (EIO, EPIPE, a reset connection). */
    Late,    /* The write waited until the deadline and the descriptor took no more. */
    Stopped, /* What woke the wait said to stop waiting. */
};

/* Writes data from sent on to the non-blocking descriptor fd, advancing sent.
   With block, waits until fd takes more, at most until the monotonic time
   until (INT64_MAX: no end); while waiting, wakeFd (a signal pipe) is
   watched too, and onWake runs when it can be read: true from it stops
   the write. */
WriteOutcome WritePending(int fd, std::string_view data, std::size_t &sent, bool block, int wakeFd,
                          const std::function<bool()> &onWake, console::Nanos until = INT64_MAX);

/* What one read of the non-blocking descriptor fd into size bytes at into gave. */
enum class ReadOutcome { Data, Nothing, Gone };
ReadOutcome ReadSome(int fd, std::uint8_t *into, std::size_t size, std::size_t &got);

} // namespace stream
