// The guarded switches of the calibration zone: a press on another zone during a mesh edit or a
// calibration run switches after a 0 ms timer, through the window's or the bridge's confirmation.
#include <gtest/gtest.h>

#include "home_canvas_bridge_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// The text has the form in which the rig logs a confirmation: title, body, button label and style
// joined by bars. A change to the dialog's wording or to that join has to be made here too.
const std::string MESH_CONFIRM =
    "confirm Abort Mesh Edit|Mesh editing is still active on this feed.\n\nDo you want to discard the "
    "current "
    "mesh edit and switch to another feed?|Discard edits|warning";

// The label is the name the bridge found for the fixture, so the same helper serves the tests of
// its fallbacks.
std::string calibration_confirm(const std::string& label) {
    return "confirm Abort Calibration|Calibration is still active for '" + label +
           "'.\n\nDo you want to abort this calibration?|Abort calibration|danger";
}

// Zones A, B and C side by side, A selected; the log keeps what a switch does, in order.
struct SwitchRig : BridgeRig {
    // The zones leave gaps between them, and A starts as the selected one, so a press on B or C is
    // a press on another feed.
    explicit SwitchRig(BridgeRigOptions options = {}) : BridgeRig(options) {
        set_zones(
            {zone("A", 0.0, 0.0, 0.3, 1.0), zone("B", 0.35, 0.0, 0.3, 1.0), zone("C", 0.7, 0.0, 0.3, 1.0)});
        select_with_mesh("A", {{0.5, 0.5}});
        // Confirmations go into the same log as the model's and the calibration window's calls.
        // One ordered log is what lets a row check that the window was asked before the bridge's
        // own dialog.
        QObject::connect(bridge.get(), &HomeCanvasBridge::confirmRequested,
                         [this](const QString& t, const QString& b, const QString& l, const QString& s) {
                             log->push_back("confirm " + QStringList{t, b, l, s}.join('|').toStdString());
                         });
        // Switched on last, so that refreshes caused by building the rig are not noted.
        note_refreshes = true;
    }
    // 'B' gives 0.5, inside B's 0.35 to 0.65; any other id gives 0.85, inside C's 0.7 to 1.0. Only
    // "B" and "C" are therefore meaningful arguments.
    void press_on(const char* zone_id) {
        const double x = zone_id[0] == 'B' ? 0.5 : 0.85;
        bridge->mesh_bridge()->handlePointerPress(x, 0.2, Qt::LeftButton);
    }
    // The steps that matter, repeated refreshes as one.
    Lines steps() {
        // Taking the log empties it, so each call returns only the steps since the last one.
        // Neighbouring refreshes are merged because their number may vary, while their place among
        // the other steps may not. Lines outside the list are dropped, among them the guard calls
        // for zones other than B.
        Lines out;
        for (const std::string& line : take()) {
            const bool wanted = line == "refresh" || line.rfind("canvas selects", 0) == 0 ||
                                line.rfind("confirm", 0) == 0 || line.rfind("beam switch", 0) == 0 ||
                                line == "calibration discard_mesh_edit" ||
                                line == "calibration abort_calibration" || line == "calibration guard B" ||
                                line == "calibration mesh guard B";
            if (wanted && !(line == "refresh" && !out.empty() && out.back() == "refresh"))
                out.push_back(line);
        }
        return out;
    }
};

// The two window answers go through the callbacks handed to the calibration window, the other two
// through the bridge's own confirmation slots.
enum class Answer { none, window_accept, window_cancel, accept, reject };

TEST(HomeCanvasSwitch, GuardTable) {
    // The setups are named objects because the table stores pointers to them; they have to outlive
    // the loop over the rows.
    const std::function<void(SwitchRig&)> mesh_editing = [](SwitchRig& r) { r.mesh_edit(); };
    const std::function<void(SwitchRig&)> mesh_edit_ended = [](SwitchRig& r) {
        r.mesh_edit();
        // Only the window's flag changes, so the press is still deferred like one during an edit.
        // When the timer runs there is nothing left to discard, and the switch goes through
        // without a question.
        r.calibration.mesh_editing = false;  // ended after the press
    };
    const std::function<void(SwitchRig&)> mesh_editing_shown = [](SwitchRig& r) {
        // With the window shown, the guard call is the whole question and the window answers it.
        // With it hidden, the guard is tried first and the bridge then asks through its own
        // confirmation.
        r.calibration.visible = true;
        r.mesh_edit();
    };
    const std::function<void(SwitchRig&)> mesh_editing_no_guard = [](SwitchRig& r) {
        // The window offers neither the guard nor the discard call. The bridge must still ask, and
        // an accepted switch must go through without a discard step.
        r.calibration.lacking.insert("request_mesh_switch_guard");
        r.calibration.lacking.insert("discard_mesh_edit");
        r.mesh_edit();
    };
    const std::function<void(SwitchRig&)> position = [](SwitchRig& r) {
        r.ctrl->set_position_calibration_active(true);
    };
    const std::function<void(SwitchRig&)> calibrating = [](SwitchRig& r) {
        r.calibration.calibrating = true;
        r.calibration.fixture_label = "Spot 1";
        r.ctrl->set_position_calibration_active(true);
    };
    const std::function<void(SwitchRig&)> calibrating_shown = [](SwitchRig& r) {
        r.calibration.calibrating = true;
        r.calibration.visible = true;
        r.ctrl->set_position_calibration_active(true);
    };
    // In beam mode the bridge does not select the zone itself. It passes the request to the page's
    // callback if there is one and refreshes, so A stays selected in both beam rows.
    const std::function<void(SwitchRig&)> beam = [](SwitchRig& r) {
        r.ctrl->set_beam_calibration_active(true);
    };
    // The order is part of the rule: the running work is ended while its own zone is still
    // selected, and only then does the selection move.
    const Lines discard_and_select{"calibration discard_mesh_edit", "canvas selects B", "refresh"};
    const Lines abort_and_select{"calibration abort_calibration", "canvas selects B", "refresh"};
    // at_timer holds the steps once the timer has run, after_answer only those that follow the
    // answer. A refused switch still ends in a refresh and leaves A selected.
    const struct {
        const char* name;
        const std::function<void(SwitchRig&)>* setup;
        bool beam_callback;
        Lines at_timer;
        Answer answer;
        Lines after_answer;
        const char* selected;
    } rows[] = {
        {"mesh edit ended", &mesh_edit_ended, true, {"canvas selects B", "refresh"}, Answer::none, {}, "B"},
        {"mesh edit, window shown, accepted",
         &mesh_editing_shown,
         true,
         {"calibration mesh guard B"},
         Answer::window_accept,
         discard_and_select,
         "B"},
        {"mesh edit, window shown, cancelled",
         &mesh_editing_shown,
         true,
         {"calibration mesh guard B"},
         Answer::window_cancel,
         {"refresh"},
         "A"},
        {"mesh edit, window hidden, accepted",
         &mesh_editing,
         true,
         {"calibration mesh guard B", MESH_CONFIRM},
         Answer::accept,
         discard_and_select,
         "B"},
        {"mesh edit, window hidden, rejected",
         &mesh_editing,
         true,
         {"calibration mesh guard B", MESH_CONFIRM},
         Answer::reject,
         {"refresh"},
         "A"},
        {"mesh edit, window without guard",
         &mesh_editing_no_guard,
         true,
         {MESH_CONFIRM},
         Answer::accept,
         {"canvas selects B", "refresh"},
         "B"},
        {"position, not calibrating",
         &position,
         true,
         {"canvas selects B", "refresh"},
         Answer::none,
         {},
         "B"},
        {"position, window shown, accepted",
         &calibrating_shown,
         true,
         {"calibration guard B"},
         Answer::window_accept,
         abort_and_select,
         "B"},
        {"position, window hidden, accepted",
         &calibrating,
         true,
         {"calibration guard B", calibration_confirm("Spot 1")},
         Answer::accept,
         abort_and_select,
         "B"},
        {"position, window hidden, rejected",
         &calibrating,
         true,
         {"calibration guard B", calibration_confirm("Spot 1")},
         Answer::reject,
         {"refresh"},
         "A"},
        {"beam, no callback", &beam, false, {"refresh"}, Answer::none, {}, "A"},
        {"beam, the page decides", &beam, true, {"beam switch B", "refresh"}, Answer::none, {}, "A"},
    };
    for (const auto& row : rows) {
        SwitchRig rig({.beam_callback = row.beam_callback});
        (*row.setup)(rig);
        rig.take();
        rig.press_on("B");
        // The press must only queue the switch. Doing it at once would change the selection while
        // the press is still being handled.
        EXPECT_TRUE(rig.steps().empty()) << row.name << ": nothing before the timer";
        SwitchRig::run_timers();
        EXPECT_EQ(rig.steps(), row.at_timer) << row.name;
        switch (row.answer) {
            case Answer::none:
                break;
            case Answer::window_accept:
                rig.calibration.answer(true);
                break;
            case Answer::window_cancel:
                rig.calibration.answer(false);
                break;
            case Answer::accept:
                rig.bridge->handleConfirmAccepted();
                break;
            case Answer::reject:
                rig.bridge->handleConfirmRejected();
                break;
        }
        EXPECT_EQ(rig.steps(), row.after_answer) << row.name;
        EXPECT_EQ(rig.model.selected_zone_id(), row.selected) << row.name;
        // The remembered calibration zone is checked only for rows that end on B, where it has to
        // follow the selection.
        if (QString(row.selected) == "B") {
            EXPECT_EQ(rig.ctrl->last_calib_zone_id(), "B") << row.name;
        }
    }
}

TEST(HomeCanvasSwitch, TwoPressesBeforeTheTimerSwitchOnceToTheFirstZone) {
    SwitchRig rig;
    rig.ctrl->set_position_calibration_active(true);
    rig.take();
    rig.press_on("B");
    rig.press_on("C");
    // The first request holds the slot until its step has run, so the press on C is dropped, not
    // queued. The second run of the timers would bring out a leftover switch.
    SwitchRig::run_timers();
    SwitchRig::run_timers();
    EXPECT_EQ(rig.steps(), (Lines{"canvas selects B", "refresh"}));
    EXPECT_EQ(rig.model.selected_zone_id(), "B");
    // Once the step has run a new request is taken.
    rig.press_on("C");
    SwitchRig::run_timers();
    EXPECT_EQ(rig.model.selected_zone_id(), "C");
}

TEST(HomeCanvasSwitch, TheCalibrationConfirmationNamesTheFixture) {
    // The name falls back from label to id to a fixed text. An empty value, a call the window
    // lacks and a call that fails are treated alike: each leads to the next choice instead of
    // stopping the confirmation.
    const struct {
        const char* label;
        const char* id;
        std::set<std::string> lacking;
        std::set<std::string> fails;
        const char* shown;
    } rows[] = {
        {"Spot 1", "7", {}, {}, "Spot 1"},
        {"", "7", {}, {}, "7"},
        {"Spot 1", "7", {"current_fixture_label"}, {}, "7"},
        {"Spot 1", "7", {}, {"current_fixture_label"}, "7"},
        {"", "", {}, {}, "current fixture"},
        {"Spot 1", "7", {}, {"current_fixture_label", "current_fixture_id"}, "current fixture"},
    };
    for (const auto& row : rows) {
        SwitchRig rig;
        rig.calibration.calibrating = true;
        rig.calibration.fixture_label = row.label;
        rig.calibration.fixture_id = row.id;
        rig.calibration.lacking = row.lacking;
        rig.calibration.fails = row.fails;
        rig.ctrl->set_position_calibration_active(true);
        rig.take();
        rig.press_on("B");
        SwitchRig::run_timers();
        // The window is hidden in these rows, so the guard call is followed by the bridge's own
        // confirmation, whose text shows the chosen name.
        EXPECT_EQ(rig.steps(), (Lines{"calibration guard B", calibration_confirm(row.shown)})) << row.shown;
    }
}

TEST(HomeCanvasSwitch, AnAnswerAfterTheBridgeIsGoneDoesNothing) {
    auto rig = std::make_unique<SwitchRig>();
    // With the window shown the question stays open there, which leaves an accept callback to call
    // later.
    rig->calibration.visible = true;
    rig->mesh_edit();
    rig->press_on("B");
    SwitchRig::run_timers();
    // The callback is copied out so that it can be called after the bridge is gone, as a window
    // still open at that moment could do.
    std::function<void()> accept = rig->calibration.accept;
    ASSERT_TRUE(accept);
    // Only the bridge is destroyed. The model, the calibration and the log stay alive, so a
    // selection or discard made by the late answer would still be recorded.
    rig->bridge.reset();
    rig->take();
    accept();
    EXPECT_TRUE(rig->steps().empty());
}

}  // namespace
}  // namespace spotwright::test::home
