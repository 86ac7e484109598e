// The remote server's resident memory over rounds of 100 slow readers on 127.0.0.1: each round,
// 100 clients log in, stop reading and ask for the tracker list in bursts while the GUI thread
// pushes the runtime state (16 trackers, 8 zones) every 16 ms, until the server has closed each of
// them for its full queue; then their sockets close and the server idles for 30 s. Prints, per
// round, the resident memory before, at the peak and 1, 5 and 30 s after the last slow reader
// left, against the baseline taken before the first round, and what the allocator then holds.
// Run inside the test namespace: scripts/netns build/bench/sw_bench_remote_server_memory
// bench-links: sw_remote sw_test_support
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <vector>

#include "../tests/remote/server_load_scenario.h"

namespace {

using namespace server_load;

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0;
    long pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return static_cast<double>(pages_resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// Runs the event loop of the calling (GUI) thread for `span`, pushing the state every 16 ms while
// `pushing` says so.
void run_for(remote::RemoteTrackerServer& server, const JsonObject& positions, const JsonArray& zones,
             Clock::duration span, const std::function<bool()>& pushing) {
    const auto end = Clock::now() + span;
    auto next_push = Clock::now();
    while (Clock::now() < end) {
        if (pushing() && Clock::now() >= next_push) {
            server.set_runtime_state(positions, JsonObject{}, JsonObject{}, zones);
            next_push += 16ms;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
}

void BM_RemoteServerMemoryAfterSlowReaders(benchmark::State& state) {
    int argc = 1;
    char name[] = "sw_bench_remote_server_memory";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    constexpr int ROUNDS = 6;
    constexpr int READERS = 100;
    for (auto _ : state) {
        const std::vector<std::string> names = detail::tracker_names();
        remote::RemoteServerServices services = detail::loopback_services(names);
        remote::RemoteServerLimits limits;
        // The debug lines of the sessions are not wanted.
        auto& root = spotwright::core::log::root_logger();
        const auto root_before = root.level();
        root.set_level(spotwright::core::log::Level::Info);
        remote::RemoteTrackerServer server(std::move(services), limits);
        server.set_security(128, PASSWORD);
        server.start("127.0.0.1", 1);
        const int port = server.listening_port();
        JsonObject positions;
        for (std::size_t i = 0; i < names.size(); ++i) positions.set(names[i], JsonArray{0.5, 0.5});
        JsonArray zones;
        for (int i = 0; i < 8; ++i) zones.emplace_back(detail::zone(i));

        // An honest client that reads everything, logged in for the whole run.
        const int honest = detail::login(port, "Honest");
        std::atomic<bool> done{false};
        std::thread honest_reader([&] {
            while (!done.load()) {
                pollfd p{honest, POLLIN, 0};
                ::poll(&p, 1, 20);
                detail::drain(honest);
            }
        });
        run_for(server, positions, zones, 2s, [] { return true; });
        const double baseline = resident_mib();
        std::printf("baseline %.1f MiB\n", baseline);
        std::fflush(stdout);
        std::printf("round  before   peak  +1 s  +5 s  +30 s  (MiB)  +30 s vs baseline\n");
        double last_ratio = 0.0;
        double worst_ratio = 0.0;
        const auto clients = [&] { return server.diagnostics().at("client_count").as_int(); };
        for (int round = 1; round <= ROUNDS; ++round) {
            const double before = resident_mib();
            std::vector<int> readers;
            for (int i = 0; i < READERS; ++i)
                readers.push_back(detail::login(port, "slow" + std::to_string(i), 4096));
            // Each never reads, and asks for the tracker list in bursts.
            std::atomic<bool> asking{true};
            std::vector<std::thread> askers;
            for (int fd : readers) {
                askers.emplace_back([&asking, fd] {
                    std::string asks;
                    for (int k = 0; k < 50; ++k)
                        asks += remote::encode_line(remote::make_list_trackers_message());
                    while (asking.load()) {
                        ::send(fd, asks.data(), asks.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        std::this_thread::sleep_for(50ms);
                    }
                });
            }
            double peak = resident_mib();
            const auto give_up = Clock::now() + 60s;
            while (clients() > 1 && Clock::now() < give_up) {
                run_for(server, positions, zones, 100ms, [] { return true; });
                peak = std::max(peak, resident_mib());
            }
            const bool all_closed = clients() == 1;
            asking.store(false);
            for (auto& asker : askers) asker.join();
            for (int fd : readers) ::close(fd);
            double after[3] = {};
            const std::pair<int, Clock::duration> marks[] = {{0, 1s}, {1, 4s}, {2, 25s}};
            for (const auto& [index, span] : marks) {
                run_for(server, positions, zones, span, [] { return false; });
                after[index] = resident_mib();
            }
            last_ratio = after[2] / baseline;
            worst_ratio = std::max(worst_ratio, last_ratio);
            std::printf("%5d %7.1f %6.1f %5.1f %5.1f %6.1f         %+.1f %%%s\n", round, before, peak,
                        after[0], after[1], after[2], (last_ratio - 1.0) * 100.0,
                        all_closed ? "" : "  (not every slow reader was closed)");
            {
                const struct mallinfo2 mi = ::mallinfo2();
                std::printf("   heap: arena %.1f in use %.1f free %.1f mmapped %.1f MiB\n",
                            mi.arena / 1048576.0, mi.uordblks / 1048576.0, mi.fordblks / 1048576.0,
                            mi.hblkhd / 1048576.0);
            }
            std::fflush(stdout);
        }
        state.counters["baseline_mib"] = baseline;
        state.counters["last_round_vs_baseline_pct"] = (last_ratio - 1.0) * 100.0;
        state.counters["worst_round_vs_baseline_pct"] = (worst_ratio - 1.0) * 100.0;
        done.store(true);
        honest_reader.join();
        ::close(honest);
        server.stop();
        root.set_level(root_before);
    }
}
BENCHMARK(BM_RemoteServerMemoryAfterSlowReaders)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
