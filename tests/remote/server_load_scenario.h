// A remote server under load on 127.0.0.1: one honest client streams moves while hostile clients of
// five kinds press on the server and the calling thread, standing in for the GUI thread, pushes the
// runtime state. The honest client and the clients that log in come from 127.0.0.1, the endless
// lines from 127.0.0.3 and the wrong passwords from 127.0.0.4, as they would from hosts of their own.
// Shared by the load test and the load benchmark; needs a QCoreApplication.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log.h"
#include "remote/server/remote_tracker_server.h"
#include "support/log_capture.h"

namespace server_load {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace remote = spotwright::remote;
using spotwright::core::Json;
using spotwright::core::JsonArray;
using spotwright::core::JsonObject;

inline const std::string PASSWORD = "load-check-pass";

struct LoadConfig {
    int hostile_per_kind = 20;
    std::chrono::milliseconds honest_run{20000};
    std::chrono::milliseconds move_interval{10};
    std::chrono::milliseconds push_interval{16};
    std::chrono::microseconds flood_pause{0};  // between the batches of the flooding clients
    std::chrono::microseconds login_pause{0};  // between the logins of a wrong-password client
    remote::RemoteServerLimits limits{};
    // Above zero, the run does not end after honest_run but once the honest client has sent this
    // many moves and every hostile kind has had its outcome: each slow reader closed, and at least as
    // many over-long lines and refused passwords as there are clients of each kind; or once
    // outcome_bound has passed without that.
    int until_outcomes_after_moves = 0;
    std::chrono::milliseconds outcome_bound{120000};
};

struct LoadResult {
    int honest_sent = 0;
    std::vector<int> honest_delivered;       // move numbers, in the order they reached the GUI thread
    std::vector<double> move_latency_ms;     // send to delivery, per delivered move
    std::vector<double> push_ms;             // set_runtime_state durations
    std::vector<double> push_cpu_ms;         // the calling thread's CPU time in each of them
    std::vector<long> push_waits;            // times the calling thread blocked (on a lock) in each
    std::vector<long> push_preemptions;      // times the scheduler took the core away in each
    std::map<std::string, int> closed;       // hostile sessions closed, by reason
    std::map<std::string, int> open_at_end;  // hostile clients of each kind still connected at the end
    bool honest_closed = false;
    bool outcomes_reached = false;  // with until_outcomes_after_moves: the run ended on its outcomes
};

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

namespace detail {

inline constexpr const char* LONG_LINE_HOST = "127.0.0.3";
inline constexpr const char* WRONG_PASSWORD_HOST = "127.0.0.4";

inline int connect_to(int port, int receive_buffer = 0, const char* source = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(int));
    if (source != nullptr) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

inline bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what is there without waiting; false once the server closed the connection.
inline bool drain(int fd, std::string* keep = nullptr) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            if (keep) keep->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

// Sends the whole buffer, reading and dropping what arrives meanwhile, so a client that floods the
// server is never slow to read however long its sends block; false once the connection failed.
inline bool send_all_reading(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 1000) < 0 && errno != EINTR) return false;
        if ((p.revents & POLLIN) && !drain(fd)) return false;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        if (!(p.revents & POLLOUT)) continue;
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    return drain(fd);
}

// The client id the server gives the connection: its local address and port.
inline std::string id_of(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, host, sizeof(host));
    return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Reads until `text` arrived or the connection ended; false when it did not come within `bound`.
inline bool wait_for(int fd, const std::string& text, std::chrono::milliseconds bound = 10s) {
    std::string seen;
    const auto deadline = Clock::now() + bound;
    while (seen.find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        if (!drain(fd, &seen)) return seen.find(text) != std::string::npos;
    }
    return true;
}

// Connects and logs in; the descriptor, or -1.
inline int login(int port, const std::string& name, int receive_buffer = 0) {
    const int fd = connect_to(port, receive_buffer);
    if (fd < 0) return -1;
    if (!send_all(fd, remote::encode_line(remote::make_hello_message("client", PASSWORD, name))) ||
        !wait_for(fd, R"("message":"hello")")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits until the server closes `fd`, reading and dropping what arrives; false when `stop` came first.
inline bool until_closed(int fd, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        if (!drain(fd)) return true;
    }
    return false;
}

inline double thread_cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

inline JsonObject zone(int i) {
    return JsonObject{
        {"id", "zone_" + std::to_string(i)},
        {"name", "Zone " + std::to_string(i)},
        {"canvas_rect", JsonObject{{"x", 0.1 * i}, {"y", 0.0}, {"w", 0.1}, {"h", 0.5}}},
        {"canvas_z", i},
        {"crop", JsonObject{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}}},
        {"rotation_deg", 0.0},
        {"video_feed",
         JsonObject{{"protocol", "rtsp"},
                    {"rtsp", JsonObject{{"url", "rtsp://user:pw@10.0.0." + std::to_string(i) + ":554/stream"},
                                        {"password", "pw"}}}}},
    };
}

// The sixteen trackers T0..T15 the load runs move.
inline std::vector<std::string> tracker_names() {
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i) names.push_back("T" + std::to_string(i));
    return names;
}

// A server's services that list `names` and listen on a free loopback port.
inline remote::RemoteServerServices loopback_services(const std::vector<std::string>& names) {
    remote::RemoteServerServices services;
    services.tracker_supplier = [names] { return names; };
    services.listener_factory = [](const std::string&, long long, std::string& error) {
        return remote::open_tcp_listener("127.0.0.1", 0, error);
    };
    return services;
}

}  // namespace detail

inline LoadResult run_load(const LoadConfig& config) {
    using namespace detail;
    const std::vector<std::string> names = tracker_names();
    remote::RemoteServerServices services = loopback_services(names);
    // The server logs the closures it decides on.
    // Debug lines of the floods would cost more than the server's work; the root's own level comes
    // back once the capture has gone.
    struct RootLevel {
        spotwright::core::log::Logger& root = spotwright::core::log::root_logger();
        std::optional<spotwright::core::log::Level> before = root.level();
        RootLevel() { root.set_level(spotwright::core::log::Level::Info); }
        ~RootLevel() { root.set_level(before); }
    } root_level;
    spotwright::test::LogCapture log(spotwright::core::log::Level::Info);
    remote::RemoteTrackerServer server(std::move(services), config.limits);
    server.set_security(128, PASSWORD);
    LoadResult result;
    if (!server.start("127.0.0.1", 1)) return result;
    const int port = server.listening_port();

    // Closures the server reports, counted by reason.
    std::mutex closed_mutex;
    const auto count_closed = [&](const std::string& reason) {
        std::lock_guard lock(closed_mutex);
        ++result.closed[reason];
    };
    QObject context;
    QObject::connect(&server, &remote::RemoteTrackerServer::log, &context, [&](const QString& text) {
        if (text.startsWith("Remote client auth failed: ")) count_closed("wrong password");
    });

    // The honest client's moves: number -> send time.
    const auto longest_run = config.until_outcomes_after_moves > 0 ? config.outcome_bound : config.honest_run;
    const int max_moves = static_cast<int>(longest_run / config.move_interval) + 2;
    std::vector<std::atomic<std::int64_t>> sent_at(static_cast<std::size_t>(max_moves) + 1);
    std::string honest_id;
    QObject::connect(&server, &remote::RemoteTrackerServer::tracker_move_received, &context,
                     [&](const QString& client, const QString&, double nx, double) {
                         if (client.toStdString() != honest_id) return;
                         const auto now = Clock::now().time_since_epoch().count();
                         const int number = static_cast<int>(std::lround(nx * 65536.0));
                         result.honest_delivered.push_back(number);
                         if (number > 0 && number <= max_moves) {
                             const auto ns = now - sent_at[static_cast<std::size_t>(number)].load();
                             result.move_latency_ms.push_back(static_cast<double>(ns) / 1e6);
                         }
                     });

    const int honest = login(port, "Honest");
    if (honest < 0) return result;
    {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        ::getsockname(honest, reinterpret_cast<sockaddr*>(&addr), &len);
        honest_id = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    send_all(honest, remote::encode_line(remote::make_select_tracker_message("T0")));
    wait_for(honest, R"("message":"tracker:T0")");

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::mutex open_mutex;
    const auto still_open = [&](const char* kind) {
        std::lock_guard lock(open_mutex);
        ++result.open_at_end[kind];
    };
    const int n = config.hostile_per_kind;

    std::vector<int> slow, bad_json, movers;
    std::vector<std::string> slow_ids;
    for (int i = 0; i < n; ++i) {
        slow.push_back(login(port, "slow" + std::to_string(i), 4096));
        slow_ids.push_back(id_of(slow.back()));
        bad_json.push_back(login(port, "garbage" + std::to_string(i)));
        movers.push_back(login(port, "flood" + std::to_string(i)));
    }
    for (int fd : slow) {
        // Never reads, but asks for the tracker list in bursts: the server closes it once its
        // queue overflows (and says so in its log; the end of the stream cannot pass the data the
        // client never read, so the client cannot tell).
        threads.emplace_back([&, fd] {
            std::string asks;
            for (int k = 0; k < 500; ++k) asks += remote::encode_line(remote::make_list_trackers_message());
            while (!stop.load()) {
                ::send(fd, asks.data(), asks.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(50ms);
            }
            ::close(fd);
        });
    }
    for (int fd : bad_json) {
        threads.emplace_back([&, fd] {
            const std::string junk = "{\"type\": tracker_move, nx}\n\x01\x02 not json at all\n[1,2,3]\n";
            bool open = true;
            while (!stop.load() && open) {
                open = send_all_reading(fd, junk);
                std::this_thread::sleep_for(1ms);
            }
            if (open) {
                still_open("bad json");
            } else {
                count_closed("bad json");
            }
            ::close(fd);
        });
    }
    for (int i = 0; i < n; ++i) {
        const int fd = movers[static_cast<std::size_t>(i)];
        threads.emplace_back([&, fd, i] {
            send_all(fd, remote::encode_line(
                             remote::make_select_tracker_message("T" + std::to_string(1 + i % 15))));
            std::string batch;
            for (int k = 0; k < 100; ++k)
                batch += remote::encode_line(remote::make_tracker_move_message((k % 97) / 97.0, 0.5));
            bool open = true;
            while (!stop.load() && open) {
                open = send_all_reading(fd, batch);
                if (config.flood_pause.count() > 0) std::this_thread::sleep_for(config.flood_pause);
            }
            if (open) {
                still_open("move flood");
            } else {
                count_closed("move flood");
            }
            ::close(fd);
        });
    }
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&] {
            const std::string line(4096, 'x');
            while (!stop.load()) {
                const int fd = connect_to(port, 0, LONG_LINE_HOST);
                if (fd < 0) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                while (!stop.load() && send_all(fd, line) && drain(fd)) {
                    if (config.flood_pause.count() > 0) std::this_thread::sleep_for(config.flood_pause);
                }
                // These never log in: the server counts them rather than logging each closure.
                if (!stop.load()) count_closed("endless line");
                ::close(fd);
            }
        });
        threads.emplace_back([&] {
            const std::string hello = remote::encode_line(remote::make_hello_message("client", "wrong"));
            while (!stop.load()) {
                const int fd = connect_to(port, 0, WRONG_PASSWORD_HOST);
                if (fd < 0) {
                    std::this_thread::sleep_for(10ms);
                    continue;
                }
                send_all(fd, hello);
                until_closed(fd, stop);
                ::close(fd);
                if (config.login_pause.count() > 0) std::this_thread::sleep_for(config.login_pause);
            }
        });
    }

    // The honest client: one move per interval, reading what the server sends.
    std::atomic<bool> honest_done{false};
    std::atomic<bool> outcomes_seen{false};
    const bool until_outcomes = config.until_outcomes_after_moves > 0;
    std::thread honest_thread([&] {
        const auto start = Clock::now();
        auto next = start;
        int number = 0;
        const auto going = [&] {
            if (number >= max_moves) return false;
            if (!until_outcomes) return Clock::now() - start < config.honest_run;
            return !(outcomes_seen.load() && number >= config.until_outcomes_after_moves) &&
                   Clock::now() - start < config.outcome_bound;
        };
        while (going()) {
            ++number;
            sent_at[static_cast<std::size_t>(number)].store(Clock::now().time_since_epoch().count());
            send_all(honest, remote::encode_line(remote::make_tracker_move_message(number / 65536.0, 0.5)));
            next += config.move_interval;
            while (Clock::now() < next) {
                pollfd p{honest, POLLIN, 0};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
                ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
                if (!drain(honest)) result.honest_closed = true;
            }
        }
        result.honest_sent = number;
        honest_done.store(true);
    });

    // The GUI thread: a runtime push per interval, events in between.
    JsonArray zones;
    for (int i = 0; i < 8; ++i) zones.emplace_back(zone(i));
    int tick = 0;
    auto next_push = Clock::now();
    const auto settle = [&] {
        // The last move reaches the GUI thread shortly after it was sent.
        const int last = result.honest_sent;
        const auto deadline = Clock::now() + 30s;
        while (Clock::now() < deadline &&
               (result.honest_delivered.empty() || result.honest_delivered.back() != last)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    auto next_check = Clock::now();
    const auto outcomes = [&] {
        const auto closed_for = [&](const char* reason) {
            std::lock_guard lock(closed_mutex);
            const auto found = result.closed.find(reason);
            return found == result.closed.end() ? 0 : found->second;
        };
        int slow_closed = 0;
        for (const auto& id : slow_ids)
            slow_closed += log.count("Remote client " + id + " too slow, disconnected");
        return slow_closed >= n && closed_for("endless line") >= n && closed_for("wrong password") >= n;
    };
    while (!honest_done.load()) {
        if (until_outcomes && !outcomes_seen.load() && Clock::now() >= next_check) {
            if (outcomes()) outcomes_seen.store(true);
            next_check += 100ms;
        }
        if (Clock::now() >= next_push) {
            JsonObject positions, colors, rises;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const double phase = (tick + static_cast<int>(i)) % 100 / 100.0;
                positions.set(names[i], JsonArray{phase, 1.0 - phase});
                colors.set(names[i], JsonArray{255, static_cast<long long>(i * 10), 0});
                rises.set(names[i], static_cast<long long>(tick % 20));
            }
            rusage usage_before{};
            ::getrusage(RUSAGE_THREAD, &usage_before);
            const double cpu_before = thread_cpu_ms();
            const auto before = Clock::now();
            server.set_runtime_state(positions, colors, rises, zones);
            result.push_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - before).count());
            result.push_cpu_ms.push_back(thread_cpu_ms() - cpu_before);
            rusage usage_after{};
            ::getrusage(RUSAGE_THREAD, &usage_after);
            result.push_waits.push_back(usage_after.ru_nvcsw - usage_before.ru_nvcsw);
            result.push_preemptions.push_back(usage_after.ru_nivcsw - usage_before.ru_nivcsw);
            ++tick;
            next_push += config.push_interval;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(200us);
    }
    honest_thread.join();
    result.outcomes_reached = outcomes_seen.load();
    settle();

    stop.store(true);
    for (auto& thread : threads) thread.join();
    ::close(honest);
    server.stop();
    int slow_closed = 0;
    for (const auto& id : slow_ids)
        slow_closed += log.count("Remote client " + id + " too slow, disconnected");
    if (slow_closed) result.closed["slow reader"] = slow_closed;
    result.open_at_end["slow reader"] = n - slow_closed;
    return result;
}

}  // namespace server_load
