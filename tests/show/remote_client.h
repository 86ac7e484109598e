// A remote tracker client on the far host: one TCP connection to the show machine's control port,
// one JSON object per line, written here by hand as a client program writes them (protocol 2).
#pragma once

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "show_project.h"
#include "support/private_net.h"

namespace spotwright::show_test {

using namespace test::private_net;
using Clock = std::chrono::steady_clock;

class RemoteClient {
public:
    // Connects from the far address (or another the far host has), retrying while the server is not
    // listening yet.
    explicit RemoteClient(PrivateNet& net, std::chrono::milliseconds bound = std::chrono::seconds(30),
                          const char* from_ip = FAR_IP) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!_connected && std::chrono::steady_clock::now() < deadline) {
            if (_fd >= 0) ::close(_fd);
            _fd = net.far_socket(SOCK_STREAM);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, from_ip, &from.sin_addr);
            ::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(REMOTE_PORT);
            ::inet_pton(AF_INET, PROGRAM_IP, &to.sin_addr);
            _connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
            if (!_connected) ::usleep(100000);
        }
    }
    ~RemoteClient() {
        if (_fd >= 0) ::close(_fd);
    }
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    bool connected() const { return _connected; }
    // The connection's local port on the far host.
    std::uint16_t local_port() const {
        sockaddr_in at{};
        socklen_t len = sizeof at;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&at), &len);
        return ntohs(at.sin_port);
    }
    // Asks the kernel for a receive buffer of `bytes` (before much has arrived), so a slow reader
    // holds back no more than that.
    void set_receive_buffer(int bytes) { ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

    void send_line(const std::string& json) {
        const std::string line = json + "\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n = ::send(_fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
            _bytes_sent += static_cast<std::uint64_t>(n);
        }
    }
    // The bytes sent so far, and of those the ones the show machine has acknowledged: they reached
    // the program's port, whatever still waits in this host's send queue.
    std::uint64_t bytes_sent() const { return _bytes_sent; }
    std::uint64_t bytes_delivered() const {
        int queued = 0;
        if (::ioctl(_fd, SIOCOUTQ, &queued) != 0) return 0;
        return _bytes_sent - static_cast<std::uint64_t>(queued);
    }
    // The server's greeting, then our hello with the password and the server's own version (a client
    // of the same release); true when the acknowledgement came.
    bool log_in(const std::string& operator_name) {
        const std::optional<core::Json> greeting = next_of("hello");
        const core::Json* version = greeting ? greeting->find("app_version") : nullptr;
        if (version == nullptr || !version->is_string()) return false;
        send_line(R"({"type": "hello", "role": "client", "protocol_version": 2, "app_version": ")" +
                  version->as_string() + R"(", "password": ")" + REMOTE_PASSWORD +
                  R"(", "operator_name": ")" + operator_name + R"("})");
        return next_of("ack").has_value();
    }
    void select(const std::string& tracker) {
        send_line(R"({"type": "select_tracker", "tracker": ")" + tracker + R"("})");
    }
    void move(double nx, double ny) {
        send_line(R"({"type": "tracker_move", "nx": )" + core::dump_json(core::Json(nx)) + R"(, "ny": )" +
                  core::dump_json(core::Json(ny)) + "}");
    }

    // Asks for the canvas video relay on the far host's UDP `port`; true when the server acknowledged it.
    bool subscribe_video(int port) {
        send_line(R"({"type": "video_subscribe", "udp_port": )" + std::to_string(port) + "}");
        return next_of("ack").has_value();
    }

    // The next message, parsed; nothing after the bound or when the connection ended. A bound of zero
    // still takes what has arrived, so a loop over it drains the socket.
    std::optional<core::Json> next(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto end = _buffer.find('\n');
            if (end != std::string::npos) {
                const std::string line = _buffer.substr(0, end);
                _buffer.erase(0, end + 1);
                try {
                    return core::parse_json(line);
                } catch (const std::exception&) {
                    continue;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) {
                if (left.count() <= 0) return std::nullopt;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            _buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The next message of `type`, the others skipped.
    std::optional<core::Json> next_of(const std::string& type,
                                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            std::optional<core::Json> message = next(left);
            if (!message) return std::nullopt;
            const core::Json* t = message->is_object() ? message->find("type") : nullptr;
            if (t != nullptr && t->is_string() && t->as_string() == type) return message;
        }
    }
    // Waits for a server state that has the tracker at (x, y).
    bool sees_tracker_at(const std::string& tracker, double x, double y,
                         std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            const std::optional<core::Json> state = next_of("server_state", left);
            if (!state) return false;
            const core::Json* positions = state->find("tracker_positions");
            const core::Json* at =
                positions != nullptr && positions->is_object() ? positions->find(tracker) : nullptr;
            if (at == nullptr || !at->is_array() || at->as_array().size() != 2) continue;
            if (std::abs(at->as_array()[0].as_double() - x) < 1e-9 &&
                std::abs(at->as_array()[1].as_double() - y) < 1e-9)
                return true;
        }
    }

private:
    int _fd = -1;
    bool _connected = false;
    std::string _buffer;
    std::uint64_t _bytes_sent = 0;
};

// One tracker's positions in a client's server states, as they arrive, read on a thread of its own
// (the client is then read by nothing else), with what else the states say of the tracker.
class TrackerStates {
public:
    TrackerStates(RemoteClient& client, std::string tracker)
        : _client(client), _tracker(std::move(tracker)), _thread([this] { _run(); }) {}
    ~TrackerStates() {
        _stop = true;
        _thread.join();
    }
    TrackerStates(const TrackerStates&) = delete;
    TrackerStates& operator=(const TrackerStates&) = delete;

    // When the first state with the tracker at (x, y) arrived after `since`; nothing within the bound.
    std::optional<Clock::time_point> arrival(
        double x, double y, Clock::time_point since,
        std::chrono::milliseconds bound = std::chrono::seconds(2)) const {
        return wait(
            [&](const Seen& seen) {
                return seen.at >= since && seen.position && std::abs(seen.position->first - x) < 1e-9 &&
                       std::abs(seen.position->second - y) < 1e-9;
            },
            bound);
    }
    // When the first state after `since` that shows the tracker held (or free) arrived.
    std::optional<Clock::time_point> held_state(bool held, Clock::time_point since,
                                                std::chrono::milliseconds bound) const {
        return wait([&](const Seen& seen) { return seen.at >= since && seen.held == held; }, bound);
    }
    // How many states arrived.
    std::size_t count() const {
        std::lock_guard lock(_mutex);
        return _seen.size();
    }

private:
    struct Seen {
        Clock::time_point at;
        std::optional<std::pair<double, double>> position;
        bool held = false;
    };
    template <typename Test>
    std::optional<Clock::time_point> wait(const Test& test, std::chrono::milliseconds bound) const {
        const auto deadline = Clock::now() + bound;
        for (;;) {
            {
                std::lock_guard lock(_mutex);
                for (const Seen& seen : _seen)
                    if (test(seen)) return seen.at;
            }
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void _run() {
        while (!_stop) {
            const std::optional<core::Json> state =
                _client.next_of("server_state", std::chrono::milliseconds(20));
            if (!state) continue;
            Seen seen{Clock::now(), std::nullopt, false};
            const core::Json* positions = state->find("tracker_positions");
            const core::Json* at =
                positions != nullptr && positions->is_object() ? positions->find(_tracker) : nullptr;
            if (at != nullptr && at->is_array() && at->as_array().size() == 2)
                seen.position.emplace(at->as_array()[0].as_double(), at->as_array()[1].as_double());
            const core::Json* locks = state->find("tracker_locks");
            seen.held = locks != nullptr && locks->is_object() && locks->find(_tracker) != nullptr;
            std::lock_guard lock(_mutex);
            _seen.push_back(seen);
        }
    }
    RemoteClient& _client;
    const std::string _tracker;
    mutable std::mutex _mutex;  // guards _seen
    std::vector<Seen> _seen;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace spotwright::show_test
