// Descriptor plumbing shared by the machines.

#include "console/stream/descriptor_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace stream {

WriteOutcome WritePending(int fd, std::string_view data, std::size_t &sent, bool block, int wakeFd,
                          const std::function<bool()> &onWake, console::Nanos until) {
    while (sent < data.size()) {
        const ssize_t n = write(fd, data.data() + sent, data.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block) return WriteOutcome::Busy;
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const console::Nanos now = console::Now();
            if (until != INT64_MAX && now >= until) return WriteOutcome::Late;
            const timespec timeout = console::ToTimespec(until - now);
            ppoll(fds, wakeFd >= 0 ? 2 : 1, until == INT64_MAX ? nullptr : &timeout, nullptr);
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) && !(fds[0].revents & POLLOUT))
                return WriteOutcome::Gone;
            if (wakeFd >= 0 && (fds[1].revents & POLLIN) && onWake()) return WriteOutcome::Stopped;
        } else {
            return WriteOutcome::Gone;
        }
    }
    return WriteOutcome::Done;
}

ReadOutcome ReadSome(int fd, std::uint8_t *into, std::size_t size, std::size_t &got) {
    got = 0;
    for (;;) {
        const ssize_t n = read(fd, into, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return ReadOutcome::Data;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadOutcome::Nothing;
        return ReadOutcome::Gone;
    }
}

} // namespace stream
