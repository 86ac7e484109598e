// The source editing of the video feed page: the protocol switch, the RTSP and SRT fields with
// their Connect states, and the flips, against a recording feed manager port.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/preview_item.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using test::IdleReceiver;
using test::RecordingPort;

Json zone_with(const char* id, const Json& feed) {
    return JsonObject{{"id", id}, {"name", id}, {"video_feed", feed}};
}

struct Page {
    RecordingPort port;
    IdleReceiver receiver;
    VideoFeedBridge bridge;
    explicit Page(const Json& feed = Json::object(), VideoFeedBridgeServices services = {})
        : bridge(nullptr, std::move(services)) {
        port.receivers = {{"Z", &receiver}};
        bridge.set_manager(&port);
        bridge.load_zones(JsonArray{zone_with("Z", feed)});
        port.take();
    }
    // Whether the last preview call attached the zone's receiver.
    bool previewing() const {
        return bridge.is_source_connected() && preview_requested_for_cfg(bridge._draft_preview_cfg());
    }
};

TEST(VideoFeedSources, TheProtocolSwitchNormalisesAndIgnoresUnknownAndCurrentWords) {
    struct Case {
        const char* word;
        const char* expected;
        bool emits;
    };
    for (const Case& c :
         {Case{" RTSP ", "rtsp", true}, Case{"Camera", "camera", true}, Case{"srt", "srt", true},
          Case{"ndi", "ndi", false}, Case{"hdmi", "ndi", false}, Case{"", "ndi", false}}) {
        Page page;
        QSignalSpy state(&page.bridge, &VideoFeedBridge::_stateChanged);
        page.bridge.setProtocol(c.word);
        EXPECT_EQ(page.bridge.protocol(), c.expected) << c.word;
        EXPECT_EQ(state.count() > 0, c.emits) << c.word;
    }
}

// The page previews a stored camera as stored: its transport and low latency reach the feed manager
// with the draft, never the readers' defaults in their place, and the page's own choices go over
// at once; a word that names no transport changes nothing.
TEST(VideoFeedSources, TheTransportAndLowLatencyReachThePreviewAsStoredOrChosen) {
    Page page(core::parse_json(R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.7", "transport": "tcp",
        "low_latency": false}})"));
    const Json& rtsp = page.port.last_preview.at("rtsp");
    EXPECT_EQ(rtsp.at("transport"), Json("tcp"));
    EXPECT_EQ(rtsp.at("low_latency"), Json(false));
    EXPECT_EQ(page.bridge.rtspTransport(), "tcp");
    EXPECT_FALSE(page.bridge.rtspLowLatency());

    QSignalSpy state(&page.bridge, &VideoFeedBridge::_stateChanged);
    page.bridge.setRtspTransport(" Auto ");
    EXPECT_EQ(page.port.last_preview.at("rtsp").at("transport"), Json("auto"));
    page.bridge.setRtspLowLatency(true);
    EXPECT_EQ(page.port.last_preview.at("rtsp").at("low_latency"), Json(true));
    EXPECT_EQ(state.count(), 2);
    page.bridge.setRtspTransport("http");
    EXPECT_EQ(page.bridge.rtspTransport(), "auto");
    EXPECT_EQ(state.count(), 2);
    ASSERT_TRUE(page.bridge.save());
    EXPECT_EQ(page.port.last_commit.at("rtsp").at("transport"), Json("auto"));
}

TEST(VideoFeedSources, LeavingRtspAndComingBackResetsItsDraft) {
    Page page;
    page.bridge.setProtocol("rtsp");
    page.bridge.setRtspHost("10.0.0.9");
    page.bridge.setRtspPort("8554");
    page.bridge.connectRtsp();
    ASSERT_TRUE(page.bridge.rtspConnected());
    page.bridge.setProtocol("srt");
    page.bridge.setProtocol("rtsp");
    EXPECT_EQ(page.bridge.rtspHost(), "");
    EXPECT_EQ(page.bridge.rtspPort(), "554");
    EXPECT_FALSE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge.drafts().rtsp_connect_generation, 0);
}

TEST(VideoFeedSources, SrtModeKnowsThreeWordsAndFallsBackToCaller) {
    for (auto [word, mode] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Listener ", "listener"},
                                                                    {"RENDEZVOUS", "rendezvous"},
                                                                    {"caller", "caller"},
                                                                    {"server", "caller"},
                                                                    {"", "caller"}}) {
        Page page;
        page.bridge.setSrtMode("listener");
        page.bridge.setSrtMode(word);
        EXPECT_EQ(page.bridge.srtMode(), mode) << word;
    }
}

TEST(VideoFeedSources, ConnectRtspNeedsAHostAndEveryAcceptedPressIsANewRequest) {
    Page page;
    page.bridge.setProtocol("rtsp");
    page.bridge.setRtspHost("   ");
    page.port.take();
    page.bridge.connectRtsp();
    EXPECT_EQ(page.bridge.sourceErrorText(), "Enter the RTSP camera IP first.");
    EXPECT_FALSE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge.drafts().rtsp_connect_generation, 0);
    EXPECT_TRUE(page.port.take().empty());

    page.bridge.setRtspHost("10.0.0.9");
    EXPECT_EQ(page.bridge.sourceErrorText(), "") << "an edit clears the error";
    page.bridge.connectRtsp();
    page.bridge.connectRtsp();
    EXPECT_TRUE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge.drafts().rtsp_connect_generation, 2);
    // Each press handed a changed record to the running preview.
    int previews = 0;
    for (const std::string& call : page.port.take()) previews += call == "preview_draft Z dialog";
    EXPECT_EQ(previews, 2);

    page.bridge.disconnectRtsp();
    EXPECT_FALSE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge.drafts().rtsp_connect_generation, 2);
    EXPECT_EQ(page.port.take(), (std::vector<std::string>{"detach Z dialog"}));
}

TEST(VideoFeedSources, AFieldEditKeepsTheConnectStateAndRefreshesEvenUnchanged) {
    Page page(core::parse_json(R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.5"}})"));
    ASSERT_TRUE(page.bridge.rtspConnected());
    QSignalSpy state(&page.bridge, &VideoFeedBridge::_stateChanged);
    page.bridge.setRtspUser("admin");
    page.bridge.setRtspUser("admin");
    EXPECT_EQ(state.count(), 2);
    EXPECT_TRUE(page.bridge.rtspConnected());
    EXPECT_EQ(page.bridge._draft_preview_cfg().at("rtsp").at("url"), Json("rtsp://admin:@10.0.0.5:554"))
        << "the draft is composed as typed";
}

TEST(VideoFeedSources, WhatIsPreviewedFollowsTheConnectStates) {
    Page page;
    page.bridge.setProtocol("srt");
    page.bridge.setSrtMode("listener");
    page.bridge.setSrtHost("");
    page.bridge.setSrtPort("9000");
    EXPECT_FALSE(page.previewing());
    page.bridge.connectSrt();
    EXPECT_TRUE(page.previewing()) << "a listener needs no host";
    page.bridge.setSrtMode("caller");
    EXPECT_FALSE(page.previewing());
    page.bridge.setSrtHost("10.0.0.7");
    EXPECT_TRUE(page.previewing());
    page.bridge.disconnectSrt();
    EXPECT_FALSE(page.bridge.srtConnected());
    EXPECT_FALSE(page.previewing());
}

TEST(VideoFeedSources, FlipsReachTheItemWithoutARefreshAndWorkBeforeOne) {
    Page page(core::parse_json(R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.5"}})"));
    QSignalSpy state(&page.bridge, &VideoFeedBridge::_stateChanged);
    page.bridge.setFlipH(true);
    EXPECT_TRUE(page.bridge.flipH());
    EXPECT_EQ(state.count(), 1);
    video::VideoPreviewItem item;
    page.bridge.setPreviewItem(QVariant::fromValue(static_cast<QObject*>(&item)));
    EXPECT_TRUE(item.flipH());
    page.port.take();
    page.bridge.setFlipV(true);
    page.bridge.setFlipH(false);
    EXPECT_TRUE(item.flipV());
    EXPECT_FALSE(item.flipH());
    EXPECT_TRUE(page.port.take().empty()) << "flips never touch the preview record";
    EXPECT_TRUE(page.bridge.flush_zones().at(0).at("video_feed").at("flip_vertical").as_bool());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

namespace spotwright::ui::qml_shell {
namespace {

// A whole camera address pasted into "Camera IP" fills the RTSP fields, so the URL the receiver
// opens is the camera's and not one built around the pasted text; any other address is refused at
// once with what the field takes, and the drafts stay as they were.
TEST(VideoFeedSources, APastedRtspAddressIsSplitIntoItsFields) {
    struct Case {
        const char* pasted;
        const char* host;
        const char* port;
        const char* user;
        const char* stream;
        const char* url;
    };
    const Case cases[] = {
        {"rtsp://host:8554/live", "host", "8554", "", "live", "rtsp://host:8554/live"},
        {" RTSP://cam.local/stream1 ", "cam.local", "554", "", "stream1", "rtsp://cam.local:554/stream1"},
        {"rtsp://admin:p%40ss@10.0.0.7:554/h264?ch=1", "10.0.0.7", "554", "admin", "h264?ch=1",
         "rtsp://admin:p%40ss@10.0.0.7:554/h264?ch=1"},
        {"rtsp://[fe80::1]:8554/live", "fe80::1", "8554", "", "live", "rtsp://[fe80::1]:8554/live"},
    };
    for (const Case& c : cases) {
        Page page;
        page.bridge.setProtocol("rtsp");
        page.bridge.setRtspHost(QString::fromUtf8(c.pasted));
        EXPECT_EQ(page.bridge.rtspHost(), c.host) << c.pasted;
        EXPECT_EQ(page.bridge.rtspPort(), c.port) << c.pasted;
        EXPECT_EQ(page.bridge.rtspUser(), c.user) << c.pasted;
        EXPECT_EQ(page.bridge.rtspStream(), c.stream) << c.pasted;
        EXPECT_EQ(compose_rtsp_url(page.bridge.drafts()), c.url) << c.pasted;
        EXPECT_EQ(page.bridge.sourceErrorText(), "") << c.pasted;
    }
    EXPECT_EQ(Page().bridge.rtspPassword(), "");

    for (const char* refused : {"http://10.0.0.7/live", "rtsp://", "rtsp://:554/live"}) {
        Page page;
        page.bridge.setProtocol("rtsp");
        page.bridge.setRtspHost("10.0.0.9");
        page.bridge.setRtspHost(QString::fromUtf8(refused));
        EXPECT_EQ(page.bridge.rtspHost(), "10.0.0.9") << refused;
        EXPECT_EQ(page.bridge.sourceErrorText(), MSG_RTSP_HOST_ONLY) << refused;
    }
}

// A failed connection says so, names the exact address tried (its password masked), and the preview
// does not ask to configure a source the pill calls failed.
TEST(VideoFeedSources, AFailedConnectionShowsTheAddressTried) {
    Page page(core::parse_json(R"({"protocol": "rtsp", "rtsp": {"host": "10.0.0.7", "port": "8554",
        "username": "admin", "password": "s3cret", "stream": "live"}})"));
    const char* refused =
        "RTSP connection was refused: no camera service on that port.\n\nDetails: Connection refused\n\n"
        "Trying again in 2 s.";
    emit page.receiver.runtime_event(JsonObject{{"kind", "startup_failed"}, {"message", refused}});
    test::deliver_queued();
    EXPECT_TRUE(page.bridge.rtspConnected()) << "the receiver tries again, and the preview shows it";
    EXPECT_EQ(page.bridge.sourceErrorText(),
              QString::fromUtf8(refused) + "\nAddress tried: rtsp://admin:***@10.0.0.7:8554/live");
    EXPECT_EQ(page.bridge.previewOverlayText(),
              "No picture yet: the camera is tried again by itself. Click Reconnect to try now.");
    EXPECT_EQ(page.port.take(), std::vector<std::string>{}) << "the page keeps its preview";
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
