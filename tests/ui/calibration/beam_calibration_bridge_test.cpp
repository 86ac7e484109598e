/*
 * Exercises a BeamCalibrationBridge from the tidying of its input to the values that a fitted map
 * returns. The usual path is fixture and caps, mode, mesh, a session in which points are clicked
 * and live values reported, then finish, compute and evaluate. Some tests write straight into the
 * stored entry through the pointer from _beam_entry, which skips the bridge's own bookkeeping and
 * sets up states quickly. Others use WiredBeam, where restored values go out to a simulated hub
 * and come back as reports. Signal order is part of the contract, so a recorder turns signals into
 * strings that are compared as whole lists.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <stdexcept>

#include "beam_calibration_test_support.h"
#include "core/calibration_math.h"
#include "core/loose_values.h"
#include "support/log_capture.h"

namespace spotwright::core {
// Records print as their JSON text in failure messages.
inline void PrintTo(const Json& value, std::ostream* out) {
    *out << dump_json(value);
}
}  // namespace spotwright::core

namespace spotwright::test::beam {
namespace {

using ui::qml_shell::beam_mode_attrs;
using ui::qml_shell::BEAM_OFF;
using ui::qml_shell::normalise_beam_mode;
namespace cm = core::calibration_math;

QStringList texts(const QVariantList& list) {
    QStringList out;
    for (const QVariant& v : list) out << v.toString();
    return out;
}

// A row is a map with a list under cells and a text under state. If a key is absent the QVariant
// conversions give an empty list or text, so the comparison in the test fails and not the helper.
QStringList row_cells(const QVariant& row) {
    return texts(row.toMap().value(u"cells"_qs).toList());
}

QString row_state(const QVariant& row) {
    return row.toMap().value(u"state"_qs).toString();
}

TEST(BeamModes, NormaliseAndAttributes) {
    // Outer blanks and letter case are forgiven, but the spelling inside is not: the underscore
    // form is the one accepted for the double mode, and a plus sign or hyphen falls back to off.
    const std::vector<std::pair<QString, QString>> cases{{u" Zoom_Focus "_qs, u"zoom_focus"_qs},
                                                         {u"IRIS"_qs, u"iris"_qs},
                                                         {u"zoom"_qs, u"zoom"_qs},
                                                         {QString(), u"off"_qs},
                                                         {u"Zoom + Focus"_qs, u"off"_qs},
                                                         {u"zoom-focus"_qs, u"off"_qs}};
    for (const auto& [in, out] : cases) EXPECT_EQ(normalise_beam_mode(in), out) << in.toStdString();
    // A JSON value that is not text is taken as off too, without an exception.
    EXPECT_EQ(normalise_beam_mode(core::Json(3)), u"off"_qs);
    // The order zoom, then focus is checked because table columns and the alert about unavailable
    // attributes list the names in this order.
    EXPECT_EQ(beam_mode_attrs(u"zoom_focus"_qs), (QStringList{u"zoom"_qs, u"focus"_qs}));
    EXPECT_EQ(beam_mode_attrs(u"iris"_qs), QStringList{u"iris"_qs});
    EXPECT_TRUE(beam_mode_attrs(u"off"_qs).isEmpty());
    EXPECT_TRUE(beam_mode_attrs(u"spot"_qs).isEmpty());
}

TEST(BeamCapture, CapsAreTidiedAndFeedTheMaximaOfTheMode) {
    // The capture is created before the bridge so that messages logged by the calls below are
    // counted.
    LogCapture log;
    BeamCalibrationBridge bridge;
    // Each cap shows one rule: the padded name becomes zoom and its text is parsed, 0 is dropped,
    // "abc" is logged and dropped, and 255.7 is cut to 255.
    bridge.set_active_fixture(
        u"fx1"_qs, QString(),
        core::JsonObject{{" Zoom ", "65535"}, {"iris", 0}, {"focus", "abc"}, {"Dimmer", 255.7}});
    EXPECT_EQ(bridge.attr_caps(),
              (std::map<QString, std::int64_t>{{u"zoom"_qs, 65535}, {u"dimmer"_qs, 255}}));
    // One message for four caps: the zero of iris goes without a log line, and only the unreadable
    // focus is reported.
    EXPECT_EQ(log.count("Cannot parse attr cap for"), 1);
    EXPECT_TRUE(log.contains("'focus'"));
    // The fixture was given an empty name, so its id stands in for it.
    EXPECT_EQ(bridge.fixtureName(), u"fx1"_qs);

    // zoom from the caps over an older 255; focus keeps a stored 1000, or gets 255 without one.
    BeamEntry* entry = bridge._beam_entry(QString(), true);
    entry->attr_max = {{u"zoom"_qs, 255}, {u"focus"_qs, 1000}};
    bridge._sync_beam_attr_max(*entry, u"zoom_focus"_qs);
    EXPECT_EQ(entry->attr_max, (std::map<QString, std::int64_t>{{u"zoom"_qs, 65535}, {u"focus"_qs, 1000}}));
    entry->attr_max.clear();
    bridge._sync_beam_attr_max(*entry, u"zoom_focus"_qs);
    EXPECT_EQ(entry->attr_max, (std::map<QString, std::int64_t>{{u"zoom"_qs, 65535}, {u"focus"_qs, 255}}));
}

TEST(BeamCapture, ModeChangesKeepOrDropThePoints) {
    WiredBeam rig;
    rig.setup(u"fx"_qs, u"iris"_qs);
    // Point i stores 10 + i, so the nine points hold 10 to 18 and no two rows are alike.
    rig.calibrate_all([](int i) { return std::map<QString, std::int64_t>{{u"iris"_qs, 10 + i}}; });
    rig.bridge.computeCalibration();
    ASSERT_TRUE(rig.bridge.isComputed());

    // To off and back keeps points, completion and the map.
    rig.bridge.set_mode(u"off"_qs);
    // The upper-case spelling must be normalised before it is compared with the old mode;
    // otherwise the way back from off could look like a change to another mode and drop the
    // points.
    rig.bridge.set_mode(u"IRIS"_qs);
    EXPECT_EQ(rig.bridge._beam_entry()->calib_data.size(), 9u);
    EXPECT_TRUE(rig.bridge.completed());
    EXPECT_TRUE(rig.bridge.isComputed());

    // Between two active modes: all gone, the new attribute's maximum from the caps.
    rig.recorder.clear();
    rig.bridge.set_mode(u"zoom"_qs);
    EXPECT_TRUE(rig.bridge._beam_entry()->calib_data.empty());
    EXPECT_FALSE(rig.bridge.completed());
    EXPECT_FALSE(rig.bridge.isComputed());
    EXPECT_EQ(rig.bridge._beam_entry()->attr_max.at(u"zoom"_qs), 65535);
    // events() shows a run of notifies as the one word refresh, while raw() lists each signal. The
    // selection is dropped before the refresh, so bindings that re-read on a notify no longer see
    // the old point.
    EXPECT_EQ(rig.recorder.events(), (QStringList{u"selected_point_changed(-1)"_qs, u"refresh"_qs}));

    // Without a fixture nothing at all happens.
    BeamCalibrationBridge bare;
    BeamRecorder recorder(bare);
    bare.set_mode(u"zoom"_qs);
    EXPECT_TRUE(recorder.raw().isEmpty());
    EXPECT_TRUE(bare.fixture_ids().isEmpty());
}

TEST(BeamCapture, LiveValuesAreReadLikeTheAttributePanelSendsThem) {
    LogCapture log;
    BeamCalibrationBridge bridge;
    bridge.set_active_fixture(u"fx"_qs);
    // Three kinds of value in one message: 12.9 is cut to 12, the text "42" is parsed, and "abc"
    // is logged and left out without spoiling the other two.
    bridge.on_fixture_values_changed(core::JsonObject{
        {"fx",
         core::JsonObject{{"attrs", core::JsonObject{{"iris", core::JsonObject{{"value", 12.9}}},
                                                     {"zoom", core::JsonObject{{"value", "42"}}},
                                                     {"focus", core::JsonObject{{"value", "abc"}}}}}}}});
    EXPECT_EQ(bridge.current_values(), (BeamPoint{{u"iris"_qs, 12}, {u"zoom"_qs, 42}}));
    EXPECT_EQ(log.count("Cannot parse beam attr value for 'focus'"), 1);
    // A list of attributes changes nothing; a missing value keeps the old one.
    bridge.on_fixture_values_changed(
        core::JsonObject{{"fx", core::JsonObject{{"attrs", core::JsonArray{1}}}}});
    bridge.on_fixture_values_changed(core::JsonObject{
        {"fx", core::JsonObject{{"attrs", core::JsonObject{{"zoom", core::JsonObject{{"other", 1}}}}}}}});
    // Neither message above carries a usable zoom value, so the 42 from the first one must still
    // stand.
    EXPECT_EQ(bridge.current_values().at(u"zoom"_qs), 42);
}

TEST(BeamRecord, ReaderTidiesWhatItLoads) {
    LogCapture log;
    BeamCalibrationBridge bridge;
    // The keys of calib_data are texts that must become point indexes. " 2 " is trimmed to 2, "b"
    // is logged, and "1" and "01" both mean point 1, where the later one wins and leaves zoom at
    // 4. Fixture c is a list and gets no entry, while the empty record d gets one with defaults.
    bridge.load_save_data(core::parse_json(R"({
        "a": {"mode": "Zoom_Focus", "attr_max": {"Iris ": "200", "zoom": 0, "focus": "x"},
              "calib_data": {"-1": {"zoom": 1}, "b": {"zoom": 2}, " 2 ": {"Zoom": "7", "focus": 8},
                             "1": {"zoom": 3}, "01": {"zoom": 4}, "3": {"zoom": "bad"}},
              "completed": "false"},
        "b": {"mode": "zoom+focus", "completed": 0},
        "c": [1, 2],
        "d": {}
    })"));
    EXPECT_EQ(bridge.fixture_ids(), (QStringList{u"a"_qs, u"b"_qs, u"d"_qs}));
    const BeamEntry* a = bridge._beam_entry(u"a"_qs);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mode, u"zoom_focus"_qs);
    // "Iris " is tidied to iris and its text parsed to 200. The zero for zoom is dropped silently,
    // the unreadable focus with a message.
    EXPECT_EQ(a->attr_max, (std::map<QString, std::int64_t>{{u"iris"_qs, 200}}));
    EXPECT_EQ(log.count("Cannot parse beam attr_max for key 'focus'"), 1);
    EXPECT_EQ(log.count("Cannot parse beam calib_data key 'b' as int"), 1);
    // A negative index is a readable number, so it is dropped without the message that "b" gets.
    EXPECT_EQ(log.count("key '-1'"), 0);
    EXPECT_EQ(a->calib_data.at(2), (BeamPoint{{u"zoom"_qs, 7}, {u"focus"_qs, 8}}));
    EXPECT_EQ(a->calib_data.at(1), (BeamPoint{{u"zoom"_qs, 4}}));
    // The unreadable value is dropped but its row stays, as an empty point. It counts as a row in
    // memory until the record is written.
    EXPECT_TRUE(a->calib_data.at(3).empty());
    EXPECT_FALSE(a->calib_data.contains(-1));
    // The flag is read by truthiness: a non-empty text counts as true, even "false", while the
    // number 0 of fixture b counts as false.
    EXPECT_TRUE(a->completed);
    EXPECT_EQ(bridge._beam_entry(u"b"_qs)->mode, BEAM_OFF);
    EXPECT_FALSE(bridge._beam_entry(u"b"_qs)->completed);

    // The writer leaves the empty row out; reading its output gives the same store otherwise.
    const core::Json saved = bridge.get_save_data();
    EXPECT_FALSE(saved.at("a").at("calib_data").contains("3"));
    EXPECT_EQ(saved.at("a").at("calib_data").at("2"), core::parse_json(R"({"focus": 8, "zoom": 7})"));
    BeamCalibrationBridge again;
    again.load_save_data(saved);
    // The first write has already tidied the data, so a second read and write must change nothing
    // more.
    EXPECT_EQ(again.get_save_data(), saved);

    // Not a record: an empty store, and no refresh.
    BeamRecorder recorder(bridge);
    // The recorder was connected after the first load, so an empty list below speaks for this call
    // alone.
    bridge.load_save_data(core::JsonArray{});
    EXPECT_TRUE(bridge.fixture_ids().isEmpty());
    EXPECT_TRUE(recorder.raw().isEmpty());
    EXPECT_EQ(bridge.get_save_data(), core::Json::object());
}

TEST(BeamRecord, ALoadByAListenerDuringAModeChangeLeavesNothingDangling) {
    BeamCalibrationBridge bridge;
    bridge.set_active_fixture(u"fx"_qs, QString(), core::JsonObject{{"zoom", 1000}});
    QObject::connect(&bridge, &BeamCalibrationBridge::selected_point_changed, &bridge,
                     [&](int) { bridge.load_save_data(core::parse_json(R"({"fx": {"mode": "iris"}})")); });
    // The listener replaces the whole store while set_mode is still running. An entry pointer
    // taken before the signal must not be used after it. The mode iris and the empty maxima show
    // that set_mode wrote neither zoom nor its cap of 1000 into the freshly loaded record.
    bridge.set_mode(u"zoom"_qs);
    EXPECT_EQ(bridge.current_mode(), u"iris"_qs);
    EXPECT_TRUE(bridge._beam_entry()->attr_max.empty());
}

TEST(BeamRecord, EntryLookupCreatesOnlyWhenAsked) {
    BeamCalibrationBridge bridge;
    // An empty id means the active fixture. There is none here, so even a creating lookup has
    // nothing to create and returns null.
    EXPECT_EQ(bridge._beam_entry(QString(), true), nullptr);
    EXPECT_EQ(bridge._beam_entry(u"fx"_qs), nullptr);
    EXPECT_TRUE(bridge.fixture_ids().isEmpty());
    BeamEntry* made = bridge._beam_entry(u"fx"_qs, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mode, BEAM_OFF);
    EXPECT_TRUE(made->attr_max.empty() && made->calib_data.empty() && !made->completed);
    // Later entries never move the earlier one.
    for (int i = 0; i < 100; ++i) bridge._beam_entry(QString::number(i), true);
    // Callers, these tests among them, keep the pointer while other fixtures are added. A
    // container that moves its elements when it grows would break this after some of the 100
    // insertions.
    EXPECT_EQ(bridge._beam_entry(u"fx"_qs), made);
}

// A completed zoom fixture on the 3 x 3 mesh, values v(i) = 1000 * (i + 1) of 65535.
void completed_zoom(BeamCalibrationBridge& bridge) {
    core::JsonObject calib;
    for (int i = 0; i < 9; ++i) calib.set(std::to_string(i), core::JsonObject{{"zoom", 1000 * (i + 1)}});
    // The mesh goes in before the record, because a changed mesh empties the recorded points and
    // clears the completed flag.
    bridge.set_mesh_points(grid3());
    // Loading a completed record also fits its map. The tests below rely on this and find a map
    // without calling compute first.
    bridge.load_save_data(
        core::JsonObject{{"fx", core::JsonObject{{"mode", "zoom"},
                                                 {"attr_max", core::JsonObject{{"zoom", 65535}}},
                                                 {"calib_data", core::Json(std::move(calib))},
                                                 {"completed", true}}}});
}

TEST(BeamFit, RefusalsKeepOrRemoveTheMap) {
    // Each case starts from a fitted map and breaks one condition of the fit. spoil does the
    // damage through the entry, message is the exact refusal, and map_kept tells whether the
    // earlier map survives it.
    struct Case {
        const char* name;
        std::function<void(BeamCalibrationBridge&)> spoil;
        QString message;
        bool map_kept;
    };
    // Of these four, only the missing maximum leaves the old map in place; the other three
    // refusals also remove it.
    const std::vector<Case> cases{
        {"mode off", [](auto& b) { b._beam_entry(u"fx"_qs)->mode = BEAM_OFF; }, u"Mode is Off."_qs, false},
        {"not completed", [](auto& b) { b._beam_entry(u"fx"_qs)->completed = false; },
         u"Calibration not finished."_qs, false},
        {"missing max", [](auto& b) { b._beam_entry(u"fx"_qs)->attr_max.clear(); },
         u"Missing max range for zoom."_qs, true},
        {"two rows",
         [](auto& b) {
             auto& data = b._beam_entry(u"fx"_qs)->calib_data;
             // Erasing 2 to 8 leaves points 0 and 1, which is the "2 found" of the message and one
             // short of the minimum.
             for (int i = 2; i < 9; ++i) data.erase(i);
         },
         u"Need at least 3 calibrated points (2 found)."_qs, false},
    };
    // A new bridge per case keeps the damage of one case out of the next.
    for (const Case& c : cases) {
        BeamCalibrationBridge bridge;
        completed_zoom(bridge);
        ASSERT_TRUE(bridge.fitted_map(u"fx"_qs)) << c.name;
        c.spoil(bridge);
        EXPECT_EQ(bridge._compute_beam_for_fixture(u"fx"_qs), std::make_pair(false, c.message)) << c.name;
        EXPECT_EQ(bridge.fitted_map(u"fx"_qs).has_value(), c.map_kept) << c.name;
    }
    BeamCalibrationBridge bridge;
    EXPECT_EQ(bridge._compute_beam_for_fixture(u"none"_qs).second, u"No beam config."_qs);
    completed_zoom(bridge);
    bridge.set_mesh_points(QList<QPointF>{{0.1, 0.1}, {0.9, 0.1}});
    // The flag is set by hand after the mesh change, so that the refusal is about the two mesh
    // points and not about an unfinished calibration.
    bridge._beam_entry(u"fx"_qs)->completed = true;
    EXPECT_EQ(bridge._compute_beam_for_fixture(u"fx"_qs).second, u"Need at least 3 mesh points."_qs);

    // A fit that fails is reported with its own words and leaves no map.
    BeamCalibrationBridge failing([](const cm::PointRows&, const cm::PointRows&) -> cm::TransformRecord {
        // The fit function is handed in through the constructor, so a failure can be forced
        // without finding real points that are degenerate. The text of the exception ends up
        // behind "Compute failed: ".
        throw std::runtime_error("degenerate");
    });
    // This load meets the same exception in its own fit, and it must not escape from there either,
    // as nothing here catches it.
    completed_zoom(failing);
    EXPECT_EQ(failing._compute_beam_for_fixture(u"fx"_qs).second, u"Compute failed: degenerate"_qs);
    EXPECT_FALSE(failing.fitted_map(u"fx"_qs));
}

// Checks the map in three places: on the mesh points, outside the mesh and above the maximum. At x
// = -3 and y = 0.5 the answer is 4000, the value 1000 * (3 + 1) of point 3 on the left border, and
// not an extrapolated number.
TEST(BeamFit, RealFitGivesBackTheRecordedValuesAndTheBorderOutside) {
    BeamCalibrationBridge bridge;
    completed_zoom(bridge);
    // The fit works with shares of the maximum, so 3000 of 65535 travels as about 0.0458 and must
    // come back as exactly 3000 after scaling and rounding.
    for (int i = 0; i < 9; ++i) {
        const QPointF p = bridge.mesh_points()[i];
        EXPECT_EQ(bridge.evaluate_beam_values(u"fx"_qs, p.x(), p.y()),
                  (tracking::BeamValues{{"zoom", 1000 * (i + 1)}}))
            << i;
    }
    // Left of the mesh the left border's values hold; results stay in range.
    EXPECT_EQ(bridge.evaluate_beam_values(u"fx"_qs, -3.0, 0.5), (tracking::BeamValues{{"zoom", 4000}}));
    // A value above the maximum comes back as the maximum.
    bridge._beam_entry(u"fx"_qs)->calib_data[4] = {{u"zoom"_qs, 90000}};
    // Evaluation reads the fitted map and not the entry, so the 90000 written above has no effect
    // until the fit is run again.
    ASSERT_TRUE(bridge._compute_beam_for_fixture(u"fx"_qs).first);
    EXPECT_EQ(bridge.evaluate_beam_values(u"fx"_qs, 0.5, 0.5), (tracking::BeamValues{{"zoom", 65535}}));
    // An empty or unknown id gives an empty result and no exception, so a caller can ask for a
    // fixture that has no beam calibration.
    EXPECT_TRUE(bridge.evaluate_beam_values(QString(), 0.5, 0.5).empty());
    EXPECT_TRUE(bridge.evaluate_beam_values(u"other"_qs, 0.5, 0.5).empty());
}

TEST(BeamFit, HalvesRoundToEvenAndAMissingMapIsFittedOnDemand) {
    // A map that answers (126.5, 127.5) / 256 everywhere: no triangles, no outline.
    BeamCalibrationBridge bridge([](const cm::PointRows& src, const cm::PointRows&) {
        cm::TransformRecord record;
        record.src = src;
        // Dividing by 256 is exact in binary floating point. Multiplied by the maximum of 256 the
        // shares give exactly 126.5 and 127.5, so the test meets true halves and not values
        // slightly beside them.
        record.dst = {{126.5 / 256.0, 127.5 / 256.0}};
        return record;
    });
    bridge.set_mesh_points(grid3());
    bridge.load_save_data(core::parse_json(R"({"fx": {"mode": "zoom_focus",
        "attr_max": {"zoom": 256, "focus": 256},
        "calib_data": {"0": {"zoom": 1, "focus": 1}, "1": {"zoom": 1, "focus": 1}, "2": {"zoom": 1, "focus": 1}},
        "completed": true}})"));
    // Drops the map that the load has made but keeps the entry with its mode and maxima. The
    // points and the flag are then written back by hand, which leaves a completed record whose map
    // alone is absent.
    bridge.clear_beam_data();
    bridge._beam_entry(u"fx"_qs)->calib_data = {{0, {{u"zoom"_qs, 1}, {u"focus"_qs, 1}}},
                                                {1, {{u"zoom"_qs, 1}, {u"focus"_qs, 1}}},
                                                {2, {{u"zoom"_qs, 1}, {u"focus"_qs, 1}}}};
    bridge._beam_entry(u"fx"_qs)->completed = true;
    ASSERT_FALSE(bridge.fitted_map(u"fx"_qs));
    // 126.5 goes down to 126 and 127.5 goes up to 128, both to the even neighbour. Rounding halves
    // upwards would give 127 for zoom.
    EXPECT_EQ(bridge.evaluate_beam_values(u"fx"_qs, 0.3, 0.3),
              (tracking::BeamValues{{"zoom", 126}, {"focus", 128}}));
    // The map fitted for the evaluation is kept, so later calls and the status see it.
    EXPECT_TRUE(bridge.fitted_map(u"fx"_qs));
    EXPECT_TRUE(bridge.get_beam_status(u"fx"_qs).at("computed").as_bool());
}

TEST(BeamTexts, EmptyStatesLabelsAndEnablement) {
    BeamCalibrationBridge bridge;
    bridge.set_mesh_points(QList<QPointF>{{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}, {0.5, 0.9}, {0.1, 0.9}});
    EXPECT_FALSE(bridge.showContent());
    EXPECT_EQ(bridge.emptyStateMessage(), u"Select a fixture to begin beam calibration"_qs);
    EXPECT_EQ(bridge.emptyStateHint(), u"Select a fixture on the Plan or in the Tracking panel."_qs);
    EXPECT_EQ(bridge.fixtureName(), u"-"_qs);
    EXPECT_EQ(bridge.modeLabel(), u"Off"_qs);
    EXPECT_EQ(bridge.statusText(), u"Select a fixture first."_qs);
    EXPECT_EQ(bridge.computeStatus(), u"Choose a beam mode in the Tracking panel first."_qs);
    EXPECT_EQ(bridge.pointStatus(), u"Click a mesh point on the overlay."_qs);
    // Without a mode there are no attributes, so the table shrinks to the point number. The five
    // mesh points still get rows, numbered from 1: index 4 shows "5".
    EXPECT_EQ(texts(bridge.columns()), QStringList{u"Point"_qs});
    ASSERT_EQ(bridge.rows().size(), 5);
    EXPECT_EQ(row_cells(bridge.rows()[4]), QStringList{u"5"_qs});
    EXPECT_EQ(row_state(bridge.rows()[4]), u"missing"_qs);
    EXPECT_FALSE(bridge.tableVisible());
    EXPECT_EQ(bridge.currentRow(), -1);

    bridge.set_active_fixture(u"fx"_qs, u"Spot 1"_qs);
    EXPECT_EQ(bridge.emptyStateMessage(), u"Choose a beam compensation mode first"_qs);
    EXPECT_EQ(bridge.statusText(), u"Disabled"_qs);
    // fixture_ids lists stored entries and not the active fixture, so the text getters must cope
    // with a fixture that has none.
    EXPECT_TRUE(bridge.fixture_ids().isEmpty());  // reading never creates an entry

    bridge.set_mode(u"zoom"_qs);
    EXPECT_TRUE(bridge.showContent());
    EXPECT_EQ(bridge.emptyStateMessage(), u"Beam calibration is ready"_qs);
    EXPECT_EQ(bridge.modeLabel(), u"Zoom only"_qs);
    // The fixture was given no caps and canStart is true all the same. Unavailable attributes are
    // reported by the start itself, as StartChecksAndAlerts shows.
    EXPECT_TRUE(bridge.canStart());
    EXPECT_FALSE(bridge.canCompute());
    EXPECT_EQ(bridge.statusText(), u"Ready \u2014 Zoom only mode"_qs);
    EXPECT_EQ(bridge.computeStatus(), u"Calibrate all mesh points, then Compute."_qs);
    // No point has been recorded here. The texts and canCompute follow the flag and do not count
    // the points again.
    bridge._beam_entry()->completed = true;
    EXPECT_TRUE(bridge.canCompute());
    EXPECT_EQ(bridge.startLabelIdle(), u"Edit Calibration"_qs);
    EXPECT_EQ(bridge.statusText(), u"Calibrated \u2713 \u2014 Zoom only mode"_qs);
    EXPECT_EQ(bridge.computeStatus(), u"Calibration complete. Click Compute."_qs);
    // Two points are below the minimum of three, and the message about the mesh then takes
    // precedence over the texts about mode and progress.
    bridge.set_mesh_points(QList<QPointF>{{0.1, 0.1}, {0.9, 0.1}});
    EXPECT_EQ(bridge.statusText(), u"Create and lock a calibration mesh first"_qs);
    EXPECT_EQ(bridge.computeStatus(), u"Create and lock a calibration mesh first."_qs);
}

// The rows show the whole stored value, so a fine adjustment of a 16-bit attribute shows.
TEST(BeamTexts, RowsShowTheWholeValue) {
    BeamCalibrationBridge bridge;
    bridge.set_mesh_points(QList<QPointF>{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    bridge.set_active_fixture(u"fx"_qs, u"Spot"_qs, core::JsonObject{{"zoom", 65535}, {"focus", 255}});
    bridge.set_mode(u"zoom_focus"_qs);
    BeamEntry* entry = bridge._beam_entry();
    // Focus is left without a stored maximum on purpose: its cell below must still show 12.
    entry->attr_max = {{u"zoom"_qs, 65535}};
    entry->calib_data = {{0, {{u"zoom"_qs, 40000}, {u"focus"_qs, 12}}}, {1, {{u"zoom"_qs, 5}}}};
    EXPECT_EQ(texts(bridge.columns()), (QStringList{u"Point"_qs, u"Zoom"_qs, u"Focus"_qs}));
    const QVariantList rows = bridge.rows();
    EXPECT_EQ(row_cells(rows[0]), (QStringList{u"1"_qs, u"40000"_qs, u"12"_qs}));
    EXPECT_EQ(row_state(rows[0]), u"ok"_qs);
    // Point 1 has zoom 5 but no focus. An incomplete row shows a dash in both cells, so half a
    // point can't be mistaken for a recorded one.
    EXPECT_EQ(row_cells(rows[1]), (QStringList{u"2"_qs, u"\u2014"_qs, u"\u2014"_qs}));
    EXPECT_EQ(row_state(rows[2]), u"missing"_qs);
    EXPECT_TRUE(bridge.tableVisible());

    // The maximum must not influence the text: 255 stays 255 whether it is out of 255, 256 or
    // 65535. A display cut to the upper byte would turn 40009 into 156 and hide fine steps.
    const std::vector<std::tuple<std::int64_t, std::int64_t, QString>> scale{
        {255, 255, u"255"_qs}, {255, 65535, u"255"_qs}, {40009, 65535, u"40009"_qs}, {255, 256, u"255"_qs}};
    for (const auto& [value, max, shown] : scale) {
        entry->attr_max[u"zoom"_qs] = max;
        entry->calib_data[0][u"zoom"_qs] = value;
        EXPECT_EQ(row_cells(bridge.rows()[0])[1], shown) << value << " of " << max;
    }

    // done counts points that have every attribute of the mode. Point 0 has both, point 1 lacks
    // focus and point 2 has no data, which gives 1 of 3.
    const core::Json status = bridge.get_beam_status(u"fx"_qs);
    EXPECT_EQ(status, core::parse_json(R"({"mode": "zoom_focus", "enabled": true, "done": 1, "total": 3,
                                           "completed": false, "computed": false})"));
    // Without an entry the total is 0, although the mesh has three points.
    EXPECT_EQ(bridge.get_beam_status(u"nobody"_qs).at("total"), core::Json(0));
}

TEST(BeamRefresh, EveryRefreshEmitsTheNotifiesInOrder) {
    BeamCalibrationBridge bridge;
    BeamRecorder recorder(bridge);
    bridge.refresh();
    bridge.refresh();
    // Nothing changed between the two calls, and still the full list comes twice: a refresh
    // doesn't compare old and new values.
    EXPECT_EQ(recorder.raw(), REFRESH_ORDER + REFRESH_ORDER);
}

TEST(BeamDialogs, OneConfirmAndOneInputWait) {
    BeamCalibrationBridge bridge;
    QStringList calls;
    bridge._confirm(u"A"_qs, u""_qs, [&] { calls << u"first"_qs; });
    // The second question replaces the first, whose callback is dropped without being run.
    bridge._confirm(u"B"_qs, u""_qs, [&] { calls << u"second"_qs; });
    bridge.handleConfirmAccepted();
    // Accepting has used up the waiting question, so this late rejection finds nothing to act on.
    bridge.handleConfirmRejected();
    bridge._input(u"T"_qs, u"L"_qs, u"P"_qs, u"V"_qs, [&](const QString& t) { calls << t; });
    bridge.handleInputConfirmed(u"typed"_qs);
    // The input callback runs once as well; "again" arrives after it has been consumed.
    bridge.handleInputConfirmed(u"again"_qs);
    EXPECT_EQ(calls, (QStringList{u"second"_qs, u"typed"_qs}));
}

TEST(BeamSession, StartChecksAndAlerts) {
    WiredBeam rig;
    // With no fixture selected the button does nothing at all, not even an alert.
    rig.bridge.startStopCalibration();  // no fixture
    EXPECT_TRUE(rig.recorder.raw().isEmpty());

    rig.bridge.set_active_fixture(u"fx"_qs, QString(), core::JsonObject{{"zoom", 255}});
    rig.bridge.set_mode(u"zoom_focus"_qs);
    // Two conditions fail here, no mesh and no focus among the caps. The mesh is checked first, so
    // a single alert about it appears.
    rig.bridge.startStopCalibration();
    ASSERT_EQ(rig.recorder.alerts.size(), 1);
    EXPECT_EQ(rig.recorder.alerts[0].title, u"No Mesh"_qs);
    EXPECT_EQ(rig.recorder.alerts[0].body, u"Create and lock a mesh before beam calibration."_qs);

    rig.bridge.set_mesh_points(grid3());
    rig.bridge.startStopCalibration();
    EXPECT_EQ(rig.recorder.alerts.back().title, u"Unavailable Attributes"_qs);
    EXPECT_EQ(rig.recorder.alerts.back().body,
              u"This fixture does not expose the required attributes: focus."_qs);
    // Selecting the same fixture again without caps replaces the old ones with none, so zoom now
    // joins focus in the message.
    rig.bridge.set_active_fixture(u"fx"_qs);
    rig.bridge.startStopCalibration();
    EXPECT_EQ(rig.recorder.alerts.back().body,
              u"This fixture does not expose the required attributes: zoom, focus."_qs);
    EXPECT_FALSE(rig.bridge.is_beam_calibrating());

    // A start without an entry makes one in mode off and starts nothing.
    rig.bridge.set_active_fixture(u"new"_qs);
    rig.bridge.startStopCalibration();
    EXPECT_FALSE(rig.bridge.is_beam_calibrating());
    // The total of 9 instead of 0 is the sign that the start has created an entry.
    EXPECT_EQ(rig.bridge.get_beam_status(u"new"_qs).at("total"), core::Json(9));
}

TEST(BeamSession, StopOrderAndTheTwoAttributeRestore) {
    WiredBeam rig;
    rig.setup(u"fx"_qs, u"zoom_focus"_qs);
    rig.calibrate_all([](int i) {
        return std::map<QString, std::int64_t>{{u"zoom"_qs, 100 * (i + 1)}, {u"focus"_qs, 10 * (i + 1)}};
    });
    ASSERT_TRUE(rig.bridge.completed());

    // Editing: every point counts as done at once; going back to point 2 restores it through the hub.
    rig.bridge.startStopCalibration();
    EXPECT_TRUE(rig.bridge.allVisited());
    // Moves to the last point, which puts zoom 900 and focus 90 on the simulated fixture as the
    // old state for the next step.
    rig.bridge.on_point_clicked(8);
    rig.echoed.clear();
    rig.recorder.clear();
    // Rows are indexed from 0, so this is the third point, with zoom 100 * 3 and focus 10 * 3.
    rig.bridge.onRowClicked(2);
    EXPECT_EQ(rig.recorder.events(),
              (QStringList{u"selected_point_changed(2)"_qs, u"restore(focus=30,zoom=300)"_qs, u"refresh"_qs,
                           u"refresh"_qs, u"refresh"_qs}));
    ASSERT_EQ(rig.echoed.size(), 2u);
    // The hub answers attribute by attribute, so the first report pairs the new zoom 300 with
    // focus 90 of point 8. That mixture must not remain in point 2, which is why the stored point
    // is compared with the second report.
    EXPECT_EQ(rig.echoed[0], (BeamPoint{{u"zoom"_qs, 300}, {u"focus"_qs, 90}}));  // new zoom, old focus
    EXPECT_EQ(rig.echoed[1], (BeamPoint{{u"zoom"_qs, 300}, {u"focus"_qs, 30}}));
    EXPECT_EQ(rig.current_point(), rig.echoed[1]);

    rig.recorder.clear();
    rig.bridge.startStopCalibration();  // finish
    // The selection is cleared first, then the stop is announced, and the notifies come last. A
    // listener of the stop therefore runs before the bindings are refreshed.
    QStringList expected{u"selected_point_changed(-1)"_qs, u"beam_calibration_stopped"_qs};
    expected += REFRESH_ORDER;
    EXPECT_EQ(rig.recorder.raw(), expected);
    EXPECT_EQ(rig.recorder.raw().back(), u"_tableVisibleChanged"_qs);
}

TEST(BeamSession, FinishKeepsTheOldMapAndAbortRestoresTheSnapshot) {
    WiredBeam rig;
    rig.setup(u"fx"_qs, u"zoom"_qs);
    rig.calibrate_all([](int i) { return std::map<QString, std::int64_t>{{u"zoom"_qs, 1000 * (i + 1)}}; });
    rig.bridge.computeCalibration();
    const auto old_map = rig.bridge.fitted_map(u"fx"_qs);
    ASSERT_TRUE(old_map);
    // A copy and not a reference, since the session below changes the entry in place.
    const auto before = rig.bridge._beam_entry()->calib_data;

    // Abort: the point changed in the session goes back, the map is the same one.
    rig.bridge.startStopCalibration();
    rig.bridge.on_point_clicked(0);  // restores 1000 through the hub
    rig.live[u"zoom"_qs] = 5;
    rig.report();
    // During a session a report goes straight into the selected point, with no separate step to
    // store it.
    EXPECT_EQ(rig.bridge._beam_entry()->calib_data.at(0).at(u"zoom"_qs), 5);
    rig.bridge.abort_calibration();
    EXPECT_EQ(rig.bridge._beam_entry()->calib_data, before);
    EXPECT_TRUE(rig.bridge.completed());
    // Comparing the coefficients and not just the presence of a map shows that the abort kept the
    // old fit.
    EXPECT_EQ(rig.bridge.fitted_map(u"fx"_qs)->tps, old_map->tps);

    // Finish: the new value stays and the old map is kept until Compute.
    rig.bridge.startStopCalibration();
    rig.bridge.on_point_clicked(0);
    rig.live[u"zoom"_qs] = 5;
    rig.report();
    // The calibration was complete before the session, so all points count as visited and this
    // call finishes instead of aborting.
    rig.bridge.startStopCalibration();
    EXPECT_FALSE(rig.bridge.is_beam_calibrating());
    EXPECT_EQ(rig.bridge._beam_entry()->calib_data.at(0).at(u"zoom"_qs), 5);
    EXPECT_EQ(rig.bridge.fitted_map(u"fx"_qs)->tps, old_map->tps);
    rig.bridge.computeCalibration();
    // The fit now includes the 5 recorded at point 0, where the old one had 1000, so the
    // coefficients must differ.
    EXPECT_NE(rig.bridge.fitted_map(u"fx"_qs)->tps, old_map->tps);

    // Finishing early is refused with a notice; Start/Stop early aborts.
    rig.bridge.set_mesh_points(grid3());  // unchanged: nothing invalidated
    EXPECT_TRUE(rig.bridge.completed());
    rig.bridge.clear_beam_data();
    rig.bridge.startStopCalibration();
    rig.recorder.clear();
    // Called directly because startStopCalibration would choose the abort while points are still
    // unvisited.
    rig.bridge._finish_beam_calibration();
    EXPECT_EQ(rig.recorder.alerts.size(), 1);
    EXPECT_EQ(rig.recorder.alerts[0].title, u"Incomplete"_qs);
    // The refusal must leave the session running, so the user can go on with the remaining points.
    EXPECT_TRUE(rig.bridge.is_beam_calibrating());
    rig.bridge.startStopCalibration();
    EXPECT_FALSE(rig.bridge.is_beam_calibrating());
    EXPECT_FALSE(rig.bridge.completed());
}

// While a session runs, the saved record holds its fixture as the session's abort would leave it;
// the record a listener of the stop reads after a finish holds what the session recorded.
TEST(BeamSession, ARunningSessionIsSavedAsItsAbortWouldLeaveIt) {
    WiredBeam rig;
    rig.setup(u"a"_qs, u"zoom"_qs);
    rig.calibrate_all([](int i) { return std::map<QString, std::int64_t>{{u"zoom"_qs, 1000 * (i + 1)}}; });
    const core::Json before = rig.bridge.get_save_data();
    rig.bridge.startStopCalibration();
    rig.bridge.on_point_clicked(0);
    rig.live[u"zoom"_qs] = 5;
    rig.report();
    // The save replaces the running session's fixture by its snapshot, so an unfinished edit
    // doesn't reach the saved record.
    EXPECT_EQ(rig.bridge.get_save_data(), before);
    // Writing the snapshot out must not put it back into the live entry, which still holds the 5.
    EXPECT_EQ(rig.bridge._beam_entry()->calib_data.at(0).at(u"zoom"_qs), 5) << "the session's value went";

    std::vector<core::Json> at_stop;
    // Saves from inside the stop signal. The session must already be over for the save by then, or
    // the old snapshot would be written instead of the finished points.
    QObject::connect(&rig.bridge, &BeamCalibrationBridge::beam_calibration_stopped, &rig.bridge,
                     [&] { at_stop.push_back(rig.bridge.get_save_data()); });
    rig.bridge.startStopCalibration();  // every point visited: finished
    ASSERT_EQ(at_stop.size(), 1u);
    EXPECT_EQ(at_stop[0].at("a").at("calib_data").at("0"), core::parse_json(R"({"zoom": 5})"));

    // A fixture without points: none and not completed until its session is finished.
    rig.bridge.set_active_fixture(u"b"_qs, QString(), core::JsonObject{{"iris", 255}});
    rig.bridge.set_mode(u"iris"_qs);
    rig.bridge.startStopCalibration();
    rig.bridge.on_point_clicked(1);
    rig.live[u"iris"_qs] = 9;
    rig.report();
    ASSERT_TRUE(rig.bridge.is_beam_calibrating());
    const core::Json saved = rig.bridge.get_save_data();
    // Point 1 was recorded just before, but the snapshot of b was taken without points, and that
    // is what is saved.
    EXPECT_EQ(saved.at("b").at("calib_data"), core::Json::object());
    EXPECT_FALSE(saved.at("b").at("completed").as_bool());
    // The substitution concerns the session's own fixture; a keeps the 5 it was finished with.
    EXPECT_EQ(saved.at("a"), at_stop[0].at("a")) << "another fixture's record changed";
}

TEST(BeamSession, AListenerSavingOnStopAfterAMeshChangeReadsEmptiedData) {
    WiredBeam rig;
    rig.setup(u"fx"_qs, u"zoom"_qs);
    rig.calibrate_all([](int i) { return std::map<QString, std::int64_t>{{u"zoom"_qs, i + 1}}; });
    rig.bridge.computeCalibration();
    rig.bridge.startStopCalibration();
    rig.bridge.on_point_clicked(1);
    std::vector<core::Json> saved;
    QObject::connect(&rig.bridge, &BeamCalibrationBridge::beam_calibration_stopped, &rig.bridge,
                     [&] { saved.push_back(rig.bridge.get_save_data()); });

    QList<QPointF> moved = grid3();
    // Moving one point by 0.05 is enough: every recorded value belongs to the old mesh as a whole.
    moved[4] = QPointF(0.55, 0.5);
    rig.bridge.set_mesh_points(moved);
    // The signal comes once, and at that moment the data is already empty. Restoring the snapshot
    // here, as an ordinary abort does, would bring back nine points that belong to the old mesh.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].at("fx").at("calib_data"), core::Json::object());
    EXPECT_FALSE(saved[0].at("fx").at("completed").as_bool());
    EXPECT_FALSE(rig.bridge.is_beam_calibrating());
    EXPECT_FALSE(rig.bridge.isComputed());
    // The mesh change empties the points, the flag and the map but leaves the chosen mode.
    EXPECT_EQ(rig.bridge.current_mode(), u"zoom"_qs);
}

TEST(BeamSession, AFixtureModeOrRecordChangeEndsTheSession) {
    // Another fixture: the session ends as an abort on the fixture it belongs to.
    {
        WiredBeam rig;
        rig.setup(u"a"_qs, u"zoom"_qs);
        // Fixture b gets its entry first and a is then selected again, so the later switch is
        // between two fixtures that both have an active mode.
        rig.bridge.set_active_fixture(u"b"_qs, QString(), core::JsonObject{{"zoom", 255}});
        rig.bridge.set_mode(u"zoom"_qs);
        rig.bridge.set_active_fixture(u"a"_qs, QString(), core::JsonObject{{"zoom", 65535}});
        rig.bridge.startStopCalibration();
        rig.bridge.on_point_clicked(0);
        rig.live[u"zoom"_qs] = 77;
        rig.report();
        rig.bridge.set_active_fixture(u"b"_qs, QString(), core::JsonObject{{"zoom", 255}});
        EXPECT_FALSE(rig.bridge.is_beam_calibrating());
        // The 77 recorded for a is rolled back on a itself. The rollback must use the session's
        // fixture and not the newly selected one, or b would be changed.
        EXPECT_TRUE(rig.bridge._beam_entry(u"a"_qs)->calib_data.empty());
        EXPECT_TRUE(rig.bridge._beam_entry(u"b"_qs)->calib_data.empty());
        // The live values belonged to a and are dropped, so they can't be recorded for b.
        EXPECT_TRUE(rig.bridge.current_values().empty());
    }
    // Between two active modes: emptied, and no snapshot of the other mode comes back.
    {
        WiredBeam rig;
        rig.setup(u"a"_qs, u"zoom"_qs);
        rig.calibrate_all([](int i) { return std::map<QString, std::int64_t>{{u"zoom"_qs, i + 1}}; });
        rig.bridge.startStopCalibration();
        // The snapshot holds nine zoom points. Restoring them after the switch would fill an iris
        // entry with values of the wrong attribute.
        rig.bridge.set_mode(u"iris"_qs);
        EXPECT_FALSE(rig.bridge.is_beam_calibrating());
        EXPECT_TRUE(rig.bridge._beam_entry()->calib_data.empty());
        EXPECT_FALSE(rig.bridge.completed());
    }
    // To off during a session: an abort.
    {
        WiredBeam rig;
        rig.setup(u"a"_qs, u"zoom"_qs);
        rig.bridge.startStopCalibration();
        rig.bridge.on_point_clicked(0);
        rig.live[u"zoom"_qs] = 9;
        rig.report();
        rig.bridge.set_mode(u"off"_qs);
        EXPECT_FALSE(rig.bridge.is_beam_calibrating());
        // Switching to off normally keeps the points, but this one came from the unfinished
        // session, and the abort goes back to the empty state before it.
        EXPECT_TRUE(rig.bridge._beam_entry()->calib_data.empty());
    }
    // A load: the new record stays as loaded.
    {
        WiredBeam rig;
        rig.setup(u"a"_qs, u"zoom"_qs);
        rig.calibrate_all([](int i) { return std::map<QString, std::int64_t>{{u"zoom"_qs, i + 1}}; });
        rig.bridge.startStopCalibration();
        const core::Json other = core::parse_json(
            R"({"a": {"mode": "zoom", "attr_max": {"zoom": 255}, "calib_data": {"0": {"zoom": 200}}, "completed": false}})");
        // The loaded record uses the same id a as the session. Ending the session must not write
        // its snapshot of nine points over the single point just loaded.
        rig.bridge.load_save_data(other);
        EXPECT_FALSE(rig.bridge.is_beam_calibrating());
        EXPECT_EQ(rig.bridge.get_save_data(), other);
    }
}

TEST(BeamSession, RowClicksOutsideASessionOnlyMoveTheSelection) {
    WiredBeam rig;
    rig.setup(u"fx"_qs, u"zoom"_qs);
    rig.recorder.clear();
    // The mesh has nine points with indexes 0 to 8, so row 9 is out of range and ignored. The
    // overlay click that follows is ignored because no session is running.
    rig.bridge.onRowClicked(9);
    rig.bridge.on_point_clicked(1);
    EXPECT_TRUE(rig.recorder.raw().isEmpty());
    rig.bridge.onRowClicked(3);
    // A bare change of selection notifies the current row alone and not the full refresh list.
    EXPECT_EQ(rig.recorder.raw(), (QStringList{u"selected_point_changed(3)"_qs, u"_currentRowChanged"_qs}));
    EXPECT_TRUE(rig.bridge._beam_entry()->calib_data.empty());
}

TEST(BeamSession, MeshCoordinatesThatAreNoNumbersChangeNothing) {
    BeamCalibrationBridge bridge;
    // An item that is too short or not a list is skipped, and a third coordinate is ignored, which
    // leaves two of the four items.
    bridge.set_mesh_points(core::parse_json("[[0.1, 0.2], [0.3], 7, [0.5, 0.6, 9]]"));
    EXPECT_EQ(bridge.mesh_points(), (QList<QPointF>{{0.1, 0.2}, {0.5, 0.6}}));
    // An item of the right shape with text as a coordinate is an error and not skipped. The whole
    // list must be converted before the stored mesh is replaced, so the two earlier points survive
    // the exception.
    EXPECT_THROW(bridge.set_mesh_points(core::parse_json(R"([[0.1, "x"]])")), core::ConversionError);
    EXPECT_EQ(bridge.mesh_points().size(), 2);
}

}  // namespace
}  // namespace spotwright::test::beam
