// The home page's records: the insertion-ordered map, the fixture controls as the DMX engine gets
// them (rewritten in place between moves), and the tracking section as one record.
#include <gtest/gtest.h>

#include <functional>

#include "support/home_engine_test_support.h"

namespace spotwright::test::home {
namespace {

TEST(OrderedMap, KeepsInsertionOrderThroughReplaceAndErase) {
    OrderedMap<std::string, int> map;
    map.set("b", 1);
    map.set("a", 2);
    map.set("c", 3);
    map.set("b", 4);  // keeps its place
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"b", "a", "c"}));
    // Erasing the first entry shifts the others down, so the lookups below fail if positions kept
    // for the keys aren't updated. The second erase finds nothing and says so.
    EXPECT_TRUE(map.erase("b"));
    EXPECT_FALSE(map.erase("b"));
    EXPECT_EQ(*map.find("a"), 2);  // lookups still right after the entries moved
    EXPECT_EQ(*map.find("c"), 3);
    // Indexing with a missing key creates its entry at the end.
    map["d"] = 5;
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(map.find("b"), nullptr);
}

// Fixture "1" gets pan and tilt, which come with an invert flag of false; the intensity of "2" has
// no flag at all. The changes below rely on these entries being there.
FixtureControls sample_controls() {
    FixtureControls controls;
    ensure_attr_control(controls, "1", "pan").value = 10;
    ensure_attr_control(controls, "1", "tilt").value = 20;
    ensure_attr_control(controls, "2", "intensity") = AttrControl{255, std::nullopt};
    return controls;
}

// One named change to a fresh sample_controls(); the name marks the failing case in the output.
struct ControlsChange {
    const char* name;
    std::function<void(FixtureControls&)> change;
};

// Both tests below run through this list. The lambdas dereference what they find without a check,
// so they must be given the sample and not controls that another change has altered.
const std::vector<ControlsChange>& controls_changes() {
    static const std::vector<ControlsChange> changes = {
        {"values only", [](FixtureControls& c) { (*c.find("1"))->attrs.find("pan")->value = 99; }},
        {"attribute added", [](FixtureControls& c) { ensure_attr_control(c, "2", "zoom").value = 7; }},
        {"fixture added", [](FixtureControls& c) { ensure_attr_control(c, "3", "pan"); }},
        {"fixture removed", [](FixtureControls& c) { c.erase("1"); }},
        {"invert dropped", [](FixtureControls& c) { (*c.find("1"))->attrs.find("tilt")->invert.reset(); }},
        {"value dropped", [](FixtureControls& c) { (*c.find("2"))->attrs.find("intensity")->value.reset(); }},
        {"xy mode set", [](FixtureControls& c) { (*c.find("2"))->xy_mode = "fine"; }},
        {"record replaced", [](FixtureControls& c) { c.set("1", std::make_shared<FixtureControl>()); }},
        {"record dropped", [](FixtureControls& c) { c.set("2", nullptr); }},
        {"attribute renamed",
         [](FixtureControls& c) {
             // The number of attributes stays at two and the values stay the same; just a name
             // differs, so a rewrite that compared counts or values alone would miss it.
             auto& attrs = (*c.find("1"))->attrs;
             // A copy, since the entry it is read from is erased on the next line.
             const AttrControl tilt = *attrs.find("tilt");
             attrs.erase("tilt");
             attrs.set("zoom", tilt);
         }},
        {"fixtures reordered",
         [](FixtureControls& c) {
             // Copying the shared pointer keeps the record alive through the erase. Setting it
             // again appends it, so the order becomes "2", "1" with the same records.
             const auto first = *c.find("1");
             c.erase("1");
             c.set("1", first);
         }},
    };
    return changes;
}

// Whatever changed since the last hand-over, the record written equals a fresh conversion.
TEST(FixtureControlsRecord, InPlaceRewriteMatchesAFreshConversion) {
    for (const ControlsChange& c : controls_changes()) {
        FixtureControls controls = sample_controls();
        // Each case starts from an empty record: the first write builds it, the second has to
        // adapt what is already there.
        Json out;
        write_fixture_controls(out, controls);
        ASSERT_EQ(out, fixture_controls_to_json(controls));
        c.change(controls);
        write_fixture_controls(out, controls);
        // The dumped text shows the order of the keys, so "fixtures reordered" fails if the old
        // places are kept.
        EXPECT_EQ(core::dump_json(out), core::dump_json(fixture_controls_to_json(controls))) << c.name;
    }
    // Fixes the conversion itself to known text, as the loop above would also pass if both ways
    // were wrong alike. An absent invert flag leaves its key out.
    EXPECT_EQ(
        core::dump_json(fixture_controls_to_json(sample_controls())),
        R"({"1": {"attrs": {"pan": {"value": 10, "invert": false}, "tilt": {"value": 20, "invert": false}}}, )"
        R"("2": {"attrs": {"intensity": {"value": 255}}}})");
}

// Through the engine link, after each change from the sample (new values after each), and after
// controls that reached the engine another way, the engine builds what an engine given the controls'
// record builds.
TEST(FixtureControlsRecord, EngineLinkBuildsAsTheWholeRecord) {
    dmx::engine::FixtureCatalog catalog;
    catalog["spot"] = core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default",
        "attributes": [{"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3},
                       {"attr": "intensity", "coarse": 4}, {"attr": "zoom", "coarse": 5}]}]})");
    // Each fixture takes five channels, so "1" fills 1 to 5 and "2" fills 11 to 15 of universe 1
    // without overlap. "3" is patched from the start, so the case that adds its controls can show
    // in the frames.
    const Json patch = core::parse_json(R"({"fixtures": [
        {"fixture_id": "1", "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 1},
        {"fixture_id": "2", "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 11},
        {"fixture_id": "3", "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 2, "patch_channel": 1}]})");
    // The services get the address of this clock, so it must outlive the engines that use them.
    const double now = 0.0;
    const auto services = EngineHome::services_for(catalog, &now);
    dmx::engine::DmxEngine engine(services);
    engine.set_patch(dmx::engine::PatchPlan::from_json(patch));
    DmxEngineLink link(engine);
    FixtureControls controls = sample_controls();
    // Controls are captured by reference, so each call compares against their state at that
    // moment. The second engine is new each time and carries nothing over from earlier steps.
    const auto expect_builds_as_record = [&](const std::string& step) {
        SCOPED_TRACE(step);
        dmx::engine::DmxEngine alone(services);
        alone.set_patch(dmx::engine::PatchPlan::from_json(patch));
        alone.set_fixture_controls(
            dmx::engine::FixtureControlsInput::from_json(fixture_controls_to_json(controls)));
        EXPECT_EQ(engine._build_local_frames(), alone._build_local_frames());
    };
    int step = 0;
    const auto new_values = [&] {
        ++step;
        for (auto& [fx_id, control] : controls) {
            // "record dropped" leaves a null record in the map, and "value dropped" an attribute
            // without a value; both are passed over.
            if (!control) continue;
            for (auto& [name, attr] : control->attrs) {
                // The step makes each round differ. In the first round a tilt of 20 becomes (140 +
                // 1) % 300 = 141.
                if (attr.value) *attr.value = (*attr.value * 7 + step) % 300;
            }
        }
    };
    link.set_fixture_controls(controls);
    expect_builds_as_record("first");
    for (const ControlsChange& c : controls_changes()) {
        controls = sample_controls();
        link.set_fixture_controls(controls);
        c.change(controls);
        link.set_fixture_controls(controls);
        expect_builds_as_record(c.name);
        // Changes values alone, right after the link has seen a change of another kind, so
        // anything it remembers about the earlier shape must be up to date.
        new_values();
        link.set_fixture_controls(controls);
        expect_builds_as_record(std::string(c.name) + ", then values");
        link.set_fixture_controls(controls);  // nothing changed
        expect_builds_as_record(std::string(c.name) + ", then the same");
    }
    controls = sample_controls();
    link.set_fixture_controls(controls);
    // This goes to the engine directly, past the link. The link then gets the controls it had last
    // passed on; if it took them as unchanged and skipped them, pan would stay at 5000.
    engine.set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(
        core::parse_json(R"({"1": {"attrs": {"pan": {"value": 5000}}}})")));
    link.set_fixture_controls(controls);
    expect_builds_as_record("after another's hand-over");
    new_values();
    link.set_fixture_controls(controls);
    // Planning the patch again must keep the values that came last through the link, without
    // another hand-over.
    engine.set_patch(dmx::engine::PatchPlan::from_json(patch));
    expect_builds_as_record("values, then the patch planned again");
}

TEST(FixtureControlsRecord, AttenuationRewriteMatchesAFreshConversion) {
    MaskAttenuation attenuation;
    attenuation.set("1", 0.5);
    attenuation.set("2", 1.0);
    Json out;
    write_mask_attenuation(out, attenuation);
    attenuation.set("1", 0.25);
    write_mask_attenuation(out, attenuation);
    EXPECT_EQ(core::dump_json(out), R"({"1": 0.25, "2": 1.0})");
    // One key goes and another comes, so the count stays at two; the rewrite must drop "1" and not
    // just overwrite values by position.
    attenuation.erase("1");
    attenuation.set("3", 0.0);
    write_mask_attenuation(out, attenuation);
    EXPECT_EQ(core::dump_json(out), R"({"2": 1.0, "3": 0.0})");
}

TEST(TrackingSectionRecord, TypedMapsTakeTheirPlacesInTheRecord) {
    HomeRig rig;
    // An empty page still writes its keys in a fixed order. The mask attenuation isn't among them
    // yet; it shows up last after the move below.
    EXPECT_EQ(
        core::dump_json(rig.p().tracking().to_json()),
        R"({"trackers": [], "tracker_colors": {}, "tracker_numbers": {}, "tracker_visibility": {}, )"
        R"("assignments": {}, "topology_layout": {}, "presets": [], "fixture_controls": {}, "calibration": {}})");
    rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    rig.assign("1", "A");
    rig.p().set_zone_transforms("Z", {{"1", constant_transform(1, 2)}});
    rig.p().move("A", 0.5, 0.5);
    // The typed maps are written where their keys stood in the empty record, not appended. Pan 1
    // and tilt 2 are the constant transform's output for the move.
    EXPECT_EQ(
        core::dump_json(rig.page->export_tracking_section()),
        R"({"trackers": [], "tracker_colors": {}, "tracker_numbers": {}, "tracker_visibility": {}, )"
        R"("assignments": {"1": "A"}, "topology_layout": {}, "presets": [], )"
        R"("fixture_controls": {"1": {"attrs": {"pan": {"value": 1, "invert": false}, )"
        R"("tilt": {"value": 2, "invert": false}}}}, "calibration": {"tracker_positions": {"A": [0.5, 0.5]}}, )"
        R"("mask_attenuation": {}})");
}

}  // namespace
}  // namespace spotwright::test::home
