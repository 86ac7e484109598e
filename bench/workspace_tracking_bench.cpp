// bench-links: sw_workspace sw_ui sw_dmx sw_core sw_project_io sw_test_support
// Time of one tracking change through the workspace: a 64-fixture, 8-tracker, 10-preset tracking
// section (about 40 KB as JSON) handed to the DMX engine (no transports) through the home page's
// engine link and stored as the project's section. Each round alternates one fixture's dimmer, so
// every store is a real change.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "../tests/support/home_test_support.h"
#include "../tests/support/server_workspace_test_support.h"
#include "qt_bench_main.h"
#include "stream_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::workspace;

constexpr int FIXTURES = 64;
constexpr int TRACKERS = 8;
constexpr int PRESETS = 10;

tracking::TrackingSection big_section() {
    tracking::TrackingSection tracking;
    JsonObject& record = tracking.record.as_object();
    JsonArray trackers;
    JsonObject colors;
    JsonObject assignments;
    for (int t = 0; t < TRACKERS; ++t) {
        const std::string name = "Tracker " + std::to_string(t + 1);
        trackers.push_back(name);
        colors.set(name, JsonArray{40 * t, 255 - 20 * t, 128});
    }
    for (int i = 0; i < FIXTURES; ++i) {
        const std::string id = std::to_string(i + 1);
        assignments.set(id, "Tracker " + std::to_string(i % TRACKERS + 1));
        for (const char* attr : {"dimmer", "pan", "tilt", "zoom", "focus", "iris", "gobo", "color"}) {
            tracking::ensure_attr_control(tracking.fixture_controls, id, attr).value = 1000 + i;
        }
        tracking.mask_attenuation.set(id, 0.25);
    }
    JsonArray presets;
    for (int p = 0; p < PRESETS; ++p) {
        JsonObject preset_assignments;
        for (int i = 0; i < FIXTURES; ++i) {
            preset_assignments.set(std::to_string(i + 1),
                                   "Tracker " + std::to_string((i + p) % TRACKERS + 1));
        }
        presets.push_back(JsonObject{{"id", "preset-" + std::to_string(p)},
                                     {"name", "Preset " + std::to_string(p + 1)},
                                     {"assignments", preset_assignments}});
    }
    record.set("trackers", trackers);
    record.set("tracker_colors", colors);
    record.set("assignments", assignments);
    record.set("presets", presets);
    return tracking;
}

void BM_TrackingChange64Fixtures(benchmark::State& state) {
    WorkspaceRig rig;
    JsonArray fixtures;
    for (int i = 0; i < FIXTURES; ++i) {
        fixtures.push_back(JsonObject{{"fixture_id", std::to_string(i + 1)},
                                      {"fixture_type_id", "dim"},
                                      {"mode_name", "Default"},
                                      {"patch_universe", 1},
                                      {"patch_channel", 1 + i * 8}});
    }
    rig.add_user_fixtures("dim.json", JsonArray{dimmer_type("dim")});
    rig.w().dmx_engine->reload_catalog();
    rig.w().dmx_engine->set_patch(dmx::engine::PatchPlan::from_json(JsonObject{{"fixtures", fixtures}}));
    // The page tells a change as it does: to the engine through its engine link, then the workspace.
    tracking::HomePageTestPeer page(*rig.w().home);
    tracking::TrackingSection& tracking = page.tracking();
    tracking = big_section();
    state.counters["json_bytes"] = static_cast<double>(core::dump_json(tracking.to_json()).size());
    int round = 0;
    for (auto _ : state) {
        tracking::ensure_attr_control(tracking.fixture_controls, "1", "dimmer").value = ++round % 2;
        page.emit_tracking();
    }
}
BENCHMARK(BM_TrackingChange64Fixtures)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The zones' video receivers run as workers of this executable, as the program's do.
    if (const auto worker_exit = spotwright::bench::run_worker_start(argc, argv)) return *worker_exit;
    return spotwright::bench::run_benchmarks_in<QApplication>(argc, argv);
}
