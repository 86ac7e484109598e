// Helpers for the remote server tests: a raw TCP client on loopback, a listener factory that keeps
// every test on 127.0.0.1 with a free port (and can inject accept errors), a settable clock, and a
// recorder of the server's signals that receives them queued on the test thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/server/remote_tracker_server.h"
#include "support/raw_client.h"
#include "support/wait_for.h"

namespace server_test {

using namespace std::chrono_literals;
using spotwright::remote::AcceptResult;
using spotwright::remote::RemoteServerLimits;
using spotwright::remote::RemoteServerServices;
using spotwright::remote::RemoteTrackerServer;
using spotwright::remote::TcpListener;

using spotwright::test::RawClient;
using spotwright::test::wait_for;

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
    explicit Harness(RemoteServerLimits limits = quick_limits(), FakeClock* clock = nullptr,
                     spotwright::remote::ThreadStarter thread_starter = {})
        : setup(std::make_shared<ListenerSetup>()) {
        RemoteServerServices services;
        services.tracker_supplier = [this] {
            std::lock_guard lock(names_mutex);
            if (names_throw) throw std::runtime_error("tracker list unavailable");
            return names;
        };
        if (clock) services.clock = [clock] { return clock->now.load(); };
        services.listener_factory = loopback_factory(setup);
        services.thread_starter = std::move(thread_starter);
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
        return wait_for([&] { return !recorder->counts.empty() && recorder->counts.back() == count; });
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
