// The main window over a workspace on the program's services, in the test namespace, read as the
// operator reads it: the output strip shows each row's state and a row that cannot send with its
// reason; a camera whose server refuses the connection shows "No signal" on its tile with the
// receiver's own text; a tracker a remote client takes shows on the canvas and in the tracker list
// with the operator name the client logged in with, without the remote settings page ever opened,
// and goes when the client does; going live takes the confirmation.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <functional>

#include "../server_window_support.h"
#include "project_io/container.h"
#include "remote/protocol.h"
#include "support/free_port.h"
#include "support/raw_client.h"
#include "support/server_workspace_test_support.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas_controller.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::test::workspace {
namespace {

using namespace std::chrono_literals;
namespace quick = test::quick;
namespace qs = ui::qml_shell;

// Art-Net unicast from v0 to v1, the remote server open on the fixed control port, two trackers and
// one RTSP camera zone.
Json network_on(const char* bind_ip) {
    return core::parse_json(std::string(R"({"bind_ip": ")") + bind_ip + R"(", "universes": [
        {"name": "Stage", "enabled": true, "direction": "out", "protocol": "artnet", "mode": "unicast",
         "destination_ip": "10.200.0.2", "local_universe": 1, "protocol_universe": 0, "amount": 1}]})");
}

// Listens on the fixed control port 43992: registered under that port's CTest resource lock.
class LiveStateOnPort43992 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        core::fixture_catalog::clear_session_fixtures();
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));
        peer = std::make_unique<ServerQmlWorkspaceTestPeer>(*workspace);

        JsonObject data = project_io::Project::new_empty().data();
        data.set("network", network_on("10.200.0.1"));
        data.set("tracking",
                 core::parse_json(
                     R"({"trackers": ["Lead", "Guitar"], "assignments": {"1": "Lead", "2": "Guitar"}})"));
        data.set("patch", patch_of({"dim", "dim", "dim"}));
        data.set("fixture_library", JsonArray{dimmer_type("dim")});
        data.set("remote", core::parse_json(R"({"enabled": true, "name": "FOH", "bind_host": "0.0.0.0",
            "control_port": 43992, "max_clients": 4, "password": ""})"));
        data.set("zones", core::parse_json(R"([{"id": "cam", "name": "Front", "canvas_rect":
            {"x": 0.0, "y": 0.0, "w": 1.0, "h": 1.0}, "canvas_z": 0, "video_feed": {"protocol": "rtsp", "rtsp":
            {"url": "rtsp://127.0.0.1:)" + std::to_string(free_tcp_port()) +
                                           R"(/stage"}}}])"));
        const auto file = home.root() / "live.spw";
        write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
        dialogs.open_answers.push_back(qstr(file));
        ASSERT_TRUE(workspace->fileOpen());

        qs::QmlAppEngine* engine = workspace->build_engine();
        guard.watch(*engine->engine());
        window = qobject_cast<QQuickWindow*>(workspace->window());
        ASSERT_TRUE(show_active(window, QSize(1280, 800)));
    }
    void TearDown() override {
        if (workspace) workspace->shutdown();
        peer.reset();
        workspace.reset();
        core::fixture_catalog::clear_session_fixtures();
    }

    // The text of the window's item of that name, list delegates included.
    QString shown(const QString& name) {
        quick::settle(window);
        QQuickItem* found = quick::find_visual_item(window->contentItem(), name);
        return found && found->isVisible() ? found->property("text").toString() : QString();
    }
    // The owner mark of the plan's fixture node ("" when it shows none).
    QString owner_mark(const char* fixture_id) {
        quick::settle(window);
        QQuickItem* mark = quick::find_visual_item(
            window->contentItem(), QStringLiteral("fixtureOwner_") + QLatin1String(fixture_id));
        EXPECT_NE(mark, nullptr) << fixture_id;
        return mark && mark->isVisible() ? mark->property("owner").toString() : QString();
    }
    bool visible(const QString& name) {
        quick::settle(window);
        QQuickItem* found = quick::find_visual_item(window->contentItem(), name);
        if (!found) found = window->findChild<QQuickItem*>(name);
        return found && found->isVisible();
    }

    TempHome home;
    ScriptedDialogs dialogs;
    QmlWarningGuard guard;
    std::unique_ptr<ServerQmlWorkspace> workspace;
    std::unique_ptr<ServerQmlWorkspaceTestPeer> peer;
    QQuickWindow* window = nullptr;
};

TEST_F(LiveStateOnPort43992, TheOutputStripShowsASendingRowAndADownRowWithItsReason) {
    ASSERT_TRUE(wait_for([&] {
        return shown(u"outputRowRate0"_qs).contains(u" Hz"_qs) &&
               !shown(u"outputRowRate0"_qs).startsWith(u"\u2014"_qs);
    })) << shown(u"outputRowRate0"_qs).toStdString();
    EXPECT_EQ(shown(u"outputRowName0"_qs), u"Stage"_qs);
    EXPECT_FALSE(visible(u"outputRowProblem0"_qs));

    // An address no interface holds: the row cannot send, and says why.
    workspace->settings_views().on_network_saved(network_on("10.200.0.7"));
    ASSERT_TRUE(wait_for([&] { return visible(u"outputRowProblem0"_qs); }));
    const QString problem = shown(u"outputRowProblem0"_qs);
    EXPECT_TRUE(problem.startsWith(u"DOWN \u2014 "_qs)) << problem.toStdString();
    EXPECT_GT(problem.size(), 12) << "a reason follows";
    EXPECT_FALSE(visible(u"outputRowRate0"_qs));
    EXPECT_EQ(quick::item(window, u"dmxOutPill"_qs)->property("tone").toString(), u"danger"_qs);
}

// The strip is read again every second: its cells stay the same items while their figures follow.
TEST_F(LiveStateOnPort43992, TheOutputStripKeepsItsCellsAsItsFiguresFollow) {
    ASSERT_TRUE(wait_for([&] { return shown(u"outputRowRate0"_qs).contains(u" ago"_qs); }));
    const QPointer<QQuickItem> rate = quick::find_visual_item(window->contentItem(), u"outputRowRate0"_qs);
    const QPointer<QQuickItem> cell = quick::find_visual_item(window->contentItem(), u"outputRow0"_qs);
    ASSERT_TRUE(rate && cell);
    const QString first = shown(u"outputRowRate0"_qs);
    ASSERT_TRUE(wait_for([&] { return shown(u"outputRowRate0"_qs) != first; })) << first.toStdString();
    EXPECT_FALSE(rate.isNull()) << "the label was made anew";
    EXPECT_FALSE(cell.isNull()) << "the cell was made anew";
    EXPECT_EQ(quick::find_visual_item(window->contentItem(), u"outputRowRate0"_qs), rate.data());
    EXPECT_EQ(shown(u"outputRowName0"_qs), u"Stage"_qs);
}

TEST_F(LiveStateOnPort43992, ARefusedCameraShowsNoSignalWithTheReceiversText) {
    ASSERT_TRUE(wait_for([&] { return visible(u"canvasZoneDown_cam"_qs); }, 30s))
        << shown(u"canvasZoneBadgeText_cam"_qs).toStdString();
    EXPECT_EQ(shown(u"canvasZoneBadgeText_cam"_qs), u"NO SIGNAL"_qs);
    EXPECT_EQ(shown(u"canvasZoneReason_cam"_qs),
              u"RTSP connection was refused: no camera service on that port."_qs);
    // And when it is tried again.
    EXPECT_TRUE(shown(u"canvasZoneRetry_cam"_qs).startsWith(u"Next try in "_qs))
        << shown(u"canvasZoneRetry_cam"_qs).toStdString();
    EXPECT_EQ(shown(u"liveFeedsPill"_qs), u"Feeds 0/1 live"_qs);

    // The zone's name and what the failure's plate says read whole: nothing is drawn over them, the
    // dimmed picture's veil and a calibration mesh over the zone included.
    workspace->home->canvas->get_feed_item(u"cam"_qs)->mesh().set_points(
        {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.5}, {0.2, 0.85}, {0.8, 0.85}, {0.5, 0.95}});
    auto* controller = workspace->findChild<tracking::HomeCanvasController*>();
    ASSERT_NE(controller, nullptr);
    controller->select_feed(u"cam"_qs);
    controller->set_position_calibration_active(true);
    ASSERT_TRUE(wait_for([&] { return visible(u"canvasMeshPoint5"_qs); }));
    for (const char* name : {"canvasZoneName_cam", "canvasZoneDownTitle_cam", "canvasZoneReason_cam"}) {
        QQuickItem* item = quick::find_visual_item(window->contentItem(), QLatin1String(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(quick::drawn_over(item).join(u", ").toStdString(), "") << name;
    }
    EXPECT_EQ(quick::find_visual_item(window->contentItem(), u"canvasZoneName_cam"_qs)
                  ->property("color")
                  .value<QColor>(),
              QColor(u"#e5e7eb"_qs))
        << "the name in the body text's colour, not dimmed";
}

TEST_F(LiveStateOnPort43992, ARemoteLockShowsWithTheOperatorNameAndGoesWithTheClient) {
    ASSERT_TRUE(wait_for([&] { return visible(u"remoteOpenChip"_qs); }));
    EXPECT_TRUE(shown(u"remoteOpenChip"_qs).contains(u"no password"_qs));
    {
        RawClient client(remote::CONTROL_PORT);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.line().has_value()) << "no greeting";
        client.send(remote::encode_line(remote::make_hello_message("client", "", "Follow 1")));
        client.send(remote::encode_line(remote::make_select_tracker_message("Guitar")));

        // The canvas marker's label and the tracker list's row name the operator.
        QString label;
        ASSERT_TRUE(wait_for([&] {
            for (int i = 0; i < 2; ++i) {
                label = shown(QStringLiteral("canvasTrackerText%1").arg(i));
                if (label.startsWith(u"Guitar"_qs) && label.contains(u"Follow 1"_qs)) return true;
            }
            return false;
        })) << label.toStdString();
        EXPECT_TRUE(label.contains(u"127.0.0.1"_qs)) << label.toStdString();
        EXPECT_EQ(shown(u"trackerLock1"_qs), u"Follow 1"_qs);
        EXPECT_FALSE(visible(u"trackerLock0"_qs));
        EXPECT_EQ(quick::find_visual_item(window->contentItem(), u"remoteSettingsPage"_qs), nullptr);
        // The plan marks the fixture the client now drives.
        EXPECT_EQ(owner_mark("2"), u"remote"_qs);
        EXPECT_EQ(owner_mark("1"), u"tracker"_qs);
        EXPECT_EQ(owner_mark("3"), QString()) << "outside show mode nobody else drives it";
        QObject* plan = workspace->home->topology_panel->bridge();
        QMetaObject::invokeMethod(plan, "selectFixtureId", Q_ARG(QString, u"2"_qs));
        // The pill names the tracker the fixture follows, then who holds it.
        EXPECT_EQ(shown(u"fixtureOwnerPill"_qs), u"Guitar \u00b7 Follow 1"_qs);
    }
    // The client hangs up: the lock goes from both.
    ASSERT_TRUE(wait_for([&] { return !visible(u"trackerLock1"_qs); }));
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(shown(QStringLiteral("canvasTrackerText%1").arg(i)).contains(u"Follow 1"_qs));
    EXPECT_EQ(owner_mark("2"), u"tracker"_qs);
}

TEST_F(LiveStateOnPort43992, GoingLiveTakesTheConfirmationAndFramesTheWindow) {
    QQuickItem* go_live = quick::item(window, u"showModeButton"_qs);
    quick::click_item(go_live);
    ASSERT_TRUE(shown_dialog(window).open);
    click_answer(window, u"dialogReject"_qs);
    quick::settle(window);
    EXPECT_FALSE(go_live->property("active").toBool());
    EXPECT_FALSE(visible(u"liveFrame"_qs));

    quick::click_item(go_live);
    click_answer(window, u"dialogAccept"_qs);
    ASSERT_TRUE(wait_for([&] { return go_live->property("active").toBool(); }));
    EXPECT_TRUE(visible(u"liveFrame"_qs));
    EXPECT_TRUE(quick::item(window, u"panicButton"_qs)->isEnabled());
    // Live in standalone with no DMX coming in, no console drives what no tracker follows: it holds
    // what it had at go-live.
    EXPECT_EQ(owner_mark("3"), QString());
    QObject* plan = workspace->home->topology_panel->bridge();
    QMetaObject::invokeMethod(plan, "selectFixtureId", Q_ARG(QString, u"3"_qs));
    EXPECT_FALSE(visible(u"fixtureOwnerPill"_qs));

    // In merge with the console's row coming in, it does.
    Json network = network_on("10.200.0.1");
    network.as_object()
        .at("universes")
        .as_array()
        .push_back(core::parse_json(
            R"({"name": "Desk", "enabled": true, "direction": "in", "protocol": "artnet", "mode": "broadcast",
            "destination_ip": "", "local_universe": 1, "protocol_universe": 0, "amount": 1})"));
    network.as_object().set("show_mode", core::parse_json(R"({"mode": "merge", "allowed_attrs": ["pan"]})"));
    workspace->settings_views().on_network_saved(network);
    ASSERT_TRUE(workspace->runtime_bridge()->showModeEnabled());
    EXPECT_EQ(owner_mark("3"), u"console"_qs);
    EXPECT_EQ(shown(u"fixtureOwnerPill"_qs), u"Console"_qs);
    EXPECT_EQ(owner_mark("1"), u"tracker"_qs);
}

}  // namespace
}  // namespace spotwright::test::workspace
