// bench-links: sw_core sw_dmx
//
// What 64 universes of ArtDmx at 30 Hz cost this process. Output goes by unicast to a loopback peer
// that never reads (the kernel drops what overflows), on an ephemeral port, so nothing leaves the
// machine.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/sender.h"
#include "net/udp_socket.h"

using namespace spotwright::dmx;
namespace net = spotwright::net;
using namespace spotwright::dmx::artnet;

namespace {

constexpr int UNIVERSES = 64;

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// One iteration: one second of wall time with a sender of 64 universes running.
void BM_Sender64UniversesAt30Hz(benchmark::State& state) {
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("bench");
    net::UdpSocket sink;  // takes what is sent to 127.0.0.2 instead of our own endpoint
    sink.set_reuse_address(true);
    sink.set_reuse_port(true);
    sink.bind("127.0.0.2", endpoint->destination_port());

    ArtNetSender sender({"bench", "unicast", "127.0.0.2", 0});
    std::vector<uint8_t> frame(512);
    for (int u = 0; u < UNIVERSES; ++u) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(u));
        sender.send_dmx(frame, u);
    }
    double cpu_total = 0, wall_total = 0;
    for (auto _ : state) {
        double cpu0 = process_cpu_seconds();
        auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu_total += process_cpu_seconds() - cpu0;
        wall_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    sender.close();
    endpoint.reset();
    release_endpoint("bench");
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu_total / wall_total;
    state.counters["cpu_percent"] = 100.0 * cpu_total / wall_total;
    state.counters["packets_per_s"] = UNIVERSES * DMX_FIXED_HZ;
}
BENCHMARK(BM_Sender64UniversesAt30Hz)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The work of one sending pass apart from the thread: 64 packets built and sent.
void BM_OnePassOf64Packets(benchmark::State& state) {
    net::UdpSocket sink;
    sink.bind("127.0.0.2", 0);
    net::UdpSocket tx;
    tx.set_non_blocking(true);
    DmxFrame frame{};
    uint8_t sequence = 1;
    for (auto _ : state) {
        for (int u = 0; u < UNIVERSES; ++u) {
            auto packet = encode_art_dmx(frame, u, sequence);
            try {
                tx.send_to(packet.data(), packet.size(), "127.0.0.2", sink.local_port());
            } catch (const net::SocketError&) {
            }
        }
        sequence = sequence % 255 + 1;
    }
    state.SetItemsProcessed(state.iterations() * UNIVERSES);
}
BENCHMARK(BM_OnePassOf64Packets)->Unit(benchmark::kMicrosecond);

void BM_EncodeArtDmx(benchmark::State& state) {
    DmxFrame frame{};
    for (auto _ : state) benchmark::DoNotOptimize(encode_art_dmx(frame, 7, 1));
}
BENCHMARK(BM_EncodeArtDmx);

}  // namespace
