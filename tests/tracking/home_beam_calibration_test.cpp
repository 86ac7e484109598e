// Beam calibration on the home page: the beam window's and session's handlers, the feed-switch guard
// during a beam session, the restore of recorded beam values, and the attribute capabilities and
// mode attributes of a fixture.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/home_test_support.h"
#include "support/log_capture.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Zones A and B on the canvas and in the page's list; signals of interest in the log.
struct BeamRig : HomeRig {
    // Both signals write into the same log as the rig's recorded calls, so one comparison of lines
    // checks the order between signals and calls. The zones split the canvas in halves, A on the
    // left and B on the right.
    BeamRig() {
        load_zones({zone("A", 0.0, 0.0, 0.5, 1.0), zone("B", 0.5, 0.0, 0.5, 1.0)});
        QObject::connect(
            &p().ctrl(), &HomeCanvasController::active_feed_changed,
            [this](const canvas::FeedSelection& s) { log->push_back("feed " + s.zone_id.toStdString()); });
        QObject::connect(page.get(), &HomePage::fixture_ownership_changed,
                         [this](const OrderedMap<std::string, FixtureOwnership>& map) {
                             // An empty map gives the bare word "ownership", which is what a
                             // rebuild without patched fixtures leaves in the log.
                             std::string line = "ownership";
                             for (const auto& [fx, state] : map)
                                 line += " " + fx + ":" + ownership_text(state);
                             log->push_back(line);
                         });
    }
    // The log without the panels' loading calls.
    Lines take_events() {
        // Taking the events also empties the log, so each check sees just what happened since the
        // last one. Other settings lines, such as the guard and the abort, stay in.
        Lines out;
        for (std::string& line : take_log()) {
            // rfind with position 0 can match at the start of the line only, so this is a prefix
            // test.
            if (line.rfind("calibration ", 0) == 0 || line.rfind("settings set_", 0) == 0 ||
                line.rfind("settings load_", 0) == 0)
                continue;
            out.push_back(std::move(line));
        }
        return out;
    }
    QString selected() const { return page->canvas->selected_zone_id(); }
};

TEST(BeamFeedSwitch, WithoutSessionSwitchesAtOnce) {
    BeamRig rig;
    rig.page->canvas->select_feed("A");
    rig.take_log();
    EXPECT_TRUE(rig.p().request_beam_feed_switch("B"));
    EXPECT_EQ(rig.selected(), "B");
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), "B");
    // The canvas's selection reaches the controller, whose own selection then only announces.
    EXPECT_EQ(rig.take_events(), (Lines{"tracking_changed", "feed B", "feed B"}));
}

TEST(BeamFeedSwitch, DuringSessionAsksAndSwitchesOnlyAfterTheAbortIsConfirmed) {
    BeamRig rig;
    rig.page->canvas->select_feed("A");
    // The running session is what makes the switch ask, and the visible window is what makes
    // asking possible. With the first flag alone the request is refused, as a later test shows.
    rig.settings().beam_calibrating = true;
    rig.settings().beam_dialog_visible = true;
    rig.take_log();

    // True means that the request was taken up, not that the switch was made: A stays selected
    // until the question is accepted.
    EXPECT_TRUE(rig.p().request_beam_feed_switch("B"));
    EXPECT_EQ(rig.take_events(), (Lines{"settings guard B"}));
    // A cancelled question must leave no trace: no event, the same zone, and the session still
    // running.
    rig.settings().cancel();
    EXPECT_TRUE(rig.take_events().empty());
    EXPECT_EQ(rig.selected(), "A");
    EXPECT_TRUE(rig.settings().beam_calibrating);

    rig.settings().accept();
    // Abort (its stop saves and rebuilds ownership), the save into the old zone, then the canvas
    // selection (the controller saves A as it leaves it) and the controller's own selection.
    EXPECT_EQ(rig.take_events(), (Lines{"settings abort_beam_calibration", "tracking_changed", "ownership",
                                        "tracking_changed", "tracking_changed", "feed B", "feed B"}));
    EXPECT_EQ(rig.selected(), "B");
    EXPECT_FALSE(rig.p().ctrl().calibration_mode().beam_active);
}

TEST(BeamFeedSwitch, RefusedWhenTheBeamWindowCannotAsk) {
    BeamRig rig;
    rig.page->canvas->select_feed("A");
    rig.settings().beam_calibrating = true;
    rig.take_log();
    // The guard is called and logged even here. The false result tells the caller that no question
    // is open and that no later accept will bring the switch.
    EXPECT_FALSE(rig.p().request_beam_feed_switch("B"));
    EXPECT_EQ(rig.take_events(), (Lines{"settings guard B"}));
    EXPECT_EQ(rig.selected(), "A");
}

TEST(BeamSession, OwnsTheFixtureFromStartToStopAndSavesAtTheStop) {
    BeamRig rig;
    rig.p().patch() = core::parse_json(R"({"fixtures": [{"fixture_id": "1"}]})");
    rig.assign("1", "A");
    // A zoom target left over from before the session. The start has to drop it, or the drive
    // would still hold a value for a fixture that the session now owns.
    rig.p().drive()._target_beam_values.set("1", {{"zoom", 4}});
    rig.settings().fixture_id = "1";
    emit rig.settings().beam_calibration_started();
    EXPECT_EQ(rig.take_events(), (Lines{"ownership 1:manual_calibration"}));
    EXPECT_TRUE(rig.p().ctrl().calibration_mode().beam_active);
    EXPECT_FALSE(rig.p().drive()._target_beam_values.contains("1"));

    // The stop, finished or aborted, saves what the beam window now holds, as a position stop does.
    rig.settings().save_data.as_object().set(
        "beam_compensation", core::parse_json(R"({"1": {"mode": "zoom", "completed": true}})"));
    emit rig.settings().beam_calibration_stopped();
    // The save is announced before the ownership is rebuilt. The rebuild works from the patch and
    // the assignment, so both set up above are needed for the fixture to come back as tracked.
    EXPECT_EQ(rig.take_events(), (Lines{"tracking_changed", "ownership 1:tracked"}));
    EXPECT_FALSE(rig.p().ctrl().calibration_mode().beam_active);
    EXPECT_EQ(rig.p().tracking().record.at("calibration").at("beam_compensation"),
              rig.settings().save_data.at("beam_compensation"));
}

TEST(BeamWindow, OpeningSelectsAZoneAndSwitchesTheCalibrationFlagOn) {
    BeamRig rig;
    emit rig.settings().beam_dialog_opened();  // no selection, no controller zone: the first zone
    EXPECT_EQ(rig.selected(), "A");
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), "A");
    EXPECT_TRUE(rig.page->canvas->is_calibration_mode_active());

    // A selected mesh point must not outlive the window. Closing resets the index to -1 and
    // switches the calibration flag off, but keeps the zone selected, unlike the end of the
    // position window.
    rig.p().ctrl().active_mesh()->set_selected_index(2);
    emit rig.settings().beam_dialog_closed();
    EXPECT_EQ(rig.p().ctrl().active_mesh()->selected_index(), -1);
    EXPECT_FALSE(rig.page->canvas->is_calibration_mode_active());
    EXPECT_EQ(rig.selected(), "A");
}

TEST(BeamRestore, EachRecordedValueMovesItsSliderUntilOneIsNotANumber) {
    BeamRig rig;
    // Values are cut to integers, not rounded, so 10.9 becomes 10, and a numeric string such as
    // "3" is accepted.
    emit rig.settings().beam_restore_values_requested(JsonObject{{"zoom", 10.9}, {"iris", "3"}});
    EXPECT_EQ(rig.take_events(), (Lines{"fixture set_attr_value zoom 10", "fixture set_attr_value iris 3"}));
    // The entries are applied in their order in the record. Zoom has been sent by the time "wide"
    // fails and is not taken back, while focus behind it is not reached.
    emit rig.settings().beam_restore_values_requested(
        JsonObject{{"zoom", 1}, {"iris", "wide"}, {"focus", 2}});
    EXPECT_EQ(rig.take_events(), (Lines{"fixture set_attr_value zoom 1"}));
    emit rig.settings().beam_restore_values_requested(Json());
    EXPECT_TRUE(rig.take_events().empty());
}

TEST(BeamAttributes, CapabilitiesOfTheShownFixture) {
    HomeRig rig;
    test::LogCapture capture;
    // Keys are trimmed and lowercased, so " Zoom " and "zoom" are one attribute: the later 300
    // replaces 65535 but keeps the first place in the order. A missing max or a null record gives
    // 255, a max of 0 drops the attribute, 12.7 is cut to 12, and "x" is skipped with a log line.
    rig.fixture_info().controls_record = core::parse_json(R"({" Zoom ": {"max": 65535}, "iris": {"max": "x"},
        "focus": {"max": 0}, "dim": {}, "shutter": null, "zoom": {"max": "300"}, "frost": {"max": 12.7}})");
    const auto caps = rig.p().attr_caps();
    // Copied into a vector so that the order of the attributes is compared too.
    std::vector<std::pair<std::string, std::int64_t>> got(caps.begin(), caps.end());
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"zoom", 300}, {"dim", 255}, {"shutter", 255}, {"frost", 12}}));
    EXPECT_TRUE(capture.contains("Cannot parse attr cap for 'iris'"));
    rig.fixture_info().controls_record = Json();
    EXPECT_TRUE(rig.p().attr_caps().empty());
}

TEST(BeamAttributes, ModeAttributesOfAPatchRow) {
    HomeRig rig;
    // An attribute counts when it has a numeric coarse or fine channel: dim passes with fine
    // alone, while x with the string "1" and the bare 5 are left out.
    rig.fixture_info().catalog_record = core::parse_json(R"({"spot": {"modes": [
        {"name": "Default", "attributes": [{"attr": "pan", "coarse": 1}, {"attr": "dim", "fine": 3},
                                           {"attr": "x", "coarse": "1"}, 5]},
        {"name": "Ext", "attributes": [{"attr": "zoom", "coarse": 7}]}]},
        "bare": {}, "odd": {"modes": [3, {"name": "Ext", "attributes": [{"attr": "iris", "coarse": 2}]}]}})");
    struct Case {
        const char* fixture;
        std::vector<std::string> attrs;
    };
    // A mode name that is missing or unknown falls back to the first mode in the list, so "Nope"
    // on spot gives the attributes of Default. An unknown type or one without modes gives an empty
    // list, not an error.
    const Case cases[] = {
        {R"("not a row")", {}},
        {R"({"fixture_type_id": "missing"})", {}},
        {R"({"fixture_type_id": "bare"})", {}},
        {R"({"fixture_type_id": "spot", "mode_name": "Ext"})", {"zoom"}},
        {R"({"fixture_type_id": "spot", "mode_name": "Nope"})", {"pan", "dim"}},
        {R"({"fixture_type_id": "spot"})", {"pan", "dim"}},
        {R"({"fixture_type_id": "odd", "mode_name": "Nope"})", {}},  // the first mode is no record
        {R"({"fixture_type_id": "odd", "mode_name": "Ext"})", {"iris"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Json& attr : rig.p().mode_attrs(core::parse_json(c.fixture)))
            got.push_back(attr.at("attr").as_string());
        EXPECT_EQ(got, c.attrs) << c.fixture;
    }
}

}  // namespace
}  // namespace spotwright::test::home
