// The video feed page on the real feed manager and RTSP receiver, against the RTSP test server on
// 127.0.0.1 (an ffmpeg H.264 stream): a stored zone previews, a refused login reads as such, leaving
// and coming back keeps the one connection, and a cancelled delete leaves the canvas its camera.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <functional>

#include "rtsp_test_server.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "video/feeds/feed_manager.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {

struct VideoFeedBridgeTestPeer {
    static video::VideoReceiver* receiver(VideoFeedBridge& b) { return b._receiver.data(); }
};

namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using Peer = VideoFeedBridgeTestPeer;

bool wait_until(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// As the page stores it: the URL composed from the fields.
Json rtsp_zone(const test::RtspTestServer& server, const char* id, const char* password) {
    const int port = server.port();
    Json rtsp = JsonObject{{"url", server.url("admin", password)},
                           {"host", "127.0.0.1"},
                           {"port", std::to_string(port)},
                           {"username", "admin"},
                           {"password", password},
                           {"stream", "cam"}};
    return JsonObject{
        {"id", id}, {"name", id}, {"video_feed", JsonObject{{"protocol", "rtsp"}, {"rtsp", rtsp}}}};
}

Json unset_zone(const char* id) {
    return JsonObject{{"id", id}, {"name", id}, {"video_feed", Json::object()}};
}

class VideoFeedRtsp : public ::testing::Test {
protected:
    void SetUp() override {
        server.start_feeder();
        bridge.set_manager(&manager);
        bridge.setPreviewItem(QVariant::fromValue(static_cast<QObject*>(&item)));
    }
    void TearDown() override {
        bridge.release_all();
        manager.prepare_shutdown();
        manager.shutdown_all();
    }
    bool previewing() {
        return wait_until([&] { return bridge.previewOverlayText().isEmpty(); });
    }

    test::RtspTestServer server;
    video::VideoFeedManager manager;
    VideoFeedBridge bridge;
    video::VideoPreviewItem item;
};

TEST_F(VideoFeedRtsp, AStoredZonePreviewsAndKeepsItsConnectionAwayAndBack) {
    bridge.load_zones(JsonArray{rtsp_zone(server, "R", "secret"), unset_zone("N")});
    EXPECT_TRUE(bridge.rtspConnected());
    ASSERT_TRUE(previewing()) << bridge.previewOverlayText().toStdString();
    EXPECT_EQ(bridge.sourceErrorText(), "");
    video::VideoReceiver* first = Peer::receiver(bridge);
    ASSERT_NE(first, nullptr);

    bridge.switchZone(1);
    bridge.switchZone(0);
    EXPECT_EQ(Peer::receiver(bridge), first);
    ASSERT_TRUE(previewing());
    EXPECT_EQ(Peer::receiver(bridge), first);
}

TEST_F(VideoFeedRtsp, AWrongPasswordReadsAsAFailedLoginAndAsksForConnect) {
    bridge.load_zones(JsonArray{rtsp_zone(server, "R", "wrong")});
    ASSERT_TRUE(wait_until([&] { return !bridge.sourceErrorText().isEmpty(); }));
    EXPECT_TRUE(bridge.sourceErrorText().startsWith("RTSP authentication failed."))
        << bridge.sourceErrorText().toStdString();
    EXPECT_FALSE(bridge.sourceErrorText().contains("wrong"));
    EXPECT_FALSE(bridge.rtspConnected());
    EXPECT_EQ(bridge.previewOverlayText(),
              "No picture: the connection failed. Check the settings, then click Connect to try again.");
}

TEST_F(VideoFeedRtsp, ConnectAfterAFailedStartupTriesAgain) {
    bridge.load_zones(JsonArray{rtsp_zone(server, "R", "wrong")});
    ASSERT_TRUE(wait_until([&] { return !bridge.rtspConnected(); }));
    // The same URL again: only the press makes it a new attempt, which fails the same way.
    bridge.connectRtsp();
    EXPECT_TRUE(bridge.rtspConnected());
    EXPECT_EQ(bridge.sourceErrorText(), "");
    ASSERT_TRUE(wait_until([&] { return !bridge.rtspConnected(); })) << "no new attempt was made";
    EXPECT_TRUE(bridge.sourceErrorText().startsWith("RTSP authentication failed."));

    bridge.setRtspPassword("secret");
    bridge.connectRtsp();
    ASSERT_TRUE(previewing()) << bridge.previewOverlayText().toStdString();
    EXPECT_TRUE(bridge.rtspConnected());
}

TEST_F(VideoFeedRtsp, ACancelledDeleteKeepsTheCanvasCamera) {
    const Json zone = rtsp_zone(server, "R", "secret");
    bridge.load_zones(JsonArray{zone});
    const Json stored = zone.at("video_feed");
    video::VideoReceiver* canvas = manager.attach("R", stored, "home_canvas");
    ASSERT_NE(canvas, nullptr);
    int frames = 0;
    QObject context;
    QObject::connect(
        canvas, &video::VideoReceiver::frame_ready, &context, [&] { ++frames; }, Qt::QueuedConnection);
    ASSERT_TRUE(wait_until([&] { return frames > 0; }));

    bridge.deleteCurrentZone();
    bridge.handleConfirmAccepted();
    bridge.cancel();
    frames = 0;
    EXPECT_TRUE(wait_until([&] { return frames > 10; }, 10000)) << "the canvas camera stopped";
    EXPECT_EQ(manager.attach("R", stored, "home_canvas"), canvas);
    manager.detach("R", "home_canvas");
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
