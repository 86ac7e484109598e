// Fixtures added and saved on the patch page drive the DMX engine: the saved section, handed to the
// engine as its patch, puts a control value at the fixture's channel of the next built frame.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "dmx/engine/dmx_engine.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"

namespace spotwright::ui::qml_shell {
namespace {

constexpr const char* SPOT = R"({"fixture_type_id": "spot", "manufacturer": "Acme", "model": "Spot",
    "modes": [{"name": "Std", "channels": 16, "attributes": [
        {"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "intensity", "coarse": 5}]}]})";

TEST(PatchToEngine, SavedFixturesReachTheEnginesFrame) {
    core::fixture_catalog::FixtureCatalog catalog;
    catalog.set("spot", std::make_shared<core::Json>(core::parse_json(SPOT)));
    PatchBridge bridge(core::parse_json(R"({"fixtures": []})"), nullptr, [catalog] { return catalog; });
    const QString start = bridge.suggestPatch(u"spot"_qs, u"Std"_qs, 2);
    ASSERT_EQ(start, u"1.001"_qs);
    bridge.addFixtures(u"spot"_qs, u"Std"_qs, 16, 2, u"Spot"_qs, 1, 1);
    QSignalSpy saved(&bridge, &PatchBridge::saved);
    bridge.save();
    ASSERT_EQ(saved.count(), 1);

    dmx::engine::DmxEngineServices services;
    services.load_catalog = [] {
        dmx::engine::FixtureCatalog records;
        records["spot"] = core::parse_json(SPOT);
        return records;
    };
    dmx::engine::DmxEngine engine(services);
    engine.set_patch(dmx::engine::PatchPlan::from_json(saved[0][0].value<core::Json>()));
    engine.set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(
        core::parse_json(R"({"2": {"attrs": {"intensity": {"value": 200}}}})")));
    const dmx::engine::UniverseFrames frames = engine._build_local_frames();
    ASSERT_EQ(frames.count(1), 1u);
    // The second fixture starts at 1.017; its intensity is its fifth channel, 21, at index 20.
    EXPECT_EQ(frames.at(1)[20], 200);
    EXPECT_EQ(frames.at(1)[4], 0);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
