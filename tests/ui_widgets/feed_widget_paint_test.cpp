// Painting a 640x360 preview into an image: background, status text, border, remote and pre-scaled
// frames with the display crop clip, and suspension.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/json.h"
#include "feed_widget_support.h"
#include "ui_widgets/feed_widget.h"

namespace spotwright::video {
namespace {

using testing::bounding_box;
using testing::paint;
using testing::Peer;
using testing::RecordingOverlay;

const QColor BACKGROUND(QStringLiteral("#090d14"));
const QColor BORDER(QStringLiteral("#243246"));

// Between the background and the border colour, at least a third of the way to the border.
bool towards_border(QRgb pixel) {
    const int channels[3][3] = {{qRed(pixel), BACKGROUND.red(), BORDER.red()},
                                {qGreen(pixel), BACKGROUND.green(), BORDER.green()},
                                {qBlue(pixel), BACKGROUND.blue(), BORDER.blue()}};
    for (const auto& [value, background, border] : channels) {
        if (value < background + (border - background) / 3 || value > border + 2) return false;
    }
    return true;
}
bool is_red(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}
// Status text is light on the dark background.
bool is_text(QRgb pixel) {
    return qAlpha(pixel) == 255 && qGreen(pixel) > 80;
}

struct Preview {
    VideoFeedPreviewWidget w;
    RecordingOverlay* overlay = new RecordingOverlay;
    Preview() {
        w.resize(640, 360);
        w.set_overlay(overlay);
    }
    void remote(QSize size) {
        w.set_remote_mode(true);
        w.push_remote_frame(testing::solid(size, Qt::red));
    }
};

TEST(FeedWidgetPaint, StatusTextOnTheBackgroundInsideTheBorder) {
    Preview p;
    p.w.set_config(
        core::parse_json(R"({"protocol": "ndi", "ndi": {"source_name": "Cam", "stream_name": "M"}})"));
    Peer::status(p.w, QString());
    ASSERT_EQ(Peer::status_lines(p.w).size(), 3);
    const QImage image = paint(p.w);

    EXPECT_EQ(image.pixel(5, 5), BACKGROUND.rgb());
    const QRect text = bounding_box(image, is_text);
    EXPECT_GE(text.left(), 15);
    EXPECT_LE(text.left(), 17);
    for (int baseline : {25, 47, 69}) {
        const QRect line = bounding_box(image.copy(0, baseline - 9, 640, 10), is_text);
        EXPECT_FALSE(line.isEmpty()) << baseline;
    }
    EXPECT_TRUE(bounding_box(image.copy(0, 80, 640, 200), is_text).isEmpty());
    EXPECT_TRUE(bounding_box(image.copy(0, 0, 640, 12), is_text).isEmpty());

    // The 1 px border on the frame ring: antialiased, so at least a blend of its colour into the
    // background, while the inset next to it is untouched background.
    for (const QPoint at : {QPoint(1, 180), QPoint(320, 1), QPoint(638, 180), QPoint(320, 358)}) {
        EXPECT_TRUE(towards_border(image.pixel(at))) << at.x() << "," << at.y();
    }
    for (const QPoint at : {QPoint(2, 180), QPoint(320, 2), QPoint(637, 180), QPoint(320, 357)}) {
        EXPECT_EQ(image.pixel(at), BACKGROUND.rgb()) << at.x() << "," << at.y();
    }
    EXPECT_EQ(p.overlay->rects.back(), QRect(2, 2, 636, 356));
}

TEST(FeedWidgetPaint, RemoteFramesFillTheInsetKeepingTheirShape) {
    struct Case {
        QSize frame;
        QRect drawn;
    };
    for (const Case& c : {Case{{1920, 1080}, {4, 2, 632, 356}}, Case{{640, 480}, {83, 2, 474, 356}}}) {
        Preview p;
        p.remote(c.frame);
        const QImage image = paint(p.w);
        EXPECT_EQ(bounding_box(image, is_red), c.drawn) << c.frame.width();
        EXPECT_EQ(p.w.content_rect(), c.drawn) << c.frame.width();
        EXPECT_EQ(p.overlay->rects.back(), c.drawn) << c.frame.width();
        EXPECT_EQ(image.pixel(c.drawn.left() - 1, 180), BACKGROUND.rgb()) << c.frame.width();
    }
}

TEST(FeedWidgetPaint, DisplayCropClipsTheDrawnFrame) {
    struct Case {
        CropFractions crop;
        QRect visible;
    };
    const Case cases[] = {
        {{0.1, 0.0, 0.1, 0.0}, {65, 2, 508, 356}},
        {{0.25, 0.1, 0.25, 0.2}, {161, 37, 318, 249}},
        {{0.6, 0.0, 0.5, 0.0}, {383, 2, 1, 356}},
        {{-0.5, 0.0, 0.0, 0.0}, {4, 2, 632, 356}},
    };
    for (const bool remote : {true, false}) {
        for (const Case& c : cases) {
            Preview p;
            p.remote({1920, 1080});
            if (!remote) p.w.set_remote_mode(false);  // the same frame, drawn pre-scaled
            p.w.set_display_crop(c.crop.left, c.crop.top, c.crop.right, c.crop.bottom);
            const QImage image = paint(p.w);
            EXPECT_EQ(bounding_box(image, is_red), c.visible) << c.crop.left << " remote " << remote;
            // The overlay still hears where the whole frame lies.
            EXPECT_EQ(p.overlay->rects.back(), QRect(4, 2, 632, 356)) << c.crop.left;
        }
    }
}

TEST(FeedWidgetPaint, SuspendedPaintsNothingAndPushesNothing) {
    Preview p;
    p.remote({1920, 1080});
    paint(p.w);  // also delivers the pending resize, which pushes on its own
    p.w.set_paint_suspended(true);
    p.overlay->rects.clear();
    const QImage image = paint(p.w);
    EXPECT_TRUE(bounding_box(image, [](QRgb pixel) { return qAlpha(pixel) != 0; }).isEmpty());
    EXPECT_TRUE(p.overlay->rects.empty());

    p.w.set_paint_suspended(false);
    EXPECT_EQ(bounding_box(paint(p.w), is_red), QRect(4, 2, 632, 356));
}

TEST(FeedWidgetPaint, DegenerateSizesAndCropsPaintSafely) {
    for (const QSize size : {QSize(4, 220), QSize(2, 220), QSize(1, 1)}) {
        Preview p;
        p.w.setMinimumHeight(0);
        p.w.resize(size);
        p.remote({1920, 1080});
        p.w.set_display_crop(std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 0.5);
        paint(p.w);
        EXPECT_EQ(p.overlay->rects.back(), p.w.content_rect()) << size.width();
    }
}

}  // namespace
}  // namespace spotwright::video
