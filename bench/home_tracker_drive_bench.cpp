// bench-links: sw_ui sw_dmx sw_core
// Time of the home page's tracker drive: one pointer move that re-aims 64 fixtures over a 24-point
// zone calibration (intensity masks on, smoothing off) through the tracking emit into a real DMX
// engine with the fixtures patched; one smoothing tick of 64 gliding fixtures; and the engine's
// share of both, the hand-over of the fixture controls and mask attenuation alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "../tests/support/home_test_support.h"
#include "calibration_bench_data.h"
#include "dmx/engine/dmx_engine.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::home;

constexpr int FIXTURES = 64;
constexpr int COLUMNS = 6;
constexpr int ROWS = 4;  // 24 mesh points

std::unique_ptr<dmx::engine::DmxEngine> patched_engine() {
    dmx::engine::DmxEngineServices services;
    services.load_catalog = [] {
        dmx::engine::FixtureCatalog catalog;
        catalog["spot"] = core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default",
            "attributes": [{"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
                           {"attr": "intensity", "coarse": 5}]}]})");
        return catalog;
    };
    auto engine = std::make_unique<dmx::engine::DmxEngine>(services);
    JsonArray fixtures;
    for (int i = 0; i < FIXTURES; ++i) {
        fixtures.push_back(JsonObject{{"fixture_id", std::to_string(i + 1)},
                                      {"fixture_type_id", "spot"},
                                      {"mode_name", "Default"},
                                      {"patch_universe", 1 + i / 64},
                                      {"patch_channel", 1 + (i % 64) * 8}});
    }
    engine->set_patch(dmx::engine::PatchPlan::from_json(JsonObject{{"fixtures", fixtures}}));
    return engine;
}

// A page with one full-canvas zone whose 24-point calibration drives 64 fixtures on tracker "A",
// three masks that apply to every fixture, and the engine attached.
struct BenchRig {
    BenchRig() : engine(patched_engine()) {
        rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        for (int f = 0; f < FIXTURES; ++f) {
            const std::string id = std::to_string(f + 1);
            rig.assign(id, "A");
            rig.settings().offsets[id] = FixtureOffset{10, -10, true};
        }
        rig.p().set_zone_transforms("Z", core::compute_transforms_from_calib_data(
                                             bench::calibration_save_data(FIXTURES, COLUMNS, ROWS)));
        rig.p().set_masks({core::IntensityMask{.cx = 0.2, .cy = 0.2},
                           core::IntensityMask{.cx = 0.8, .cy = 0.3, .rotation = 30.0},
                           core::IntensityMask{.cx = 0.5, .cy = 0.9, .width = 0.4}});
        rig.page->set_dmx_engine(std::make_unique<DmxEngineLink>(*engine));
    }
    std::unique_ptr<dmx::engine::DmxEngine> engine;
    HomeRig rig;
};

void BM_PointerMoveReaims64Fixtures(benchmark::State& state) {
    BenchRig bench;
    std::size_t i = 0;
    for (auto _ : state) {
        const double x = (i++ % 2) ? 0.31 : 0.69;
        bench.rig.p().move("A", x, 0.47);
    }
    benchmark::DoNotOptimize(bench.rig.output("64"));
}
BENCHMARK(BM_PointerMoveReaims64Fixtures)->Unit(benchmark::kMicrosecond);

void BM_SmoothingTick64GlidingFixtures(benchmark::State& state) {
    BenchRig bench;
    bench.rig.settings().settings.smoothing = 50;
    auto& drive = bench.rig.p().drive();
    for (int f = 0; f < FIXTURES; ++f)
        drive._target_values.set(std::to_string(f + 1), PanTilt16{60000, 50000});
    for (auto _ : state) {
        state.PauseTiming();
        for (int f = 0; f < FIXTURES; ++f) {
            drive._smoothed_values.set(std::to_string(f + 1), PanTiltF{1000.0 + f, 2000.0 + f});
        }
        state.ResumeTiming();
        bench.rig.p().tick();
    }
    benchmark::DoNotOptimize(bench.rig.output("64"));
}
BENCHMARK(BM_SmoothingTick64GlidingFixtures)->Unit(benchmark::kMicrosecond);

// The engine's share of a move or a tick: the two hand-overs of the tracking emit, nothing else.
void BM_EngineShareOfTheEmit(benchmark::State& state) {
    BenchRig bench;
    bench.rig.p().move("A", 0.31, 0.47);
    DmxEngineLink link(*bench.engine);
    const FixtureControls controls = bench.rig.p().tracking().fixture_controls;
    const MaskAttenuation attenuation = bench.rig.p().tracking().mask_attenuation;
    for (auto _ : state) {
        link.set_fixture_controls(controls);
        link.set_mask_attenuation(attenuation);
    }
}
BENCHMARK(BM_EngineShareOfTheEmit)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
