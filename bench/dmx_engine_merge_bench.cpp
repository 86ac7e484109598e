// bench-links: sw_core sw_dmx
//
// CPU that the DMX engine costs in merge mode, sending 64 universes at 30 Hz on the real transports:
// 32 Art-Net and 32 sACN universes of console input, each passed through to an output universe with
// the pan and tilt of one tracked fixture per universe replaced, while the tracking side changes the
// fixture controls 30 times a second. Outputs go by unicast to loopback sinks.
//
// The console (a thread sending the input) and the rig (a thread draining the sinks) run in this
// process too; their own thread CPU is measured and taken off, so the figure is the engine with its
// senders, receivers and the Art-Net poll node.
//
// It multicasts and broadcasts (memberships, ArtPoll): run it only as
//   scripts/netns build/bench/sw_bench_dmx_engine_merge
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/json.h"
#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/packets.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/sacn.h"
#include "dmx/transports/network_transports.h"
#include "dmx_bench_support.h"
#include "net/udp_socket.h"

namespace {

using namespace spotwright;
using namespace std::chrono_literals;
using bench::cpu_seconds;
using bench::Worker;
using dmx::engine::DmxEngine;
using dmx::engine::DmxFrame;

constexpr int UNIVERSES = 64;
constexpr int PER_PROTOCOL = UNIVERSES / 2;
constexpr std::uint16_t SACN_PORT = 55899;
constexpr const char* BIND_IP = "10.200.0.1";

std::string network_json() {
    std::string rows;
    const auto add = [&](const std::string& row) { rows += (rows.empty() ? "" : ", ") + row; };
    add(R"({"enabled": true, "direction": "in", "protocol": "artnet", "local_universe": 1, "protocol_universe": 1, "amount": 32})");
    add(R"({"enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 33, "protocol_universe": 1, "amount": 32})");
    add(R"({"name": "A", "enabled": true, "direction": "out", "protocol": "artnet", "mode": "unicast", "destination_ip": "127.0.0.2", "local_universe": 1, "protocol_universe": 101, "amount": 32})");
    add(R"({"name": "S", "enabled": true, "direction": "out", "protocol": "sacn", "mode": "unicast", "destination_ip": "127.0.0.2", "local_universe": 33, "protocol_universe": 101, "amount": 32})");
    return std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [)" + rows + "]}";
}

core::Json patch_json() {
    core::JsonArray fixtures;
    for (int u = 1; u <= UNIVERSES; ++u) {
        fixtures.push_back(core::JsonObject{{"fixture_id", std::to_string(u)},
                                            {"fixture_type_id", "spot"},
                                            {"mode_name", "Default"},
                                            {"patch_universe", u},
                                            {"patch_channel", 1}});
    }
    return core::JsonObject{{"fixtures", std::move(fixtures)}};
}

core::Json controls_json(int step) {
    core::JsonObject controls;
    for (int u = 1; u <= UNIVERSES; ++u) {
        controls.set(
            std::to_string(u),
            core::JsonObject{
                {"attrs", core::JsonObject{{"pan", core::JsonObject{{"value", (step * 97 + u) % 65536}}},
                                           {"tilt", core::JsonObject{{"value", (step * 31 + u) % 65536}}}}}});
    }
    return controls;
}

core::Json ownership_json() {
    core::JsonObject ownership;
    for (int u = 1; u <= UNIVERSES; ++u) ownership.set(std::to_string(u), "tracked");
    return ownership;
}

void BM_MergeMode64UniversesAt30Hz(benchmark::State& state) {
    if (!bench::ready_to_send(state)) return;

    dmx::artnet::detail::set_endpoint_port_for_tests(0);
    auto endpoint = dmx::artnet::acquire_endpoint(BIND_IP);
    const std::uint16_t artnet_port = endpoint->destination_port();
    dmx::sacn::set_sacn_transport_options({.port = SACN_PORT, .clock = {}});

    std::vector<std::unique_ptr<net::UdpSocket>> sinks;
    for (std::uint16_t port : {artnet_port, SACN_PORT}) {
        auto sink = std::make_unique<net::UdpSocket>();
        sink->set_reuse_address(true);
        sink->set_reuse_port(true);
        sink->set_non_blocking(true);
        sink->bind("127.0.0.2", port);
        sinks.push_back(std::move(sink));
    }

    dmx::engine::DmxEngineServices services = bench::spot_services();
    DmxEngine engine(services);
    engine.set_patch(dmx::engine::PatchPlan::from_json(patch_json()));
    engine.set_fixture_ownership(dmx::engine::FixtureOwnershipInput::from_json(ownership_json()));
    engine.set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(controls_json(0)));
    engine.set_show_mode(dmx::engine::ShowModeInput::from_json(
        core::parse_json(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt"]})")));
    engine.set_network_cfg(core::parse_json(network_json()));

    // The tracking side: new controls every 33 ms.
    int step = 0;
    QTimer tracking;
    tracking.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tracking, &QTimer::timeout, [&] {
        engine.set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(controls_json(++step)));
    });
    tracking.start(DmxEngine::INTERVAL_MS);

    // The console: every input universe 30 times a second.
    std::vector<std::vector<std::uint8_t>> artdmx, e131;
    for (int u = 1; u <= PER_PROTOCOL; ++u) {
        DmxFrame frame;
        frame.fill(static_cast<std::uint8_t>(u));
        artdmx.push_back(dmx::artnet::encode_art_dmx(frame, u, 1));
        dmx::sacn::E131DataPacket packet;
        packet.cid.fill(0xC0);
        packet.universe = static_cast<std::uint16_t>(u);
        packet.slot_data.assign(frame.begin(), frame.end());
        e131.push_back(dmx::sacn::encode_e131_data_packet(packet));
    }
    net::UdpSocket desk;
    const auto helpers_started = std::chrono::steady_clock::now();
    auto next = helpers_started;
    Worker console([&] {
        for (const auto& p : artdmx) desk.send_to(p.data(), p.size(), "127.0.0.1", artnet_port);
        for (const auto& p : e131) desk.send_to(p.data(), p.size(), "127.0.0.1", SACN_PORT);
        next += 33ms;
        std::this_thread::sleep_until(next);
    });
    // The rig: counts what arrives.
    std::atomic<long> received = 0;
    Worker rig([&] {
        std::uint8_t buffer[2048];
        net::SocketAddress from;
        for (auto& sink : sinks) {
            while (sink->receive_from(buffer, sizeof buffer, from)) ++received;
        }
        std::this_thread::sleep_for(2ms);
    });

    const auto run_for = bench::run_events_for;
    run_for(1s);  // settle: senders started, console frames in
    double cpu_total = 0.0, wall_total = 0.0;
    long received_total = 0;
    for (auto _ : state) {
        const long received0 = received;
        const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto wall0 = std::chrono::steady_clock::now();
        run_for(2s);
        cpu_total += cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        wall_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        received_total += received - received0;
    }
    tracking.stop();
    // The helpers' CPU over their whole run, scaled to the measured span.
    const double helpers = console.stop() + rig.stop();
    const double run_wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - helpers_started).count();
    engine.close();
    endpoint.reset();
    dmx::artnet::release_endpoint(BIND_IP);
    dmx::sacn::set_sacn_transport_options({});

    const double helpers_in_span = helpers * wall_total / run_wall;
    state.counters["engine_cpu_ms_per_s"] = 1000.0 * (cpu_total - helpers_in_span) / wall_total;
    state.counters["helpers_cpu_ms_per_s"] = 1000.0 * helpers_in_span / wall_total;
    state.counters["frames_out_per_s"] = static_cast<double>(received_total) / wall_total;
}
BENCHMARK(BM_MergeMode64UniversesAt30Hz)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
