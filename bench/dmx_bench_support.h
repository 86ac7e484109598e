// Pieces the DMX engine benchmarks share: CPU clocks and helper threads whose own CPU is measured so
// it can be taken off the process's.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "core/json.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/transports/network_transports.h"
#include "net/thread_name.h"

namespace spotwright::bench {

inline double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline constexpr const char* HELPER_THREAD_NAME = "bench-helper";

// CPU seconds (user, kernel) of every thread of this process by name, the main thread as "main"; the
// helpers under HELPER_THREAD_NAME. From /proc, so at the system's tick resolution.
inline std::map<std::string, std::pair<double, double>> thread_cpu_by_name() {
    std::map<std::string, std::pair<double, double>> out;
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    const std::string main_tid = std::to_string(getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name =
            task.path().filename() == main_tid ? "main" : text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double user = 0, kernel = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime, stime
            if (i == 14) user = std::stod(field) * tick;
            if (i == 15) kernel = std::stod(field) * tick;
        }
        out[name].first += user;
        out[name].second += kernel;
    }
    return out;
}

// Voluntary context switches (a thread going to sleep, so about one per wake-up) of every thread of
// this process by name, as thread_cpu_by_name names them.
inline std::map<std::string, long> thread_sleeps_by_name() {
    std::map<std::string, long> out;
    const std::string main_tid = std::to_string(getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (task.path().filename() == main_tid) name = "main";
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            constexpr std::string_view KEY = "voluntary_ctxt_switches:";
            if (line.rfind(KEY, 0) == 0) out[name] += std::stol(line.substr(KEY.size()));
        }
    }
    return out;
}

// A thread that repeats a step until stopped and reports its own CPU time.
class Worker {
public:
    template <typename Step>
    explicit Worker(Step step)
        : _thread([this, step]() mutable {
              net::set_current_thread_name(HELPER_THREAD_NAME);
              while (!_stop) step();
              _cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
          }) {}
    double stop() {
        _stop = true;
        _thread.join();
        return _cpu;
    }

private:
    std::atomic<bool> _stop = false;
    double _cpu = 0.0;
    std::thread _thread;
};

// Whether the benchmark may run (inside scripts/netns: the engine multicasts and broadcasts); says
// why not on the state otherwise. Makes the application object the engine's timers need.
inline bool ready_to_send(benchmark::State& state) {
    const char* netns = std::getenv("SPOTWRIGHT_NETNS");
    if (!netns || std::string(netns) != "1") {
        state.SkipWithError("run inside scripts/netns: the engine multicasts and broadcasts");
        return false;
    }
    static int argc = 1;
    static char name[] = "Spotwright";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return true;
}

// The engine's services on the real transports, with one six-channel fixture type "spot" (pan and
// tilt of 16 bits, dimmer, zoom) in its catalog.
inline dmx::engine::DmxEngineServices spot_services() {
    dmx::engine::DmxEngineServices services;
    services.load_catalog = [] {
        dmx::engine::FixtureCatalog catalog;
        catalog["spot"] =
            core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default", "attributes": [
            {"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
            {"attr": "dimmer", "coarse": 5}, {"attr": "zoom", "coarse": 6}]}]})");
        return catalog;
    };
    services.transports = dmx::transports::make_network_transports();
    return services;
}

// Runs the calling thread's event loop for a while: the engine's thread sleeps there between events,
// as in the program.
inline void run_events_for(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace spotwright::bench
