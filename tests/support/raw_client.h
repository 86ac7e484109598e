// A blocking TCP client socket (to 127.0.0.1 unless told otherwise), for tests that speak a line protocol to
// a server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace spotwright::test {

using namespace std::chrono_literals;

class RawClient {
public:
    // `source`, a loopback address such as "127.0.0.2" (or one of the test namespace's), is the
    // address the connection comes from; `target` the server's address.
    explicit RawClient(int port, int receive_buffer = 0, const char* source = nullptr,
                       const char* target = "127.0.0.1") {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(int));
        if (source != nullptr) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            if (::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) return;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, target, &addr.sin_addr);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return _connected; }
    int fd() const { return _fd; }
    void close() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }
    // Closes with a reset instead of a normal end of stream.
    void reset() {
        linger hard{1, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        close();
    }
    std::string id() const {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, host, sizeof(host));
        return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
    }
    // Sends everything it can; errors (a peer that closed) are ignored.
    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    void shutdown_write() { ::shutdown(_fd, SHUT_WR); }

    // The next line without its line feed; nothing on end of stream, an error or after `bound`.
    std::optional<std::string> line(std::chrono::milliseconds bound = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto end = _buffer.find('\n');
            if (end != std::string::npos) {
                std::string text = _buffer.substr(0, end);
                _buffer.erase(0, end + 1);
                return text;
            }
            if (!_fill(deadline)) return std::nullopt;
        }
    }
    // Reads until end of stream or a reset; true when that came within `bound`. What was read is kept
    // in rest().
    bool wait_closed(std::chrono::milliseconds bound = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (_fill(deadline)) {
        }
        return _ended;
    }
    const std::string& rest() const { return _buffer; }
    // True when nothing arrives and the stream stays open for `quiet`.
    bool stays_open(std::chrono::milliseconds quiet) {
        pollfd fd{_fd, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(quiet.count())) == 0;
    }

private:
    bool _fill(std::chrono::steady_clock::time_point deadline) {
        if (_ended) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(_fd, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            _ended = true;
            return false;
        }
        _buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int _fd = -1;
    bool _connected = false;
    bool _ended = false;
    std::string _buffer;
};

}  // namespace spotwright::test
