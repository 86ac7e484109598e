// bench-links: sw_dmx
// Time per frame build of the DMX engine: 64 universes with 512 patched fixtures (16-bit pan and tilt,
// dimmer, zoom; 8 fixtures per universe), in standalone and in merge mode with console input on every
// universe; and the hand-over of new controls for all 512 fixtures: new values of the layout held,
// written by index, and another layout. BM_MergePass is one whole merge pass as the console drives it:
// every console universe changed since the last pass, taken from the mailbox, built over the console's
// frames and handed to the senders, which copy what they take as the real ones do.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "dmx/engine/dmx_engine.h"
#include "qt_bench_main.h"

namespace spotwright::dmx::engine::testing {

// The parts a pass runs through, as the engine's own tests reach them.
class DmxEngineTestPeer {
public:
    static ConsoleInput& console(DmxEngine& engine) { return engine._console; }
    static MergeScheduler& scheduler(DmxEngine& engine) { return *engine._scheduler; }
};

}  // namespace spotwright::dmx::engine::testing

namespace {

using namespace spotwright;
using dmx::engine::DmxEngine;
using dmx::engine::DmxEngineServices;
using dmx::engine::DmxFrame;
using dmx::engine::FixtureCatalog;
using dmx::engine::UniverseFrames;

constexpr int UNIVERSES = 64;
constexpr int FIXTURES = 512;

class ConsoleReceiver : public dmx::engine::DmxReceiver {
public:
    UniverseFrames get_frames() const override { return frames; }
    void close() override {}
    UniverseFrames frames;
};

// Console input for every universe, from receivers made the way the engine asks for them (the
// engine's network section names one Art-Net input row per universe); no senders.
class ConsoleTransports : public dmx::engine::DmxTransportFactory {
public:
    std::unique_ptr<dmx::engine::DmxSender> create_artnet_sender(const dmx::engine::SenderConfig&) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxSender> create_sacn_sender(const dmx::engine::SenderConfig&) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::ArtNetPollNode> create_artnet_poller(
        const dmx::engine::ArtNetPollerConfig&) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_artnet_receiver(const dmx::engine::ArtNetReceiverConfig&,
                                                                     dmx::engine::FrameCallback) override {
        auto receiver = std::make_unique<ConsoleReceiver>();
        for (int u = 1; u <= UNIVERSES; ++u) {
            DmxFrame frame{};
            frame.fill(static_cast<std::uint8_t>(u));
            receiver->frames[u] = frame;
        }
        return receiver;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_sacn_receiver(const dmx::engine::SacnReceiverConfig&,
                                                                   dmx::engine::FrameCallback) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_artnet_control_receiver(
        const dmx::engine::ArtNetReceiverConfig&, dmx::engine::ControlPacketCallback) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_sacn_control_receiver(
        const dmx::engine::SacnReceiverConfig&, dmx::engine::ControlPacketCallback) override {
        return nullptr;
    }
    void notify_nic_change(const QStringList&, const QStringList&, const QStringList&) override {}
};

// Installs console input the way the merge receivers would (protocol universe u feeds local u).
void install_console(DmxEngine& engine) {
    core::JsonArray rows;
    for (int u = 1; u <= UNIVERSES; ++u) {
        rows.emplace_back(core::JsonObject{{"enabled", true},
                                           {"direction", "in"},
                                           {"protocol", "artnet"},
                                           {"local_universe", u},
                                           {"protocol_universe", u},
                                           {"amount", 1}});
    }
    engine.set_network_cfg(core::JsonObject{{"bind_ip", "10.200.0.1"}, {"universes", rows}});
}

DmxEngineServices services(bool with_console = false) {
    DmxEngineServices s;
    if (with_console) s.transports = std::make_shared<ConsoleTransports>();
    s.load_catalog = [] {
        FixtureCatalog catalog;
        catalog["spot"] =
            core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default", "attributes": [
            {"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
            {"attr": "dimmer", "coarse": 5}, {"attr": "zoom", "coarse": 6}]}]})");
        return catalog;
    };
    return s;
}

core::Json controls_record(int step) {
    core::JsonObject controls;
    for (int i = 0; i < FIXTURES; ++i) {
        core::JsonObject attrs{{"pan", core::JsonObject{{"value", (1000 + i + step * 97) % 65536}}},
                               {"tilt", core::JsonObject{{"value", (2000 + i + step * 31) % 65536}}},
                               {"dimmer", core::JsonObject{{"value", (i + step) % 256}}},
                               {"zoom", core::JsonObject{{"value", 128}}}};
        controls.set(std::to_string(i + 1), core::JsonObject{{"attrs", attrs}});
    }
    return controls;
}

// `per_universe` fixtures on every universe (8: FIXTURES in all).
void configure(DmxEngine& engine, int per_universe = FIXTURES / UNIVERSES) {
    core::JsonArray fixtures;
    core::JsonObject controls;
    core::JsonObject ownership;
    for (int i = 0; i < UNIVERSES * per_universe; ++i) {
        const std::string id = std::to_string(i + 1);
        fixtures.emplace_back(core::JsonObject{{"fixture_id", id},
                                               {"fixture_type_id", "spot"},
                                               {"mode_name", "Default"},
                                               {"patch_universe", 1 + i / per_universe},
                                               {"patch_channel", 1 + (i % per_universe) * 6}});
        core::JsonObject attrs{{"pan", core::JsonObject{{"value", 1000 + i}}},
                               {"tilt", core::JsonObject{{"value", 2000 + i}}},
                               {"dimmer", core::JsonObject{{"value", i % 256}}},
                               {"zoom", core::JsonObject{{"value", 128}}}};
        controls.set(id, core::JsonObject{{"attrs", attrs}});
        ownership.set(id, "tracked");
    }
    engine.set_patch(dmx::engine::PatchPlan::from_json(core::JsonObject{{"fixtures", fixtures}}));
    engine.set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(controls));
    engine.set_fixture_ownership(dmx::engine::FixtureOwnershipInput::from_json(ownership));
}

void BM_BuildStandalone(benchmark::State& state) {
    DmxEngine engine(services());
    configure(engine);
    for (auto _ : state) {
        UniverseFrames frames = engine._build_local_frames();
        benchmark::DoNotOptimize(frames);
    }
    if (engine._build_local_frames().size() != UNIVERSES) state.SkipWithError("wrong universe count");
}
BENCHMARK(BM_BuildStandalone)->Unit(benchmark::kMicrosecond);

void BM_BuildMerge(benchmark::State& state) {
    DmxEngine engine(services(true));
    configure(engine);
    engine.set_show_mode(dmx::engine::ShowModeInput::from_json(core::parse_json(
        R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt", "dimmer", "zoom"]})")));
    install_console(engine);
    for (auto _ : state) {
        UniverseFrames frames = engine._build_local_frames();
        benchmark::DoNotOptimize(frames);
    }
    if (engine._build_local_frames().size() != UNIVERSES) state.SkipWithError("wrong universe count");
}
BENCHMARK(BM_BuildMerge)->Unit(benchmark::kMicrosecond);

// The same builds as the send passes make them: into the frames kept from build to build.
void BM_BuildInPlace(benchmark::State& state) {
    DmxEngine engine(services(state.range(0) != 0));
    configure(engine);
    if (state.range(0)) {
        engine.set_show_mode(dmx::engine::ShowModeInput::from_json(core::parse_json(
            R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt", "dimmer", "zoom"]})")));
        install_console(engine);
    }
    for (auto _ : state) {
        engine._build_frames(nullptr);
        benchmark::DoNotOptimize(engine._built_frame(1));
    }
    for (int u = 1; u <= UNIVERSES; ++u) {
        if (!engine._built_frame(u)) state.SkipWithError("a universe was not built");
    }
}
BENCHMARK(BM_BuildInPlace)->ArgName("merge")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- one merge pass -----------------------------------------------------------------------------

// A receiver holding the console's frames by protocol universe, copied out under no lock (the real
// ones copy under one).
class StoreReceiver : public dmx::engine::DmxReceiver {
public:
    explicit StoreReceiver(dmx::engine::FrameCallback on_frame) : on_frame(std::move(on_frame)) {}
    UniverseFrames get_frames() const override {
        UniverseFrames all;
        for (int u = 1; u <= UNIVERSES; ++u) all[u] = frames[u];
        return all;
    }
    void copy_frames(std::span<dmx::engine::FrameCopy> items) const override {
        for (dmx::engine::FrameCopy& item : items) {
            item.found = item.universe >= 1 && item.universe <= UNIVERSES;
            if (item.found) *item.frame = frames[item.universe];
        }
    }
    void close() override {}
    dmx::engine::FrameCallback on_frame;
    std::array<DmxFrame, UNIVERSES + 1> frames{};
};

// A sender that keeps a copy of every frame it takes and tells a next pass 20 ms ahead.
class StoreSender : public dmx::engine::DmxSender {
public:
    void send_dmx(int universe, const DmxFrame& frame) override { frames[universe] = frame; }
    void send_dmx_batch(std::span<dmx::engine::DmxSendItem> items) override {
        for (const dmx::engine::DmxSendItem& item : items) frames[item.universe] = *item.frame;
    }
    void close() override {}
    std::optional<std::chrono::steady_clock::time_point> next_send_time() const override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    }
    std::map<int, DmxFrame> frames;
};

class PassTransports : public ConsoleTransports {
public:
    std::unique_ptr<dmx::engine::DmxSender> create_artnet_sender(const dmx::engine::SenderConfig&) override {
        auto made = std::make_unique<StoreSender>();
        sender = made.get();
        return made;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_artnet_receiver(
        const dmx::engine::ArtNetReceiverConfig&, dmx::engine::FrameCallback on_frame) override {
        auto made = std::make_unique<StoreReceiver>(std::move(on_frame));
        receiver = made.get();
        return made;
    }
    StoreReceiver* receiver = nullptr;
    StoreSender* sender = nullptr;
};

// Console universes 1..64 in, merged onto output universes 1..64 of one Art-Net sender, with 1 or 8
// fixtures on each.
void BM_MergePass(benchmark::State& state) {
    auto transports = std::make_shared<PassTransports>();
    DmxEngineServices s = services();
    s.transports = transports;
    DmxEngine engine(s);
    configure(engine, static_cast<int>(state.range(0)));
    engine.set_show_mode(dmx::engine::ShowModeInput::from_json(core::parse_json(
        R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt", "dimmer", "zoom"]})")));
    engine.set_network_cfg(core::parse_json(R"({"bind_ip": "10.200.0.1", "universes": [
        {"enabled": true, "direction": "in", "protocol": "artnet", "local_universe": 1, "protocol_universe": 1, "amount": 64},
        {"name": "Rig", "enabled": true, "direction": "out", "protocol": "artnet", "mode": "unicast",
         "destination_ip": "127.0.0.2", "local_universe": 1, "protocol_universe": 1, "amount": 64}]})"));
    StoreReceiver* console = transports->receiver;
    if (!console) return state.SkipWithError("no console receiver");
    using Peer = dmx::engine::testing::DmxEngineTestPeer;
    dmx::engine::MergeScheduler& scheduler = Peer::scheduler(engine);
    std::uint8_t step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++step;
        for (int u = 1; u <= UNIVERSES; ++u) {
            console->frames[u][100] = step;
            console->on_frame(u);
        }
        state.ResumeTiming();
        // The console's notification, then the flush it scheduled.
        QCoreApplication::processEvents();
        scheduler.flush();
    }
    const StoreSender* rig = transports->sender;
    for (int u = 1; u <= UNIVERSES; ++u) {
        const auto sent = rig->frames.find(u);
        if (sent == rig->frames.end() || sent->second[100] != step)
            return state.SkipWithError("a console change did not reach the sender");
    }
}
BENCHMARK(BM_MergePass)->ArgName("per_universe")->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// New values for every fixture, the fixtures and attributes as before (what a tracker move hands over):
// two inputs of one layout, in turn.
void BM_SetControlsNewValues(benchmark::State& state) {
    DmxEngine engine(services());
    configure(engine);
    dmx::engine::FixtureControlsInput inputs[2] = {
        dmx::engine::FixtureControlsInput::from_json(controls_record(1)), {}};
    inputs[1] = inputs[0];
    const dmx::engine::FixtureControlsInput second =
        dmx::engine::FixtureControlsInput::from_json(controls_record(2));
    std::copy(second.values().begin(), second.values().end(), inputs[1].values().begin());
    int n = 0;
    for (auto _ : state) engine.set_fixture_controls(inputs[++n % 2]);
}
BENCHMARK(BM_SetControlsNewValues)->Unit(benchmark::kMicrosecond);

// The same new values written by index into one kept input before each hand-over (the writing too:
// every attribute value of the 512 fixtures, the zoom's as well).
void BM_SetControlValues(benchmark::State& state) {
    DmxEngine engine(services());
    configure(engine);
    dmx::engine::FixtureControlsInput input =
        dmx::engine::FixtureControlsInput::from_json(controls_record(1));
    std::vector<std::int64_t> values[2];
    for (int step = 0; step < 2; ++step) {
        const auto parsed = dmx::engine::FixtureControlsInput::from_json(controls_record(step + 1));
        values[step].assign(parsed.values().begin(), parsed.values().end());
    }
    int n = 0;
    for (auto _ : state) {
        const std::vector<std::int64_t>& next = values[++n % 2];
        for (std::uint32_t i = 0; i < next.size(); ++i) input.set_value(i, next[i]);
        engine.set_fixture_controls(input);
    }
}
BENCHMARK(BM_SetControlValues)->Unit(benchmark::kMicrosecond);

// Controls of another layout each time (a fixture more or less): copied and planned afresh.
void BM_SetControlsNewShape(benchmark::State& state) {
    DmxEngine engine(services());
    configure(engine);
    core::Json records[2] = {controls_record(1), controls_record(2)};
    records[1].as_object().erase("512");
    const dmx::engine::FixtureControlsInput inputs[2] = {
        dmx::engine::FixtureControlsInput::from_json(records[0]),
        dmx::engine::FixtureControlsInput::from_json(records[1])};
    int n = 0;
    for (auto _ : state) engine.set_fixture_controls(inputs[++n % 2]);
}
BENCHMARK(BM_SetControlsNewShape)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
