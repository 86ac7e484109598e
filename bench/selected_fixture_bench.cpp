// bench-links: sw_ui sw_dmx sw_core
// Time of one XY pad step in the selected-fixture panel: a 16-bit fixture among 64 patched, shown
// on a real home page whose fixture-control store the step writes, through the tracking emit into
// a real DMX engine (no transports); the engine's share, the hand-over of the fixture controls alone;
// and the bridge's share, the same step on a bridge that nobody listens to.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "../tests/ui/home_panels/selected_fixture_test_support.h"
#include "dmx/engine/dmx_engine.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::selected_fixture;

constexpr int FIXTURES = 64;

Json spot() {
    return core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default", "attributes": [
        {"attr": "pan", "coarse": 1, "fine": 2, "default": 128}, {"attr": "tilt", "coarse": 3, "fine": 4, "default": 128},
        {"attr": "intensity", "coarse": 5, "default": 0}, {"attr": "zoom", "coarse": 6}, {"attr": "gobo1", "coarse": 7}]}]})");
}

Json patch_section() {
    JsonArray fixtures;
    for (int i = 0; i < FIXTURES; ++i) {
        fixtures.push_back(JsonObject{{"fixture_id", std::to_string(i + 1)},
                                      {"fixture_type_id", "spot"},
                                      {"mode_name", "Default"},
                                      {"patch_universe", 1 + i / 64},
                                      {"patch_channel", 1 + (i % 64) * 8}});
    }
    return JsonObject{{"fixtures", fixtures}};
}

// The tracking settings fake writes every map it is handed into its call log as JSON text; the real
// panel only passes it on, so the benchmark's fake keeps quiet.
class QuietTrackingSettings : public test::home::FakeTrackingSettings {
public:
    using FakeTrackingSettings::FakeTrackingSettings;
    void on_fixture_values_changed(const tracking::FixtureControls&) override {}
};

class BenchHosts : public RealFixtureInfoHosts {
public:
    using RealFixtureInfoHosts::RealFixtureInfoHosts;
    tracking::HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) override {
        made.emplace_back("tracking_settings");
        settings = new QuietTrackingSettings(parent);
        settings->log = log;
        return settings;
    }
};

struct PageRig {
    PageRig() {
        dmx::engine::DmxEngineServices services;
        services.load_catalog = [] {
            dmx::engine::FixtureCatalog catalog;
            catalog["spot"] = spot();
            return catalog;
        };
        engine = std::make_unique<dmx::engine::DmxEngine>(services);
        engine->set_patch(dmx::engine::PatchPlan::from_json(patch_section()));
        tracking::HomePageServices page_services;
        page_services.hosts = hosts;
        page = std::make_unique<tracking::HomePage>(std::move(page_services));
        page->set_dmx_engine(std::make_unique<tracking::DmxEngineLink>(*engine));
        page->set_project_sections(patch_section(), Json::object());
        hosts->real_fixture_info->set_fixture(patch_section().at("fixtures").at(std::size_t{0}));
    }
    std::shared_ptr<FixtureCatalog> catalog = std::make_shared<FixtureCatalog>(catalog_of({spot()}));
    std::shared_ptr<BenchHosts> hosts = std::make_shared<BenchHosts>(provider_of(catalog));
    std::unique_ptr<dmx::engine::DmxEngine> engine;
    std::unique_ptr<tracking::HomePage> page;
};

// A fine-mode step of 3 on both axes, back and forth; every one changes both values.
void BM_XYStepThroughThePageIntoTheEngine(benchmark::State& state) {
    PageRig rig;
    ui::qml_shell::SelectedFixtureBridge& bridge = *rig.hosts->real_fixture_info->bridge();
    bridge.setXyModeCoarse(false);
    std::int64_t announced = 0;
    QObject::connect(&bridge, &ui::qml_shell::SelectedFixtureBridge::stateChanged, [&] { ++announced; });
    double sign = 1.0;
    for (auto _ : state) {
        bridge.onXYDelta(sign * 0.01, sign * 0.01);
        sign = -sign;
    }
    state.counters["announced_per_step"] = double(announced) / double(state.iterations());
}
BENCHMARK(BM_XYStepThroughThePageIntoTheEngine)->Unit(benchmark::kMicrosecond);

// The engine's share of a step: handing it the page's fixture controls, nothing else.
void BM_EngineShareOfTheStep(benchmark::State& state) {
    PageRig rig;
    rig.hosts->real_fixture_info->bridge()->onXYDelta(0.01, 0.01);
    tracking::DmxEngineLink link(*rig.engine);
    const tracking::FixtureControls controls =
        tracking::HomePageTestPeer(*rig.page).tracking().fixture_controls;
    for (auto _ : state) link.set_fixture_controls(controls);
}
BENCHMARK(BM_EngineShareOfTheStep)->Unit(benchmark::kMicrosecond);

void BM_XYStepBridgeAlone(benchmark::State& state) {
    auto catalog = std::make_shared<FixtureCatalog>(catalog_of({spot()}));
    ui::qml_shell::SelectedFixtureBridge bridge(nullptr, provider_of(catalog));
    bridge.ensure_all_defaults(patch_section().at("fixtures"));
    bridge.load_fixture(patch_section().at("fixtures").at(std::size_t{0}));
    bridge.setXyModeCoarse(false);
    double sign = 1.0;
    for (auto _ : state) {
        bridge.onXYDelta(sign * 0.01, sign * 0.01);
        sign = -sign;
    }
    benchmark::DoNotOptimize(bridge.get_attr_value("pan"));
}
BENCHMARK(BM_XYStepBridgeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
