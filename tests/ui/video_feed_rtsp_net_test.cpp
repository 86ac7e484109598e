// The video feed page on the real feed manager and RTSP receiver, against the RTSP test server on
// 127.0.0.1 (an ffmpeg H.264 stream): a stored zone previews over the transport it names, a refused
// login reads as such, leaving and coming back keeps the one connection, and a cancelled delete
// leaves the canvas its camera.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "rtsp_test_server.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "ui/qml_shell/bridge/feed_health.h"
#include "video/feeds/feed_manager.h"
#include "video/preview_item.h"
#include "video_feed_test_support.h"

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

// A camera stand-in on 127.0.0.1 that answers every RTSP request with one fixed status line
// ("404 Not Found", "401 Unauthorized", echoing the request's CSeq), or with bytes that are no
// RTSP at all and a hang-up when the status is empty.
class AnsweringServer {
public:
    explicit AnsweringServer(std::string status) : _status(std::move(status)) {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        _port = ntohs(addr.sin_port);
        EXPECT_EQ(::listen(_listener, 8), 0);
        _thread = std::thread([this] { _serve(); });
    }
    ~AnsweringServer() {
        _done.store(true);
        _thread.join();
        ::close(_listener);
    }
    int port() const { return _port; }

private:
    // Waits at most `ms` for `fd` to be readable.
    bool _readable(int fd, int ms) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void _serve() {
        while (!_done.load()) {
            if (!_readable(_listener, 50)) continue;
            const int peer = ::accept(_listener, nullptr, nullptr);
            if (peer < 0) continue;
            _answer(peer);
            ::close(peer);
        }
    }
    void _answer(int peer) {
        std::string request;
        char buffer[2048];
        while (!_done.load() && _readable(peer, 3000)) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end = request.find("\r\n\r\n"); end != std::string::npos;
                 end = request.find("\r\n\r\n")) {
                const std::string head = request.substr(0, end);
                request.erase(0, end + 4);
                if (_status.empty()) {
                    const std::string junk = "SPOTWRIGHT?? \x01\x02 nothing you know\r\n\r\n";
                    ::send(peer, junk.data(), junk.size(), MSG_NOSIGNAL);
                    return;
                }
                std::string cseq = "1";
                if (const std::size_t at = head.find("CSeq:"); at != std::string::npos)
                    cseq = head.substr(at + 5, head.find("\r\n", at) - at - 5);
                std::string reply = "RTSP/1.0 " + _status + "\r\nCSeq:" + cseq + "\r\n";
                if (_status.rfind("401", 0) == 0) reply += "WWW-Authenticate: Basic realm=\"cam\"\r\n";
                reply += "Content-Length: 0\r\n\r\n";
                ::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }

    std::string _status;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

Json answered_zone(int port, const char* id) {
    const std::string url = "rtsp://admin:secret@127.0.0.1:" + std::to_string(port) + "/cam";
    Json rtsp = JsonObject{{"url", url},          {"host", "127.0.0.1"},  {"port", std::to_string(port)},
                           {"username", "admin"}, {"password", "secret"}, {"stream", "cam"}};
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

// Cameras that never start: a wrong path answered 404, a refused login answered 401, an answer
// that is no RTSP. The canvas takes the feed first and it fails there; the settings page opened
// afterwards shares that receiver and must show the same failure at once, not "Connecting" until
// the next attempt a minute later.
TEST_F(VideoFeedRtsp, APageOpenedAfterTheFeedFailedShowsTheTilesFailure) {
    const struct {
        const char* status;
        const char* headline;  // empty: any RTSP failure
    } cases[] = {
        {"404 Not Found", "RTSP stream could not be opened."},
        {"401 Unauthorized", "RTSP authentication failed."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.status ? c.status : "junk");
        test::LogCapture log;
        AnsweringServer camera(c.status);
        const Json zone = answered_zone(camera.port(), "R");
        video::VideoReceiver* canvas = manager.attach("R", zone.at("video_feed"), "home_canvas");
        ASSERT_NE(canvas, nullptr);
        test::TileHealth tile(*canvas, u"R"_qs, u"rtsp"_qs);
        ASSERT_TRUE(wait_until([&] { return !canvas->standing_failure().isEmpty(); }, 30000));

        bridge.load_zones(JsonArray{zone});
        ASSERT_TRUE(wait_until([&] { return !bridge.sourceErrorText().isEmpty(); }, 5000))
            << "the page still says it is connecting";
        EXPECT_FALSE(bridge.rtspConnected());
        const QString page = bridge.sourceErrorText();
        EXPECT_TRUE(page.startsWith(QString::fromUtf8(c.headline)) && page.startsWith(u"RTSP "_qs))
            << page.toStdString();
        EXPECT_FALSE(page.contains(u"secret"_qs));
        EXPECT_EQ(tile.shown().state, FeedHealth::State::NoSignal);
        EXPECT_EQ(tile.shown().text, page.left(page.indexOf(u"\n"_qs)));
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
    ASSERT_TRUE(wait_until([&] { return frames > 10; }));
    const int tcp = server.tcp_setups();
    EXPECT_GE(tcp, 2);

    bridge.load_zones(JsonArray{first, second});
    EXPECT_EQ(bridge.rtspTransport(), "tcp");
    ASSERT_TRUE(previewing()) << bridge.previewOverlayText().toStdString();
    frames = 0;
    ASSERT_TRUE(wait_until([&] { return frames > 10; }));
    EXPECT_FALSE(wait_until([&] { return server.udp_setups() > 0; }, 2000)) << "a zone went over to UDP";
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
    ASSERT_TRUE(wait_until([&] { return log.count(said) >= 3; }, 40000)) << "the loop went round";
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
