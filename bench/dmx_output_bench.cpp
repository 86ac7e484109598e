// bench-links: sw_ui sw_dmx sw_core
//
// What the DMX engine's output costs on the real transports, with the load of a real rig: 64 output
// universes at 30 Hz carrying 512 fixtures (8 per universe), whose controls the tracking side
// replaces every 33 ms. Four runs: sACN standalone, Art-Net standalone, and merge mode with console
// input on all 64 universes (sACN in and out, the pan and tilt of every fixture tracked), the
// controls handed over as the home page does (its controls changed in place, through the program's
// engine link); and sACN standalone with fresh controls of the layout held moved in every time.
//
// Figures per run:
//   engine_cpu_ms_per_s  CPU of the whole process less the console and rig threads, per second
//   interval_p99_dev_ms  p99 of |interval - 33.3 ms| between two packets of one output universe
//   console_p99_ms       (merge) p99 time from a console packet to our first output carrying it
//   handover_ms_per_s    the engine's part spent taking the new controls: the engine link's whole
//                        hand-over (its walk of the home page's controls included), or
//                        set_fixture_controls with the fresh controls
//   thr_*_ms_per_s       the same CPU per thread (main: the engine's, with the tracking side's making
//                        of records still in it; sACN-send, e131-recv; other: the Art-Net threads)
//   thr_*_wakeups_per_s  how often each of those threads went to sleep (and so woke again)
// BM_WakeUpFloor gives what a thread that does nothing but wake 30 times a second costs on this
// machine, for comparison: through the Qt event loop (as the engine's thread) and sleeping until
// absolute deadlines (as the senders).
// Outputs go by unicast to sinks on 127.0.0.2, where the rig thread timestamps them as they arrive.
//
// It multicasts and broadcasts (memberships, ArtPoll): run it only as
//   scripts/netns build/bench/sw_bench_dmx_output
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/packets.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/sacn.h"
#include "dmx/transports/network_transports.h"
#include "dmx_bench_support.h"
#include "net/udp_socket.h"
#include "rig_bench_support.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"

namespace {

using namespace spotwright;
using namespace std::chrono_literals;
using bench::cpu_seconds;
using bench::Worker;
using dmx::engine::DmxEngine;
using Clock = std::chrono::steady_clock;

constexpr int UNIVERSES = bench::RIG_UNIVERSES;
constexpr int FIXTURES_PER_UNIVERSE = bench::RIG_FIXTURES_PER_UNIVERSE;
constexpr std::size_t MARK_CHANNEL = 100;  // an unpatched channel the console's data passes on
constexpr std::uint16_t SACN_PORT = 55898;
constexpr const char* BIND_IP = "10.200.0.1";
constexpr double PERIOD_MS = 1000.0 / 30.0;

// SACN_FRESH_RECORDS: sACN standalone, the controls made anew for every hand-over (a copy of the
// layout held with the step's values) and given up to the engine.
enum Mode { SACN_STANDALONE, ARTNET_STANDALONE, MERGE, SACN_FRESH_RECORDS };

// System (kernel) CPU time of the whole process.
double system_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double p99(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(0.99 * static_cast<double>(values.size() - 1))];
}

using bench::rig_fixture_id;

std::string network_json(Mode mode) {
    std::string rows;
    const auto add = [&](const std::string& row) { rows += (rows.empty() ? "" : ", ") + row; };
    const std::string out_protocol = mode == ARTNET_STANDALONE ? "artnet" : "sacn";
    add(R"({"name": "rig", "enabled": true, "direction": "out", "protocol": ")" + out_protocol +
        R"(", "mode": "unicast", "destination_ip": "127.0.0.2", "local_universe": 1, "protocol_universe": 101, "amount": 64})");
    if (mode == MERGE)
        add(R"({"enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 1, "protocol_universe": 1, "amount": 64})");
    return std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [)" + rows + "]}";
}

core::Json controls_json(int step) {
    core::JsonObject controls;
    for (int u = 1; u <= UNIVERSES; ++u) {
        for (int i = 0; i < FIXTURES_PER_UNIVERSE; ++i) {
            const int n = (u - 1) * FIXTURES_PER_UNIVERSE + i;
            controls.set(
                rig_fixture_id(u, i),
                core::JsonObject{
                    {"attrs", core::JsonObject{{"pan", core::JsonObject{{"value", (step * 97 + n) % 65536}}},
                                               {"tilt", core::JsonObject{{"value", (step * 31 + n) % 65536}}},
                                               {"dimmer", core::JsonObject{{"value", (step + n) % 256}}}}}});
        }
    }
    return controls;
}

// The step's values written into the home page's controls, as a tracker move writes them.
void set_step(tracking::FixtureControls& controls, int step) {
    int n = 0;
    for (auto& [id, control] : controls) {
        control->attrs.find("pan")->value = (step * 97 + n) % 65536;
        control->attrs.find("tilt")->value = (step * 31 + n) % 65536;
        control->attrs.find("dimmer")->value = (step + n) % 256;
        ++n;
    }
}

// The step's values written into engine controls of controls_json's layout, by index.
void set_step(dmx::engine::FixtureControlsInput& controls, int step) {
    for (std::uint32_t n = 0; n < controls.fixtures().size(); ++n) {
        controls.set_value(n * 3, (step * 97 + n) % 65536);
        controls.set_value(n * 3 + 1, (step * 31 + n) % 65536);
        controls.set_value(n * 3 + 2, (step + n) % 256);
    }
}

// The home page's controls at step 0: what controls_json(0) holds.
tracking::FixtureControls home_controls() {
    tracking::FixtureControls controls = bench::rig_home_controls();
    set_step(controls, 0);
    return controls;
}

core::Json ownership_json() {
    core::JsonObject ownership;
    for (int u = 1; u <= UNIVERSES; ++u)
        for (int i = 0; i < FIXTURES_PER_UNIVERSE; ++i) ownership.set(rig_fixture_id(u, i), "tracked");
    return ownership;
}

// What the rig saw: arrival times per output universe, and when each console mark first came out.
struct RigLog {
    std::mutex lock;  // guards everything below
    std::map<int, std::vector<Clock::time_point>> arrivals;
    std::map<std::pair<int, int>, Clock::time_point> first_out;  // (universe, mark) -> arrival
    bool recording = false;
};

void BM_DmxOutput(benchmark::State& state) {
    if (!bench::ready_to_send(state)) return;
    const auto mode = static_cast<Mode>(state.range(0));

    dmx::artnet::detail::set_endpoint_port_for_tests(0);
    auto endpoint = dmx::artnet::acquire_endpoint(BIND_IP);
    const std::uint16_t artnet_port = endpoint->destination_port();
    dmx::sacn::set_sacn_transport_options({.port = SACN_PORT, .clock = {}});

    net::UdpSocket sink;
    sink.set_reuse_address(true);
    sink.set_reuse_port(true);
    sink.set_non_blocking(true);
    sink.bind("127.0.0.2", mode == ARTNET_STANDALONE ? artnet_port : SACN_PORT);

    dmx::engine::DmxEngineServices services = bench::spot_services();
    DmxEngine engine(services);
    engine.set_patch(dmx::engine::PatchPlan::from_json(bench::rig_patch_json()));
    if (mode == MERGE) {
        engine.set_fixture_ownership(dmx::engine::FixtureOwnershipInput::from_json(ownership_json()));
        engine.set_show_mode(dmx::engine::ShowModeInput::from_json(
            core::parse_json(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt"]})")));
    }
    // The tracking side: new values every 33 ms on the engine's thread, handed over as the home page
    // does (its controls changed in place, then given to the program's engine link). The CPU of
    // writing the values is the tracking side's: it is measured and taken off.
    tracking::FixtureControls tracked = home_controls();
    tracking::DmxEngineLink link(engine);
    const dmx::engine::FixtureControlsInput layout =
        dmx::engine::FixtureControlsInput::from_json(controls_json(0));
    if (mode == SACN_FRESH_RECORDS) {
        engine.set_fixture_controls(layout);
    } else {
        link.set_fixture_controls(tracked);
    }
    engine.set_network_cfg(core::parse_json(network_json(mode)));

    int made = 0;
    double making_cpu = 0.0;
    double handover_cpu = 0.0;  // the engine link's hand-over, or set_fixture_controls: the engine's
    QTimer tracking;
    tracking.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tracking, &QTimer::timeout, [&] {
        const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        if (mode != SACN_FRESH_RECORDS) {
            set_step(tracked, ++made);
            const double cpu1 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            making_cpu += cpu1 - cpu0;
            link.set_fixture_controls(tracked);
            handover_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu1;
            return;
        }
        dmx::engine::FixtureControlsInput record = layout;
        set_step(record, ++made);
        const double cpu1 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        making_cpu += cpu1 - cpu0;
        engine.set_fixture_controls(std::move(record));
        handover_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu1;
        // What the engine left of the record is still the tracking side's to drop.
        const double drop0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        record = dmx::engine::FixtureControlsInput();
        making_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - drop0;
    });
    tracking.start(DmxEngine::INTERVAL_MS);

    // The console (merge only): every universe 30 times a second, a new mark on each round.
    std::map<std::pair<int, int>, Clock::time_point> console_sent;  // console thread only, read after
    std::vector<dmx::sacn::E131DataPacket> packets(UNIVERSES);
    for (int u = 1; u <= UNIVERSES; ++u) {
        auto& packet = packets[static_cast<std::size_t>(u - 1)];
        packet.cid.fill(0xC0);
        packet.source_name = "console";
        packet.universe = static_cast<std::uint16_t>(u);
        packet.slot_data.assign(512, static_cast<std::uint8_t>(u));
    }
    net::UdpSocket desk;
    int round = 0;
    std::atomic<bool> console_recording = false;
    const auto helpers_started = Clock::now();
    auto next = helpers_started;
    std::unique_ptr<Worker> console;
    if (mode == MERGE) {
        console = std::make_unique<Worker>([&] {
            const int mark = round % 250 + 1;
            for (auto& packet : packets) {
                packet.sequence = static_cast<std::uint8_t>(round);
                packet.slot_data[MARK_CHANNEL] = static_cast<std::uint8_t>(mark);
                const auto datagram = dmx::sacn::encode_e131_data_packet(packet);
                const auto sent = Clock::now();
                desk.send_to(datagram.data(), datagram.size(), "127.0.0.1", SACN_PORT);
                if (console_recording) console_sent.emplace(std::pair{packet.universe + 100, mark}, sent);
            }
            ++round;
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        });
    }

    // The rig: timestamps every packet as it arrives.
    RigLog rig_log;
    Worker rig([&] {
        if (net::wait_readable(sink, nullptr, 20ms) != net::WaitResult::Readable) return;
        std::uint8_t buffer[2048];
        net::SocketAddress from;
        while (const auto size = sink.receive_from(buffer, sizeof buffer, from)) {
            const auto now = Clock::now();
            int universe = -1, mark = -1;
            if (mode == ARTNET_STANDALONE) {
                if (const auto dmx = dmx::artnet::decode_art_dmx(buffer, *size)) universe = dmx->universe;
            } else {
                try {
                    const auto packet = dmx::sacn::parse_e131_data_packet({buffer, *size});
                    universe = packet.universe;
                    mark = packet.slot_data.size() > MARK_CHANNEL ? packet.slot_data[MARK_CHANNEL] : -1;
                } catch (const dmx::sacn::E131PacketError&) {
                }
            }
            if (universe < 0) continue;
            std::lock_guard lock(rig_log.lock);
            if (!rig_log.recording) continue;
            rig_log.arrivals[universe].push_back(now);
            if (mode == MERGE) rig_log.first_out.try_emplace({universe, mark}, now);
        }
    });

    const auto run_for = bench::run_events_for;
    run_for(1s);  // settle: senders started, console frames in
    {
        std::lock_guard lock(rig_log.lock);
        rig_log.recording = true;
    }
    console_recording = true;
    double cpu_total = 0.0, wall_total = 0.0, system_total = 0.0, making_total = 0.0, handover_total = 0.0;
    const auto threads0 = bench::thread_cpu_by_name();
    const auto sleeps0 = bench::thread_sleeps_by_name();
    for (auto _ : state) {
        const double making0 = making_cpu;
        const double handover0 = handover_cpu;
        const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double system0 = system_seconds();
        const auto wall0 = Clock::now();
        run_for(3s);
        cpu_total += cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        making_total += making_cpu - making0;
        handover_total += handover_cpu - handover0;
        system_total += system_seconds() - system0;
        wall_total += std::chrono::duration<double>(Clock::now() - wall0).count();
    }
    const auto threads1 = bench::thread_cpu_by_name();
    const auto sleeps1 = bench::thread_sleeps_by_name();
    console_recording = false;
    tracking.stop();
    run_for(200ms);  // the last marks reach the rig
    const double helpers = (console ? console->stop() : 0.0) + rig.stop();
    const double run_wall = std::chrono::duration<double>(Clock::now() - helpers_started).count();
    engine.close();
    endpoint.reset();
    dmx::artnet::release_endpoint(BIND_IP);
    dmx::sacn::set_sacn_transport_options({});

    std::vector<double> deviations;
    long packets_out = 0;
    for (const auto& [universe, times] : rig_log.arrivals) {
        packets_out += static_cast<long>(times.size());
        for (std::size_t i = 1; i < times.size(); ++i)
            deviations.push_back(std::abs(ms_between(times[i - 1], times[i]) - PERIOD_MS));
    }
    std::vector<double> latencies;
    for (const auto& [key, sent] : console_sent) {
        const auto out = rig_log.first_out.find(key);
        if (out != rig_log.first_out.end() && out->second >= sent)
            latencies.push_back(ms_between(sent, out->second));
    }

    const double helpers_in_span = helpers * wall_total / run_wall;
    state.counters["engine_cpu_ms_per_s"] =
        1000.0 * (cpu_total - helpers_in_span - making_total) / wall_total;
    state.counters["tracking_side_ms_per_s"] = 1000.0 * making_total / wall_total;
    state.counters["handover_ms_per_s"] = 1000.0 * handover_total / wall_total;
    state.counters["helpers_cpu_ms_per_s"] = 1000.0 * helpers_in_span / wall_total;
    // The kernel's part, helpers included: on loopback it carries the receiving side of every packet.
    state.counters["process_kernel_ms_per_s"] = 1000.0 * system_total / wall_total;
    state.counters["universes_out"] = static_cast<double>(rig_log.arrivals.size());
    state.counters["packets_out_per_s"] = static_cast<double>(packets_out) / (wall_total + 0.2);
    state.counters["interval_p99_dev_ms"] = p99(deviations);
    // Where the engine's CPU goes, per thread (user+kernel, kernel), in ms per second; "main" is the
    // engine's thread with the tracking side's making still in it, "other" the Art-Net threads.
    for (const auto& [name, times] : threads1) {
        if (name == bench::HELPER_THREAD_NAME) continue;
        const auto before = threads0.count(name) ? threads0.at(name) : std::pair{0.0, 0.0};
        const std::string key = name == "main" || name == "sACN-send" || name == "e131-recv" ? name : "other";
        state.counters["thr_" + key + "_ms_per_s"] +=
            1000.0 * (times.first + times.second - before.first - before.second) / wall_total;
        state.counters["thr_" + key + "_kernel_ms_per_s"] +=
            1000.0 * (times.second - before.second) / wall_total;
    }
    for (const auto& [name, count] : sleeps1) {
        if (name == bench::HELPER_THREAD_NAME) continue;
        const long before = sleeps0.count(name) ? sleeps0.at(name) : 0;
        const std::string key = name == "main" || name == "sACN-send" || name == "e131-recv" ? name : "other";
        state.counters["thr_" + key + "_wakeups_per_s"] += static_cast<double>(count - before) / wall_total;
    }
    if (mode == MERGE) {
        state.counters["console_p99_ms"] = p99(latencies);
        state.counters["console_marks_seen"] = static_cast<double>(latencies.size());
    }
}
void BM_WakeUpFloor(benchmark::State& state) {
    if (!bench::ready_to_send(state)) return;
    const bool event_loop = state.range(0) == 0;
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const auto wall0 = Clock::now();
        if (event_loop) {
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, [] {});
            timer.start(DmxEngine::INTERVAL_MS);
            const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            bench::run_events_for(3s);
            cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        } else {
            std::thread sleeper([&] {
                const double cpu0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
                auto next = Clock::now();
                for (int i = 0; i < 90; ++i)
                    std::this_thread::sleep_until(next += std::chrono::microseconds(33333));
                cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
            });
            sleeper.join();
        }
        wall += std::chrono::duration<double>(Clock::now() - wall0).count();
    }
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
}
BENCHMARK(BM_WakeUpFloor)
    ->ArgName("qt_timer0_sleep_until1")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_DmxOutput)
    ->ArgName("sacn0_artnet1_merge2_fresh3")
    ->Arg(SACN_STANDALONE)
    ->Arg(ARTNET_STANDALONE)
    ->Arg(MERGE)
    ->Arg(SACN_FRESH_RECORDS)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
