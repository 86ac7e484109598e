// The calibration windows on the real workspace, driven through the main window and the windows as
// the operator drives them: they stay above the main window beside the stage and the Plan and come
// back where they were left; a fixture picked on the Plan during a session is asked about in the
// main window while the Plan and the session keep the session's fixture, in a position session as in
// a beam session, and goes when the session ends another way; a mesh edit that would drop recorded
// aims asks first, and the fixtures a tracker drives without a calibration show so;
// a session start says when the beam cannot be seen; the trackers take the first drag after a
// calibration window closes; Ctrl+S answers from a calibration window; leaving home or the show
// during a session asks its abort question first; after New no panel shows the closed show's
// fixture.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "../ui/server_window_support.h"
#include "support/qml_warnings.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "workspace_calibration_support.h"

namespace spotwright::test::workspace::calibration {
namespace {

// The rig's interface list has the loopback interface.
constexpr const char* LOOPBACK = "127.0.0.1";

bool kept_above(QQuickWindow* window, QQuickWindow* main) {
    return window && window->isVisible() && (window->flags() & Qt::WindowType_Mask) == Qt::Tool &&
           window->transientParent() == main;
}

// The shared dialog frame's answer button of that name ("dialogAccept", "dialogReject").
QQuickItem* answer_of(QObject* frame, const char* name) {
    auto* content = frame ? frame->property("contentItem").value<QQuickItem*>() : nullptr;
    return content ? content->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
}

class CalibrationWindows : public ::testing::Test {
protected:
    void open(const Json& record) {
        desk.open(record);
        guard.watch(*desk.app_engine->engine());
    }
    QQuickWindow* open_calibration() {
        QQuickWindow* window = desk.calibration_window();
        guard.watch(*desk.calibration_host()->engine());
        CalibrationDesk::click(desk.main, "toolsMenuButton");
        CalibrationDesk::click(desk.main, "menuCalibration");
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
    tracking::HomeCalibrationLink& panel() { return *rig.w().home->calibration_panel; }
    ui::qml_shell::TopologyBridge* topology() {
        for (const auto& [name, object] : rig.w().home->qml_context_properties())
            if (name == QLatin1String("homeTopologyBridge"))
                return qobject_cast<ui::qml_shell::TopologyBridge*>(object);
        return nullptr;
    }
    static ui::qml_shell::BeamCalibrationBridge* beam_bridge() {
        return qobject_cast<ui::qml_shell::BeamCalibrationBridge*>(CalibrationDesk::beam_bridge());
    }
    static std::size_t beam_points(const char* fixture_id) {
        const auto* entry = beam_bridge()->_beam_entry_const(QString::fromLatin1(fixture_id));
        return entry ? entry->calib_data.size() : 0;
    }
    // The main window asks with its dangerous answer in red.
    ::testing::AssertionResult main_window_asks(const QString& title, const QString& body) {
        const ShownDialog asked = shown_dialog(desk.main);
        if (!asked.open) return ::testing::AssertionFailure() << "the main window asks nothing";
        if (asked.title != title || asked.body != body || asked.accept_tone != QLatin1String("danger"))
            return ::testing::AssertionFailure()
                   << "it asks " << asked.title.toStdString() << ": " << asked.body.toStdString() << " ("
                   << asked.accept_tone.toStdString() << ")";
        return ::testing::AssertionSuccess();
    }

    WorkspaceRig rig;
    CalibrationDesk desk{rig.w(), rig.dialogs, rig.home.root()};
    QmlWarningGuard guard;  // one for every engine: a second would pass its messages to the first
};

TEST_F(CalibrationWindows, TheyStayAboveTheMainWindowBesideTheStageAndReopenWhereLeft) {
    open(show_record(true, true, LOOPBACK));
    QQuickWindow* window = open_calibration();
    EXPECT_TRUE(kept_above(window, desk.main));
    // With the one feed selected the canvas names the calibration, not "Pick a zone".
    EXPECT_EQ(quick::text(desk.main, QStringLiteral("canvasModePill")),
              QStringLiteral("Position calibration"));
    desk.click_stage(0.5, 0.35);
    desk.pick_on_plan(0);
    EXPECT_TRUE(kept_above(window, desk.main)) << "a click on the stage or the Plan lost the window";

    window->setPosition(420, 300);
    CalibrationDesk::click(window, "closeButton");
    ASSERT_TRUE(wait_for([&] { return !window->isVisible(); }));
    open_calibration();
    EXPECT_EQ(window->position(), QPoint(420, 300)) << "it came back at its first place";

    // Ctrl+S in the calibration window saves the project.
    rig.w().project.set_section("network", core::parse_json(R"({"bind_ip": "10.0.0.7", "universes": []})"));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(rig.w().toolWindowFocused());
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    desk.settle();
    EXPECT_FALSE(rig.w().project.dirty()) << "Ctrl+S did not reach the main window's Save";
    EXPECT_EQ(project_io::Project::load(rig.home.root() / "desk.spw").get_section("network").at("bind_ip"),
              Json("10.0.0.7"));

    // The beam window is one too.
    CalibrationDesk::click(window, "closeButton");
    CalibrationDesk::click(desk.main, "trackingBeamCalibrate");
    QQuickWindow* beam = CalibrationDesk::beam_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(beam));
    desk.click_stage(0.5, 0.35);
    EXPECT_TRUE(kept_above(beam, desk.main));
}

// With both calibration windows open the canvas names the one in front, whichever came forward last.
TEST_F(CalibrationWindows, WithBothOpenTheCanvasNamesTheOneInFront) {
    open(show_record(true, true, LOOPBACK));
    QQuickWindow* position = open_calibration();
    desk.pick_on_plan(0);
    CalibrationDesk::click(desk.main, "trackingBeamCalibrate");
    QQuickWindow* beam = CalibrationDesk::beam_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(beam));
    const std::pair<QQuickWindow*, const char*> fronts[] = {
        {beam, "Beam calibration"}, {position, "Position calibration"}, {beam, "Beam calibration"}};
    for (const auto& [window, named] : fronts) {
        SCOPED_TRACE(named);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        desk.settle();
        EXPECT_EQ(quick::text(desk.main, QStringLiteral("canvasModePill")), QString::fromLatin1(named));
    }
}

// A fixture picked on the Plan during a session is asked about where it was picked; until the answer
// the Plan, the panels and the session keep the session's fixture. An edit session (every point
// recorded) can be cancelled, which puts the recorded values back.
TEST_F(CalibrationWindows, AFixturePickedDuringASessionIsAskedAboutInTheMainWindow) {
    open(show_record(true, true, LOOPBACK));
    desk.pick_on_plan(0);
    QQuickWindow* window = open_calibration();
    CalibrationDesk::click(window, "calibrationButton");
    ASSERT_TRUE(panel().is_calibrating());

    for (const char* answer : {"dialogReject", "dialogAccept"}) {
        SCOPED_TRACE(answer);
        desk.pick_on_plan(1);
        ASSERT_TRUE(
            main_window_asks(QStringLiteral("Abort Calibration"),
                             QStringLiteral("Calibration is still active for 'Spot SL'.\n\nDo you want "
                                            "to abort this calibration?")));
        EXPECT_EQ(shown_dialog(desk.main).accept, QStringLiteral("Abort calibration"));
        EXPECT_EQ(topology()->selectedFixtureId(), QStringLiteral("1"));
        EXPECT_EQ(quick::text(desk.main, QStringLiteral("fixtureName")), QStringLiteral("Spot SL"));
        EXPECT_EQ(panel().current_fixture_id(), "1");
        EXPECT_TRUE(panel().is_calibrating());
        click_answer(desk.main, QString::fromLatin1(answer));
        desk.settle();
    }
    EXPECT_EQ(topology()->selectedFixtureId(), QStringLiteral("2"));
    EXPECT_EQ(panel().current_fixture_id(), "2");
    EXPECT_FALSE(panel().is_calibrating());

    // Fixture 2 is calibrated at every point: its session offers Finish and Cancel.
    CalibrationDesk::click(window, "calibrationButton");
    ASSERT_TRUE(panel().is_calibrating());
    EXPECT_EQ(quick::text(window, QStringLiteral("calibrationButton")), QStringLiteral("Finish"));
    desk.click_stage(MESH[0][0], MESH[0][1]);
    desk.aim_with_pad(0.3, 0.2);
    EXPECT_NE(panel().get_fixture_point_values("2", 0),
              (std::pair<double, double>(AIMS[1][0][0], AIMS[1][0][1])));
    CalibrationDesk::click(window, "cancelSessionButton");
    QObject* question = window->findChild<QObject*>(QStringLiteral("abortQuestion"));
    ASSERT_TRUE(question && question->property("opened").toBool());
    EXPECT_EQ(answer_of(question, "dialogAccept")->property("tone").toString(), QStringLiteral("danger"));
    quick::click_item(answer_of(question, "dialogAccept"));
    desk.settle();
    EXPECT_FALSE(panel().is_calibrating());
    EXPECT_EQ(panel().get_fixture_point_values("2", 0),
              (std::pair<double, double>(AIMS[1][0][0], AIMS[1][0][1])));
}

// Moving a point with recorded aims asks first; kept, nothing changes; moved, the aims there are gone
// and the fixtures a tracker drives without a calibration show as such on the Plan and the panel.
TEST_F(CalibrationWindows, AMeshEditThatDropsAimsAsksAndTheDroppedFixturesShowAsNotCalibrated) {
    open(show_record(true, true, LOOPBACK));
    QQuickWindow* window = open_calibration();
    EXPECT_TRUE(topology()->uncalibratedFixtureIds().isEmpty());
    QQuickItem* marker =
        quick::find_visual_item(desk.main->contentItem(), QStringLiteral("fixtureUncalibrated_1"));
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->isVisible());

    CalibrationDesk::click(window, "meshButton");  // Edit Mesh
    for (const char* answer : {"dialogReject", "dialogAccept"}) {
        SCOPED_TRACE(answer);
        desk.drag_stage(MESH[4][0], MESH[4][1], 0.7, 0.65);
        ASSERT_TRUE(
            main_window_asks(QStringLiteral("Move Calibration Point"),
                             QStringLiteral("Moving point 5 removes its recorded aim for 2 fixtures; they "
                                            "stop following until it is aimed again.")));
        click_answer(desk.main, QString::fromLatin1(answer));
        desk.settle();
        const QPointF fifth =
            rig.w().home->canvas_surface()->active_feed_item()->mesh().get_points().value(4);
        const bool kept = std::string(answer) == "dialogReject";
        EXPECT_NEAR(fifth.x(), kept ? MESH[4][0] : 0.7, 0.01);
        EXPECT_NEAR(fifth.y(), kept ? MESH[4][1] : 0.65, 0.01);
    }
    CalibrationDesk::click(window, "meshButton");  // Finish Mesh
    EXPECT_EQ(panel().get_fixture_point_values("1", 4), std::nullopt);
    EXPECT_EQ(topology()->uncalibratedFixtureIds(), (QStringList{"1", "2"}));
    EXPECT_TRUE(marker->isVisible());
    desk.pick_on_plan(0);
    EXPECT_TRUE(quick::item(desk.main, QStringLiteral("trackingNotCalibrated"))->isVisible());
}

// The same in a beam session: a fixture picked on the Plan is asked about in the main window, the
// Plan, the panel and the session keep the session's fixture with the points it recorded (three of
// five) until the answer, and Enter, Escape and Cancel change nothing; only Abort calibration, red,
// ends the session and moves to the picked fixture.
TEST_F(CalibrationWindows, AFixturePickedDuringABeamSessionIsAskedAboutAndItsPointsKept) {
    open(show_record(true, true, LOOPBACK));
    desk.pick_on_plan(0);
    QQuickWindow* beam = desk.open_beam_session();
    ASSERT_NE(beam, nullptr);
    for (const int point : {0, 1, 3}) desk.set_iris_at(point, 100 + point);
    ASSERT_EQ(beam_points("1"), 3u);

    for (const char* answer : {"Return", "Escape", "dialogReject", "dialogAccept"}) {
        SCOPED_TRACE(answer);
        desk.pick_on_plan(1);
        ASSERT_TRUE(main_window_asks(QStringLiteral("Abort Beam Calibration"),
                                     QStringLiteral("Beam calibration is still active for 'Spot SL'.\n\nDo "
                                                    "you want to abort this calibration?")));
        EXPECT_EQ(shown_dialog(desk.main).accept, QStringLiteral("Abort calibration"));
        EXPECT_EQ(topology()->selectedFixtureId(), QStringLiteral("1"));
        EXPECT_EQ(quick::text(desk.main, QStringLiteral("fixtureName")), QStringLiteral("Spot SL"));
        EXPECT_EQ(rig.w().home->tracking_settings->current_fixture_id(), "1");
        EXPECT_TRUE(beam_bridge()->calibrating());
        EXPECT_EQ(beam_points("1"), 3u);
        if (std::string(answer).rfind("dialog", 0) == 0) {
            click_answer(desk.main, QString::fromLatin1(answer));
        } else {
            QTest::keyClick(desk.main, std::string(answer) == "Return" ? Qt::Key_Return : Qt::Key_Escape);
        }
        desk.settle();
        EXPECT_FALSE(shown_dialog(desk.main).open);
    }
    EXPECT_EQ(topology()->selectedFixtureId(), QStringLiteral("2"));
    EXPECT_EQ(rig.w().home->tracking_settings->current_fixture_id(), "2");
    EXPECT_FALSE(beam_bridge()->calibrating());
}

// A fixture-switch question waiting in the main window goes once the session it asks about ends
// another way (Finish in the position window, the beam window closed): nothing is left to abort,
// and the Plan keeps the session's fixture.
TEST_F(CalibrationWindows, ASwitchQuestionGoesWhenItsSessionEnds) {
    open(show_record(true, true, LOOPBACK));
    desk.pick_on_plan(0);
    for (const char* which : {"position", "beam"}) {
        SCOPED_TRACE(which);
        const bool beam = std::string(which) == "beam";
        QQuickWindow* window = nullptr;
        if (beam) {
            window = desk.open_beam_session();
        } else {
            window = open_calibration();
            CalibrationDesk::click(window, "calibrationButton");
            ASSERT_TRUE(panel().is_calibrating());
            ASSERT_EQ(quick::text(window, QStringLiteral("calibrationButton")), QStringLiteral("Finish"));
        }
        ASSERT_NE(window, nullptr);
        desk.pick_on_plan(1);
        ASSERT_TRUE(shown_dialog(desk.main).open);
        if (beam) {
            CalibrationDesk::click(window, "closeButton");
            ASSERT_TRUE(wait_for([&] { return !window->isVisible(); }));
        } else {
            CalibrationDesk::click(window, "calibrationButton");  // Finish
            CalibrationDesk::click(window, "closeButton");
        }
        desk.settle();
        EXPECT_FALSE(panel().is_calibrating() || beam_bridge()->calibrating());
        EXPECT_FALSE(shown_dialog(desk.main).open) << "a question about a session that has ended";
        EXPECT_EQ(topology()->selectedFixtureId(), QStringLiteral("1"));
    }
}

// Leaving the home view (Setup) or the show (Quit, New) during a session that recorded an aim asks
// the window's abort question in the main window first: Cancel keeps the session, its aim and the
// show; Abort calibration puts the aim back and goes on. A session that recorded nothing ends at
// once and the leave goes on unasked.
TEST_F(CalibrationWindows, LeavingHomeOrTheShowDuringASessionAsksTheAbortQuestionFirst) {
    open(show_record(true, true, LOOPBACK));
    desk.pick_on_plan(0);
    QQuickWindow* window = open_calibration();
    const std::pair<double, double> before(AIMS[0][0][0], AIMS[0][0][1]);
    const auto aim_at_first_point = [&] { return panel().get_fixture_point_values("1", 0); };
    const auto start_session = [&](bool record) {
        CalibrationDesk::click(window, "calibrationButton");
        ASSERT_TRUE(panel().is_calibrating());
        if (!record) return;
        desk.click_stage(MESH[0][0], MESH[0][1]);
        desk.aim_with_pad(0.3, 0.2);
        ASSERT_NE(aim_at_first_point(), before);
    };
    const auto leave = [&](const std::string& way) {
        if (way == "setup") {
            rig.w().workspace_bridge()->openSetup(QStringLiteral("patch"));
        } else if (way == "quit") {
            rig.w().requestQuit(QStringLiteral("quit"));
        } else {
            rig.w().fileNew();
        }
        desk.settle();
    };
    const auto left = [&](const std::string& way) {
        if (way == "setup") return rig.w().workspace_bridge()->currentView() == QLatin1String("setup");
        if (way == "quit") return rig.quits == 1;
        return !rig.w().project.path().has_value();
    };

    start_session(false);
    leave("setup");
    EXPECT_FALSE(shown_dialog(desk.main).open);
    EXPECT_TRUE(left("setup"));
    EXPECT_FALSE(panel().is_calibrating());
    rig.w().workspace_bridge()->goHome();

    for (const char* way : {"setup", "quit", "new"}) {
        SCOPED_TRACE(way);
        start_session(true);
        for (const char* answer : {"dialogReject", "dialogAccept"}) {
            SCOPED_TRACE(answer);
            leave(way);
            ASSERT_TRUE(main_window_asks(
                QStringLiteral("Abort Calibration"),
                QStringLiteral("Cancelling puts back the values 'Spot SL' had before this session.")));
            EXPECT_FALSE(left(way));
            click_answer(desk.main, QString::fromLatin1(answer));
            desk.settle();
            if (std::string(answer) == "dialogReject") {
                EXPECT_TRUE(panel().is_calibrating());
                EXPECT_FALSE(left(way));
                EXPECT_NE(aim_at_first_point(), before);
            }
        }
        EXPECT_FALSE(panel().is_calibrating());
        EXPECT_TRUE(left(way));
        if (std::string(way) != "new") {
            EXPECT_EQ(aim_at_first_point(), before);
        }
        rig.w().workspace_bridge()->goHome();
    }
}

// After a new project no panel shows the closed show's fixture: the Plan, the selected-fixture
// panel, the tracking settings and the calibration panel all show none.
TEST_F(CalibrationWindows, NoPanelShowsTheClosedShowsFixtureAfterNew) {
    open(show_record(true, true, LOOPBACK));
    desk.pick_on_plan(0);
    ASSERT_EQ(quick::text(desk.main, QStringLiteral("fixtureName")), QStringLiteral("Spot SL"));
    ASSERT_EQ(quick::text(desk.main, QStringLiteral("trackingFixtureName")), QStringLiteral("Spot SL"));
    ASSERT_FALSE(rig.w().project.dirty());
    QTest::keyClick(desk.main, Qt::Key_N, Qt::ControlModifier);
    desk.settle();
    ASSERT_FALSE(rig.w().project.path().has_value()) << "no new project";
    EXPECT_EQ(quick::text(desk.main, QStringLiteral("fixtureName")), QStringLiteral("No fixture selected"));
    EXPECT_EQ(quick::text(desk.main, QStringLiteral("trackingFixtureName")),
              QStringLiteral("No fixture selected"));
    EXPECT_TRUE(topology()->selectedFixtureId().isEmpty());
    EXPECT_TRUE(rig.w().home->fixture_info_panel->shown_fixture_id().empty());
    EXPECT_TRUE(rig.w().home->tracking_settings->current_fixture_id().empty());
    EXPECT_TRUE(panel().current_fixture_id().empty());
}

// A session started where the beam cannot be seen says so: no output row carries the fixture, or its
// intensity is 0.
TEST_F(CalibrationWindows, AStartWhereTheBeamCannotBeSeenSaysSo) {
    struct Case {
        const char* what;
        bool output_row;
        int intensity;
        const char* said;  // what the body begins with; none: nothing is said
    };
    const Case cases[] = {
        {"no output row", false, 65535, "No DMX output row carries the universe of 'Spot SL'"},
        {"intensity 0", true, 0, "'Spot SL' is at intensity 0, so its beam cannot be seen."},
        {"seen", true, 65535, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorkspaceRig own;
        CalibrationDesk at(own.w(), own.dialogs, own.home.root());
        Json record = show_record(true, c.output_row, LOOPBACK);
        record["tracking"]["fixture_controls"]["1"]["attrs"]["intensity"]["value"] = Json(c.intensity);
        at.open(record);
        at.pick_on_plan(0);
        QQuickWindow* window = at.calibration_window();
        at.w.openCalibration();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        CalibrationDesk::click(window, "calibrationButton");
        ASSERT_TRUE(own.w().home->calibration_panel->is_calibrating());
        QObject* popup = window->findChild<QObject*>(QStringLiteral("requestPopup"));
        const bool said = popup && popup->property("visible").toBool();
        EXPECT_EQ(said, c.said != nullptr);
        if (said && c.said) {
            EXPECT_EQ(quick::text(window, QStringLiteral("popupTitle")),
                      QStringLiteral("Beam Cannot Be Seen"));
            EXPECT_TRUE(
                quick::text(window, QStringLiteral("popupBody")).startsWith(QString::fromUtf8(c.said)));
            if (!c.output_row) {
                EXPECT_TRUE(quick::text(window, QStringLiteral("popupBody"))
                                .endsWith(QStringLiteral("in Setup \u203a Network.")))
                    << "the page by the name it has";
            }
        }
    }
}

// After a calibration window closes, the first drag on the stage moves the tracker.
TEST_F(CalibrationWindows, TheTrackersTakeTheFirstDragAfterACalibrationWindowCloses) {
    open(show_record(true, true, LOOPBACK));
    desk.pick_on_plan(0);
    for (const char* which : {"beam", "position"}) {
        SCOPED_TRACE(which);
        QQuickWindow* window = nullptr;
        if (std::string(which) == "beam") {
            CalibrationDesk::click(desk.main, "trackingBeamCalibrate");
            window = CalibrationDesk::beam_window();
        } else {
            window = open_calibration();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        CalibrationDesk::click(window, "closeButton");
        ASSERT_TRUE(wait_for([&] { return !window->isVisible(); }));
        desk.settle();
        const auto before = rig.w().home->canvas_surface()->get_tracker_positions();
        const QPointF at =
            tracking::canvas::find_tracker_position(before, QStringLiteral("Lead")).value_or(QPointF());
        const QPointF to(at.x() > 0.5 ? 0.3 : 0.7, 0.4);
        desk.drag_stage(at.x(), at.y(), to.x(), to.y());
        const QPointF now =
            tracking::canvas::find_tracker_position(rig.w().home->canvas_surface()->get_tracker_positions(),
                                                    QStringLiteral("Lead"))
                .value_or(QPointF());
        EXPECT_NEAR(now.x(), to.x(), 0.01);
        EXPECT_NEAR(now.y(), to.y(), 0.01);
    }
}

}  // namespace
}  // namespace spotwright::test::workspace::calibration
