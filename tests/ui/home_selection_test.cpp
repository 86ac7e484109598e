// The selected-fixture panel's state map and the plan's layout reaching the tracking section, the
// engine and the calibration windows, and the intensity preview under the masks.
#include <gtest/gtest.h>

#include "home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Both attributes are complete, with a value and invert false.
std::shared_ptr<FixtureControl> control(std::int64_t pan, std::int64_t tilt) {
    auto record = std::make_shared<FixtureControl>();
    record->attrs.set("pan", AttrControl{pan, false});
    record->attrs.set("tilt", AttrControl{tilt, false});
    return record;
}

TEST(FixtureControlsFromPanel, OnlyTheShownFixturesEntryIsStoredAndEverythingIsPushed) {
    HomeRig rig;
    FakeEngine& engine = rig.attach_engine();
    // The pointer is kept to check later that the page still holds this very record for B.
    const auto kept = control(1, 2);
    rig.p().controls().set("B", kept);
    rig.fixture_info().shown = "A";
    FixtureControls state_map;
    state_map.set("A", control(1000, 2000));
    state_map.set("B", control(9, 9));
    // Empties the log of the set-up's lines, so that the next read shows what the signal caused.
    rig.take_log();
    emit rig.fixture_info().state_changed(state_map);

    // These are shared pointers, so equality means the same object; an equal copy would fail.
    EXPECT_EQ(*rig.p().controls().find("A"), *state_map.find("A"));  // the record itself
    EXPECT_EQ(*rig.p().controls().find("B"), kept);
    EXPECT_EQ(engine.last_controls.at("A").at("attrs").at("pan").at("value"), Json(1000));
    // B arrives with 9 but the engine gets the stored 1: it is sent the page's controls, not the
    // panel's map.
    EXPECT_EQ(engine.last_controls.at("B").at("attrs").at("pan").at("value"), Json(1));
    const Lines log = rig.take_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "calibration on_fixture_values_changed 1000 2000"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "tracking_changed"), log.end());
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.rfind("settings on_fixture_values_changed", 0) == 0;
                            }),
              1);

    // A map without the shown fixture stores nothing; the window gets 0, 0.
    emit rig.fixture_info().state_changed(FixtureControls{});
    // The empty map does not erase A either: the record from the first signal stays.
    EXPECT_EQ(*rig.p().controls().find("A"), *state_map.find("A"));
    const Lines second = rig.take_log();
    EXPECT_NE(std::find(second.begin(), second.end(), "calibration on_fixture_values_changed 0 0"),
              second.end());
}

TEST(FixtureControlsFromPanel, PlanLayoutIsStoredAndANullOneBecomesEmpty) {
    HomeRig rig;
    const Json layout = core::parse_json(R"({"fixtures": {"1": [0.1, 0.2]}, "trackers": {}})");
    emit rig.topology().layout_positions_changed(layout);
    EXPECT_EQ(rig.p().tracking().record.as_object().at("topology_layout"), layout);
    // A default Json is null, which differs from an empty object, so storing it as it came would
    // fail the check below.
    emit rig.topology().layout_positions_changed(Json());
    EXPECT_EQ(rig.p().tracking().record.as_object().at("topology_layout"), Json::object());
}

TEST(IntensityPreview, NewMasksClearTheAttenuationAndShowTheFullValue) {
    HomeRig rig;
    rig.fixture_info().shown = "1";
    ensure_attr_control(rig.p().controls(), "1", "intensity").value = 255;
    // An entry left from earlier masks; at 0.5 the preview would show about half of 255.
    rig.p().hub()._mask_attenuation.set("1", 0.5);
    rig.page->set_intensity_masks({});
    EXPECT_TRUE(rig.p().hub()._mask_attenuation.empty());
    // The last call counts, since the preview must be redrawn after the attenuation is gone.
    EXPECT_EQ(rig.fixture_info().calls.back(), "visual intensity 255");
}

}  // namespace
}  // namespace spotwright::test::home
