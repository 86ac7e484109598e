/*
 * Exercises the clean-up of a stored calibration record, which edits the JSON in place and reports
 * what it took out. Several tests build a fresh readable record, spoil a value in it through a
 * path walk, run leave_out_unreadable_calibration, and then compare both the reported problems and
 * what is left. The text passed as second argument starts the reported entry names. The last test
 * calls the single-value readers directly; they refuse with an empty result and give the reason
 * through an out parameter.
 */
#include "core/calibration_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace spotwright::core {
namespace {

// NaN never equals itself, so the tests that use it check its printed text, the reported names or
// the record after removal, not the value.
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// A zone's record of three mesh points, fixture "1" recorded on all of them and finished, offsets,
// follow settings, a beam record and two tracker positions: every key of the record, readable.
Json whole_record() {
    // The keys "0" to "2" under calib_data are indexes into mesh_points, so a change to the number
    // or order of the points must be carried over to them.
    return parse_json(R"({
        "mesh_points": [[0.1, 0.1], [0.9, 0.2], [0.3, 0.8]],
        "calib_data": {"1": {"0": [10000, 20000], "1": [50000, 15000], "2": [25000, 60000]}},
        "completed_fixtures": ["1"],
        "fixture_offsets": {"1": {"pan_offset": 120, "tilt_offset": -40, "mask_enabled": true}},
        "global_settings": {"deadzone": 5, "smoothing": 20, "crossfade_time": 0.5,
                            "rise_sensitivity": 200, "rise_reset_time": 1.0,
                            "trackpad_xy_coarse_sensitivity": 1.0, "trackpad_xy_fine_sensitivity": 0.5},
        "beam_compensation": {"1": {"mode": "zoom", "attr_max": {"zoom": 255},
                                    "calib_data": {"0": {"zoom": 100}}, "completed": true}},
        "tracker_positions": {"A": [0.35, 0.25], "B": [0.5, 0.5]}})");
}

// Walks `path` (keys, and list indexes as decimal texts) into `record`.
Json& at(Json& record, std::initializer_list<const char*> path) {
    Json* value = &record;
    for (const char* step : path) {
        // The container decides how a step is read, not the look of the step: in calib_data, "1",
        // "1", "0" both "1" steps are object keys, and "0" is a list index because the walk has
        // reached the pair [50000, 15000].
        if (value->is_array())
            value = &value->as_array()[static_cast<std::size_t>(std::stoi(step))];
        else
            value = &value->as_object().at(step);
    }
    return *value;
}

TEST(CalibrationRecord, AWholeRecordIsKeptAsItStands) {
    Json record = whole_record();
    EntryProblems problems;
    const CalibrationLeftOut left_out = leave_out_unreadable_calibration(record, "calibration", problems);
    // The streamed front() calls run only when the expectation fails, which is when the list has
    // an entry to show.
    EXPECT_TRUE(problems.empty()) << problems.front().entry << " " << problems.front().value;
    EXPECT_TRUE(left_out.tracker_positions.empty());
    EXPECT_EQ(record, whole_record());
}

// One value spoiled at a time: the entry named, the value as the file has it, and only that value
// (or the record holding it) gone.
TEST(CalibrationRecord, EachSpoiledValueIsNamedAndLeftOut) {
    struct Case {
        // An initializer_list does not own its elements. The arrays behind these braces live as
        // long as `cases` because Case is an aggregate filled in place; a constructor taking the
        // lists would leave them dangling.
        std::initializer_list<const char*> path;
        Json value;
        const char* entry;
        const char* shown;
        const char* why;
        std::initializer_list<const char*> gone;  // the path that no longer exists
    };
    // Limits are inclusive, so -2501 is one step too low. 1e308 is finite and is therefore refused
    // by range, while NaN is refused as not finite. One bad half costs the whole pair: 70000 in
    // place of 50000 removes point "1" together with its good 15000.
    const Case cases[] = {
        {{"calib_data", "1", "1", "0"},
         Json(70000),
         "calibration calib_data \"1\"",
         "1: [70000, 15000]",
         "not between 0 and 65535",
         {"calib_data", "1", "1"}},
        {{"calib_data", "1", "2"},
         Json("abc"),
         "calibration calib_data \"1\"",
         "2: \"abc\"",
         "not a pair of numbers",
         {"calib_data", "1", "2"}},
        {{"completed_fixtures", "0"}, Json(1), "calibration completed_fixtures[0]", "1", "not a text", {}},
        {{"fixture_offsets", "1", "pan_offset"},
         Json("abc"),
         "calibration fixture_offsets \"1\"",
         "pan_offset: \"abc\"",
         "not a number",
         {"fixture_offsets", "1", "pan_offset"}},
        {{"fixture_offsets", "1", "tilt_offset"},
         Json(-2501),
         "calibration fixture_offsets \"1\"",
         "tilt_offset: -2501",
         "not between -2500 and 2500",
         {"fixture_offsets", "1", "tilt_offset"}},
        {{"fixture_offsets", "1", "mask_enabled"},
         Json("abc"),
         "calibration fixture_offsets \"1\"",
         "mask_enabled: \"abc\"",
         "not true or false",
         {"fixture_offsets", "1", "mask_enabled"}},
        {{"global_settings", "smoothing"},
         Json(NAN_VALUE),
         "calibration global_settings",
         "smoothing: NaN",
         "not a finite number",
         {"global_settings", "smoothing"}},
        {{"global_settings", "trackpad_xy_fine_sensitivity"},
         Json(5.0),
         "calibration global_settings",
         "trackpad_xy_fine_sensitivity: 5.0",
         "not between 0.1 and 3",
         {"global_settings", "trackpad_xy_fine_sensitivity"}},
        {{"beam_compensation", "1", "mode"},
         Json("wide"),
         "calibration beam_compensation \"1\"",
         "mode: \"wide\"",
         "not off, iris, zoom or zoom_focus",
         {"beam_compensation", "1", "mode"}},
        {{"beam_compensation", "1", "calib_data", "0", "zoom"},
         Json(1e308),
         "calibration beam_compensation \"1\" calib_data \"0\"",
         "zoom: 1e+308",
         "not between 0 and 65535",
         {"beam_compensation", "1", "calib_data", "0", "zoom"}},
        {{"beam_compensation", "1", "attr_max", "zoom"},
         Json(0),
         "calibration beam_compensation \"1\" attr_max",
         "zoom: 0",
         "not between 1 and 65535",
         {"beam_compensation", "1", "attr_max", "zoom"}},
        {{"tracker_positions", "B"},
         Json(JsonArray{Json(1e308), Json(0.5)}),
         "calibration tracker_positions",
         "B: [1e+308, 0.5]",
         "not between 0 and 1",
         {"tracker_positions", "B"}},
        {{"fixture_offsets"},
         Json(JsonArray{Json(1)}),
         "calibration fixture_offsets",
         "[1]",
         "not a record",
         {"fixture_offsets"}},
        {{"mesh_points"}, Json("abc"), "calibration mesh_points", "\"abc\"", "not a list", {"mesh_points"}},
    };
    for (const Case& c : cases) {
        Json record = whole_record();
        at(record, c.path) = c.value;
        EntryProblems problems;
        leave_out_unreadable_calibration(record, "calibration", problems);
        // Stops here on a wrong count, since the lines below read problems[0]. Exactly one also
        // shows that the untouched values raise no complaint of their own.
        ASSERT_EQ(problems.size(), 1u) << c.shown;
        EXPECT_EQ(problems[0].entry, c.entry) << c.shown;
        EXPECT_EQ(problems[0].value, c.shown);
        EXPECT_EQ(problems[0].why, c.why) << c.shown;
        if (c.gone.size() > 0) {
            Json* parent = &record;
            std::vector<const char*> steps(c.gone);
            // Stops one step short, because the last key should be gone and cannot be walked to.
            // Passing through the steps before it also proves that the holders survive: for
            // calib_data, "1", "1" the fixture's own record must still be there.
            for (std::size_t i = 0; i + 1 < steps.size(); ++i) parent = &parent->as_object().at(steps[i]);
            EXPECT_FALSE(parent->as_object().contains(steps.back())) << c.shown;
        } else {
            // A list entry leaves no missing key to look for. The list held one name, so it must
            // now be empty.
            EXPECT_TRUE(at(record, {"completed_fixtures"}).as_array().empty());
        }
    }
}

TEST(CalibrationRecord, AnUnreadableMeshPointGoesWithItsValuesAndTheLaterPointsMoveDown) {
    // Only the x of point 1 is spoiled; its good y does not save the point.
    for (const Json& spoiled : {Json(NAN_VALUE), Json(1e308), Json(-0.1), Json(true), Json("abc")}) {
        Json record = whole_record();
        at(record, {"mesh_points", "1"}).as_array()[0] = spoiled;
        EntryProblems problems;
        leave_out_unreadable_calibration(record, "zones[0] \"Stage\" calibration", problems);
        ASSERT_EQ(problems.size(), 1u) << dump_json(spoiled);
        EXPECT_EQ(problems[0].entry, "zones[0] \"Stage\" calibration mesh_points[1]");
        EXPECT_EQ(record.at("mesh_points"), parse_json("[[0.1, 0.1], [0.3, 0.8]]"));
        // Point 1 takes [50000, 15000] with it, and old key "2" becomes "1", so [25000, 60000]
        // still belongs to (0.3, 0.8). Without the renumbering it would point past the end of the
        // shortened list. The dropped pair adds no second problem.
        EXPECT_EQ(record.at("calib_data"), parse_json(R"({"1": {"0": [10000, 20000], "1": [25000, 60000]}})"))
            << dump_json(spoiled);
    }
}

TEST(CalibrationRecord, TheTrackersWhosePositionIsUnreadableAreReported) {
    Json record = whole_record();
    at(record, {"tracker_positions", "A"}) = Json(JsonArray{Json(0.3), Json(NAN_VALUE)});
    at(record, {"tracker_positions", "B"}) = Json("abc");
    EntryProblems problems;
    const CalibrationLeftOut left_out = leave_out_unreadable_calibration(record, "calibration", problems);
    // The names are returned apart from the problems, so a caller need not parse them out of the
    // entry texts.
    EXPECT_EQ(left_out.tracker_positions, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(problems.size(), 2u);
    EXPECT_TRUE(record.at("tracker_positions").as_object().empty());
}

TEST(CalibrationRecord, AnEmptyValueIsAbsentAndARecordOfAnotherKindIsEmptied) {
    Json empty = parse_json(R"({"mesh_points": [], "calib_data": {}, "fixture_offsets": null})");
    EntryProblems problems;
    leave_out_unreadable_calibration(empty, "calibration", problems);
    EXPECT_TRUE(problems.empty());

    // `problems` is reused and still empty at this point, so the count of one below belongs to
    // this call alone.
    Json list = Json(JsonArray{Json(1)});
    leave_out_unreadable_calibration(list, "zones[0] calibration", problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].why, "not a record");
    EXPECT_EQ(list, Json::object());
}

TEST(CalibrationRecord, ValueRulesTheReadersShare) {
    std::string why;
    // Elements after the second are ignored, and numeric text such as "0.5" is accepted as a
    // number.
    EXPECT_EQ(read_fraction_point(parse_json("[0.25, 0.75, 9]"), why), QPointF(0.25, 0.75));
    EXPECT_EQ(read_fraction_point(parse_json(R"(["0.5", 1])"), why), QPointF(0.5, 1.0));
    EXPECT_FALSE(read_fraction_point(parse_json("[0.5]"), why));
    EXPECT_EQ(why, "not a pair of numbers");
    EXPECT_EQ(read_pan_tilt(parse_json("[0, 65535]"), why), (std::array<std::int64_t, 2>{0, 65535}));
    EXPECT_FALSE(read_pan_tilt(parse_json("[-1, 0]"), why));
    EXPECT_EQ(read_point_index("12", why), 12);
    EXPECT_FALSE(read_point_index("-1", why));
    EXPECT_FALSE(read_point_index("x", why));
    EXPECT_EQ(why, "not a point number");
    // The rule is looked up by name and comes back as a pointer, null for an unknown name as the
    // last check shows, so a caller with an unchecked name must test it before dereferencing.
    EXPECT_EQ(read_follow_setting(*follow_setting_rule("rise_sensitivity"), Json("12"), why), 12.0);
    EXPECT_FALSE(read_follow_setting(*follow_setting_rule("rise_sensitivity"), Json(0), why));
    EXPECT_EQ(follow_setting_rule("unknown"), nullptr);
}

}  // namespace
}  // namespace spotwright::core
