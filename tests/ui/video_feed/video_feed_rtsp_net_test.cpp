// The video feed page on the real feed manager and RTSP receiver, against the RTSP test server on
// 127.0.0.1 (an ffmpeg H.264 stream) and cameras that go wrong: a stored zone previews over the
// transport it names, a refused login reads as such and says when it is tried again, leaving and
// coming back keeps the one connection, and a cancelled delete leaves the canvas its camera.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_junk_peer.h"
#include "rtsp_test_server.h"
#include "support/log_capture.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/canvas/feed_health.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/feeds/feed_manager.h"
#include "video/preview_item.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {

struct VideoFeedBridgeTestPeer {
    static video::VideoReceiver* receiver(VideoFeedBridge& b) { return b.preview().receiver(); }
};

namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using Peer = VideoFeedBridgeTestPeer;
using namespace std::chrono_literals;
using spotwright::test::wait_for;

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

// A zone on the junk peer, as the page stores it, over `transport`.
Json answered_zone(const test::RtspJunkPeer& camera, const char* id, const char* transport) {
    const int port = camera.port();
    Json rtsp = JsonObject{{"url", camera.url()},   {"host", "127.0.0.1"},  {"port", std::to_string(port)},
                           {"username", "admin"},   {"password", "secret"}, {"stream", "cam"},
                           {"transport", transport}};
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
        return wait_for([&] { return bridge.previewOverlayText().isEmpty(); });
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

// A refused login says so and when the camera is tried again; the page keeps its preview on for
// that try.
TEST_F(VideoFeedRtsp, AWrongPasswordReadsAsAFailedLoginAndSaysWhenItIsTriedAgain) {
    bridge.load_zones(JsonArray{rtsp_zone(server, "R", "guess3d")});
    ASSERT_TRUE(wait_for([&] { return !bridge.sourceErrorText().isEmpty(); }));
    const QString page = bridge.sourceErrorText();
    EXPECT_TRUE(page.startsWith(QLatin1String(video::rtsp::AUTH_FAILED_TEXT))) << page.toStdString();
    EXPECT_TRUE(page.contains(u"\n\nTrying again every 60 s."_qs)) << page.toStdString();
    EXPECT_FALSE(page.contains("guess3d"));
    EXPECT_TRUE(bridge.rtspConnected());
    EXPECT_NE(Peer::receiver(bridge), nullptr);
    EXPECT_EQ(bridge.previewOverlayText(),
              "No picture yet: the camera is tried again by itself. Click Reconnect to try now.");
}

TEST_F(VideoFeedRtsp, ConnectAfterAFailedStartupTriesAgain) {
    bridge.load_zones(JsonArray{rtsp_zone(server, "R", "wrong")});
    ASSERT_TRUE(wait_for([&] { return !bridge.sourceErrorText().isEmpty(); }));
    const int plays = server.plays();
    // The same URL again: only the press makes it a new attempt at once, which fails the same way.
    bridge.connectRtsp();
    EXPECT_TRUE(bridge.rtspConnected());
    EXPECT_EQ(bridge.sourceErrorText(), "");
    ASSERT_TRUE(wait_for([&] { return !bridge.sourceErrorText().isEmpty(); })) << "no new attempt was made";
    EXPECT_TRUE(bridge.sourceErrorText().startsWith(QLatin1String(video::rtsp::AUTH_FAILED_TEXT)));
    EXPECT_EQ(server.plays(), plays);

    bridge.setRtspPassword("secret");
    bridge.connectRtsp();
    ASSERT_TRUE(previewing()) << bridge.previewOverlayText().toStdString();
    EXPECT_TRUE(bridge.rtspConnected());
}

// Cameras that never start or never send a picture: a wrong path answered 404, a refused login
// answered 401, an answer that is no RTSP, an absurd one, a session without video, a SETUP answer
// without a transport or with one that names none, a session whose interleaved channel carries
// junk. The canvas takes the feed first and it fails there; the
// settings page opened afterwards shares that receiver and must show the same failure at once, not
// "Connecting" until the next attempt a minute later. The tile names the cause and what comes next.
TEST_F(VideoFeedRtsp, APageOpenedAfterTheFeedFailedShowsTheTilesFailure) {
    using test::PeerFault;
    const struct {
        PeerFault fault;
        const char* status;
        const char* transport;
        const char* headline;
        const char* next_try;  // how the tile's line on the next try begins
    } cases[] = {
        {PeerFault::Status, "404 Not Found", "udp", video::rtsp::NOT_FOUND_TEXT, "Next try in "},
        {PeerFault::Status, "401 Unauthorized", "udp", video::rtsp::AUTH_FAILED_TEXT, "Next try in "},
        {PeerFault::RandomBytes, "", "udp", video::rtsp::NOT_RTSP_TEXT, "Next try in "},
        {PeerFault::AbsurdLength, "", "tcp", video::rtsp::NOT_RTSP_TEXT, "Next try in "},
        {PeerFault::NoVideo, "", "udp", video::rtsp::NO_VIDEO_TEXT, "Next try in "},
        {PeerFault::MissingTransport, "", "udp", video::rtsp::NO_TRANSPORT_TEXT, "Next try in "},
        {PeerFault::NoTransport, "", "tcp", video::rtsp::NO_TRANSPORT_TEXT, "Next try in "},
        {PeerFault::JunkInterleaved, "", "tcp", video::rtsp::NO_PICTURE_TEXT, "Reconnecting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        SCOPED_TRACE(c.status);
        test::LogCapture log;
        test::RtspJunkPeer camera(c.fault, c.status);
        const Json zone = answered_zone(camera, "R", c.transport);
        video::VideoReceiver* canvas = manager.attach("R", zone.at("video_feed"), "home_canvas");
        ASSERT_NE(canvas, nullptr);
        test::TileHealth tile(*canvas, u"R"_qs, u"rtsp"_qs);
        ASSERT_TRUE(wait_for([&] { return !canvas->standing_failure().isEmpty(); }, 30s));
        ASSERT_TRUE(wait_for([&] { return tile.shown().state == FeedHealth::State::NoSignal; }, 5s));
        EXPECT_EQ(tile.shown().text, QString::fromLatin1(c.headline));
        EXPECT_TRUE(tile.shown().next_try.startsWith(QString::fromLatin1(c.next_try)))
            << tile.shown().next_try.toStdString();

        bridge.load_zones(JsonArray{zone});
        ASSERT_TRUE(wait_for([&] { return !bridge.sourceErrorText().isEmpty(); }, 5s))
            << "the page still says it is connecting";
        const QString page = bridge.sourceErrorText();
        EXPECT_TRUE(page.startsWith(QString::fromLatin1(c.headline))) << page.toStdString();
        EXPECT_FALSE(page.contains(u"secret"_qs));
        EXPECT_GE(log.count("WARNING video.rtsp: RTSP stream rtsp://admin:***@127.0.0.1:"), 1) << "logged";

        bridge.release_warm_pool();
        bridge.release_runtime();
        manager.detach("R", "home_canvas");
    }
}

// A project's zones run over the transport and with the latency they name, when the page previews
// the first of them as the project opens as much as before: the camera is never asked for UDP.
TEST_F(VideoFeedRtsp, AProjectsZonesKeepTheTransportTheyName) {
    Json first = rtsp_zone(server, "R1", "secret");
    first["video_feed"]["rtsp"]["transport"] = Json("tcp");
    Json second = rtsp_zone(server, "R2", "secret");
    second["video_feed"]["rtsp"]["transport"] = Json("tcp");
    int frames = 0;
    QObject context;
    for (const Json* zone : {&first, &second}) {
        const QString id = QString::fromStdString(zone->at("id").as_string());
        video::VideoReceiver* canvas = manager.attach(id, zone->at("video_feed"), "home_canvas");
        ASSERT_NE(canvas, nullptr);
        QObject::connect(
            canvas, &video::VideoReceiver::frame_ready, &context, [&] { ++frames; }, Qt::QueuedConnection);
    }
    ASSERT_TRUE(wait_for([&] { return frames > 10; }));
    const int tcp = server.tcp_setups();
    EXPECT_GE(tcp, 2);

    bridge.load_zones(JsonArray{first, second});
    EXPECT_EQ(bridge.rtspTransport(), "tcp");
    ASSERT_TRUE(previewing()) << bridge.previewOverlayText().toStdString();
    frames = 0;
    ASSERT_TRUE(wait_for([&] { return frames > 10; }));
    EXPECT_FALSE(wait_for([&] { return server.udp_setups() > 0; }, 2s)) << "a zone went over to UDP";
    EXPECT_EQ(server.tcp_setups(), tcp) << "no zone was opened again";
    manager.detach("R1", "home_canvas");
    manager.detach("R2", "home_canvas");
}

// A camera whose pictures stop goes round a reconnect loop with the page open (reconnecting, a
// failed open or a stall, reconnecting again, every second or so): each of the loop's texts is
// logged at info once, not on every turn.
TEST_F(VideoFeedRtsp, AReconnectLoopLogsEachTextOncePerOutage) {
    bridge.load_zones(JsonArray{rtsp_zone(server, "R", "secret")});
    ASSERT_TRUE(previewing()) << bridge.previewOverlayText().toStdString();
    test::LogCapture log;
    const std::string said = "Video receiver status [rtsp zone=R]: Reconnecting to rtsp://admin:***@";
    server.stop_feeder();
    ASSERT_TRUE(wait_for([&] { return log.count(said) >= 3; }, 40s)) << "the loop went round";
    EXPECT_EQ(log.count("INFO ui.qml_shell.bridge.video_feed_runtime: " + said), 1);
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
    ASSERT_TRUE(wait_for([&] { return frames > 0; }));

    bridge.deleteCurrentZone();
    bridge.handleConfirmAccepted();
    bridge.cancel();
    frames = 0;
    EXPECT_TRUE(wait_for([&] { return frames > 10; }, 10s)) << "the canvas camera stopped";
    EXPECT_EQ(manager.attach("R", stored, "home_canvas"), canvas);
    manager.detach("R", "home_canvas");
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
