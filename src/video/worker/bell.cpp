#include "video/worker/bell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <utility>

namespace spotwright::video::worker {

namespace {

int poll_timeout_ms(double seconds) {
    if (seconds < 0.0) return -1;
    // Rounded up, so a wait for a deadline never ends just before it.
    const double ms = std::ceil(seconds * 1000.0);
    return ms > 1e9 ? 1000000000 : static_cast<int>(ms);
}

}  // namespace

Bell Bell::create() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    Bell bell;
    bell._fd = fd;
    return bell;
}

Bell Bell::adopt(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    Bell bell;
    bell._fd = fd;
    return bell;
}

Bell::Bell(Bell&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

Bell& Bell::operator=(Bell&& other) noexcept {
    if (this != &other) {
        close();
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

Bell::~Bell() {
    close();
}

void Bell::ring() const {
    if (_fd < 0) return;
    const std::uint64_t one = 1;
    // A full counter (2^64 - 2 rings untaken) already wakes the waiter; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = ::write(_fd, &one, sizeof one);
}

void Bell::clear() const {
    if (_fd < 0) return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(_fd, &count, sizeof count);
}

bool Bell::wait(double seconds) const {
    if (_fd < 0) return false;
    pollfd entry{_fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, poll_timeout_ms(seconds));
    if (ready <= 0) return false;
    clear();
    return true;
}

void Bell::close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}

void wait_readable(std::initializer_list<int> fds, double seconds) {
    pollfd entries[8];
    nfds_t count = 0;
    for (const int fd : fds) {
        if (fd >= 0 && count < 8) entries[count++] = pollfd{fd, POLLIN, 0};
    }
    ::poll(entries, count, poll_timeout_ms(seconds));
}

}  // namespace spotwright::video::worker
