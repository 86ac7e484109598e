// Helpers for the remote server tests: a raw TCP client on loopback, a listener factory that keeps
// every test on 127.0.0.1 with a free port (and can inject accept errors), a settable clock, and a
// recorder of the server's signals that receives them queued on the test thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/server/remote_tracker_server.h"

namespace server_test {

using namespace std::chrono_literals;
using spotwright::remote::AcceptResult;
using spotwright::remote::RemoteServerLimits;
using spotwright::remote::RemoteServerServices;
using spotwright::remote::RemoteTrackerServer;
using spotwright::remote::TcpListener;

// Processes events until `done` holds or `bound` passes; returns `done()`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A blocking client socket on 127.0.0.1.
class RawClient {
public:
    explicit RawClient(int port, int receive_buffer = 0) {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(int));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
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
        return "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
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

// Opens every listener on 127.0.0.1. A requested port is used as it stands only when it is above
// 65535 (to show the range check) or equals `pass_port`; any other port gives a free one. Records the
// host the server asked for, and can make the first accepts fail with given errno values.
struct ListenerSetup {
    std::mutex mutex;  // guards everything below
    std::vector<std::string> hosts_asked;
    long long pass_port = -1;
    std::deque<int> accept_errors;
};

class InjectingListener final : public TcpListener {
public:
    InjectingListener(std::unique_ptr<TcpListener> real, std::shared_ptr<ListenerSetup> setup)
        : _real(std::move(real)), _setup(std::move(setup)) {}
    AcceptResult accept(std::chrono::milliseconds wait) override {
        {
            std::lock_guard lock(_setup->mutex);
            if (!_setup->accept_errors.empty()) {
                const int error = _setup->accept_errors.front();
                _setup->accept_errors.pop_front();
                return AcceptResult::of(AcceptResult::Kind::Failed, error);
            }
        }
        return _real->accept(wait);
    }
    void close() override { _real->close(); }
    int local_port() const override { return _real->local_port(); }

private:
    std::unique_ptr<TcpListener> _real;
    std::shared_ptr<ListenerSetup> _setup;
};

inline spotwright::remote::ListenerFactory loopback_factory(const std::shared_ptr<ListenerSetup>& setup) {
    return
        [setup](const std::string& host, long long port, std::string& error) -> std::unique_ptr<TcpListener> {
            long long real_port = 0;
            {
                std::lock_guard lock(setup->mutex);
                setup->hosts_asked.push_back(host);
                if (port > 65535 || port == setup->pass_port) real_port = port;
            }
            auto real = spotwright::remote::open_tcp_listener("127.0.0.1", real_port, error);
            if (!real) return nullptr;
            return std::make_unique<InjectingListener>(std::move(real), setup);
        };
}

// A clock the test sets.
struct FakeClock {
    std::atomic<double> now{1000.0};
    void advance(double seconds) { now.store(now.load() + seconds); }
};

// The server's signals, received queued on the test thread.
struct Recorder {
    explicit Recorder(RemoteTrackerServer& server) {
        QObject::connect(
            &server, &RemoteTrackerServer::log, &context,
            [this](const QString& text) { logs.push_back(text.toStdString()); }, Qt::QueuedConnection);
        QObject::connect(
            &server, &RemoteTrackerServer::client_count_changed, &context,
            [this](int count) { counts.push_back(count); }, Qt::QueuedConnection);
    }
    bool has_log(const std::string& text) const {
        for (const auto& line : logs) {
            if (line == text) return true;
        }
        return false;
    }
    bool has_log_starting(const std::string& prefix) const {
        for (const auto& line : logs) {
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    QObject context;
    std::vector<std::string> logs;
    std::vector<int> counts;
};

// Shortened limits for tests that do not look at them.
inline RemoteServerLimits quick_limits() {
    RemoteServerLimits limits;
    limits.accept_wait = 100ms;
    return limits;
}

// A server on loopback with a settable tracker list and (optionally) the fake clock.
struct Harness {
    explicit Harness(RemoteServerLimits limits = quick_limits(), FakeClock* clock = nullptr)
        : setup(std::make_shared<ListenerSetup>()) {
        RemoteServerServices services;
        services.tracker_supplier = [this] {
            std::lock_guard lock(names_mutex);
            if (names_throw) throw std::runtime_error("tracker list unavailable");
            return names;
        };
        if (clock) services.clock = [clock] { return clock->now.load(); };
        services.listener_factory = loopback_factory(setup);
        server = std::make_unique<RemoteTrackerServer>(std::move(services), limits);
        recorder = std::make_unique<Recorder>(*server);
    }
    bool start() { return server->start("127.0.0.1", 0); }
    int port() const { return server->listening_port(); }
    void set_names(std::vector<std::string> next) {
        std::lock_guard lock(names_mutex);
        names = std::move(next);
    }
    void set_names_throw(bool fail) {
        std::lock_guard lock(names_mutex);
        names_throw = fail;
    }
    // Waits until the last signalled client count is `count`.
    bool wait_count(int count) {
        return wait_until([&] { return !recorder->counts.empty() && recorder->counts.back() == count; });
    }

    std::shared_ptr<ListenerSetup> setup;
    std::mutex names_mutex;  // guards names
    std::vector<std::string> names{"Lead", "Back"};
    bool names_throw = false;
    std::unique_ptr<RemoteTrackerServer> server;
    std::unique_ptr<Recorder> recorder;
};

using spotwright::core::JsonObject;

// A message read back from a client's line; nothing for a line that is no object.
inline std::optional<JsonObject> message_of(const std::optional<std::string>& line) {
    if (!line) return std::nullopt;
    return spotwright::remote::decode_line(*line);
}

// A client that has read its greeting and, when it gives a password or an operator name, sent its
// hello and read the acknowledgement with the tracker list and server state that follow it.
class Session : public RawClient {
public:
    Session(int port, const std::string& operator_name = {}, const std::string& password = {},
            bool open_server = true)
        : RawClient(port) {
        line();  // the server's hello
        if (open_server) {
            line();
            line();
        }
        if (operator_name.empty() && password.empty()) return;
        send_msg(spotwright::remote::make_hello_message("client", password, operator_name));
        for (int i = 0; i < 3; ++i) line();
    }
    void send_msg(const JsonObject& msg) { send(spotwright::remote::encode_line(msg)); }
    std::optional<JsonObject> next(std::chrono::milliseconds bound = 10s) { return message_of(line(bound)); }
    // The next message of `type`, skipping the others.
    std::optional<JsonObject> next_of(const std::string& type, std::chrono::milliseconds bound = 10s) {
        for (;;) {
            auto msg = next(bound);
            if (!msg) return std::nullopt;
            if (const auto* t = msg->find("type"); t && t->is_string() && t->as_string() == type) return msg;
        }
    }
};

// The moves and rises the server hands over, as received on the test thread.
struct InputRecorder {
    struct Move {
        std::string client;
        std::string tracker;
        double nx;
        double ny;
    };
    struct Rise {
        std::string client;
        std::string tracker;
        int delta;
    };
    explicit InputRecorder(RemoteTrackerServer& server) {
        QObject::connect(&server, &RemoteTrackerServer::tracker_move_received, &context,
                         [this](const QString& c, const QString& t, double nx, double ny) {
                             moves.push_back({c.toStdString(), t.toStdString(), nx, ny});
                         });
        QObject::connect(&server, &RemoteTrackerServer::tracker_rise_received, &context,
                         [this](const QString& c, const QString& t, int delta) {
                             rises.push_back({c.toStdString(), t.toStdString(), delta});
                         });
    }
    QObject context;
    std::vector<Move> moves;
    std::vector<Rise> rises;
};

}  // namespace server_test
