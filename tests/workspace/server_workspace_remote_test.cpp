// The remote runtime on a recording server and recording discovery links: the three states, what a
// sync pushes and replaces, the preset preview, the status record, the zones the clients are told
// of and the canvas relay.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTimer>

#include "core/json.h"
#include "tracking/home_page.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonObject;
using core::parse_json;

JsonObject& cfg(test::RuntimeWorkspace& rig) {
    return rig.peer().remote_cfg().as_object();
}

void enable(test::RuntimeWorkspace& rig) {
    cfg(rig).set("enabled", true);
    rig.peer().sync_remote_runtime();
}

TEST(WorkspaceRemoteSync, DisabledSyncStillPushesTheSettingsThenStopsEverything) {
    test::RuntimeWorkspace rig;
    cfg(rig).set("max_clients", 7);
    cfg(rig).set("password", "pa ss");
    cfg(rig).set("video_preset", "high");
    rig.server->calls.clear();
    rig.peer().sync_remote_runtime();

    EXPECT_EQ(rig.server->calls,
              (std::vector<std::string>{"set_security", "set_video_stream_params", "stop"}));
    EXPECT_EQ(rig.server->security, std::make_pair(Json(7), std::string("pa ss")));  // as stored
    EXPECT_EQ(rig.server->video_params, std::make_pair(std::int64_t{86}, std::int64_t{1280}));
    EXPECT_EQ(rig.peer().stream_timer()->interval(), 50);
    EXPECT_FALSE(rig.peer().stream_timer()->isActive());
    EXPECT_EQ(rig.peer().discovery(), nullptr);
}

TEST(WorkspaceRemoteSync, RunningThenStartFailedThenOff) {
    test::RuntimeWorkspace rig;
    cfg(rig).set("bind_host", " 10.0.0.5 ");
    cfg(rig).set("control_port", 5000);
    cfg(rig).set("name", "Booth");
    enable(rig);

    EXPECT_TRUE(rig.server->running);
    EXPECT_EQ(rig.server->starts.back(), std::make_pair(std::string("10.0.0.5"), std::int64_t{5000}));
    ASSERT_EQ(rig.discovery->links.size(), 1u);
    const test::DiscoveryRecord::Link& link = rig.discovery->links[0];
    EXPECT_EQ(link.starts, 1);
    EXPECT_EQ((std::make_pair(link.bind_ip, link.broadcast_addr)),
              std::make_pair(std::string(), std::string()));
    remote::ServerAdvert expected;
    expected.host = "10.0.0.5";  // the first address that is not loopback
    expected.name = "Booth";
    expected.control_port = 5000;
    EXPECT_EQ(link.adverts.at(0), expected);
    EXPECT_TRUE(rig.peer().stream_timer()->isActive());
    EXPECT_EQ(rig.server->runtime_pushes, 2);  // the construction's, then the sync's

    // The server can no longer listen: no advert for a server that does not.
    rig.server->start_succeeds = false;
    rig.peer().sync_remote_runtime();
    EXPECT_EQ(rig.peer().discovery(), nullptr);
    EXPECT_EQ(rig.discovery->links[0].stops, 1);
    EXPECT_EQ(rig.server->runtime_pushes, 2);

    cfg(rig).set("enabled", false);
    rig.peer().sync_remote_runtime();
    EXPECT_FALSE(rig.server->running);
    EXPECT_FALSE(rig.peer().stream_timer()->isActive());
    EXPECT_EQ(rig.discovery->links.size(), 1u);
}

TEST(WorkspaceRemoteSync, UnchangedAndRenamedSyncsKeepTheBroadcasterAndTimer) {
    test::RuntimeWorkspace rig;
    enable(rig);
    const int timer_id = rig.peer().stream_timer()->timerId();
    const int pushes = rig.server->runtime_pushes;

    rig.peer().sync_remote_runtime();
    cfg(rig).set("name", "Renamed");
    rig.peer().sync_remote_runtime();

    ASSERT_EQ(rig.discovery->links.size(), 1u);
    const auto& adverts = rig.discovery->links[0].adverts;
    ASSERT_EQ(adverts.size(), 3u);
    EXPECT_EQ(adverts[2].name, "Renamed");
    EXPECT_EQ(adverts[1], adverts[0]);
    EXPECT_EQ(rig.discovery->links[0].stops, 0);
    EXPECT_EQ(rig.server->runtime_pushes, pushes + 2);
    EXPECT_EQ(rig.peer().stream_timer()->timerId(), timer_id);
    EXPECT_EQ(rig.server->restarts, 0);
}

TEST(WorkspaceRemoteSync, ANewBindAddressReplacesTheBroadcasterOnly) {
    test::RuntimeWorkspace rig;
    cfg(rig).set("bind_ip", "10.0.0.5");
    enable(rig);
    cfg(rig).set("bind_ip", " 192.168.1.20 ");
    rig.peer().sync_remote_runtime();

    ASSERT_EQ(rig.discovery->links.size(), 2u);
    EXPECT_EQ(rig.discovery->links[0].stops, 1);
    EXPECT_EQ((std::make_pair(rig.discovery->links[1].bind_ip, rig.discovery->links[1].broadcast_addr)),
              std::make_pair(std::string("192.168.1.20"), std::string("192.168.1.255")));
    EXPECT_EQ(rig.discovery->links[1].adverts[0].host, "192.168.1.20");
    EXPECT_EQ(rig.peer().discovery_target(), std::make_pair(u"192.168.1.20"_qs, u"192.168.1.255"_qs));
    EXPECT_EQ(rig.server->restarts, 0);
}

TEST(WorkspaceRemoteSync, PresetsSetTheStreamTimer) {
    const std::pair<const char*, int> CASES[] = {{"low", 33},     {"mid", 40}, {"high", 50},
                                                 {"extreme", 67}, {"", 40},    {"ultra", 40}};
    test::RuntimeWorkspace rig;
    for (const auto& [preset, interval] : CASES) {
        cfg(rig).set("video_preset", preset);
        enable(rig);
        EXPECT_EQ(rig.peer().stream_timer()->interval(), interval) << preset;
    }
}

TEST(WorkspaceRemoteSync, PreviewChangesTheWorkingCopyAndTheRunningStreamOnly) {
    test::RuntimeWorkspace rig;
    rig.server->calls.clear();
    rig.peer().on_remote_video_preset_preview(u"ultra"_qs);
    EXPECT_EQ(cfg(rig).at("video_preset"), Json("mid"));

    rig.peer().on_remote_video_preset_preview(u" HIGH "_qs);  // stopped: the working copy only
    EXPECT_EQ(cfg(rig).at("video_preset"), Json("high"));
    EXPECT_TRUE(rig.server->calls.empty());
    EXPECT_FALSE(rig.peer().stream_timer()->isActive());
    EXPECT_EQ(rig.workspace->project.get_section("remote").at("video_preset"), Json("mid"));

    enable(rig);
    rig.server->calls.clear();
    rig.peer().on_remote_video_preset_preview(u"low"_qs);
    EXPECT_EQ(rig.server->calls, (std::vector<std::string>{"set_video_stream_params"}));
    EXPECT_EQ(rig.server->video_params, std::make_pair(std::int64_t{60}, std::int64_t{640}));
    EXPECT_EQ(rig.peer().stream_timer()->interval(), 33);
}

TEST(WorkspaceRemoteSync, DiagnosticsCarryTheStatusKeysAndNeverThePassword) {
    test::RuntimeWorkspace rig;
    cfg(rig).set("password", "hunter2-secret");
    cfg(rig).set("video_preset", " High ");
    rig.server->diagnostics_record.set("bind_host", "");
    rig.server->diagnostics_record.set("control_port", 0);
    rig.server->diagnostics_record.erase("password_required");
    const Json diagnostics = rig.peer().remote_diagnostics();

    EXPECT_EQ(diagnostics.as_object().keys(),
              (std::vector<std::string>{"running", "bind_host", "control_port", "client_count", "max_clients",
                                        "video_quality", "video_max_width", "video_fps", "clients", "name",
                                        "password_required", "video_preset"}));
    EXPECT_EQ(diagnostics.at("bind_host"), Json("0.0.0.0"));
    EXPECT_EQ(diagnostics.at("control_port"), Json(43992));
    EXPECT_EQ(diagnostics.at("name"), Json("Spotwright Server"));
    EXPECT_EQ(diagnostics.at("password_required"), Json(true));
    EXPECT_EQ(diagnostics.at("video_preset"), Json(" High "));
    EXPECT_EQ(core::dump_json(diagnostics).find("hunter2"), std::string::npos);
}

TEST(WorkspaceRemotePush, ZonesReachTheServerWithTheAllowedKeysOnly) {
    test::RuntimeWorkspace rig;
    const Json zones = parse_json(R"([{
        "id": "z1", "name": "Left", "calibration": {"mesh_points": [[0.1, 0.1]]}, "later_key": "s3",
        "canvas_rect": {"x": 0.0, "y": 0.0, "w": 0.5, "h": 1.0},
        "video_feed": {"protocol": "rtsp", "username": "op-user",
            "rtsp": {"url": "rtsp://op-user:rtsp-pw@cam.local:554/live?token=tok-987", "username": "op-user",
                     "password": "rtsp-pw", "host": "cam.local", "port": 554, "stream": "live"},
            "srt": {"host": "10.0.0.9", "port": 9000, "mode": "caller", "passphrase": "srt-pass-phrase",
                    "url": "srt://10.0.0.9:9000?passphrase=query-pass"},
            "ptz": {"onvif": {"host": "cam.local", "user": "admin", "password": "onvif-pw"},
                    "visca": {"password": "visca-pw"}},
            "flip_horizontal": true}}])");
    rig.workspace->home->set_zones(zones);
    rig.peer().push_remote_runtime_state();

    ASSERT_EQ(rig.server->last_zones.size(), 1u);
    const JsonObject& zone = rig.server->last_zones[0].as_object();
    for (const std::string& key : zone.keys()) {
        EXPECT_TRUE(key == "id" || key == "name" || key == "canvas_rect" || key == "canvas_z" ||
                    key == "crop" || key == "rotation_deg" || key == "video_feed")
            << key;
    }
    EXPECT_EQ(zone.keys().front(), "id");
    EXPECT_EQ(core::dump_json(zone.at("video_feed")),
              R"({"protocol": "rtsp", "rtsp": {"host": "cam.local", "port": 554, "stream": "live"}, )"
              R"("srt": {"host": "10.0.0.9", "port": 9000, "mode": "caller"}, "flip_horizontal": true})");
    const std::string sent = core::dump_json(Json(rig.server->last_zones));
    for (const char* secret : {"op-user", "rtsp-pw", "tok-987", "srt-pass-phrase", "query-pass", "onvif-pw",
                               "visca-pw", "mesh_points", "s3"}) {
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret;
    }
}

TEST(WorkspaceRemotePush, TheZoneListGoesOnlyWhenTheZonesChanged) {
    test::RuntimeWorkspace rig;
    rig.workspace->home->set_zones(parse_json(R"([{"id": "z1", "name": "Left"}])"));
    rig.peer().push_remote_runtime_state();
    const int zone_pushes = rig.server->zone_pushes;
    // A push of moved trackers leaves the list the server holds as it is.
    rig.peer().push_remote_runtime_state();
    EXPECT_EQ(rig.server->zone_pushes, zone_pushes);
    rig.workspace->home->set_zones(parse_json(R"([{"id": "z1", "name": "Stage left"}])"));
    rig.peer().push_remote_runtime_state();
    EXPECT_EQ(rig.server->zone_pushes, zone_pushes + 1);
    ASSERT_EQ(rig.server->last_zones.size(), 1u);
    EXPECT_EQ(rig.server->last_zones[0].as_object().at("name"), Json("Stage left"));
}

// A QML canvas item stand-in whose size the test sets.
std::unique_ptr<QQuickItem> canvas_item(double w, double h) {
    auto item = std::make_unique<QQuickItem>();
    item->setSize(QSizeF(w, h));
    return item;
}

TEST(WorkspaceRemoteCapture, FramesFollowTheCanvasSizeScaledToThePreset) {
    struct Case {
        double w, h;
        const char* preset;
        std::pair<int, int> size;
    };
    const Case CASES[] = {{1920, 1080, "mid", {960, 540}},
                          {1283, 641, "low", {640, 320}},
                          {1300, 731, "high", {1280, 720}},
                          {1000.6, 500.4, "high", {1000, 500}},
                          {4000, 2, "low", {640, 1}}};
    test::RuntimeWorkspace rig;
    for (const Case& c : CASES) {
        cfg(rig).set("video_preset", c.preset);
        auto item = canvas_item(c.w, c.h);
        rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(item.get()));
        rig.composed.clear();
        EXPECT_TRUE(rig.peer().capture());
        EXPECT_EQ(rig.composed, (std::vector<std::pair<int, int>>{c.size})) << c.w << "x" << c.h;
    }
    EXPECT_EQ(rig.server->frame_zone_ids,
              std::vector<std::string>(5, ""));  // filed under the server's default
}

TEST(WorkspaceRemoteCapture, KeepsTheLastUsableSizeAndNeedsOne) {
    test::RuntimeWorkspace rig;
    EXPECT_FALSE(rig.peer().capture());  // never registered
    auto tiny = canvas_item(1.0, 600.0);
    rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(tiny.get()));
    EXPECT_FALSE(rig.peer().capture());  // no usable size seen yet
    EXPECT_TRUE(rig.composed.empty());

    auto item = canvas_item(800.0, 450.0);
    rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(item.get()));
    EXPECT_TRUE(rig.peer().capture());
    item->setSize(QSizeF(0.0, 0.0));
    EXPECT_TRUE(rig.peer().capture());
    item.reset();  // the QML scene destroyed it
    EXPECT_TRUE(rig.peer().capture());
    EXPECT_EQ(rig.peer().canvas_item(), nullptr);
    EXPECT_EQ(rig.composed, (std::vector<std::pair<int, int>>(3, {800, 450})));
    EXPECT_EQ(rig.server->frames.size(), 3u);

    rig.workspace->unregisterRemoteCanvasItem();
    rig.workspace->unregisterRemoteCanvasItem();
    EXPECT_EQ(rig.peer().canvas_item(), nullptr);
}

TEST(WorkspaceRemoteCapture, AGatherFailureCostsOneFrameAndOneDebugLine) {
    test::RuntimeWorkspace rig;
    spotwright::test::LogCapture logs;
    auto item = canvas_item(640.0, 360.0);
    rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(item.get()));
    rig.fail_gather = true;
    EXPECT_FALSE(rig.peer().capture());
    EXPECT_EQ(
        logs.count("DEBUG ui.qml_shell.server_workspace: software composite: failed to gather feed data"), 1);
    EXPECT_TRUE(rig.server->frames.empty());
    rig.fail_gather = false;
    EXPECT_TRUE(rig.peer().capture());
}

TEST(WorkspaceRemoteCapture, TheTimerStepCapturesOnlyForAVideoSubscriber) {
    test::RuntimeWorkspace rig;
    auto item = canvas_item(640.0, 360.0);
    rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(item.get()));
    rig.peer().broadcast_canvas_frame();  // remote off
    enable(rig);
    rig.peer().broadcast_canvas_frame();  // running, no client
    rig.server->client_count = 1;
    rig.peer().broadcast_canvas_frame();  // a client, but none asked for video
    EXPECT_TRUE(rig.composed.empty());
    rig.server->video_subscribers = true;
    rig.peer().broadcast_canvas_frame();
    EXPECT_EQ(rig.composed.size(), 1u);
}

TEST(WorkspaceRemoteSync, InterfaceChangesResyncTheRemoteRuntimeOnlyWhenEnabled) {
    test::RuntimeWorkspace rig;
    rig.server->calls.clear();
    rig.peer().on_interfaces_changed();
    EXPECT_TRUE(rig.server->calls.empty());

    rig.peer().remote_cfg().as_object().set("enabled", true);
    rig.peer().on_interfaces_changed();
    EXPECT_EQ(rig.server->starts.size(), 1u);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
