// What a calibration session leaves in the project, on the real workspace driven through its
// windows: a save during a session (Ctrl+S in the session's window) writes the calibration as it
// stood before the session while the session goes on with its values; a finished session is in the
// project at once (the show is changed, a later edit undone keeps it, an undo takes it back as one
// step) and comes back from the saved file; an aborted one leaves the project as it was before it.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "workspace_calibration_support.h"

namespace spotwright::test::workspace::calibration {
namespace {

// The rig's interface list has the loopback interface.
constexpr const char* LOOPBACK = "127.0.0.1";

// The keys a session writes, of a calibration record.
Json session_keys(const Json& record) {
    JsonObject out;
    for (const char* key : {"mesh_points", "calib_data", "completed_fixtures", "beam_compensation"})
        out.set(key, record.at(key));
    return Json(std::move(out));
}

// The tracking section's calibration and the zone's, of a project.
struct Calibrations {
    Json tracking;
    Json zone;
};
Calibrations calibrations_of(const project_io::Project& project) {
    return {session_keys(project.get_section("tracking").at("calibration")),
            session_keys(project.get_section("zones").at(0).at("calibration"))};
}

ui::qml_shell::BeamCalibrationBridge* beam_bridge() {
    return qobject_cast<ui::qml_shell::BeamCalibrationBridge*>(CalibrationDesk::beam_bridge());
}

// The red answer of the abort question in the window.
void abort_in(QQuickWindow* window) {
    QObject* frame = window->findChild<QObject*>(QStringLiteral("abortQuestion"));
    ASSERT_TRUE(frame && frame->property("opened").toBool()) << "no abort question";
    auto* content = frame->property("contentItem").value<QQuickItem*>();
    QQuickItem* accept = content ? content->findChild<QQuickItem*>(QStringLiteral("dialogAccept")) : nullptr;
    ASSERT_NE(accept, nullptr);
    quick::click_item(accept);
}

TEST(CalibrationSave, ASessionIsTheProjectsOnlyOnceFinished) {
    struct Case {
        const char* kind;
        bool finish;
        bool saved;  // Ctrl+S during the session
    };
    for (const Case c :
         {Case{"position", true, true}, Case{"position", false, true}, Case{"position", false, false},
          Case{"beam", true, true}, Case{"beam", false, true}, Case{"beam", false, false}}) {
        const bool beam = std::string(c.kind) == "beam";
        SCOPED_TRACE(std::string(c.kind) + (c.finish ? " finished" : " aborted") +
                     (c.saved ? ", saved during the session" : ""));
        WorkspaceRig own;
        CalibrationDesk at(own.w(), own.dialogs, own.home.root());
        const auto path = own.home.root() / "desk.spw";
        at.open(show_record(true, true, LOOPBACK));
        const Calibrations before = calibrations_of(own.w().project);
        at.pick_on_plan(0);

        // The session records: an aim moved at the first point (fixture 1 is calibrated at every
        // point, so Finish is offered at once), or an iris at the first point (at every point to
        // finish; the middle one, under the tracker, picked in the window's table).
        QQuickWindow* window = nullptr;
        std::pair<int, int> moved;
        if (beam) {
            window = at.open_beam_session();
            ASSERT_NE(window, nullptr);
            at.set_iris_at(0, 100);
            if (c.finish) {
                quick::click_item(quick::list_row(window, QStringLiteral("pointTable"), 2));
                at.settle();
                at.set_iris(102);
                for (const int i : {1, 3, 4}) at.set_iris_at(i, 100 + i);
            }
        } else {
            window = at.calibration_window();
            own.w().openCalibration();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            CalibrationDesk::click(window, "calibrationButton");
            ASSERT_TRUE(own.w().home->calibration_panel->is_calibrating());
            at.click_stage(MESH[0][0], MESH[0][1]);
            at.aim_with_pad(0.3, 0.2);
            moved = {at.shown_value("pan"), at.shown_value("tilt")};
            ASSERT_NE(moved, (std::pair<int, int>(AIMS[0][0][0], AIMS[0][0][1])));
        }
        const auto recorded_in_bridge = [&] {
            if (beam) {
                const auto* entry = beam_bridge()->_beam_entry_const(QStringLiteral("1"));
                return entry && entry->calib_data.size() == (c.finish ? 5u : 1u);
            }
            return own.w().home->calibration_panel->get_fixture_point_values("1", 0) ==
                   std::pair<double, double>(moved);
        };
        ASSERT_TRUE(recorded_in_bridge());

        // Saved mid-session: the file has the calibration as before the session, which goes on.
        if (c.saved) {
            window->requestActivate();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
            at.settle();
            ASSERT_FALSE(own.w().project.dirty()) << "Ctrl+S did not save";
            const Calibrations in_file = calibrations_of(project_io::Project::load(path));
            EXPECT_EQ(in_file.tracking, before.tracking) << "half a session in the file";
            EXPECT_EQ(in_file.zone, before.zone) << "half a session in the file";
            EXPECT_TRUE(beam ? beam_bridge()->calibrating()
                             : own.w().home->calibration_panel->is_calibrating());
            EXPECT_TRUE(recorded_in_bridge()) << "the save took the session's values";
        }
        EXPECT_FALSE(own.w().canUndo()) << "a step before any edit: " << own.w().undoText().toStdString();

        if (!c.finish) {
            // Aborted: the project's calibration is as before the session, as the file is, and
            // nothing is left to undo.
            if (beam) {
                CalibrationDesk::click(window, "calibrationButton");  // Abort
            } else {
                CalibrationDesk::click(window, "cancelSessionButton");
            }
            abort_in(window);
            at.settle();
            ASSERT_FALSE(beam ? beam_bridge()->calibrating()
                              : own.w().home->calibration_panel->is_calibrating());
            const Calibrations now = calibrations_of(own.w().project);
            EXPECT_EQ(now.tracking, before.tracking) << "the aborted session's values stayed";
            EXPECT_EQ(now.zone, before.zone) << "the aborted session's values stayed";
            EXPECT_EQ(calibrations_of(project_io::Project::load(path)).tracking, before.tracking);
            EXPECT_FALSE(own.w().canUndo()) << "the abort left " << own.w().undoText().toStdString();
            continue;
        }

        // Finished: in the project at once, and the show is changed (Quit asks).
        if (beam) {
            ASSERT_TRUE(beam_bridge()->property("allVisited").toBool());
        }
        CalibrationDesk::click(window, "calibrationButton");  // Finish
        at.settle();
        ASSERT_FALSE(beam ? beam_bridge()->calibrating() : own.w().home->calibration_panel->is_calibrating());
        EXPECT_TRUE(own.w().project.dirty());
        const auto in_project = [&](const project_io::Project& project) {
            const Json record = project.get_section("tracking").at("calibration");
            if (beam) {
                const Json& entry = record.at("beam_compensation").at("1");
                return entry.at("calib_data").size() == 5u && entry.at("completed") == Json(true) &&
                       entry.at("calib_data").at("0") == core::parse_json(R"({"iris": 100})");
            }
            return record.at("calib_data").at("1").at("0") == Json(JsonArray{moved.first, moved.second});
        };
        EXPECT_TRUE(in_project(own.w().project)) << "the finished session is not in the project";

        // An edit after it, undone, leaves it (the show is reloaded from the project); undone
        // itself, the calibration before the session is back, and a redo brings the session's.
        own.w().home->set_canvas_layout_mode(QStringLiteral("auto"));
        at.settle();
        own.w().undo();
        at.settle();
        EXPECT_TRUE(recorded_in_bridge()) << "undoing a later edit lost the session";
        EXPECT_TRUE(in_project(own.w().project));
        ASSERT_TRUE(own.w().canUndo());

        own.w().undo();
        at.settle();
        EXPECT_FALSE(recorded_in_bridge()) << "the undo kept the session";
        EXPECT_FALSE(own.w().canUndo()) << own.w().undoText().toStdString();
        own.w().redo();
        at.settle();
        EXPECT_TRUE(recorded_in_bridge()) << "the redo lost the session";

        // Saved and opened again: it comes back.
        ASSERT_TRUE(own.w().fileSave());
        EXPECT_TRUE(in_project(project_io::Project::load(path)));
        own.dialogs.open_answers.push_back(QString::fromStdString(path.string()));
        ASSERT_TRUE(own.w().fileOpen());
        at.settle();
        EXPECT_TRUE(recorded_in_bridge()) << "the reopened show lost the session";
        if (beam) {
            EXPECT_TRUE(beam_bridge()->_beam_entry_const(QStringLiteral("1"))->completed);
        }
    }
}

}  // namespace
}  // namespace spotwright::test::workspace::calibration
