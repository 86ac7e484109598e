// The workspace's object graph: what construction leaves running, the signal wiring, the tracking
// hand-off, the ordered shutdown and the push of the project into the home page and the top bar.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringListModel>
#include <QTimer>

#include "core/nic_watcher.h"
#include "support/home_test_support.h"
#include "support/log_capture.h"
#include "support/overlay_calls.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/feeds/feed_manager.h"
#include "workspace/external_mappings_links.h"

namespace spotwright::test::workspace {
namespace {

using tracking::TrackingSection;
namespace qs = ui::qml_shell;

TEST(WorkspaceConstruction, LeavesTheWatcherRunningAndRemoteOffWithTheNewProjectPushed) {
    WorkspaceRig rig;
    EXPECT_TRUE(rig.p().nic_watcher()->isRunning());
    EXPECT_FALSE(rig.p().remote_server()->is_running());
    EXPECT_FALSE(rig.p().stream_timer()->isActive());
    // The construction's remote sync sets the default preset's interval.
    EXPECT_EQ(rig.p().stream_timer()->interval(), 40);
    EXPECT_FALSE(rig.w().project.dirty());
    EXPECT_FALSE(rig.w().project.path().has_value());
    EXPECT_FALSE(rig.p().syncing());
    EXPECT_EQ(rig.w().window(), nullptr);
    EXPECT_EQ(rig.p().remote_cfg(), core::parse_json(R"({"enabled": false, "name": "Spotwright Server",
        "bind_host": "0.0.0.0", "control_port": 43992, "max_clients": 4, "password": "", "video_preset": "mid",
        "nic_name": "", "bind_ip": ""})"));
    EXPECT_EQ(rig.p().remote_cfg().as_object().keys(),
              (std::vector<std::string>{"enabled", "name", "bind_host", "control_port", "max_clients",
                                        "password", "video_preset", "nic_name", "bind_ip"}));
    EXPECT_EQ(rig.p().show_mode_cfg(),
              core::parse_json(R"({"enabled": false, "mode": "standalone", "allowed_attrs": []})"));
    // The mask window host is the one object without a Qt parent.
    EXPECT_EQ(rig.p().masks_host()->parent(), nullptr);
    EXPECT_EQ(rig.w().home->parent(), &rig.w());
    EXPECT_EQ(rig.p().canvas_bridge()->video_bridge()->video_manager(), rig.p().feed_manager());
    EXPECT_EQ(rig.w().video_feed->bridge()->manager(), rig.p().feed_manager());
    EXPECT_NE(rig.w().external_mappings_controller, nullptr);
}

// Each connection whose receiver is built here, driven through its sender: queued ones run only from
// the event loop, and two receivers of one signal run in the order connected.
TEST(WorkspaceWiring, SignalsReachTheirReceiversDirectOrQueued) {
    WorkspaceRig rig;
    LogCapture logs;
    ServerQmlWorkspace& w = rig.w();

    // The zones are stored before the menu hears of the change.
    std::vector<std::string> order;
    QObject::connect(&w, &ServerQmlWorkspace::menuStateChanged, [&] {
        order.push_back("menu zones=" + std::to_string(w.project.get_section("zones").as_array().size()));
    });
    emit w.home->zones_changed(JsonArray{JsonObject{{"id", "Z"}}});
    EXPECT_EQ(order, std::vector<std::string>{"menu zones=1"});
    EXPECT_TRUE(w.project.dirty());
    EXPECT_TRUE(w.shell->app_state_bridge()->projectDirty());

    // A layout mode change is stored in the canvas section, an empty mode as automatic.
    emit w.home->canvasLayoutModeChanged(QString());
    EXPECT_EQ(w.project.get_section("home_canvas"), core::parse_json(R"({"layout_mode": "auto"})"));

    // The engine hears an interface change from the event loop only.
    emit rig.p().nic_watcher()->interfaces_changed({"eth1"}, {}, {}, {"10.1.1.1"});
    EXPECT_FALSE(logs.contains("DmxEngine: NIC change"));
    QCoreApplication::processEvents();
    EXPECT_EQ(logs.count("DmxEngine: NIC change"), 1);

    // A client count change refreshes the status bar later, whatever the count.
    QSignalSpy refreshed(w.runtime_bridge(), &qs::ServerRuntimeBridge::stateChanged);
    emit rig.p().remote_server()->client_count_changed(0);
    EXPECT_EQ(refreshed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshed.count(), 1);

    // Zones saved on the video page reach the project and, through the home sync, the menu.
    order.clear();
    emit w.video_feed->zones_saved(JsonArray{JsonObject{{"id", "A"}}, JsonObject{{"id", "B"}}});
    EXPECT_EQ(w.project.get_section("zones").as_array().size(), 2u);
    EXPECT_EQ(order, std::vector<std::string>{"menu zones=2"});

    // The saved mappings are normalised, stored and handed to the controller.
    emit w.shell->externalSaved(core::parse_json(R"({"midi": {"enabled": true, "device_name": "Desk In"}})"));
    const Json stored = w.project.get_section("external_mappings");
    EXPECT_EQ(stored, w.external_mappings_controller->runtime_section());
    EXPECT_EQ(stored.at("dmx_in"), core::parse_json(R"({"enabled": false, "bindings": []})"));

    // The saved remote record becomes the working copy and the section.
    emit w.shell->remoteSaved(core::parse_json(R"({"enabled": false, "name": "Booth"})"));
    EXPECT_EQ(rig.p().remote_cfg(), core::parse_json(R"({"enabled": false, "name": "Booth"})"));
    EXPECT_EQ(w.project.get_section("remote"), rig.p().remote_cfg());

    // A cancelled fixture builder returns home.
    w.openFixtureBuilder();
    ASSERT_EQ(w.workspace_bridge()->currentView(), QStringLiteral("fixture_builder"));
    emit w.fixture_builder->cancelled();
    EXPECT_EQ(w.workspace_bridge()->currentView(), QStringLiteral("home"));

    // A saved library is read again by the fixture panel.
    rig.add_user_fixtures("new.json", JsonArray{dimmer_type("fresh")});
    ASSERT_EQ(w.home->fixture_info_panel->catalog().find("fresh"), nullptr);
    emit w.fixture_builder->librarySaved();
    EXPECT_NE(w.home->fixture_info_panel->catalog().find("fresh"), nullptr);
}

// The engine side of a tracking change is seen in the frames it would send.
struct TrackingEngine : WorkspaceRig {
    TrackingEngine() {
        add_user_fixtures("dim.json", JsonArray{dimmer_type("dim")});
        w().dmx_engine->reload_catalog();
        w().dmx_engine->set_patch(dmx::engine::PatchPlan::from_json(patch_of({"dim"})));
    }
    int dimmer() { return w().dmx_engine->_build_local_frames()[1][0]; }
    // The home page telling a tracking change as it does: to the engine through its engine link,
    // then to the workspace.
    void page_tells(const TrackingSection& tracking) {
        tracking::HomePageTestPeer page(*w().home);
        page.tracking() = tracking;
        page.emit_tracking();
    }
    static TrackingSection with_dimmer(int value) {
        TrackingSection tracking;
        tracking::ensure_attr_control(tracking.fixture_controls, "1", "dimmer").value = value;
        return tracking;
    }
};

TEST(WorkspaceTracking, DuringASyncReachesTheEngineAndLeavesTheProjectClean) {
    TrackingEngine rig;
    rig.p().syncing() = true;
    rig.page_tells(TrackingEngine::with_dimmer(200));
    EXPECT_EQ(rig.dimmer(), 200);
    EXPECT_FALSE(rig.w().project.dirty());
    EXPECT_EQ(rig.w().project.get_section("tracking").at("fixture_controls"), Json::object());
    EXPECT_FALSE(rig.w().shell->app_state_bridge()->projectDirty());
}

TEST(WorkspaceTracking, StoresACopyAndAnEqualRecordOnce) {
    TrackingEngine rig;
    TrackingSection tracking = TrackingEngine::with_dimmer(90);
    rig.page_tells(tracking);
    EXPECT_EQ(rig.dimmer(), 90);
    ASSERT_TRUE(rig.w().project.dirty());
    EXPECT_TRUE(rig.w().shell->app_state_bridge()->projectDirty());
    const Json stored = rig.w().project.get_section("tracking");
    EXPECT_EQ(stored.at("fixture_controls").at("1").at("attrs").at("dimmer").at("value"), Json(90));

    // Written to disk and back: the same record stored again leaves the project clean.
    rig.w().project.save(rig.home.root() / "t.spw");
    rig.page_tells(tracking);
    EXPECT_FALSE(rig.w().project.dirty());

    // The page changing its record later does not reach the stored section.
    tracking::ensure_attr_control(tracking.fixture_controls, "1", "dimmer").value = 10;
    EXPECT_EQ(rig.w().project.get_section("tracking"), stored);
}

TEST(WorkspaceShutdown, AFailingStepIsLoggedAndTheLaterStepsStillRun) {
    const std::vector<std::string> messages = {"Error stopping NicWatcher",
                                               "Error stopping remote stream timer",
                                               "Error stopping remote runtime",
                                               "Error preparing feed manager shutdown",
                                               "Error shutting down headless video feed bridge",
                                               "Error shutting down headless home canvas runtime",
                                               "Error shutting down headless home preview runtime",
                                               "Error shutting down headless feed manager",
                                               "Error closing DMX engine"};
    for (std::size_t failing = 0; failing < messages.size(); ++failing) {
        SCOPED_TRACE(messages[failing]);
        WorkspaceRig rig;
        LogCapture logs;
        auto steps = rig.p().shutdown_steps();
        ASSERT_EQ(steps.size(), messages.size());
        for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].first, messages[i]);
        steps[failing].second = [] { throw std::runtime_error("step broke"); };
        ServerQmlWorkspaceTestPeer::run_shutdown_steps(steps);

        EXPECT_EQ(logs.count("DEBUG ui.qml_shell.server_workspace: " + messages[failing]), 1);
        EXPECT_TRUE(logs.contains("step broke"));
        if (failing != 0) {
            EXPECT_FALSE(rig.p().nic_watcher()->isRunning());
        }
        if (failing != 4) {
            EXPECT_TRUE(rig.w().video_feed->is_shut_down());
        }
        if (failing != 5) {
            EXPECT_EQ(rig.p().canvas_bridge()->video_bridge()->video_manager(), nullptr)
                << "the canvas was shut down";
        }
        EXPECT_TRUE(rig.p().feed_manager()->is_shutting_down());
    }
}

TEST(WorkspaceShutdown, ASecondCallRunsEveryStepAgainAndADirtyProjectStaysDirty) {
    WorkspaceRig rig;
    LogCapture logs;
    rig.w().project.set_section("zones", JsonArray{JsonObject{{"id", "Z"}}});
    rig.w().shutdown();
    rig.w().shutdown();
    EXPECT_EQ(logs.count("Server workspace shut down"), 2);
    EXPECT_FALSE(logs.contains("DEBUG ui.qml_shell.server_workspace: Error"));
    EXPECT_TRUE(rig.w().project.dirty());
    EXPECT_FALSE(rig.w().project.path().has_value());

    int ran = 0;
    auto steps = rig.p().shutdown_steps();
    for (auto& step : steps) step.second = [&ran, inner = step.second] { inner(), ++ran; };
    ServerQmlWorkspaceTestPeer::run_shutdown_steps(steps);
    EXPECT_EQ(ran, 9);
}

TEST(WorkspaceSync, MasksGoToPageAndCanvasAndTheMenuHearsLast) {
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    std::vector<std::string> events;
    test::OverlayCalls runtime([&](const QString& kind, const QVariantList& args) {
        if (kind == QStringLiteral("set_intensity_masks"))
            events.push_back("canvas masks " +
                             std::to_string(args.value(0).value<std::vector<core::IntensityMask>>().size()));
    });
    w.home->canvas->set_overlay_runtime(&runtime);
    QObject::connect(&w, &ServerQmlWorkspace::menuStateChanged, [&] {
        events.push_back(std::string("menu syncing=") + (rig.p().syncing() ? "1" : "0"));
    });
    w.project.set_section("intensity_masks",
                          core::parse_json(R"({"masks": [{"id": "0000abcd", "name": "M"}]})"));
    rig.p().sync_home(false);
    EXPECT_EQ(events, (std::vector<std::string>{"canvas masks 1", "menu syncing=0"}));

    // A project without masks clears them.
    events.clear();
    w.project.set_section("intensity_masks", nullptr);
    rig.p().sync_home(false);
    EXPECT_EQ(events, (std::vector<std::string>{"canvas masks 0", "menu syncing=0"}));
}

TEST(WorkspaceSync, ZonesReachTheVideoPageWhenForcedOrOutsideTheSettings) {
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    w.openNetwork();  // the settings view; entering it flushes the home page's zones into the project
    w.project.set_section("zones", JsonArray{JsonObject{{"id", "Z"}}});
    // Every load of the page's zone list resets its names once.
    QSignalSpy loads(w.video_feed->bridge()->zone_names_model(), &QAbstractItemModel::modelReset);

    rig.p().sync_home(false);
    EXPECT_EQ(loads.count(), 0);
    rig.p().sync_home(true);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(w.video_feed->bridge()->zones().as_array().size(), 1u);

    w.goHome();
    loads.clear();
    rig.p().sync_home(false);
    EXPECT_EQ(loads.count(), 1);
}

TEST(WorkspaceSync, TheGuardClearsWhenTheHomeLoadFails) {
    WorkspaceRig rig;
    QSignalSpy menu(&rig.w(), &ServerQmlWorkspace::menuStateChanged);
    // A mask record whose values cannot be read makes the load throw.
    rig.w().project.set_section("intensity_masks", core::parse_json(R"({"masks": [{"cx": "middle"}]})"));
    EXPECT_ANY_THROW(rig.p().sync_ui(false));
    EXPECT_FALSE(rig.p().syncing());
    EXPECT_EQ(menu.count(), 0);
}

TEST(WorkspaceSync, TheTopBarShowsNameDirtyFlagAndShowMode) {
    struct Case {
        std::optional<std::string> path;
        const char* show_mode;
        const char* name;
        const char* mode;
    };
    const Case cases[] = {
        {std::nullopt, R"({"enabled": false, "mode": "merge"})", "", ""},
        {std::nullopt, R"({"enabled": true})", "", "standalone"},
        {"shows/Gala.spw", R"({"enabled": true, "mode": "merge"})", "Gala.spw", "merge"},
    };
    WorkspaceRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.show_mode);
        if (c.path) {
            std::filesystem::create_directories(rig.home.root() / "shows");
            rig.w().project.save(rig.home.root() / *c.path);
        }
        rig.p().show_mode_cfg() = core::parse_json(c.show_mode);
        rig.w().window_commands().update_app_state();
        qs::AppStateBridge* bar = rig.w().shell->app_state_bridge();
        EXPECT_EQ(bar->projectName().toStdString(), c.name);
        EXPECT_EQ(bar->showMode().toStdString(), c.mode);
        EXPECT_EQ(bar->projectDirty(), rig.w().project.dirty());
    }
}

}  // namespace
}  // namespace spotwright::test::workspace
