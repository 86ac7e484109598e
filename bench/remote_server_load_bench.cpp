// The remote server under hostile load on 127.0.0.1: a password server with a client limit of 128;
// one honest client streams a move every 10 ms for 20 s while 100 hostile clients (slow readers,
// endless lines, bad JSON, wrong-password floods, move floods) press on it and the GUI thread pushes
// the runtime state (16 trackers, 8 zones) every 16 ms. Reports the honest moves' latency from send
// to delivery on the GUI thread, the push durations and the hostile sessions closed, by reason.
// Run inside the test namespace: scripts/netns build/bench/sw_bench_remote_server_load
// bench-links: sw_remote sw_test_support
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <vector>

#include "../tests/remote/server_load_scenario.h"

namespace {

void BM_RemoteServerUnderLoad(benchmark::State& state) {
    int argc = 1;
    char name[] = "sw_bench_remote_server_load";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    for (auto _ : state) {
        server_load::LoadConfig config;  // 20 of each kind, 20 s, the server's own limits
        // Each flooding client pauses 1 ms between its batches (100 moves, 4 KiB of a line) and a
        // wrong-password client 10 ms between its logins: on loopback an unpaced flood measures only
        // how the scheduler shares the cores.
        config.flood_pause = std::chrono::microseconds(1000);
        config.login_pause = std::chrono::microseconds(10000);
        const auto result = server_load::run_load(config);
        const auto& latency = result.move_latency_ms;
        state.counters["moves_sent"] = result.honest_sent;
        state.counters["moves_delivered"] = static_cast<double>(result.honest_delivered.size());
        state.counters["move_p50_ms"] = server_load::percentile(latency, 50);
        state.counters["move_p99_ms"] = server_load::percentile(latency, 99);
        state.counters["move_max_ms"] = server_load::percentile(latency, 100);
        state.counters["pushes"] = static_cast<double>(result.push_ms.size());
        state.counters["push_p99_ms"] = server_load::percentile(result.push_ms, 99);
        state.counters["push_max_ms"] = server_load::percentile(result.push_ms, 100);
        state.counters["push_cpu_p99_ms"] = server_load::percentile(result.push_cpu_ms, 99);
        state.counters["push_cpu_max_ms"] = server_load::percentile(result.push_cpu_ms, 100);
        // Wall time of the pushes the scheduler did not interrupt, and how many it did interrupt
        // or that blocked: on a shared machine the difference to push_p99_ms is other work's.
        std::vector<double> whole;
        int preempted = 0;
        int blocked = 0;
        for (std::size_t i = 0; i < result.push_ms.size(); ++i) {
            if (result.push_preemptions[i] == 0 && result.push_waits[i] == 0)
                whole.push_back(result.push_ms[i]);
            if (result.push_preemptions[i] > 0) ++preempted;
            if (result.push_waits[i] > 0) ++blocked;
        }
        state.counters["push_unpreempted_p99_ms"] = server_load::percentile(whole, 99);
        state.counters["push_unpreempted_max_ms"] = server_load::percentile(whole, 100);
        state.counters["pushes_preempted"] = preempted;
        state.counters["pushes_blocked"] = blocked;
        for (const auto& [kind, count] : result.closed) {
            std::printf("hostile sessions closed, %s: %d\n", kind.c_str(), count);
        }
        for (const auto& [kind, count] : result.open_at_end) {
            std::printf("hostile clients still connected at the end, %s: %d\n", kind.c_str(), count);
        }
        if (result.honest_closed) std::printf("the honest client was disconnected\n");
    }
}
BENCHMARK(BM_RemoteServerUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
