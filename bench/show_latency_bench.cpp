// bench-links: sw_ui sw_dmx sw_core
//
// How long a tracker move takes to reach the wire: the program's DMX engine on the real Art-Net
// transport, one broadcast row of 64 universes bound to the namespace's 10.200.0.1 (as a show is
// patched), 512 fixtures (8 per universe) whose controls are handed over as the home page does. Each
// move writes a new pan value into one fixture of one universe at a random moment (so at a random
// phase of the engine's and the senders' own periods) and waits for the first ArtDmx of that universe
// carrying it, read by a receiving socket on the veth's broadcast address.
//
// Figures: move_to_wire_p50_ms, _p99_ms and _max_ms over the moves seen; moves_seen of MOVES.
//
// It broadcasts: run it only as
//   scripts/netns build/bench/sw_bench_show_latency
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "dmx/artnet/constants.h"
#include "dmx/artnet/packets.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx_bench_support.h"
#include "net/udp_socket.h"
#include "rig_bench_support.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"

namespace {

using namespace spotwright;
using namespace std::chrono_literals;
using bench::Worker;
using dmx::engine::DmxEngine;
using Clock = std::chrono::steady_clock;

constexpr int UNIVERSES = bench::RIG_UNIVERSES;
constexpr int MOVES = 200;
constexpr const char* BIND_IP = "10.200.0.1";
constexpr const char* WIRE_IP = "10.200.0.255";  // v0's directed broadcast, where the row goes
constexpr auto SEEN_WITHIN = 500ms;              // a move not on the wire by then counts as lost

std::string network_json() {
    return std::string(R"({"bind_ip": ")") + BIND_IP +
           R"(", "universes": [{"name": "rig", "enabled": true, "direction": "out", "protocol": "artnet",
           "mode": "broadcast", "destination_ip": "", "local_universe": 1, "protocol_universe": 0,
           "amount": 64}]})";
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// The move waiting for the wire, and what the wire showed.
struct Watch {
    std::mutex lock;              // guards everything below
    std::optional<int> universe;  // Art-Net universe of the move; none while no move waits
    std::uint16_t pan = 0;
    Clock::time_point moved;
    std::vector<double> latencies_ms;
};

void BM_MoveToWire(benchmark::State& state) {
    if (!bench::ready_to_send(state)) return;

    net::UdpSocket wire;
    wire.set_reuse_address(true);
    wire.set_reuse_port(true);
    wire.set_non_blocking(true);
    wire.bind(WIRE_IP, dmx::artnet::ARTNET_PORT);

    DmxEngine engine(bench::spot_services());
    engine.set_patch(dmx::engine::PatchPlan::from_json(bench::rig_patch_json()));
    tracking::FixtureControls controls = bench::rig_home_controls();
    tracking::DmxEngineLink link(engine);
    link.set_fixture_controls(controls);
    engine.set_network_cfg(core::parse_json(network_json()));

    Watch watch;
    Worker reader([&] {
        if (net::wait_readable(wire, nullptr, 20ms) != net::WaitResult::Readable) return;
        std::uint8_t buffer[2048];
        net::SocketAddress from;
        while (const auto size = wire.receive_from(buffer, sizeof buffer, from)) {
            const auto now = Clock::now();
            const auto dmx = dmx::artnet::decode_art_dmx(buffer, *size);
            if (!dmx || dmx->data.size() < 2) continue;
            std::lock_guard lock(watch.lock);
            if (!watch.universe || *watch.universe != static_cast<int>(dmx->universe)) continue;
            const auto pan = static_cast<std::uint16_t>((dmx->data[0] << 8) | dmx->data[1]);
            if (pan != watch.pan) continue;
            watch.latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(now - watch.moved).count());
            watch.universe.reset();
        }
    });

    bench::run_events_for(1s);  // senders up, the first frames out
    std::mt19937 random(6606);
    std::uniform_int_distribution<int> phase_us(0, 33333);
    std::uniform_int_distribution<int> universe_of(1, UNIVERSES);
    int lost = 0;
    for (auto _ : state) {
        for (int move = 0; move < MOVES; ++move) {
            // A random moment: the waits below keep the moves apart, this puts each at its own phase.
            bench::run_events_for(std::chrono::milliseconds(5 + phase_us(random) / 1000));
            const int universe = universe_of(random);
            const auto pan = static_cast<std::uint16_t>(1000 + move * 301);
            tracking::AttrControl* attr =
                (*controls.find(bench::rig_fixture_id(universe, 0)))->attrs.find("pan");
            attr->value = pan;
            {
                std::lock_guard lock(watch.lock);
                watch.universe = universe - 1;
                watch.pan = pan;
                watch.moved = Clock::now();
            }
            link.set_fixture_controls(controls);
            const auto give_up = Clock::now() + SEEN_WITHIN;
            while (Clock::now() < give_up) {
                bench::run_events_for(1ms);
                std::lock_guard lock(watch.lock);
                if (!watch.universe) break;
            }
            std::lock_guard lock(watch.lock);
            if (watch.universe) {
                ++lost;
                watch.universe.reset();
            }
        }
    }
    reader.stop();
    engine.close();

    // A row that never reached the wire reader is a set-up that failed, not a latency.
    if (watch.latencies_ms.empty()) {
        state.SkipWithError("no move reached the wire");
        return;
    }
    state.counters["move_to_wire_p50_ms"] = percentile(watch.latencies_ms, 0.50);
    state.counters["move_to_wire_p99_ms"] = percentile(watch.latencies_ms, 0.99);
    state.counters["move_to_wire_max_ms"] = percentile(watch.latencies_ms, 1.0);
    state.counters["moves_seen"] = static_cast<double>(watch.latencies_ms.size());
    state.counters["moves_lost"] = static_cast<double>(lost);
}

BENCHMARK(BM_MoveToWire)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
