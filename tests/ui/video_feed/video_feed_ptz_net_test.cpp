// The PTZ half of the video feed page on the real controller and ONVIF backend, against the fake
// ONVIF camera on 127.0.0.1: a zone with a host connects on load and lists its presets; recall,
// store and overwrite send their tokens; a move arrives scaled by the speed, then its stop; a wrong
// password reads as a failed login; a camera gone from the network is marked as not answering until
// it answers again; no log line holds the password.
#include <gtest/gtest.h>

#include <QTest>

#include "../../video/fake_onvif_server.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/ptz/ptz_backends.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using test::FakeCamera;
using test::serve_camera;

constexpr const char* PASSWORD = "s3cret-Onvif";
constexpr const char* WRONG = "Wr0ng-Onvif";

Json onvif_zone(quint16 port, const char* password) {
    return JsonObject{
        {"id", "A"},
        {"name", "A"},
        {"video_feed", JsonObject{{"protocol", "ndi"},
                                  {"ptz", JsonObject{{"backend", "onvif"},
                                                     {"speed", 0.5},
                                                     {"onvif", JsonObject{{"host", "127.0.0.1"},
                                                                          {"port", static_cast<int>(port)},
                                                                          {"username", "admin"},
                                                                          {"password", password}}}}}}}};
}

class VideoFeedPtzOnvif : public ::testing::Test {
protected:
    void SetUp() override {
        video::ptz::init_onvif_client();
        FakeCamera camera;
        camera.password = PASSWORD;
        server = serve_camera(camera);
        bridge.set_manager(&port);
    }
    void TearDown() override {
        bridge.release_all();
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
            EXPECT_EQ(line.find(WRONG), std::string::npos) << line;
        }
    }
    bool wait_for(const QString& op, std::size_t count) {
        return QTest::qWaitFor([&] { return server->requests_for(op).size() >= count; }, 10000);
    }

    test::LogCapture log;
    std::unique_ptr<test::FakeOnvifServer> server;
    test::RecordingPort port;
    VideoFeedBridge bridge;
};

TEST_F(VideoFeedPtzOnvif, AZoneConnectsOnLoadAndItsPresetsAndMovesReachTheCamera) {
    bridge.load_zones(JsonArray{onvif_zone(server->port(), PASSWORD)});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bridge.ptzConnected() && !bridge.ptzPresetNames().toStringList().isEmpty(); }, 15000))
        << bridge.ptzErrorText().toStdString();
    EXPECT_EQ(bridge.ptzPresetNames().toStringList(), QStringList({"Stage left", "Stage right"}));
    EXPECT_EQ(bridge.ptzErrorText(), "");

    bridge.recallPreset(1);
    ASSERT_TRUE(wait_for("GotoPreset", 1));
    EXPECT_EQ(server->requests_for("GotoPreset")[0].text("PresetToken"), "2");

    bridge.setPtzPresetName("Centre");
    bridge.storePreset();
    ASSERT_TRUE(wait_for("SetPreset", 1));
    const auto stored = server->requests_for("SetPreset")[0];
    EXPECT_EQ(stored.text("PresetName"), "Centre");
    EXPECT_FALSE(stored.text("PresetToken").has_value()) << "a new preset";

    bridge.setPtzPresetName("");
    bridge.overwritePreset(0);
    ASSERT_TRUE(wait_for("SetPreset", 2));
    const auto overwritten = server->requests_for("SetPreset")[1];
    EXPECT_EQ(overwritten.text("PresetToken"), "1");
    EXPECT_EQ(overwritten.text("PresetName"), "Stage left");

    server->clear_requests();
    bridge.startPtzMove(1, -0.5, 0);
    // Once the camera has the move: a Stop that comes while the move still waits its turn (behind
    // the preset list the overwrite reads again) drops it.
    ASSERT_TRUE(wait_for("ContinuousMove", 1));
    bridge.stopPtzMove();
    ASSERT_TRUE(wait_for("Stop", 1));
    // The moves alone: a preset list the bridge reads again after the overwrite may land late. A
    // Stop that goes before the move's answer is back (a busy machine) is sent again once the move
    // has ended: after the move, one Stop or two, and a Stop last either way.
    auto sent = server->requests();
    std::erase_if(
        sent, [](const auto& request) { return request.op() != "ContinuousMove" && request.op() != "Stop"; });
    ASSERT_GE(sent.size(), 2u);
    ASSERT_LE(sent.size(), 3u);
    EXPECT_EQ(sent[0].op(), "ContinuousMove");
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i].op(), "Stop") << i;
    const auto pan_tilt = sent[0].elements("PanTilt");
    ASSERT_EQ(pan_tilt.size(), 1u);
    EXPECT_EQ(pan_tilt[0]["x"], "0.5");
    EXPECT_EQ(pan_tilt[0]["y"], "-0.25");
    EXPECT_TRUE(sent[0].elements("Zoom").empty()) << "a zoom of 0 is not sent";
    EXPECT_EQ(sent[1].op(), "Stop");
}

TEST_F(VideoFeedPtzOnvif, AWrongPasswordShowsAFailedLogin) {
    bridge.load_zones(JsonArray{onvif_zone(server->port(), WRONG)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bridge.ptzErrorText().isEmpty(); }, 15000));
    EXPECT_TRUE(bridge.ptzErrorText().startsWith("PTZ authentication failed.\n\nDetails: "))
        << bridge.ptzErrorText().toStdString();
    EXPECT_FALSE(bridge.ptzConnected());
    EXPECT_TRUE(log.contains("PTZ status for zone A: PTZ authentication failed."));
}

TEST_F(VideoFeedPtzOnvif, ACameraThatRefusesIsNotAnsweringUntilARequestGoesThrough) {
    bridge.load_zones(JsonArray{onvif_zone(server->port(), PASSWORD)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.ptzConnected(); }, 15000))
        << bridge.ptzErrorText().toStdString();
    EXPECT_TRUE(bridge.ptzAnswering());

    // The camera goes: its port refuses every connection.
    const quint16 port_was = server->port();
    server.reset();
    bridge.startPtzMove(1, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bridge.ptzAnswering(); }, 10000));
    EXPECT_TRUE(bridge.ptzErrorText().startsWith("PTZ connection was refused.\n\nDetails: "))
        << bridge.ptzErrorText().toStdString();
    EXPECT_TRUE(bridge.ptzConnected()) << "the connection is kept";

    // It comes back on the same port: the next request that goes through marks it answering.
    FakeCamera camera;
    camera.password = PASSWORD;
    server =
        std::make_unique<test::FakeOnvifServer>([](const test::HttpRequest&) { return test::HttpResponse{}; },
                                                QHostAddress(QHostAddress::LocalHost), port_was);
    camera.port = port_was;
    server->set_handler(camera);
    bridge.stopPtzMove();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bridge.ptzAnswering(); }, 10000));
    EXPECT_EQ(bridge.ptzErrorText().toStdString(), "") << "the refusal no longer holds";
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
