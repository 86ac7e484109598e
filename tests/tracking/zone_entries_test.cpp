/*
 * Feeds spoiled zone lists to leave_out_unreadable_zones and checks how much goes: the whole zone
 * when a value that places it cannot be read, otherwise just the bad value. The call edits the
 * list in place and returns the problems it found, each with its entry, value and reason.
 * check_home_canvas is tested apart, since it refuses a bad layout instead of leaving something
 * out. The canvas's own readers are then given similar values, so that the check and the canvas
 * keep to the same limits.
 */
#include "tracking/zone_entries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tracking/canvas/zone_record_rules.h"

namespace spotwright::tracking {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;

const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// Two zones: "Stage" over the whole canvas with a calibrated fixture and an RTSP camera, and "Wing"
// in a corner, rotated and cropped, with its picture's aspect kept.
Json two_zones() {
    // The keys 0, 1 and 2 under fixture 1 in calib_data match the indexes of the three mesh
    // points. The test that spoils the last point depends on this.
    return core::parse_json(R"([
        {"id": "zone1", "name": "Stage", "canvas_rect": {"x": 0.0, "y": 0.0, "w": 1.0, "h": 1.0},
         "canvas_z": 0, "rotation_deg": 0.0, "crop": {"left": 0, "top": 0, "right": 0, "bottom": 0},
         "video_feed": {"protocol": "rtsp", "rtsp": {"url": "rtsp://10.200.0.1/cam", "low_latency": true},
                        "flip_horizontal": false},
         "calibration": {"mesh_points": [[0.1, 0.1], [0.9, 0.2], [0.3, 0.8]],
                         "calib_data": {"1": {"0": [1, 2], "1": [3, 4], "2": [5, 6]}},
                         "completed_fixtures": ["1"]}},
        {"id": "zone2", "name": "Wing", "canvas_rect": {"x": 0.9, "y": 0.9, "w": 0.1, "h": 0.1},
         "canvas_z": 1, "rotation_deg": -12.5, "crop": {"left": 0.1, "top": 0, "right": 0.2, "bottom": 0},
         "source_aspect": 1.3333, "video_feed": {}, "calibration": {}}])");
}

// Fetch the zone again after the check has run: the list is rebuilt there, so a reference taken
// before it no longer holds.
Json& wing(Json& zones) {
    return zones.as_array()[1];
}

TEST(ZoneEntries, ReadableZonesAreKeptAsTheyStand) {
    Json zones = two_zones();
    EXPECT_TRUE(leave_out_unreadable_zones(zones).empty());
    EXPECT_EQ(zones, two_zones());
}

// A zone placed where its values cannot put it would aim every fixture in it elsewhere: it goes,
// named, and the other zone stays as it was.
TEST(ZoneEntries, AZoneThatCannotBePlacedGoesWhole) {
    struct Case {
        // The keys are followed from Wing, the second zone, which leaves the first one as the
        // untouched neighbour.
        std::vector<std::string> path;
        Json value;
        const char* shown;
        const char* why;
    };
    // A width of 0 lies within 0 to 2, so it has a reason of its own, while -0.1 fails the range.
    // 1e308 is finite and fails only the range, and 1e300 is too large for a 64-bit integer. When
    // two zones share the id zone1, the later one goes and the earlier one keeps it.
    const Case cases[] = {
        {{"canvas_rect", "x"}, Json(NAN_VALUE), "canvas_rect x: NaN", "not a finite number"},
        {{"canvas_rect", "y"}, Json(1e308), "canvas_rect y: 1e+308", "not between -1 and 2"},
        {{"canvas_rect", "w"}, Json(0), "canvas_rect w: 0", "not above 0"},
        {{"canvas_rect", "h"}, Json(-0.1), "canvas_rect h: -0.1", "not between 0 and 2"},
        {{"canvas_rect"}, Json("abc"), "canvas_rect: \"abc\"", "not a record"},
        {{"canvas_z"}, Json(2.5), "canvas_z: 2.5", "not a whole number"},
        {{"canvas_z"},
         Json(1e300),
         "canvas_z: 1e+300",
         "not between -9223372036854775808 and 9223372036854775807"},
        {{"rotation_deg"}, Json(NAN_VALUE), "rotation_deg: NaN", "not a finite number"},
        {{"rotation_deg"}, Json("abc"), "rotation_deg: \"abc\"", "not a number"},
        {{"crop", "left"}, Json(-HUGE_VAL), "crop left: -Infinity", "not a finite number"},
        {{"crop", "bottom"}, Json(1.5), "crop bottom: 1.5", "not between 0 and 1"},
        {{"id"}, Json(NAN_VALUE), "id: NaN", "not a text"},
        {{"id"}, Json("zone1"), "id: \"zone1\"", "the id of an earlier zone"},
    };
    for (const Case& c : cases) {
        Json zones = two_zones();
        Json* at = &wing(zones);
        for (const std::string& key : c.path) at = &(*at)[key];
        *at = c.value;
        const core::EntryProblems problems = leave_out_unreadable_zones(zones);
        // Losing a whole zone still counts as one problem, which names just the value that caused
        // it.
        ASSERT_EQ(problems.size(), 1u) << c.shown;
        EXPECT_EQ(problems[0].entry, "zones[1] \"Wing\"") << c.shown;
        EXPECT_EQ(problems[0].value, c.shown);
        EXPECT_EQ(problems[0].why, c.why) << c.shown;
        ASSERT_EQ(zones.size(), 1u) << c.shown;
        EXPECT_EQ(zones.as_array()[0], two_zones().as_array()[0]) << c.shown;
    }
}

// Values that place nothing go alone: the zone stays with its calibration.
TEST(ZoneEntries, ANameAnAspectOrAFeedValueGoesAlone) {
    struct Case {
        std::vector<std::string> path;
        Json value;
        const char* entry;
        const char* shown;
        const char* why;
    };
    // With the name unreadable, the entry falls back to the bare index zones[1]; the other cases
    // can still quote "Wing". An aspect of 0 is finite but below the limit of 0.1.
    const Case cases[] = {
        {{"name"}, Json(5), "zones[1]", "name: 5", "not a text"},
        {{"source_aspect"},
         Json(NAN_VALUE),
         "zones[1] \"Wing\"",
         "source_aspect: NaN",
         "not a finite number"},
        {{"source_aspect"}, Json(0), "zones[1] \"Wing\"", "source_aspect: 0", "not between 0.1 and 10"},
        {{"video_feed"},
         Json(JsonArray{Json("x")}),
         "zones[1] \"Wing\" video_feed",
         "[\"x\"]",
         "not a record"},
        {{"video_feed", "protocol"}, Json(5), "zones[1] \"Wing\" video_feed", "protocol: 5", "not a text"},
        {{"video_feed", "flip_vertical"},
         Json("abc"),
         "zones[1] \"Wing\" video_feed",
         "flip_vertical: \"abc\"",
         "not true or false"},
    };
    for (const Case& c : cases) {
        Json zones = two_zones();
        Json* at = &wing(zones);
        // Wing's video_feed is empty in the test data, so [] has to add protocol and flip_vertical
        // before they can be given a bad value.
        for (const std::string& key : c.path) at = &(*at)[key];
        *at = c.value;
        const core::EntryProblems problems = leave_out_unreadable_zones(zones);
        ASSERT_EQ(problems.size(), 1u) << c.shown;
        EXPECT_EQ(problems[0].entry, c.entry) << c.shown;
        EXPECT_EQ(problems[0].value, c.shown);
        EXPECT_EQ(problems[0].why, c.why) << c.shown;
        ASSERT_EQ(zones.size(), 2u) << c.shown;
        // Only a one-key path asks for the key itself to be gone. For video_feed protocol the path
        // has two keys and the condition is already false, as the video_feed record around the
        // value may stay.
        EXPECT_FALSE(wing(zones).contains(c.path.front()) && c.path.size() == 1) << c.shown;
        EXPECT_EQ(wing(zones).at("canvas_rect"), two_zones().as_array()[1].at("canvas_rect"));
    }
}

TEST(ZoneEntries, TheChosenSourcesValuesAndTheCalibrationAreChecked) {
    Json zones = two_zones();
    Json& stage = zones.as_array()[0];
    // Stage's protocol is rtsp, so these values belong to the source in use.
    stage["video_feed"]["rtsp"]["url"] = JsonObject{{"a", 1}};
    stage["video_feed"]["rtsp"]["low_latency"] = Json("abc");
    // Only the second coordinate of the last point is spoiled, yet the whole point goes.
    stage["calibration"]["mesh_points"].as_array()[2] = Json(JsonArray{Json(0.3), Json(NAN_VALUE)});
    const core::EntryProblems problems = leave_out_unreadable_zones(zones);
    ASSERT_EQ(problems.size(), 3u);
    // Order counts here: both feed problems are listed before the calibration one.
    EXPECT_EQ(problems[0].entry, "zones[0] \"Stage\" video_feed rtsp");
    EXPECT_EQ(problems[0].value, "url: {\"a\": 1}");
    EXPECT_EQ(problems[1].value, "low_latency: \"abc\"");
    EXPECT_EQ(problems[2].entry, "zones[0] \"Stage\" calibration mesh_points[2]");
    const Json& kept = zones.as_array()[0];  // the list is made anew
    // Neither rtsp value could be read, which leaves the record in place but empty.
    EXPECT_EQ(kept.at("video_feed").at("rtsp"), Json::object());
    // The measurement stored under 2 goes along with mesh point 2, or [5, 6] would be left without
    // a point. Measurements 0 and 1 keep their keys and values.
    EXPECT_EQ(kept.at("calibration").at("calib_data"),
              core::parse_json(R"({"1": {"0": [1, 2], "1": [3, 4]}})"));
}

// A layout the canvas cannot take would lay every zone out anew and move every aim: the open is
// refused, naming the value.
TEST(ZoneEntries, AHomeCanvasWithoutALayoutIsRefused) {
    // Letter case does not matter, so "Auto" passes, but spaces do: " custom" is refused. The
    // extra zoom key is ignored, and null or a record without layout_mode passes. A section that
    // is not a record has no key to name, so its refusal has an empty entry.
    const struct {
        const char* section;
        const char* entry;  // of the refusal; nullptr: none
        const char* why;
    } cases[] = {
        {R"({"layout_mode": "custom"})", nullptr, ""},
        {R"({"layout_mode": "Auto", "zoom": 2})", nullptr, ""},
        {R"({})", nullptr, ""},
        {R"(null)", nullptr, ""},
        {R"({"layout_mode": 5})", "layout_mode", "not a text"},
        {R"({"layout_mode": "manual"})", "layout_mode", "not auto or custom"},
        {R"({"layout_mode": " custom"})", "layout_mode", "not auto or custom"},
        {R"("custom")", "", "not a record"},
    };
    for (const auto& c : cases) {
        const core::SectionProblems found = check_home_canvas(core::parse_json(c.section));
        EXPECT_TRUE(found.left_out.empty());
        // nullptr means that no refusal is expected, while an empty entry is a refusal that names
        // no key. Testing for an empty text here would mix up the two.
        ASSERT_EQ(found.refusal.has_value(), c.entry != nullptr) << c.section;
        if (c.entry == nullptr) continue;
        EXPECT_EQ(found.refusal->entry, c.entry) << c.section;
        EXPECT_EQ(found.refusal->why, c.why) << c.section;
    }
}

// The canvas reads a zone by the same rules.
TEST(ZoneEntries, TheCanvasRulesAgreeWithTheCheck) {
    std::string why;
    // A number written as text is read, as "0.25" and "3" show, but true is not a number. 2.0 is
    // the upper limit for w and still passes, -360 passes where 361 does not, and -1.5 fails as a
    // z order because it is not whole.
    EXPECT_EQ(canvas::read_rect_value("x", Json("0.25"), why), 0.25);
    EXPECT_EQ(canvas::read_rect_value("w", Json(2.0), why), 2.0);
    EXPECT_FALSE(canvas::read_rect_value("w", Json(true), why));
    EXPECT_EQ(canvas::read_z_order(Json("3"), why), 3);
    EXPECT_FALSE(canvas::read_z_order(Json(-1.5), why));
    EXPECT_EQ(canvas::read_rotation(Json(-360), why), -360.0);
    EXPECT_FALSE(canvas::read_rotation(Json(361), why));
    // EXPECT_EQ compares doubles exactly, so the aspect must come back without any rounding.
    EXPECT_EQ(canvas::read_source_aspect(Json(16.0 / 9.0), why), 16.0 / 9.0);
}

}  // namespace
}  // namespace spotwright::tracking
