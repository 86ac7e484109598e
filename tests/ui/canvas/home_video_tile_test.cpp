// The home video tile painted into an image: where the fitted, cropped and mirrored frame lands, the
// backdrop around it, the property writes; and a tile made in QML registered on the canvas bridge.
#include <gtest/gtest.h>

#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <memory>

#include "home_canvas_bridge_test_support.h"
#include "support/qml_warnings.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test::home {
namespace {

using ui::qml_shell::HomeVideoTile;

// Paints HomeVideoTile straight into an image, without showing a window, and checks which pixels
// carry the frame's colour and which the backdrop. One-colour frames go in through pushFrame(),
// paint() sizes the tile and renders it, and expect_drawn_into() probes the result around an
// expected rectangle. The last test starts from QML instead: a document creates the tile, its
// completion handler registers it on the bridge, and a frame handed to the bridge under the zone's
// name must arrive in it.
const QColor BACKDROP(0x09, 0x0d, 0x14);
const QColor RED(Qt::red);
const QColor GREEN(Qt::green);

// Shares its pixel format with the output of paint(), so a tile that shows only backdrop can be
// compared with it as a whole image.
QImage solid(int w, int h, const QColor& colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The image starts white, a colour no test expects, so a pixel the tile leaves unpainted cannot
// pass for backdrop or frame.
QImage paint(HomeVideoTile& tile, int w, int h) {
    tile.setSize(QSizeF(w, h));
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    tile.paint(&painter);
    return out;
}

// The frame colour fills the rectangle (checked 2 px inside each edge) and the backdrop lies 2 px
// outside every edge that is not the image's own.
void expect_drawn_into(const QImage& out, const QRectF& r, const QColor& colour) {
    // Rounding inwards skips the partly covered pixels of a fractional edge: for 231.25 to 568.75
    // the probes sit at x = 234 and 565.
    const int l = static_cast<int>(std::ceil(r.left())) + 2, t = static_cast<int>(std::ceil(r.top())) + 2;
    // The right and bottom edges are exclusive, hence 3 and not 2: with an edge at 800 the last
    // pixel is 799 and the probe 797.
    const int rt = static_cast<int>(std::floor(r.right())) - 3,
              b = static_cast<int>(std::floor(r.bottom())) - 3;
    for (const QPoint p : {QPoint(l, t), QPoint(rt, t), QPoint(l, b), QPoint(rt, b)})
        EXPECT_EQ(out.pixelColor(p), colour) << p.x() << "," << p.y();
    const int cy = static_cast<int>(r.center().y()), cx = static_cast<int>(r.center().x());
    const QPoint outside[] = {{static_cast<int>(r.left()) - 3, cy},
                              {static_cast<int>(r.right()) + 2, cy},
                              {cx, static_cast<int>(r.top()) - 3},
                              {cx, static_cast<int>(r.bottom()) + 2}};
    // Where the rectangle meets the image border the probe falls outside, such as x = -3 for a
    // left edge at 0, and has no pixel to read.
    for (const QPoint p : outside) {
        if (out.rect().contains(p)) {
            EXPECT_EQ(out.pixelColor(p), BACKDROP) << p.x() << "," << p.y();
        }
    }
}

TEST(HomeVideoTile, FitsTheWholeFrameAndDrawsOnlyTheCroppedPartWhereItLies) {
    struct Case {
        const char* name;
        QSize frame, tile;
        QRectF crop, drawn;
    };
    const QRectF whole(0, 0, 1, 1);
    // The frame is scaled by the smaller ratio and centred, and the crop then picks its fractions
    // of that fitted area without being enlarged. 640x360 in 800x600 scales by 1.25 to 800x450 at
    // y = 75, so the inner crop starts at 0.1 * 800 = 80 and 75 + 0.2 * 450 = 165. A crop from
    // 0.75 to 1.25 ends at 1 and leaves 200 px. The 0.002 sliver would be 2 px wide and is drawn
    // 10 px wide.
    const Case cases[] = {
        {"wide frame: bands above and below", {640, 360}, {800, 600}, whole, {0, 75, 800, 450}},
        {"low tile: bands left and right", {640, 360}, {800, 300}, whole, {400.0 / 3, 0, 1600.0 / 3, 300}},
        {"exact fit", {640, 480}, {800, 600}, whole, {0, 0, 800, 600}},
        {"portrait frame", {360, 640}, {800, 600}, whole, {231.25, 0, 337.5, 600}},
        {"middle half", {640, 360}, {800, 600}, {0.25, 0, 0.5, 1}, {200, 75, 400, 450}},
        {"inner crop", {640, 360}, {800, 600}, {0.1, 0.2, 0.5, 0.6}, {80, 165, 400, 270}},
        {"a crop past the frame's edge draws the frame only",
         {640, 360},
         {800, 600},
         {0.75, 0, 0.5, 1},
         {600, 75, 200, 450}},
        {"a sliver is held at the least visible extent",
         {100, 100},
         {1000, 1000},
         {0.5, 0, 0.002, 1},
         {500, 0, 10, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HomeVideoTile tile;
        tile.setSourceCrop(c.crop);
        tile.pushFrame(solid(c.frame.width(), c.frame.height(), RED));
        expect_drawn_into(paint(tile, c.tile.width(), c.tile.height()), c.drawn, RED);
    }

    // No frame, a null frame, a zero-width crop: the backdrop only.
    HomeVideoTile tile;
    EXPECT_EQ(paint(tile, 40, 30), solid(40, 30, BACKDROP));
    // A real frame goes in first, so the bare backdrop proves that the null frame replaced it.
    tile.pushFrame(solid(64, 36, RED));
    tile.pushFrame(QImage());
    EXPECT_EQ(paint(tile, 40, 30), solid(40, 30, BACKDROP));
    // With a frame present again, only the crop can empty the tile; a width of exactly zero is not
    // widened as the sliver is.
    tile.pushFrame(solid(64, 36, RED));
    tile.setSourceCrop(QRectF(0.5, 0, 0, 1));
    EXPECT_EQ(paint(tile, 40, 30), solid(40, 30, BACKDROP));
}

TEST(HomeVideoTile, FlipsMirrorBeforeTheCropAndEachRealChangeNotifiesOnce) {
    HomeVideoTile tile;
    QSignalSpy flips(&tile, &HomeVideoTile::_flipChanged);
    QSignalSpy crops(&tile, &HomeVideoTile::_sourceCropChanged);
    tile.setFlipH(true);
    tile.setFlipH(true);
    EXPECT_EQ(flips.count(), 1);
    tile.setFlipV(true);
    EXPECT_EQ(flips.count(), 2);
    tile.setFlipV(false);
    // A new tile already shows the whole frame, so this write changes nothing and must stay
    // silent.
    tile.setSourceCrop(QRectF(0, 0, 1, 1));
    EXPECT_EQ(crops.count(), 0);
    tile.setSourceCrop(QRectF(0, 0, 0.5, 1));
    EXPECT_EQ(crops.count(), 1);

    // Left half red, right half green; mirrored, the crop's left half shows the green half.
    QImage frame = solid(640, 360, RED);
    // The temporary painter ends with this statement, so the image is no longer being painted on
    // when it is pushed.
    QPainter(&frame).fillRect(320, 0, 320, 360, GREEN);
    tile.pushFrame(frame);
    // The crop is still the left half set above. Cropping before mirroring would pick the red
    // half, so green at x = 0 to 400 proves the order.
    const QImage out = paint(tile, 800, 450);
    expect_drawn_into(out, {0, 0, 400, 450}, GREEN);
    EXPECT_EQ(out.pixelColor(600, 225), BACKDROP);
    EXPECT_EQ(tile.frame().pixelColor(0, 0), RED) << "the pushed frame is never altered";
}

TEST(HomeVideoTile, ATileMadeInQmlIsRegisteredOnTheBridge) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    // Set before any tile exists, so the flip can reach the tile only through its registration.
    rig.model.set_feed_flip("A", true, false);
    QQmlEngine engine;
    ui::qml_shell::registry::configure_engine(engine);
    QmlWarningGuard guard(engine);
    // Must precede create(): the completion handlers run inside it and look up
    // homeCanvasVideoBridge in the root context.
    ui::qml_shell::publish_home_canvas_bridge(*engine.rootContext(), rig.bridge.get());
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Window
import Spotwright 1.0
Window {
    width: 320; height: 180
    HomeVideoTile {
        objectName: "tile"
        anchors.fill: parent
        Component.onCompleted: homeCanvasVideoBridge.registerVideoTile(this, "A")
        Component.onDestruction: homeCanvasVideoBridge.unregisterVideoTile("A")
    }
    Item { Component.onCompleted: homeCanvasVideoBridge.registerVideoTile(this, "B") }
}
)",
                      QUrl(QStringLiteral("tile.qml")));
    // Declared after the rig and the engine, so it is destroyed before them and the destruction
    // handler still finds a live bridge.
    std::unique_ptr<QObject> window(component.create());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    auto* tile = window->findChild<HomeVideoTile*>("tile");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(rig.peer->zone_tile("A"), tile);
    EXPECT_TRUE(tile->flipH()) << "a new tile of a flipped zone starts flipped";
    EXPECT_EQ(rig.peer->zone_tile("B"), nullptr) << "an item that is no tile is ignored";
    rig.bridge->video_bridge()->_on_frame_ready("A", solid(64, 36, RED));
    EXPECT_EQ(tile->frame().size(), QSize(64, 36));
}

}  // namespace
}  // namespace spotwright::test::home
