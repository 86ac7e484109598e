#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/server/tcp.h"

namespace spotwright::remote {
namespace {

// Connections the kernel keeps waiting for accept. A burst larger than the queue has its further
// connection attempts dropped, and a dropped attempt is retried only a second later, an operator's
// among them; the accept thread empties a deep queue in milliseconds.
constexpr int LISTEN_BACKLOG = 1024;

bool resolve_ipv4(const std::string& host, in_addr& out, std::string& error) {
    if (::inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        error = rc == EAI_SYSTEM ? tcp::error_text(errno) : std::string(::gai_strerror(rc));
        return false;
    }
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

class PosixListener final : public TcpListener {
public:
    explicit PosixListener(int fd) : _fd(fd) {}
    ~PosixListener() override {
        if (_fd >= 0) ::close(_fd);
    }

    AcceptResult accept(std::chrono::milliseconds wait) override {
        {
            std::lock_guard lock(_mutex);
            if (_closed) return AcceptResult::of(AcceptResult::Kind::Closed);
            _in_accept = true;
        }
        AcceptResult result = _accept_once(wait);
        std::lock_guard lock(_mutex);
        _in_accept = false;
        if (_closed) {
            // close() only shut the socket down while this thread used it; the descriptor is ours.
            if (result.fd >= 0) ::close(result.fd);
            _close_fd();
            return AcceptResult::of(AcceptResult::Kind::Closed);
        }
        return result;
    }

    void close() override {
        std::lock_guard lock(_mutex);
        if (_closed) return;
        _closed = true;
        if (_in_accept) {
            // Stops listening at once (the port is free again) and wakes the waiting accept, which
            // then closes the descriptor itself, so it is never reused under that thread.
            ::shutdown(_fd, SHUT_RDWR);
            _waker.wake();
        } else {
            _close_fd();
        }
    }

    int local_port() const override {
        std::lock_guard lock(_mutex);
        if (_fd < 0) return 0;
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
        return ntohs(addr.sin_port);
    }

private:
    AcceptResult _accept_once(std::chrono::milliseconds wait) {
        pollfd fds[2] = {{_fd, POLLIN, 0}, {_waker.read_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, _waker.ok() ? 2 : 1, static_cast<int>(wait.count()));
        if (ready == 0) return AcceptResult::of(AcceptResult::Kind::TimedOut);
        if (ready < 0) {
            if (errno == EINTR) return AcceptResult::of(AcceptResult::Kind::TimedOut);
            return AcceptResult::of(AcceptResult::Kind::Failed, errno);
        }
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            return AcceptResult::of(AcceptResult::Kind::TimedOut);
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        const int conn = ::accept4(_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (conn < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return AcceptResult::of(AcceptResult::Kind::TimedOut);
            return AcceptResult::of(AcceptResult::Kind::Failed, errno);
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        AcceptResult result = AcceptResult::of(AcceptResult::Kind::Accepted);
        result.fd = conn;
        result.host = text;
        result.port = ntohs(peer.sin_port);
        return result;
    }

    // requires _mutex
    void _close_fd() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

    mutable std::mutex _mutex;  // guards _fd, _closed, _in_accept
    int _fd;
    bool _closed = false;
    bool _in_accept = false;
    tcp::Waker _waker;
};

}  // namespace

std::unique_ptr<TcpListener> open_tcp_listener(const std::string& host, long long port, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "bind(): port must be 0-65535.";
        return nullptr;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (!resolve_ipv4(host, addr.sin_addr, error)) return nullptr;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = tcp::error_text(errno);
        return nullptr;
    }
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0) {
        error = tcp::error_text(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixListener>(fd);
}

namespace tcp {

bool prepare_session_socket(int fd, const SessionSocketOptions& options) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &options.keepalive_idle_s, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &options.keepalive_interval_s, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &options.keepalive_probes, sizeof(int));
    // Keep-alive alone never ends a connection whose sends sit unacknowledged (a tablet gone from
    // the network while states are pushed to it): only the retransmission limit would, after a
    // quarter of an hour, with the tablet's trackers held all that time.
    const int user_timeout = options.user_timeout_ms();
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &options.unsent_low_water, sizeof(int));
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool send_all_blocking(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long send_some(int fd, const char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long send_parts(int fd, const iovec* parts, std::size_t count) {
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(parts);
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

Waker::Waker() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        _read_fd = fds[0];
        _write_fd = fds[1];
    }
}

Waker::~Waker() {
    if (_read_fd >= 0) ::close(_read_fd);
    if (_write_fd >= 0) ::close(_write_fd);
}

void Waker::wake() {
    if (_write_fd < 0) return;
    const char byte = 1;
    // A full pipe already wakes the reader; nothing is lost by a failed write.
    [[maybe_unused]] const auto ignored = ::write(_write_fd, &byte, 1);
}

void Waker::drain() {
    if (_read_fd < 0) return;
    char buffer[64];
    while (::read(_read_fd, buffer, sizeof(buffer)) > 0) {
    }
}

std::string error_text(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns its text, which may or may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof(buffer));
    return "[Errno " + std::to_string(error) + "] " + text;
}

}  // namespace tcp
}  // namespace spotwright::remote
