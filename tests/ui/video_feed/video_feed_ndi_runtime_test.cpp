// NDI on the video feed page end to end: the program's discovery on the fake NDI runtime lists two
// machines as clients with their streams, and the source picked previews through the real feed
// manager and its NDI worker.
#include <gtest/gtest.h>

#include <QTest>

#include "../../video/fake_ndi.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/canvas/feed_health.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/feeds/feed_manager.h"
#include "video/ndi/ndi_api.h"
#include "video/preview_item.h"
#include "video_feed_test_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;

TEST(VideoFeedNdiRuntime, TwoMachinesListAsClientsAndThePickedStreamPreviews) {
    video::testing::FakeNdi fake(
        "video BGRA 64 48 0\n"
        "source 0 -1 video STAGE-PC (Wide)|\n"
        "source 0 -1 video FOH (Program)|\n"
        "source 0 -1 video STAGE-PC (Close)|\n");
    video::VideoFeedManager manager;
    VideoFeedBridge bridge;
    video::VideoPreviewItem item;
    bridge.set_manager(&manager);
    bridge.setPreviewItem(QVariant::fromValue(static_cast<QObject*>(&item)));
    bridge.load_zones(JsonArray{JsonObject{{"id", "N"}, {"name", "N"}, {"video_feed", Json::object()}}});
    bridge.auto_refresh_ndi();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.ndiClients().toStringList().size() == 2; }, 10000));
    EXPECT_EQ(bridge.ndiClients().toStringList(), QStringList({"FOH", "STAGE-PC"}));

    bridge.setNdiClientIndex(1);
    EXPECT_EQ(bridge.ndiStreams().toStringList(), QStringList({"Close", "Wide"}));
    EXPECT_EQ(bridge.previewOverlayText(), "Choose a source to preview the feed.");
    bridge.setNdiStreamIndex(1);
    EXPECT_EQ(bridge.currentNdiStreamIndex(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bridge.previewOverlayText().isEmpty(); }, 15000))
        << bridge.previewOverlayText().toStdString();
    EXPECT_EQ(bridge.flush_zones().at(0).at("video_feed").at("ndi").at("source_name"),
              Json("STAGE-PC (Wide)"));

    bridge.release_all();
    manager.prepare_shutdown();
    manager.shutdown_all();
}

// A machine without the NDI runtime: the worker says so and ends. The canvas took the feed first;
// its tile and the settings page opened afterwards both name what is missing, and the log tells
// why the worker ended.
TEST(VideoFeedNdiRuntime, WithoutTheRuntimeTheTileAndThePageSayWhatIsMissing) {
    const std::string runtime = video::ndi::NdiApi::configured_path();
    ::setenv("SPOTWRIGHT_NDI_RUNTIME", "/nonexistent/libndi.so.6", 1);
    test::LogCapture log;
    const Json zone = JsonObject{
        {"id", "N"},
        {"name", "N"},
        {"video_feed",
         JsonObject{{"protocol", "ndi"}, {"ndi", JsonObject{{"source_name", "STAGE-PC (Wide)"}}}}}};
    video::VideoFeedManager manager;
    video::VideoReceiver* canvas = manager.attach("N", zone.at("video_feed"), "home_canvas");
    ASSERT_NE(canvas, nullptr);
    test::TileHealth tile(*canvas, u"N"_qs, u"ndi"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->isFinished(); }, 15000));
    QTest::qWait(50);
    EXPECT_EQ(tile.shown().state, FeedHealth::State::NoSignal);
    EXPECT_EQ(tile.shown().text, u"NDI runtime library not found."_qs);
    EXPECT_TRUE(
        log.contains("NDI worker process exited unexpectedly (exitcode=0): NDI runtime library not found."));

    VideoFeedBridge bridge;
    bridge.set_manager(&manager);
    bridge.load_zones(JsonArray{zone});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bridge.sourceErrorText().isEmpty(); }, 5000));
    EXPECT_TRUE(bridge.sourceErrorText().contains(u"NDI runtime library not found."_qs))
        << bridge.sourceErrorText().toStdString();

    bridge.release_all();
    manager.detach("N", "home_canvas");
    manager.prepare_shutdown();
    manager.shutdown_all();
    ::setenv("SPOTWRIGHT_NDI_RUNTIME", runtime.c_str(), 1);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
