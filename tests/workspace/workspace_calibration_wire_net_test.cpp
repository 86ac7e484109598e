// Calibrating through the windows, read on the wire: the workspace on the program's services (its
// DMX engine sends Art-Net from the show machine of a private two-host network), the main window
// and the calibration windows offscreen, driven by mouse and keys; the far host reads every ArtDmx.
// A beam pick aims at the point's recorded aim, and whichever way a position or a beam session ends
// the fixture follows its tracker again at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <array>
#include <memory>
#include <string>

#include "../show/wire_reader.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "workspace_calibration_support.h"

namespace spotwright::test::workspace::calibration {
namespace {

using show_test::Protocol;
using show_test::WireReader;
using test::private_net::PrivateNet;
using namespace std::chrono_literals;

// The 16-bit pan and tilt of a fixture patched at `channel` in the newest frame; none before one.
std::optional<std::pair<int, int>> aim_on_wire(const WireReader& reader, int channel) {
    const auto frames = reader.frames(Protocol::ArtNet, 0);
    if (frames.empty()) return std::nullopt;
    const auto& d = frames.back().data;
    const int at = channel - 1;
    return std::pair<int, int>{d[at] << 8 | d[at + 1], d[at + 2] << 8 | d[at + 3]};
}

class CalibrationOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::private_net::in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        std::string why;
        ASSERT_TRUE(net.enter(why)) << why;
        reader = std::make_unique<WireReader>(net);
        ASSERT_TRUE(reader->ok());
        core::fixture_catalog::clear_session_fixtures();
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));
        desk = std::make_unique<CalibrationDesk>(*workspace, dialogs, home.root());
    }
    void TearDown() override {
        desk.reset();
        if (workspace) workspace->shutdown();
        workspace.reset();
        reader.reset();
        core::fixture_catalog::clear_session_fixtures();
    }

    // Waits (pumping the event loop) until the newest frame aims the fixture at `channel` there.
    ::testing::AssertionResult wire_aims(int channel, std::pair<int, int> aim) {
        const bool reached = wait_for([&] { return aim_on_wire(*reader, channel) == aim; }, 5s);
        const auto seen = aim_on_wire(*reader, channel);
        if (reached) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "wanted " << aim.first << "/" << aim.second << ", the wire has "
               << (seen ? std::to_string(seen->first) + "/" + std::to_string(seen->second) : "nothing");
    }

    // The aim the fixture at `channel` holds once the wire has it steady.
    std::optional<std::pair<int, int>> steady_aim(int channel) {
        std::optional<std::pair<int, int>> aim;
        const bool steady = wait_for(
            [&] {
                const auto now = aim_on_wire(*reader, channel);
                const bool same = now && now == aim;
                aim = now;
                QTest::qWait(100);
                return same;
            },
            10s);
        return steady ? aim : std::nullopt;
    }
    // The red answer of a window's abort question (or of the main window's dialog frame).
    static void abort_in(QQuickWindow* window, const char* question) {
        QObject* frame = window->findChild<QObject*>(QString::fromLatin1(question));
        ASSERT_TRUE(frame && frame->property("opened").toBool()) << "no " << question;
        auto* content = frame->property("contentItem").value<QQuickItem*>();
        QQuickItem* accept =
            content ? content->findChild<QQuickItem*>(QStringLiteral("dialogAccept")) : nullptr;
        ASSERT_NE(accept, nullptr);
        EXPECT_EQ(accept->property("text").toString(), QStringLiteral("Abort calibration"));
        quick::click_item(accept);
    }

    PrivateNet net;
    TempHome home;
    ScriptedDialogs dialogs;
    std::unique_ptr<WireReader> reader;
    std::unique_ptr<ServerQmlWorkspace> workspace;
    std::unique_ptr<CalibrationDesk> desk;
};

// Picking a mesh point in a beam session puts the fixture on that point's recorded aim while the
// beam is sized there, from the stage and from the window's point table alike.
TEST_F(CalibrationOnTheWire, ABeamPickAimsTheFixtureAtThePointsRecordedAim) {
    desk->open(show_record(true));
    desk->pick_on_plan(0);
    QQuickWindow* beam = desk->open_beam_session();
    ASSERT_NE(beam, nullptr);

    for (const int i : {0, 1, 4, 2, 3}) {
        SCOPED_TRACE(i);
        desk->click_stage(MESH[i][0], MESH[i][1]);
        EXPECT_EQ(CalibrationDesk::beam_bridge()->property("currentRow").toInt(), i);
        EXPECT_TRUE(wire_aims(1, {AIMS[0][i][0], AIMS[0][i][1]}));
    }
    // The picked point's beam value is recorded at the point, never the aim's move into another one.
    quick::click_item(quick::list_row(beam, QStringLiteral("pointTable"), 1));
    desk->settle();
    EXPECT_EQ(CalibrationDesk::beam_bridge()->property("currentRow").toInt(), 1);
    EXPECT_TRUE(wire_aims(1, {AIMS[0][1][0], AIMS[0][1][1]}));
}

// However a beam session ends (Finish; the window closed by Escape, Close or its frame, the values set
// put back by the abort question; Abort; another fixture picked on the Plan), the fixture follows its
// tracker again at once: the wire goes back to the tracker's aim from the last point's, with the
// tracker not moved.
TEST_F(CalibrationOnTheWire, AfterABeamSessionEndsAnyWayTheFixtureFollowsItsTrackerAtOnce) {
    desk->open(show_record(true));
    desk->pick_on_plan(0);
    const auto tracker_aim = steady_aim(1);
    ASSERT_TRUE(tracker_aim);
    ASSERT_NE(*tracker_aim, (std::pair<int, int>{AIMS[0][0][0], AIMS[0][0][1]}));

    int iris = 100;
    for (const char* way : {"close", "escape", "frame", "abort", "switch", "finish"}) {
        SCOPED_TRACE(way);
        const std::string how = way;
        desk->pick_on_plan(0);
        QQuickWindow* beam = desk->open_beam_session();
        ASSERT_NE(beam, nullptr);
        QObject* bridge = CalibrationDesk::beam_bridge();
        // The last point picked is the first, whose aim is not the tracker's; a finish needs an iris
        // set at every point.
        if (how == "finish") {
            // The middle point lies under the tracker: it is picked in the window's point table.
            quick::click_item(quick::list_row(beam, QStringLiteral("pointTable"), 2));
            desk->settle();
            desk->set_iris(iris += 10);
            for (const int i : {1, 3, 4, 0}) desk->set_iris_at(i, iris += 10);
        } else {
            // Rising values, so that each is a change the session records.
            desk->set_iris_at(0, iris += 10);
        }
        ASSERT_TRUE(wire_aims(1, {AIMS[0][0][0], AIMS[0][0][1]}));

        if (how == "finish") {
            ASSERT_TRUE(bridge->property("allVisited").toBool());
            CalibrationDesk::click(beam, "calibrationButton");
        } else if (how == "abort") {
            CalibrationDesk::click(beam, "calibrationButton");
            abort_in(beam, "abortQuestion");
        } else if (how == "switch") {
            desk->pick_on_plan(1);
            abort_in(desk->main, "dialogFrame");
        } else {
            quick::close_by(beam, how);
            EXPECT_TRUE(bridge->property("calibrating").toBool()) << "closed without the question";
            abort_in(beam, "abortQuestion");
            ASSERT_TRUE(wait_for([&] { return !beam->isVisible(); }));
        }
        desk->settle();
        EXPECT_FALSE(bridge->property("calibrating").toBool());
        EXPECT_TRUE(wire_aims(1, *tracker_aim)) << "the fixture stayed on the last point's aim";
        if (beam->isVisible()) CalibrationDesk::click(beam, "closeButton");
        desk->settle();
    }
}

// However a position session ends (the window closed by Escape, Close or its frame, the aim
// recorded put back by the abort question; the window left for Setup after the same question in the
// main window; another fixture picked on the Plan), the fixture follows its tracker again at once
// while the other fixture on its tracker never stopped following it.
TEST_F(CalibrationOnTheWire, AfterAPositionSessionEndsAnyWayTheFixtureFollowsItsTrackerAtOnce) {
    desk->open(show_record(true));
    desk->pick_on_plan(0);
    const auto tracker_aim = steady_aim(1);
    const auto other_aim = steady_aim(15);
    ASSERT_TRUE(tracker_aim && other_aim);
    ASSERT_NE(*tracker_aim, (std::pair<int, int>{AIMS[0][0][0], AIMS[0][0][1]}));

    for (const char* way : {"escape", "close", "frame", "setup", "switch"}) {
        SCOPED_TRACE(way);
        const std::string how = way;
        desk->pick_on_plan(0);
        CalibrationDesk::click(desk->main, "toolsMenuButton");
        CalibrationDesk::click(desk->main, "menuCalibration");
        QQuickWindow* window = desk->calibration_window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        CalibrationDesk::click(window, "calibrationButton");
        ASSERT_TRUE(desk->calibration_host()->is_calibrating());
        // The first point, its aim moved on the pad: a value the session records.
        desk->click_stage(MESH[0][0], MESH[0][1]);
        desk->aim_with_pad(0.2, 0.1);
        const std::pair<int, int> moved{desk->shown_value("pan"), desk->shown_value("tilt")};
        ASSERT_NE(moved, (std::pair<int, int>{AIMS[0][0][0], AIMS[0][0][1]}));
        ASSERT_TRUE(wire_aims(1, moved));
        EXPECT_TRUE(wire_aims(15, *other_aim)) << "the other fixture left its tracker";

        if (how == "setup") {
            workspace->workspace_bridge()->openSetup(QStringLiteral("patch"));
            desk->settle();
            EXPECT_EQ(workspace->workspace_bridge()->currentView(), QStringLiteral("home"));
            abort_in(desk->main, "dialogFrame");
            desk->settle();
            EXPECT_EQ(workspace->workspace_bridge()->currentView(), QStringLiteral("setup"));
        } else if (how == "switch") {
            desk->pick_on_plan(1);
            abort_in(desk->main, "dialogFrame");
        } else {
            quick::close_by(window, how);
            EXPECT_TRUE(desk->calibration_host()->is_calibrating()) << "closed without the question";
            abort_in(window, "abortQuestion");
            ASSERT_TRUE(wait_for([&] { return !window->isVisible(); }));
        }
        desk->settle();
        EXPECT_FALSE(desk->calibration_host()->is_calibrating());
        EXPECT_TRUE(wire_aims(1, *tracker_aim)) << "the fixture stayed on the last point's aim";
        const auto recorded = desk->calibration_host()->get_fixture_point_values(QStringLiteral("1"), 0);
        EXPECT_EQ(recorded, (ui::qml_shell::PanTiltValue{AIMS[0][0][0], AIMS[0][0][1]}))
            << "the aim recorded in the session stayed";
        workspace->workspace_bridge()->goHome();
        if (window->isVisible()) CalibrationDesk::click(window, "closeButton");
        desk->settle();
    }
}

// Two fixtures calibrated on a five-point mesh through the windows alone, by mouse and keys; the
// windows stay in sight above the main window all along. Ctrl+S in the calibration window keeps
// it, and the tracker then aims both fixtures at their recorded values at every point.
TEST_F(CalibrationOnTheWire, TwoFixturesOnAFivePointMeshThroughTheWindows) {
    desk->open(show_record(false));
    // Tools > Position Calibration, from the keyboard.
    QTest::keyClick(desk->main, Qt::Key_T, Qt::AltModifier);
    desk->settle();
    QTest::keyClick(desk->main, Qt::Key_P);
    desk->settle();
    QQuickWindow* window = desk->calibration_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto kept_above = [&] {
        return window->isVisible() && (window->flags() & Qt::WindowType_Mask) == Qt::Tool &&
               window->transientParent() == desk->main;
    };
    ASSERT_TRUE(kept_above());
    // It leaves the stage and the Plan free.
    QQuickItem* stage = quick::item(desk->main, QStringLiteral("homeCanvasStage"));
    const QRectF stage_rect(stage->mapToScene(QPointF(0, 0)), stage->size());
    EXPECT_FALSE(QRectF(window->geometry()).intersects(stage_rect)) << "covers the stage";
    QQuickItem* plan = quick::item(desk->main, QStringLiteral("topologyPlan"));
    EXPECT_FALSE(QRectF(window->geometry()).intersects(QRectF(plan->mapToScene(QPointF(0, 0)), plan->size())))
        << "covers the Plan";

    CalibrationDesk::click(window, "meshButton");
    for (const auto& p : MESH) {
        desk->click_stage(p[0], p[1]);
        ASSERT_TRUE(kept_above()) << "a click on the stage lost the window";
    }
    EXPECT_EQ(quick::text(window, QStringLiteral("pointsLabel")), QStringLiteral("5 / 24 points"));
    CalibrationDesk::click(window, "meshButton");
    ASSERT_EQ(desk->calibration_host()->mesh_points().size(), 5);

    std::array<std::array<std::pair<int, int>, 5>, 2> recorded;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        desk->pick_on_plan(f);
        CalibrationDesk::click(window, "calibrationButton");
        ASSERT_TRUE(desk->calibration_host()->is_calibrating());
        for (int i = 0; i < 5; ++i) {
            desk->click_stage(MESH[i][0], MESH[i][1]);
            desk->aim_with_pad(i == 0 ? -0.3 : 0.15, i == 0 ? -0.2 + 0.1 * f : 0.1);
            // A fine touch on the pan slider: nine steps of one.
            QQuickItem* pan_slider =
                quick::find_visual_item(desk->main->contentItem(), QStringLiteral("slider_pan"));
            ASSERT_NE(pan_slider, nullptr);
            pan_slider->forceActiveFocus();
            for (int k = 0; k < 9; ++k) QTest::keyClick(desk->main, Qt::Key_Right);
            desk->settle();
            recorded[f][i] = {desk->shown_value("pan"), desk->shown_value("tilt")};
            ASSERT_TRUE(kept_above());
        }
        // The table shows the whole 16-bit values, the fine touch included.
        const QVariantList rows = desk->calibration_bridge()->property("rows").toList();
        ASSERT_EQ(rows.size(), 5);
        for (int i = 0; i < 5; ++i) {
            const QStringList cells = rows[i].toMap().value(QStringLiteral("cells")).toStringList();
            EXPECT_EQ(cells.value(1).toInt(), recorded[f][i].first);
            EXPECT_EQ(cells.value(2).toInt(), recorded[f][i].second);
        }
        CalibrationDesk::click(window, "calibrationButton");  // Finish
        EXPECT_FALSE(desk->calibration_host()->is_calibrating());
    }
    EXPECT_EQ(quick::text(window, QStringLiteral("fixturesDone")), QStringLiteral("2 fixtures calibrated ✓"));

    // Ctrl+S from the calibration window saves the project.
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    desk->settle();
    EXPECT_FALSE(workspace->project.dirty());
    const Json saved = project_io::Project::load(home.root() / "desk.spw").get_section("zones");
    EXPECT_EQ(saved.at(0).at("calibration").at("completed_fixtures").as_array().size(), 2u);

    CalibrationDesk::click(window, "closeButton");
    ASSERT_TRUE(wait_for([&] { return !window->isVisible(); }));
    // The tracker, dragged onto each point, aims both fixtures at what was recorded there.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto positions = workspace->home->canvas_surface()->get_tracker_positions();
        const QPointF at =
            tracking::canvas::find_tracker_position(positions, QStringLiteral("Lead")).value_or(QPointF());
        desk->drag_stage(at.x(), at.y(), MESH[i][0], MESH[i][1]);
        EXPECT_TRUE(wire_aims(1, recorded[0][i]));
        EXPECT_TRUE(wire_aims(15, recorded[1][i]));
    }
}

}  // namespace
}  // namespace spotwright::test::workspace::calibration
