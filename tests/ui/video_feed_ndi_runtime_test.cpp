// NDI on the video feed page end to end: the program's discovery on the fake NDI runtime lists two
// machines as clients with their streams, and the source picked previews through the real feed
// manager and its NDI worker.
#include <gtest/gtest.h>

#include <QTest>

#include "../video/fake_ndi.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "video/feeds/feed_manager.h"
#include "video/preview_item.h"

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

}  // namespace
}  // namespace spotwright::ui::qml_shell
