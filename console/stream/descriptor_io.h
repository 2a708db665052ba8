#pragma once
// Descriptor I/O of the stream machine's lines (the terminal's /dev/tty, a
// door's pipes or socket): writing to a non-blocking descriptor while a
// wake-up pipe is watched, and reading all that a descriptor holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace stream {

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

} // namespace stream
