// The external input targets: their labels and order, the attribute and offset scaling, and preset
// recall by id, then by name, only on a trigger.
#include <gtest/gtest.h>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

// Fixture "1" named "Spot" (16-bit pan and tilt, 8-bit intensity listed first) and an unnamed "2" of
// an unknown type; presets "Name" (number 7) and "Other" (no number).
struct MappingRig : HomeRig {
    // The attributes are declared as tilt, pan, intensity and gobo, and " Tilt " carries blanks
    // and a capital. The label test still expects Intensity, Pan and Tilt in that order and no
    // Gobo, so names are normalised and the order does not come from the record.
    MappingRig() {
        fixture_info().catalog_record = JsonObject{
            {"dim",
             core::parse_json(R"({"fixture_type_id": "dim", "modes": [{"name": "Default", "attributes": [
                {"attr": " Tilt ", "coarse": 3, "fine": 4}, {"attr": "pan", "coarse": 1, "fine": 2},
                {"attr": "intensity", "coarse": 5}, {"attr": "gobo", "coarse": 6}]}]})")}};
        // Type "nope" has no entry in the catalog record above, so fixture 2 yields offset targets
        // but no attribute targets. The third fixture has a blank id and yields no target at all.
        p().patch() = core::parse_json(R"({"fixtures": [
            {"fixture_id": "1", "name": "Spot", "fixture_type_id": "dim", "mode_name": "Default"},
            {"fixture_id": "2", "fixture_type_id": "nope"}, {"fixture_id": " "}]})");
        // The number 2.5 is not whole, so the label test expects "Preset Other" without a number,
        // while 7 is padded to "07".
        p().tracking().record.as_object().set("presets", core::parse_json(R"([
            {"preset_id": "p1", "name": "Name", "number": 7, "mapping": {"1": "A"}},
            {"preset_id": "p2", "name": "Other", "number": 2.5, "mapping": {"1": "B"}}])"));
    }
    Json assignments() { return p().tracking().record.as_object().at("assignments"); }
};

TEST(MappingTargets, ListsPresetsAttributesAndOffsetsInOrder) {
    MappingRig rig;
    std::vector<std::string> labels;
    // The list is kept in a local because as_array() refers into it; looping straight over the
    // call's result would leave that reference dangling.
    const Json targets = rig.page->external_mapping_targets();
    for (const Json& entry : targets.as_array()) labels.push_back(entry.at("label").as_string());
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Preset 07 Name", "Preset Other", "Spot - Intensity", "Spot - Pan",
                                        "Spot - Tilt", "Spot - Pan Offset", "Spot - Tilt Offset",
                                        "Fixture 2 - Pan Offset", "Fixture 2 - Tilt Offset"}));
    // Index 2 is the first entry after the two presets, so this pins the full shape of an
    // attribute target.
    EXPECT_EQ(targets.as_array().at(2),
              core::parse_json(R"({"target": {"type": "fixture_attr", "fixture_id": "1", "attr": "intensity"},
        "label": "Spot - Intensity", "group_label": "Spot", "mode": "range"})"));
}

TEST(MappingTargets, ScalesAttributesAndOffsets) {
    struct Case {
        const char* attr;
        double input;
        std::int64_t stored;
    };
    // Inputs run from 0 to 127 and are clamped, so 200 stores the same 255 as 127. The result is
    // rounded to the attribute's width: 64 / 127 * 255 = 128.5 gives 129, and 64 / 127 * 65535 =
    // 33025.5 gives 33026. "zoom" is not in the fixture's mode and is scaled as 8-bit.
    for (const Case c : {Case{"intensity", 0, 0}, Case{"intensity", 64, 129}, Case{"intensity", 127, 255},
                         Case{"intensity", 200, 255}, Case{"pan", 0, 0}, Case{"pan", 64, 33026},
                         Case{"pan", 127, 65535}, Case{"zoom", 64, 129}}) {
        MappingRig rig;
        // The seed 7 differs from every expected value, so the first call is a real change and
        // returns true even for input 0.
        ensure_attr_control(rig.p().controls(), "1", c.attr).value = 7;
        const Json target = JsonObject{{"type", " Fixture_Attr "}, {"fixture_id", "1"}, {"attr", c.attr}};
        EXPECT_TRUE(rig.page->apply_external_mapping_target(target, c.input)) << c.attr << " " << c.input;
        EXPECT_EQ(*rig.p().controls().find("1")->get()->attrs.find(c.attr)->value, c.stored) << c.attr;
        rig.take_log();
        // Sending the same input again finds the value already stored: it returns false and logs
        // nothing, so a repeated message causes no further work.
        EXPECT_FALSE(rig.page->apply_external_mapping_target(target, c.input));
        EXPECT_TRUE(rig.take_log().empty());
    }
    MappingRig rig;
    // An unknown fixture is refused before a control entry is created for it; the lookup below
    // would find one otherwise.
    EXPECT_FALSE(rig.page->apply_external_mapping_target(
        JsonObject{{"type", "fixture_attr"}, {"fixture_id", "9"}, {"attr", "pan"}}, 64));
    EXPECT_EQ(rig.p().controls().find("9"), nullptr);

    // Offsets map 0 to 127 onto -2500 to 2500 with rounding: input 1 gives -2500 + 5000 / 127 =
    // -2460.6, stored as -2461, and 64 gives 19.7, stored as 20. There is no exact centre, since
    // 63.5 cannot come from a whole input. -5 is clamped to 0.
    for (const auto& [input, mapped] : std::vector<std::pair<double, std::int64_t>>{
             {0, -2500}, {1, -2461}, {64, 20}, {126, 2461}, {127, 2500}, {-5, -2500}}) {
        // A new page for each row starts from an untouched offset, so the first call's true does
        // not depend on the row before.
        MappingRig offsets;
        const Json target =
            JsonObject{{"type", "fixture_offset"}, {"fixture_id", "1"}, {"offset", "TILT_offset"}};
        EXPECT_TRUE(offsets.page->apply_external_mapping_target(target, input)) << input;
        EXPECT_EQ(offsets.settings().offsets["1"].tilt_offset, mapped) << input;
        EXPECT_FALSE(offsets.page->apply_external_mapping_target(target, input));
    }
}

TEST(MappingTargets, PresetsAreFoundByIdThenNameOnlyOnTrigger) {
    MappingRig rig;
    // The id and the name point at different presets here, so the recalled mapping tells which of
    // the two won.
    const Json by_id = JsonObject{{"type", "preset"}, {"preset_id", "p2"}, {"name", "Name"}};
    // Without a trigger even the full value 127 recalls nothing. With one, the value does not
    // matter: 0 recalls the preset below.
    EXPECT_FALSE(rig.page->apply_external_mapping_target(by_id, 127, false));
    EXPECT_EQ(rig.assignments(), Json::object());
    EXPECT_TRUE(rig.page->apply_external_mapping_target(by_id, 0, true));
    EXPECT_EQ(rig.assignments(), Json(JsonObject{{"1", "B"}}));
    // The id matches no preset, so the lookup falls back to the name and recalls p1, whose mapping
    // is "A".
    EXPECT_TRUE(rig.page->apply_external_mapping_target(
        JsonObject{{"type", "preset"}, {"preset_id", "gone"}, {"name", "Name"}}, 127, true));
    EXPECT_EQ(rig.assignments(), Json(JsonObject{{"1", "A"}}));
    // The name fallback is case-sensitive: "name" does not find "Name".
    EXPECT_FALSE(rig.page->apply_external_mapping_target(
        JsonObject{{"type", "preset"}, {"preset_id", "gone"}, {"name", "name"}}, 127, true));
    EXPECT_FALSE(rig.page->apply_external_mapping_target(JsonObject{{"type", "other"}}, 127, true));
    // A target that is not an object is refused with false, like an unknown type, rather than
    // throwing.
    EXPECT_FALSE(rig.page->apply_external_mapping_target(Json("preset"), 127, true));
}

}  // namespace
}  // namespace spotwright::test::home
