// The home page's records: the insertion-ordered map, the fixture controls as the DMX engine gets
// them (rewritten in place between moves), and the tracking section as one record.
#include <gtest/gtest.h>

#include <functional>

#include "home_test_support.h"

namespace spotwright::test::home {
namespace {

// Replacing a value keeps the key's place, while erasing closes the gap, so a key added later goes
// to the end. Erasing a key that is gone returns false.
TEST(OrderedMap, KeepsInsertionOrderThroughReplaceAndErase) {
    OrderedMap<std::string, int> map;
    map.set("b", 1);
    map.set("a", 2);
    map.set("c", 3);
    map.set("b", 4);  // keeps its place
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(map.erase("b"));
    EXPECT_FALSE(map.erase("b"));
    EXPECT_EQ(*map.find("a"), 2);  // lookups still right after the entries moved
    EXPECT_EQ(*map.find("c"), 3);
    map["d"] = 5;
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(map.find("b"), nullptr);
}

// Holds two shapes of attribute: those made by ensure_attr_control carry invert false, while
// intensity has no invert, and its JSON therefore has no such key.
FixtureControls sample_controls() {
    FixtureControls controls;
    ensure_attr_control(controls, "1", "pan").value = 10;
    ensure_attr_control(controls, "1", "tilt").value = 20;
    ensure_attr_control(controls, "2", "intensity") = AttrControl{255, std::nullopt};
    return controls;
}

// Whatever changed since the last hand-over, the record written equals a fresh conversion.
TEST(FixtureControlsRecord, InPlaceRewriteMatchesAFreshConversion) {
    // A change may dereference lookups unchecked, so it must name fixtures and attributes that
    // sample_controls creates.
    struct Case {
        const char* name;
        std::function<void(FixtureControls&)> change;
    };
    const Case cases[] = {
        {"values only", [](FixtureControls& c) { (*c.find("1"))->attrs.find("pan")->value = 99; }},
        {"attribute added", [](FixtureControls& c) { ensure_attr_control(c, "2", "zoom").value = 7; }},
        {"fixture added", [](FixtureControls& c) { ensure_attr_control(c, "3", "pan"); }},
        {"fixture removed", [](FixtureControls& c) { c.erase("1"); }},
        {"invert dropped", [](FixtureControls& c) { (*c.find("1"))->attrs.find("tilt")->invert.reset(); }},
        {"value dropped", [](FixtureControls& c) { (*c.find("2"))->attrs.find("intensity")->value.reset(); }},
        {"xy mode set", [](FixtureControls& c) { (*c.find("2"))->xy_mode = "fine"; }},
        {"record replaced", [](FixtureControls& c) { c.set("1", std::make_shared<FixtureControl>()); }},
    };
    for (const Case& c : cases) {
        // Built anew for each case: the map holds shared records, so a change made through a
        // copied map could reach the next case.
        FixtureControls controls = sample_controls();
        Json out;
        // The first write fills the record; without it the second would start from an empty one
        // and never meet old members. With "invert dropped", for instance, the key written here
        // has to disappear again.
        write_fixture_controls(out, controls);
        ASSERT_EQ(out, fixture_controls_to_json(controls));
        c.change(controls);
        write_fixture_controls(out, controls);
        // Compared as text, which also shows the order of the members and prints both records in a
        // failure.
        EXPECT_EQ(core::dump_json(out), core::dump_json(fixture_controls_to_json(controls))) << c.name;
    }
    EXPECT_EQ(
        core::dump_json(fixture_controls_to_json(sample_controls())),
        R"({"1": {"attrs": {"pan": {"value": 10, "invert": false}, "tilt": {"value": 20, "invert": false}}}, )"
        R"("2": {"attrs": {"intensity": {"value": 255}}}})");
}

// Covers a changed value first and then changed keys.
TEST(FixtureControlsRecord, AttenuationRewriteMatchesAFreshConversion) {
    MaskAttenuation attenuation;
    attenuation.set("1", 0.5);
    attenuation.set("2", 1.0);
    Json out;
    write_mask_attenuation(out, attenuation);
    attenuation.set("1", 0.25);
    write_mask_attenuation(out, attenuation);
    EXPECT_EQ(core::dump_json(out), R"({"1": 0.25, "2": 1.0})");
    // One key goes and another comes, so the map has two entries as before: the number of entries
    // alone would not reveal the change.
    attenuation.erase("1");
    attenuation.set("3", 0.0);
    write_mask_attenuation(out, attenuation);
    EXPECT_EQ(core::dump_json(out), R"({"2": 1.0, "3": 0.0})");
}

// The typed maps must appear at fixed places among the plain members. mask_attenuation is absent
// at first and comes last, as an empty object, after the move.
TEST(TrackingSectionRecord, TypedMapsTakeTheirPlacesInTheRecord) {
    HomeRig rig;
    EXPECT_EQ(
        core::dump_json(rig.p().tracking().to_json()),
        R"({"trackers": [], "tracker_colors": {}, "tracker_numbers": {}, "tracker_visibility": {}, )"
        R"("assignments": {}, "topology_layout": {}, "presets": [], "fixture_controls": {}, "calibration": {}})");
    rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    rig.assign("1", "A");
    // The transform gives pan 1 and tilt 2 wherever the tracker stands, so the expected controls
    // do not depend on the position.
    rig.p().set_zone_transforms("Z", {{"1", constant_transform(1, 2)}});
    // Needs the zone, assignment and transform above: the move stores the tracker's position under
    // calibration and the transform's result in fixture 1's controls.
    rig.p().move("A", 0.5, 0.5);
    EXPECT_EQ(
        core::dump_json(rig.p().tracking().to_json()),
        R"({"trackers": [], "tracker_colors": {}, "tracker_numbers": {}, "tracker_visibility": {}, )"
        R"("assignments": {"1": "A"}, "topology_layout": {}, "presets": [], )"
        R"("fixture_controls": {"1": {"attrs": {"pan": {"value": 1, "invert": false}, )"
        R"("tilt": {"value": 2, "invert": false}}}}, "calibration": {"tracker_positions": {"A": [0.5, 0.5]}}, )"
        R"("mask_attenuation": {}})");
}

}  // namespace
}  // namespace spotwright::test::home
