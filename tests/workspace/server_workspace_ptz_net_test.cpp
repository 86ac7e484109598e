// The program's wiring of the video page's PTZ half: showing the video settings page loads the
// project's zones, and a zone with a PTZ host connects to its camera (the fake ONVIF camera on
// 127.0.0.1) with nothing pressed.
#include <gtest/gtest.h>

#include <QTest>

#include "../video/fake_onvif_server.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/ptz/ptz_backends.h"

namespace spotwright::test::workspace {
namespace {

TEST(WorkspacePtz, ShowingTheVideoPageConnectsAZoneWithAPtzHost) {
    video::ptz::init_onvif_client();
    auto camera = serve_camera(FakeCamera{});
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    w.project.set_section(
        "zones",
        JsonArray{JsonObject{
            {"id", "Z"},
            {"name", "Stage"},
            {"video_feed",
             JsonObject{{"protocol", "ndi"},
                        {"ptz", JsonObject{{"onvif", JsonObject{{"host", "127.0.0.1"},
                                                                {"port", static_cast<int>(camera->port())},
                                                                {"username", "admin"},
                                                                {"password", "s3cret"}}}}}}}}});
    rig.p().sync_home(true);  // as a project load does: the home page holds the zones
    w.openVideoFeed();
    auto* bridge = w.video_feed->bridge();
    // The presets follow the connection answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bridge->ptzConnected() && bridge->ptzPresetNames().toStringList().size() == 2; }, 15000))
        << bridge->ptzErrorText().toStdString();
    EXPECT_EQ(bridge->ptzPresetNames().toStringList(), QStringList({"Stage left", "Stage right"}));
}

}  // namespace
}  // namespace spotwright::test::workspace
