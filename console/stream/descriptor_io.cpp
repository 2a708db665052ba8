// Descriptor plumbing shared by the machines.

#include "console/stream/descriptor_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace stream {

WriteOutcome WritePending(int fd, std::string_view data, std::size_t &sent, bool block, int wakeFd,
                          const std::function<void()> &onWake) {
    while (sent < data.size()) {
        const ssize_t n = write(fd, data.data() + sent, data.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block) return WriteOutcome::Busy;
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            poll(fds, wakeFd >= 0 ? 2 : 1, -1);
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) && !(fds[0].revents & POLLOUT))
                return WriteOutcome::Gone;
            if (wakeFd >= 0 && (fds[1].revents & POLLIN)) onWake();
        } else {
            return WriteOutcome::Gone;
        }
    }
    return WriteOutcome::Done;
}

bool ReadAvailable(int fd, const std::function<std::size_t()> &room,
                   const std::function<void(const std::uint8_t *, std::size_t)> &take) {
    std::uint8_t bytes[256];
    for (std::size_t free = room(); free > 0; free = room()) {
        const ssize_t n = read(fd, bytes, free < sizeof bytes ? free : sizeof bytes);
        if (n > 0) {
            take(bytes, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace stream
