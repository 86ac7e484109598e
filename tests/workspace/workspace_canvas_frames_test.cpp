// The workspace's canvas relay takes the zones' frames from the home page's canvas bridge.
#include <gtest/gtest.h>

#include <QQuickItem>

#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::ServerWorkspaceServices;
namespace {

// One frame is pushed in at the page's video bridge, as if its feed had delivered it, and the
// stubbed compositor records which zones reach it when the workspace captures its canvas. No
// camera or real drawing is involved.
TEST(WorkspaceCanvasFrames, TheRelayCompositesThePagesLatestFrames) {
    // Declared before the rig because the compositor writes to it by reference: the rig is
    // destroyed first, so a late composite still finds the vector.
    std::vector<std::vector<QString>> composed_zones;
    test::RuntimeWorkspace rig([&](ServerWorkspaceServices& s) {
        s.latest_video_frames = {};  // the program's: the page's frames
        s.composite_feed_views = [&](int w, int h, const std::vector<tracking::canvas::FeedView>&,
                                     const std::map<QString, QImage>& frames) {
            std::vector<QString> zones;
            for (const auto& [zone_id, frame] : frames) {
                // A zone with a null image is not recorded, so a zone's name in the list proves
                // that a picture came with it.
                if (!frame.isNull()) zones.push_back(zone_id);
            }
            composed_zones.push_back(zones);
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(Qt::black);
            return image;
        };
    });
    HomeCanvasBridge* bridge = rig.peer().canvas_bridge();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->video_bridge()->video_manager(), rig.peer().feed_manager());
    HomeVideoTile tile;
    bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "Z1");
    QImage frame(32, 18, QImage::Format_RGB32);
    frame.fill(Qt::red);
    bridge->video_bridge()->_on_frame_ready("Z1", frame);

    QQuickItem item;
    item.setSize(QSizeF(800.0, 450.0));
    rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(&item));
    EXPECT_TRUE(rig.peer().capture());
    // The nested list pins both counts: one composite, holding Z1 alone. A second composite or
    // another zone's frame fails it.
    EXPECT_EQ(composed_zones, (std::vector<std::vector<QString>>{{"Z1"}}));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
