/*
 * The tests push images with known colours into a preview item, paint it into an off-screen image
 * and read single pixels back, so scaling, centring and mirroring are judged by the painted
 * result. marked() makes the source image, and painted() sizes the item and calls paint()
 * directly, without a window. The target geometry is also checked as plain numbers through the
 * static target_rect, and the flip properties through their shared change signal.
 */
#include "video/preview_item.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>

namespace spotwright::video {
namespace {

// Compared exactly with painted pixels, so it has to equal the backdrop colour the item itself
// uses.
const QColor BACK(9, 13, 20);

// Left half red, right half blue; top row green.
QImage marked(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, w / 2, h, Qt::red);
    // The right part takes w - w / 2 columns, so an odd width leaves no column unpainted.
    painter.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    // Painted last, over both halves: this row is what tells top from bottom in the flip test.
    painter.fillRect(0, 0, w, 1, Qt::green);
    return image;
}

QImage painted(VideoPreviewItem& item, int w, int h) {
    item.setSize(QSizeF(w, h));
    // At least one pixel each way, since a QImage of zero width is null and cannot be painted on.
    QImage out(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    // White occurs in neither the backdrop nor the marks, so a pixel that paint() left alone can
    // be recognised.
    out.fill(Qt::white);
    QPainter painter(&out);
    item.paint(&painter);
    return out;
}

TEST(VideoPreviewItem, FitsTheFrameWholeAndCentredWithoutRounding) {
    struct Case {
        QSize frame;
        QRectF bounds;
        QRectF want;
    };
    // For 1920x1080 in 400x400 the width limits: the height is 400 * 1080 / 1920 = 225, and half
    // of the remaining 175 puts the top at 87.5.
    const Case cases[] = {
        {{1920, 1080}, {0, 0, 400, 400}, {0, 87.5, 400, 225}},
        {{640, 480}, {0, 0, 301, 200}, {(301 - 640 * 200.0 / 480) / 2, 0, 640 * 200.0 / 480, 200}},
        {{320, 240}, {0, 0, 800, 450}, {100, 0, 600, 450}},
    };
    for (const auto& c : cases) {
        const QRectF got = VideoPreviewItem::target_rect(c.frame, c.bounds);
        EXPECT_NEAR(got.x(), c.want.x(), 1e-9);
        EXPECT_NEAR(got.y(), c.want.y(), 1e-9);
        EXPECT_NEAR(got.width(), c.want.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.want.height(), 1e-9);
    }
    // The width is 640 * 200 / 480 = 266.667, so x is (301 - 266.667) / 2 = 17.1667; whole pixels
    // would lose the fraction.
    EXPECT_NEAR(VideoPreviewItem::target_rect({640, 480}, {0, 0, 301, 200}).x(), 17.1667, 1e-4);
}

TEST(VideoPreviewItem, PaintsBackdropFrameAndBands) {
    VideoPreviewItem item;
    QImage out = painted(item, 400, 400);
    EXPECT_EQ(out.pixelColor(200, 200), BACK);  // no frame yet

    item.pushFrame(marked(1920, 1080));
    out = painted(item, 400, 400);
    // The frame covers y from 87.5 to 312.5, so 80 and 320 lie just outside it, in the bands.
    EXPECT_EQ(out.pixelColor(200, 80), BACK);
    EXPECT_EQ(out.pixelColor(200, 320), BACK);
    EXPECT_EQ(out.pixelColor(100, 200), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(300, 200), QColor(Qt::blue));

    item.pushFrame(marked(320, 240));
    out = painted(item, 800, 450);
    // The frame covers x from 100 to 700; each edge is probed 5 pixels to either side.
    EXPECT_EQ(out.pixelColor(95, 225), BACK);
    EXPECT_EQ(out.pixelColor(105, 225), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(695, 225), QColor(Qt::blue));
    EXPECT_EQ(out.pixelColor(705, 225), BACK);

    // A zero-width item paints nothing of the frame (the painter's image keeps its white).
    out = painted(item, 0, 10);
    EXPECT_EQ(out.pixelColor(0, 5), QColor(Qt::white));
}

TEST(VideoPreviewItem, MirrorsAtPaintTimeOnly) {
    VideoPreviewItem item;
    QImage frame = marked(400, 400);
    item.pushFrame(frame);
    frame.fill(Qt::yellow);  // the caller's changes do not reach the item
    struct Case {
        bool h;
        bool v;
        QColor left;
        QColor top_left;
        QColor bottom_left;
    };
    // Frame and item are both 400x400, so nothing is scaled and the one green row lands exactly on
    // row 0, or on row 399 when flipped vertically.
    const Case cases[] = {
        {false, false, Qt::red, Qt::green, Qt::red},
        {true, false, Qt::blue, Qt::green, Qt::blue},
        {false, true, Qt::red, Qt::red, Qt::green},
        {true, true, Qt::blue, Qt::blue, Qt::green},
    };
    for (const auto& c : cases) {
        item.setFlipH(c.h);
        item.setFlipV(c.v);
        const QImage out = painted(item, 400, 400);
        EXPECT_EQ(out.pixelColor(100, 200), c.left) << c.h << c.v;
        EXPECT_EQ(out.pixelColor(100, 0), c.top_left) << c.h << c.v;
        EXPECT_EQ(out.pixelColor(100, 399), c.bottom_left) << c.h << c.v;
    }
}

TEST(VideoPreviewItem, NullPushClearsAndFlipSignalsOnlyOnChange) {
    VideoPreviewItem item;
    item.pushFrame(marked(40, 40));
    item.pushFrame(QImage());
    EXPECT_EQ(painted(item, 40, 40).pixelColor(10, 20), BACK);
    item.pushFrame(marked(40, 40));
    item.clearFrame();
    EXPECT_EQ(painted(item, 40, 40).pixelColor(10, 20), BACK);

    QSignalSpy spy(&item, &VideoPreviewItem::_flipChanged);
    // Both flips start as false, so setting false is no change and must stay silent.
    item.setFlipH(false);
    item.setFlipV(false);
    EXPECT_EQ(spy.count(), 0);
    item.setFlipH(true);
    EXPECT_EQ(spy.count(), 1);
    item.setFlipH(true);
    EXPECT_EQ(spy.count(), 1);
    // The property system goes through the same change check, and flipV reports through the same
    // signal as flipH, hence the count of 2.
    EXPECT_TRUE(item.setProperty("flipV", true));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(item.property("flipV").toBool());
}

}  // namespace
}  // namespace spotwright::video
