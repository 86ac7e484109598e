/*
 * Runs leave_out_unreadable_tracking over sections spoiled in one place, and checks what it
 * reports and what it leaves behind. The call edits the section in place and returns a refusal,
 * for a shape it cannot work with, or a list of left-out entries, each with its entry, value and
 * reason. The table tests start each case from a new whole_section(), write the bad value through
 * find() and then look at what is left. The closing test sends similar bad values through
 * FixtureControl::from_json, where a value that cannot be read becomes an empty optional.
 */
#include "tracking/tracking_section_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tracking/home_records.h"

namespace spotwright::tracking {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;

// Standard JSON text has no NaN, so the tests put it into the parsed section as a value.
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// Two trackers with every map filled, a plan, a preset, one fixture's controls, its attenuation and
// the calibration with both trackers' positions: every key of the section, readable.
Json whole_section() {
    // The expected texts in the tables quote these values, so a change here changes them too:
    // spoiling the middle of B's color [0, 255, 0] has to show as B: [0, "abc", 0]. Whole numbers
    // stay whole when shown, which is why a spoiled position reads [NaN, 20].
    return core::parse_json(R"({
        "trackers": ["A", "B"],
        "tracker_colors": {"A": [255, 0, 0], "B": [0, 255, 0]},
        "tracker_numbers": {"A": 1, "B": 2},
        "tracker_visibility": {"A": true, "B": false},
        "assignments": {"1": "A", "2": "B"},
        "topology_layout": {"fixtures": {"1": [10.5, 20]}, "trackers": {"A": [30, 40]}},
        "presets": [{"preset_id": "p1", "name": "Verse", "mapping": {"1": "A", "2": "B"}, "number": 1}],
        "fixture_controls": {"1": {"attrs": {"zoom": {"value": 90, "invert": false}}, "xy_mode": "fine"}},
        "mask_attenuation": {"1": 0.5},
        "calibration": {"mesh_points": [[0.1, 0.1]], "tracker_positions": {"A": [0.35, 0.25], "B": [0.5, 0.5]}}
    })");
}

// The value at a path of keys and list indexes (decimal texts).
Json* find(Json& record, const std::vector<std::string>& path) {
    // The result points into record, so a test can write through it. It holds only until the list
    // or object around it changes.
    Json* value = &record;
    for (const std::string& step : path) {
        if (value->is_array()) {
            // A list step must be a decimal text, since std::stoul throws when it finds no number.
            // An index past the end gives nullptr, which is how a removed last element is seen to
            // be gone: once trackers[1] has been left out, the size is 1.
            const auto index = static_cast<std::size_t>(std::stoul(step));
            if (index >= value->size()) return nullptr;
            value = &value->as_array()[index];
        } else {
            value = value->as_object().find(step);
            if (value == nullptr) return nullptr;
        }
    }
    return value;
}

TEST(TrackingSectionEntries, AWholeSectionIsKeptAsItStands) {
    Json section = whole_section();
    const core::SectionProblems found = leave_out_unreadable_tracking(section);
    EXPECT_FALSE(found.refusal);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(found.left_out.empty())
        << found.left_out.front().entry << " " << found.left_out.front().value;
    EXPECT_EQ(section, whole_section());
}

TEST(TrackingSectionEntries, EachSpoiledValueIsNamedOnceAndOnlyItIsLeftOut) {
    struct Case {
        // Each step must exist in whole_section(), because the test writes straight through the
        // result of find().
        std::vector<std::string> path;
        Json value;
        // An empty entry marks a case in which nothing may be reported.
        const char* entry;
        const char* shown;
        const char* why;
        // This can be shorter than path: one bad channel takes the whole color and an unreadable
        // name takes the whole preset, while a bad preset number goes alone.
        std::vector<std::string> gone;  // the path that is no longer there afterwards
    };
    // 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32 bits before the range
    // check. 1e308 is finite, so mask_attenuation has to fail on its range instead. An empty list
    // for tracker_colors counts as absent and goes unreported, while a text for tracker_numbers is
    // reported and left out without refusing the section. A preset whose name cannot be read is
    // shown by its index alone.
    const Case cases[] = {
        {{"trackers", "1"}, Json(5), "trackers[1]", "5", "not a text", {"trackers", "1"}},
        {{"tracker_colors", "B", "1"},
         Json("abc"),
         "tracker_colors",
         "B: [0, \"abc\", 0]",
         "not a number",
         {"tracker_colors", "B"}},
        {{"tracker_colors", "A", "0"},
         Json(256),
         "tracker_colors",
         "A: [256, 0, 0]",
         "not between 0 and 255",
         {"tracker_colors", "A"}},
        {{"tracker_numbers", "B"},
         Json(0),
         "tracker_numbers",
         "B: 0",
         "not between 1 and 2147483647",
         {"tracker_numbers", "B"}},
        {{"tracker_visibility", "B"},
         Json("abc"),
         "tracker_visibility",
         "B: \"abc\"",
         "not true or false",
         {"tracker_visibility", "B"}},
        {{"assignments", "2"}, Json(5), "assignments", "2: 5", "not a text", {"assignments", "2"}},
        {{"topology_layout", "fixtures", "1", "0"},
         Json(NAN_VALUE),
         "topology_layout fixtures",
         "1: [NaN, 20]",
         "not a finite number",
         {"topology_layout", "fixtures", "1"}},
        {{"presets", "0", "mapping", "2"},
         Json(JsonArray{}),
         "presets[0] \"Verse\" mapping",
         "2: []",
         "not a text",
         {"presets", "0", "mapping", "2"}},
        {{"presets", "0", "number"},
         Json(-1),
         "presets[0] \"Verse\"",
         "number: -1",
         "not between 0 and 2147483647",
         {"presets", "0", "number"}},
        {{"presets", "0", "name"}, Json(5), "presets[0]", "name: 5", "not a text", {"presets", "0"}},
        {{"presets", "0"}, Json("abc"), "presets[0]", "\"abc\"", "not a record", {"presets", "0"}},
        {{"fixture_controls", "1", "attrs", "zoom", "value"},
         Json("abc"),
         "fixture_controls \"1\" attrs \"zoom\"",
         "value: \"abc\"",
         "not a number",
         {"fixture_controls", "1", "attrs", "zoom", "value"}},
        {{"fixture_controls", "1", "attrs", "zoom", "value"},
         Json(4294967297LL),
         "fixture_controls \"1\" attrs \"zoom\"",
         "value: 4294967297",
         "not between 0 and 65535",
         {"fixture_controls", "1", "attrs", "zoom", "value"}},
        {{"fixture_controls", "1", "attrs", "zoom", "invert"},
         Json("abc"),
         "fixture_controls \"1\" attrs \"zoom\"",
         "invert: \"abc\"",
         "not true or false",
         {"fixture_controls", "1", "attrs", "zoom", "invert"}},
        {{"fixture_controls", "1", "attrs", "zoom"},
         Json(90),
         "fixture_controls \"1\" attrs",
         "zoom: 90",
         "not a record",
         {"fixture_controls", "1", "attrs", "zoom"}},
        {{"fixture_controls", "1", "xy_mode"},
         Json(JsonArray{Json("x")}),
         "fixture_controls \"1\"",
         "xy_mode: [\"x\"]",
         "not a text",
         {"fixture_controls", "1", "xy_mode"}},
        {{"mask_attenuation", "1"},
         Json(1e308),
         "mask_attenuation",
         "1: 1e+308",
         "not between 0 and 1",
         {"mask_attenuation", "1"}},
        {{"tracker_colors"}, Json(JsonArray{}), "", "", "", {}},  // empty: absent, nothing named
        {{"tracker_numbers"}, Json("abc"), "tracker_numbers", "\"abc\"", "not a record", {"tracker_numbers"}},
        {{"calibration", "mesh_points", "0", "1"},
         Json(NAN_VALUE),
         "calibration mesh_points[0]",
         "[0.1, NaN]",
         "not a finite number",
         {"calibration", "mesh_points", "0"}},
    };
    for (const Case& c : cases) {
        Json section = whole_section();
        *find(section, c.path) = c.value;
        const core::SectionProblems found = leave_out_unreadable_tracking(section);
        const std::string label = c.path.front() + " " + core::dump_json(c.value);
        EXPECT_FALSE(found.refusal) << label;
        if (*c.entry == '\0') {
            EXPECT_TRUE(found.left_out.empty()) << label;
            continue;
        }
        // This has to stop the test on a wrong count, because the checks after it read
        // left_out[0].
        ASSERT_EQ(found.left_out.size(), 1u) << label;
        EXPECT_EQ(found.left_out[0].entry, c.entry) << label;
        EXPECT_EQ(found.left_out[0].value, c.shown) << label;
        EXPECT_EQ(found.left_out[0].why, c.why) << label;
        EXPECT_EQ(find(section, c.gone), nullptr) << label;
        // Two trackers and two assignments make 4, and spoiling one of either leaves 3. When
        // trackers[1] is spoiled, assignment 2 still names B and must stay, or the sum would be 2.
        EXPECT_EQ(section.at("assignments").size() + section.at("trackers").size(),
                  c.path.front() == "assignments" ? 3u
                  : c.path.front() == "trackers"  ? 3u
                                                  : 4u)
            << label << ": more than the entry went";
    }
}

// A tracker whose position does not read would aim its fixtures at whatever the math makes of it:
// the tracker goes, its fixtures keep their assignment and follow nothing.
TEST(TrackingSectionEntries, ATrackerWhosePositionDoesNotReadGoesWithIt) {
    // 1e308 is finite, so it shows that a position is held to a range and not just to being a
    // finite number.
    for (const Json& spoiled : {Json(NAN_VALUE), Json(1e308), Json(-HUGE_VAL), Json("abc"), Json(nullptr)}) {
        Json section = whole_section();
        // Only the first coordinate is spoiled. The intact 0.5 must still appear in the reported
        // value, since the pair is judged and shown as one.
        section["calibration"]["tracker_positions"]["B"].as_array()[0] = spoiled;
        const core::SectionProblems found = leave_out_unreadable_tracking(section);
        ASSERT_EQ(found.left_out.size(), 1u) << core::dump_json(spoiled);
        // The bad number sits under calibration, but the problem is reported under trackers,
        // because the tracker is what gets lost.
        EXPECT_EQ(found.left_out[0].entry, "trackers \"B\"");
        EXPECT_EQ(found.left_out[0].value, "position: [" + core::dump_json(spoiled) + ", 0.5]");
        EXPECT_EQ(section.at("trackers"), core::parse_json(R"(["A"])"));
        EXPECT_FALSE(section.at("calibration").at("tracker_positions").contains("B"));
        EXPECT_EQ(section.at("assignments"), whole_section().at("assignments"));
    }
}

TEST(TrackingSectionEntries, ASectionOfTheWrongShapeIsRefusedNamingItsKey) {
    // A wrong shape under these keys refuses the section, unlike tracker_numbers above, where only
    // that key is left out.
    const struct {
        std::vector<std::string> path;
        Json value;
        // Nested keys are joined with a space, as in calibration tracker_positions.
        const char* entry;
    } cases[] = {
        {{"trackers"}, Json("A"), "trackers"},
        {{"assignments"}, Json(JsonArray{Json("A")}), "assignments"},
        {{"fixture_controls"}, Json(5), "fixture_controls"},
        {{"calibration"}, Json("abc"), "calibration"},
        {{"calibration", "tracker_positions"}, Json(JsonArray{Json(0.5)}), "calibration tracker_positions"},
    };
    for (const auto& c : cases) {
        Json section = whole_section();
        *find(section, c.path) = c.value;
        const core::SectionProblems found = leave_out_unreadable_tracking(section);
        // The checks below dereference the refusal, so the test must stop here when there is none.
        ASSERT_TRUE(found.refusal) << c.entry;
        EXPECT_EQ(found.refusal->entry, c.entry);
        // The value is shown as dumped JSON, so the text A is expected with its quotes.
        EXPECT_EQ(found.refusal->value, core::dump_json(c.value));
    }
}

// The page reads a fixture's stored controls by the same rules: what they cannot take is missing,
// so the panel gives it the fixture type's default, never 0.
TEST(TrackingSectionEntries, StoredControlsReadByTheSameRules) {
    // A text holding a whole number is read, so "12" gives 12, and 1 gives true for invert. 2.5 is
    // not whole and true is not a number, so zoom and focus get no value. "wide" is a text but
    // still not taken as an xy_mode.
    const auto control = FixtureControl::from_json(core::parse_json(R"({"attrs": {
        "intensity": {"value": "abc", "invert": "yes"}, "zoom": {"value": 2.5},
        "iris": {"value": "12", "invert": 1}, "focus": {"value": true}}, "xy_mode": "wide"})"));
    // The intensity entry itself has to stay even though neither of its values can be read; both
    // optionals are empty, and find() still returns it.
    EXPECT_EQ(control->attrs.find("intensity")->value, std::nullopt);
    EXPECT_EQ(control->attrs.find("intensity")->invert, std::nullopt);
    EXPECT_EQ(control->attrs.find("zoom")->value, std::nullopt);
    EXPECT_EQ(control->attrs.find("iris")->value, 12);
    EXPECT_EQ(control->attrs.find("iris")->invert, true);
    EXPECT_EQ(control->attrs.find("focus")->value, std::nullopt);
    EXPECT_EQ(control->xy_mode, std::nullopt);
}

}  // namespace
}  // namespace spotwright::tracking
