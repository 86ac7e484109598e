// bench-links: sw_dmx
// Time per frame build of the DMX engine: 64 universes with 512 patched fixtures (16-bit pan and tilt,
// dimmer, zoom; 8 fixtures per universe), in standalone and in merge mode with console input on every
// universe; and the hand-over of new controls for all 512 fixtures, as a record and by index.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "dmx/engine/dmx_engine.h"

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

// Installs console input the way the merge receivers would (protocol universe u feeds local u).
class BenchEngine : public DmxEngine {
public:
    using DmxEngine::DmxEngine;
    void install_console() {
        auto receiver = std::make_unique<ConsoleReceiver>();
        dmx::engine::ReceiverGroup group;
        for (int u = 1; u <= UNIVERSES; ++u) {
            DmxFrame frame{};
            frame.fill(static_cast<std::uint8_t>(u));
            receiver->frames[u] = frame;
            core::JsonObject row{{"local_universe", u}, {"protocol_universe", u}, {"amount", 1}};
            group.rows.emplace_back(row);
        }
        group.receiver = std::move(receiver);
        group.protocol = "artnet";
        _receiver_groups.push_back(std::move(group));
    }
};

DmxEngineServices services() {
    DmxEngineServices s;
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

void configure(BenchEngine& engine) {
    core::JsonArray fixtures;
    core::JsonObject controls;
    core::JsonObject ownership;
    for (int i = 0; i < FIXTURES; ++i) {
        const std::string id = std::to_string(i + 1);
        fixtures.emplace_back(core::JsonObject{{"fixture_id", id},
                                               {"fixture_type_id", "spot"},
                                               {"mode_name", "Default"},
                                               {"patch_universe", 1 + i / (FIXTURES / UNIVERSES)},
                                               {"patch_channel", 1 + (i % (FIXTURES / UNIVERSES)) * 6}});
        core::JsonObject attrs{{"pan", core::JsonObject{{"value", 1000 + i}}},
                               {"tilt", core::JsonObject{{"value", 2000 + i}}},
                               {"dimmer", core::JsonObject{{"value", i % 256}}},
                               {"zoom", core::JsonObject{{"value", 128}}}};
        controls.set(id, core::JsonObject{{"attrs", attrs}});
        ownership.set(id, "tracked");
    }
    engine.set_patch(core::JsonObject{{"fixtures", fixtures}});
    engine.set_fixture_controls(controls);
    engine.set_fixture_ownership(ownership);
}

void BM_BuildStandalone(benchmark::State& state) {
    BenchEngine engine(services());
    configure(engine);
    for (auto _ : state) {
        UniverseFrames frames = engine._build_local_frames();
        benchmark::DoNotOptimize(frames);
    }
    if (engine._build_local_frames().size() != UNIVERSES) state.SkipWithError("wrong universe count");
}
BENCHMARK(BM_BuildStandalone)->Unit(benchmark::kMicrosecond);

void BM_BuildMerge(benchmark::State& state) {
    BenchEngine engine(services());
    configure(engine);
    engine.set_show_mode(core::parse_json(
        R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt", "dimmer", "zoom"]})"));
    engine.install_console();
    for (auto _ : state) {
        UniverseFrames frames = engine._build_local_frames();
        benchmark::DoNotOptimize(frames);
    }
    if (engine._build_local_frames().size() != UNIVERSES) state.SkipWithError("wrong universe count");
}
BENCHMARK(BM_BuildMerge)->Unit(benchmark::kMicrosecond);

// The same builds as the send passes make them: into the frames kept from build to build.
void BM_BuildInPlace(benchmark::State& state) {
    BenchEngine engine(services());
    configure(engine);
    if (state.range(0)) {
        engine.set_show_mode(core::parse_json(
            R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan", "tilt", "dimmer", "zoom"]})"));
        engine.install_console();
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

// New values for every fixture, the fixtures and attributes as before (what a tracker move hands over).
void BM_SetControlsNewValues(benchmark::State& state) {
    BenchEngine engine(services());
    configure(engine);
    const core::Json records[2] = {controls_record(1), controls_record(2)};
    int n = 0;
    for (auto _ : state) engine.set_fixture_controls(records[++n % 2]);
}
BENCHMARK(BM_SetControlsNewValues)->Unit(benchmark::kMicrosecond);

// The same new values by index: every attribute value of the 512 fixtures (the zoom's too).
void BM_SetControlValues(benchmark::State& state) {
    BenchEngine engine(services());
    configure(engine);
    std::vector<dmx::engine::ControlValue> values[2];
    for (int step = 0; step < 2; ++step) {
        const core::Json record = controls_record(step + 1);
        std::uint32_t index = 0;
        for (const auto& [id, entry] : record.as_object()) {
            for (const auto& [name, attr] : entry.as_object().at("attrs").as_object())
                values[step].push_back({index++, attr.as_object().at("value").as_int()});
        }
    }
    std::uint64_t generation = engine.fixture_controls_generation();
    int n = 0;
    for (auto _ : state) generation = engine.set_fixture_control_values(generation, values[++n % 2]);
    if (generation == 0) state.SkipWithError("values refused");
}
BENCHMARK(BM_SetControlValues)->Unit(benchmark::kMicrosecond);

// A record of another shape each time (a fixture more or less): copied and planned afresh.
void BM_SetControlsNewShape(benchmark::State& state) {
    BenchEngine engine(services());
    configure(engine);
    core::Json records[2] = {controls_record(1), controls_record(2)};
    records[1].as_object().erase("512");
    int n = 0;
    for (auto _ : state) engine.set_fixture_controls(records[++n % 2]);
}
BENCHMARK(BM_SetControlsNewShape)->Unit(benchmark::kMicrosecond);
