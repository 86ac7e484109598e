// bench-links: sw_dmx
//
// What the sACN receive thread costs per console burst: a console sends its universes (full 512-slot
// frames; 16 or 64 of them, the argument) as one burst, BURSTS_PER_S times a second, by unicast to
// the receive endpoint, and one receiver holding all of them takes them. The receiver's callback only
// counts, so the figures are the transport's own; the two sizes tell the cost per burst from the
// cost per datagram.
//
// Figures:
//   recv_us_per_burst   CPU of the "e131-recv" thread per burst (from the scheduler, in ns)
//   recv_ms_per_s_30hz  the same for a console at 30 bursts a second
//   recv_us_per_datagram  the same per datagram of the burst
//   frames_missed       frames sent less frames told (0 unless the system dropped some)
//
// It binds the sACN port and joins groups: run it only as
//   scripts/netns build/bench/sw_bench_sacn_receive
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/sacn.h"
#include "dmx/sacn/sacn_receiver.h"
#include "net/udp_socket.h"

namespace {

using namespace spotwright;
using Clock = std::chrono::steady_clock;

constexpr int BURSTS_PER_S = 100;
constexpr int BURSTS_PER_ITERATION = 200;
constexpr std::uint16_t PORT = 55897;

// On-CPU nanoseconds of this process's thread named `name`, from the scheduler's own account; -1
// when there is no such thread.
long long thread_runtime_ns(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text != name) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        long long runtime = -1;
        schedstat >> runtime;
        return runtime;
    }
    return -1;
}

void BM_SacnReceiveBurst(benchmark::State& state) {
    const char* netns = std::getenv("SPOTWRIGHT_NETNS");
    if (!netns || std::string(netns) != "1") {
        state.SkipWithError("run inside scripts/netns: the receiver joins multicast groups");
        return;
    }
    dmx::sacn::set_sacn_transport_options({PORT, {}});
    const auto universe_count = static_cast<int>(state.range(0));
    std::set<int> universes;
    for (int u = 1; u <= universe_count; ++u) universes.insert(u);
    std::atomic<long long> told = 0;
    dmx::sacn::SacnReceiver receiver(dmx::sacn::SacnReceiverConfig{"", universes, {}},
                                     [&](int) { told.fetch_add(1, std::memory_order_relaxed); });

    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int u = 1; u <= universe_count; ++u) {
        dmx::sacn::E131DataPacket packet;
        packet.cid.fill(0xC0);
        packet.source_name = "console";
        packet.universe = static_cast<std::uint16_t>(u);
        packet.slot_data.assign(512, static_cast<std::uint8_t>(u));
        datagrams.push_back(dmx::sacn::encode_e131_data_packet(packet));
    }
    net::UdpSocket desk;
    long long sent = 0;
    const auto burst = [&](int round) {
        for (auto& datagram : datagrams) {
            datagram[dmx::sacn::OFFSET_SEQUENCE] = static_cast<std::uint8_t>(round);
            desk.send_to(datagram.data(), datagram.size(), "127.0.0.1", PORT);
            ++sent;
        }
    };
    const auto period = std::chrono::microseconds(1'000'000 / BURSTS_PER_S);
    const auto run_bursts = [&](int count, int& round) {
        auto next = Clock::now();
        for (int i = 0; i < count; ++i, ++round) {
            burst(round);
            next += period;
            std::this_thread::sleep_until(next);
        }
    };
    int round = 0;
    run_bursts(BURSTS_PER_S / 2, round);  // settle: the thread has seen the universes once

    long long runtime_total = 0, bursts_total = 0;
    for (auto _ : state) {
        const long long runtime0 = thread_runtime_ns("e131-recv");
        run_bursts(BURSTS_PER_ITERATION, round);
        std::this_thread::sleep_for(period);  // the last burst handed out
        runtime_total += thread_runtime_ns("e131-recv") - runtime0;
        bursts_total += BURSTS_PER_ITERATION;
    }
    const double us_per_burst =
        static_cast<double>(runtime_total) / 1000.0 / static_cast<double>(bursts_total);
    state.counters["recv_us_per_burst"] = us_per_burst;
    state.counters["recv_ms_per_s_30hz"] = us_per_burst * 30.0 / 1000.0;
    state.counters["recv_us_per_datagram"] = us_per_burst / universe_count;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.counters["frames_missed"] = static_cast<double>(sent - told.load());
    receiver.close();
}

BENCHMARK(BM_SacnReceiveBurst)
    ->ArgName("universes")
    ->Arg(16)
    ->Arg(64)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
