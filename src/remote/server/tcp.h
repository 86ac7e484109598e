// The server's own TCP layer over POSIX sockets: a listening socket whose accept waits with a bound
// and can be woken from another thread, and the options and non-blocking calls a session uses on its
// connection. Qt's sockets belong to one thread, so the server does not use them.
//
// Sends always pass MSG_NOSIGNAL: a peer that reset its connection gives EPIPE, never SIGPIPE.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace spotwright::remote {

// What one accept gave.
struct AcceptResult {
    enum class Kind { Accepted, TimedOut, Closed, Failed };
    Kind kind = Kind::TimedOut;
    int fd = -1;       // Accepted: the connection, in blocking mode; the caller owns it
    std::string host;  // Accepted: the peer's IPv4 address in dotted form
    int port = 0;      // Accepted: the peer's port
    int error = 0;     // Failed: the errno of accept

    static AcceptResult of(Kind kind, int error = 0) {
        AcceptResult result;
        result.kind = kind;
        result.error = error;
        return result;
    }
};

// A listening socket. accept runs on one thread; close may be called from any other and makes a
// pending or later accept return Closed at once.
class TcpListener {
public:
    virtual ~TcpListener() = default;
    virtual AcceptResult accept(std::chrono::milliseconds wait) = 0;
    virtual void close() = 0;
    // The port the socket is bound to; 0 once closed.
    virtual int local_port() const = 0;
};

// Opens a listening socket on (host, port); on failure returns nothing and sets `error` to the
// platform's description. The factory is how the server opens its listener, so tests can wrap it.
using ListenerFactory =
    std::function<std::unique_ptr<TcpListener>(const std::string& host, long long port, std::string& error)>;

// IPv4, SO_REUSEADDR, a listen queue of 1024 (as far as the system allows). A host that is no dotted address
// is resolved; a port outside 0..65535 fails with "bind(): port must be 0-65535.".
std::unique_ptr<TcpListener> open_tcp_listener(const std::string& host, long long port, std::string& error);

namespace tcp {

// How a session's connection is kept: keep-alive probes after `keepalive_idle_s` of silence, every
// `keepalive_interval_s`, `keepalive_probes` of them; and at most `unsent_low_water` bytes waiting
// unsent in the system, so a slow link is sent the newest lines rather than a backlog.
struct SessionSocketOptions {
    int keepalive_idle_s = 30;
    int keepalive_interval_s = 10;
    int keepalive_probes = 3;
    int unsent_low_water = 4096;
    // The longest a peer may go without acknowledging what was sent or answering the probes: the
    // probes' own bound, whatever the traffic (TCP_USER_TIMEOUT).
    int user_timeout_ms() const {
        return (keepalive_idle_s + keepalive_interval_s * keepalive_probes) * 1000;
    }
};

// TCP_NODELAY, the options above (TCP_USER_TIMEOUT at their bound, TCP_NOTSENT_LOWAT) and
// non-blocking mode. Returns false when the descriptor refuses non-blocking mode (the options are
// best effort).
bool prepare_session_socket(int fd, const SessionSocketOptions& options);

// Sends the whole buffer on a blocking socket; false on any error.
bool send_all_blocking(int fd, const std::string& bytes);

// One non-blocking send: the number of bytes taken (0 when the socket would block), or -1 on an error
// (errno is set).
long send_some(int fd, const char* data, std::size_t size);
// The same for the parts one after the other, in one call.
long send_parts(int fd, const iovec* parts, std::size_t count);

// A self-pipe that wakes a poll() from other threads. Both ends non-blocking; closed on destruction.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    bool ok() const { return _read_fd >= 0; }
    int read_fd() const { return _read_fd; }
    void wake();
    void drain();

private:
    int _read_fd = -1;
    int _write_fd = -1;
};

// The text of an errno value.
std::string error_text(int error);

}  // namespace tcp
}  // namespace spotwright::remote
