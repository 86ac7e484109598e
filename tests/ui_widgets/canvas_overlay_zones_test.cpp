// Canvas overlay pictures of the zones' chrome: border styling, crop shading, handles and the side
// of the rotation knob.
#include <gtest/gtest.h>

#include <QPainter>
#include <functional>
#include <optional>
#include <vector>

#include "canvas_overlay_test_support.h"
#include "picture_probe.h"

namespace {

using namespace spotwright::test::overlay;
using namespace spotwright::test::picture;
using spotwright::ui_widgets::FeedDecoration;

const QColor CROP(0, 0, 0, 140);
const QColor SELECTED = CanvasOverlay::BORDER_SELECTED;
const QColor HOVER = CanvasOverlay::BORDER_HOVER;
const QColor NORMAL = CanvasOverlay::BORDER_NORMAL;

// On 200 x 100 the zone spans 50..150 x 20..80.
FeedDecoration zone(const QString& id = "z") {
    FeedDecoration d;
    d.zone_id = id;
    d.rect_frac = QRectF(0.25, 0.2, 0.5, 0.6);
    return d;
}

// A far-away second record, so the chrome shows outside editing too.
FeedDecoration corner_zone() {
    FeedDecoration d;
    d.zone_id = "far";
    d.rect_frac = QRectF(0.9, 0.9, 0.05, 0.05);
    return d;
}

QImage picture(std::vector<FeedDecoration> feeds, const QString& hover, bool editing, bool suppressed = false,
               QSize size = {200, 100}) {
    CanvasOverlay overlay;
    overlay.resize(size);
    overlay.set_layout_chrome_suppressed(suppressed);
    overlay.set_feed_decorations(std::move(feeds), {}, hover, editing);
    return render(overlay);
}

TEST(CanvasOverlayZones, BorderColourFollowsSelectionThenHover) {
    struct Row {
        const char* what;
        bool selected;
        QString hover;
        QColor colour;
    };
    const Row rows[] = {
        {"selected", true, {}, SELECTED},
        {"selected and hovered", true, "z", SELECTED},
        {"hovered", false, "z", HOVER},
        {"other", false, "elsewhere", NORMAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FeedDecoration z = zone();
        z.selected = row.selected;
        const QImage img = picture({z, corner_zone()}, row.hover, false);
        // The middle of the left edge; the pixel is wholly or partly under the pen.
        EXPECT_TRUE(hue_is(img, 49, 50, row.colour));
        EXPECT_TRUE(pixel_is(img, 100, 50, CLEAR));
    }
}

TEST(CanvasOverlayZones, CropShadingOnlyWhileEditingACroppedZone) {
    // The left 10 px (50..60) are cropped away.
    FeedDecoration cropped = zone();
    cropped.has_crop = true;
    cropped.visible_rect_frac = QRectF(0.30, 0.2, 0.45, 0.6);
    FeedDecoration uncropped = cropped;
    uncropped.has_crop = false;
    struct Row {
        const char* what;
        FeedDecoration deco;
        bool editing;
        bool suppressed;
        bool shaded;
    };
    const Row rows[] = {
        {"editing", cropped, true, false, true},
        {"not editing", cropped, false, false, false},
        {"editing, chrome suppressed", cropped, true, true, false},
        {"editing, no crop", uncropped, true, false, false},
    };
    const QRect outline_column(60, 22, 1, 56);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QImage img = picture({row.deco, corner_zone()}, {}, row.editing, row.suppressed);
        EXPECT_TRUE(pixel_is(img, 55, 50, row.shaded ? CROP : CLEAR));
        // The visible part's dashed outline runs along x = 60.
        const int dashes = count_pixels(img, outline_column, [](const QColor& c) {
            return c.alpha() > 0 && std::abs(c.red() - 255) <= 4 && std::abs(c.green() - 200) <= 4 &&
                   std::abs(c.blue() - 50) <= 4;
        });
        const int gaps = count_pixels(img, outline_column, [](const QColor& c) { return c.alpha() == 0; });
        if (row.shaded) {
            EXPECT_GT(dashes, 10);
            EXPECT_GT(gaps, 5);
        } else {
            EXPECT_EQ(dashes, 0);
        }
    }
}

TEST(CanvasOverlayZones, GapOfOnePixelOrLessGetsNoStrip) {
    // On 256 x 128 the zone's left edge lies on x = 64 and the fractions are exact in binary. The
    // 1 px border half covers pixel 64 and so, where a dash falls, does the visible part's outline:
    // together they reach alpha 178 at most, and only a strip beneath brings the pixel above 190.
    const QRect edge_column(64, 36, 1, 56);
    for (const double gap : {1.0, 1.5}) {
        SCOPED_TRACE(gap);
        FeedDecoration z;
        z.zone_id = "z";
        z.rect_frac = QRectF(0.25, 0.25, 0.5, 0.5);
        z.has_crop = true;
        z.visible_rect_frac = QRectF(0.25 + gap / 256, 0.25, 0.5 - gap / 256, 0.5);
        const QImage img = picture({z}, {}, true, false, {256, 128});
        const int shaded = count_pixels(img, edge_column, [](const QColor& c) { return c.alpha() >= 190; });
        EXPECT_EQ(shaded, gap > 1.0 ? edge_column.height() : 0);
    }
}

TEST(CanvasOverlayZones, HandlesOnlyWhileEditingUnsuppressedOnTheSelectedOrHoveredZone) {
    // Inside the top-left corner handle, outside the zone and its border.
    struct Row {
        const char* what;
        bool selected;
        QString hover;
        bool editing;
        bool suppressed;
        QColor handle;
    };
    const Row rows[] = {
        {"editing, selected", true, {}, true, false, SELECTED},
        {"editing, hovered", false, "z", true, false, QColor(100, 116, 139)},
        {"editing, neither", false, {}, true, false, CLEAR},
        {"not editing, selected", true, {}, false, false, CLEAR},
        {"editing, suppressed, selected", true, {}, true, true, CLEAR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FeedDecoration z = zone();
        z.selected = row.selected;
        const QImage img = picture({z, corner_zone()}, row.hover, row.editing, row.suppressed);
        EXPECT_TRUE(pixel_is(img, 46, 16, row.handle));
        EXPECT_TRUE(pixel_is(img, 153, 83, row.handle));
        // Suppressing the chrome keeps the selected border.
        if (row.selected) {
            EXPECT_TRUE(pixel_is(img, 49, 50, SELECTED));
        }
    }
}

TEST(CanvasOverlayZones, RotationKnobTakesTheSideWithMoreRoom) {
    // Probes: the knob's centre (its fill in the selected colour) and where the stem of the other
    // side would be drawn.
    struct Row {
        const char* what;
        QSize widget;
        QRectF rect_frac;
        double rotation;
        QPoint knob;
        std::optional<QPoint> other_side;
    };
    const Row rows[] = {
        {"centred: a tie goes to the top",
         {200, 200},
         {0.3, 0.3, 0.4, 0.4},
         0.0,
         {100, 32},
         QPoint(100, 150)},
        {"top edge 20 px below the widget's top",
         {200, 200},
         {0.3, 0.1, 0.4, 0.4},
         0.0,
         {100, 128},
         QPoint(100, 5)},
        {"the same turned by 180 degrees",
         {200, 200},
         {0.3, 0.1, 0.4, 0.4},
         180.0,
         {100, 128},
         QPoint(100, 5)},
        {"turned by 90 degrees near the right edge",
         {800, 600},
         {690.0 / 800, 250.0 / 600, 100.0 / 800, 100.0 / 600},
         90.0,
         {662, 300},
         QPoint(795, 300)},
        {"taller than the widget: the smaller overshoot",
         {200, 100},
         {0.3, -0.6, 0.4, 1.28},
         0.0,
         {100, 96},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FeedDecoration z;
        z.zone_id = "z";
        z.rect_frac = row.rect_frac;
        z.rotation_deg = row.rotation;
        z.selected = true;
        const QImage img = picture({z}, {}, true, false, row.widget);
        EXPECT_TRUE(pixel_is(img, row.knob.x(), row.knob.y(), SELECTED));
        if (row.other_side) {
            EXPECT_TRUE(pixel_is(img, row.other_side->x(), row.other_side->y(), CLEAR));
        }
    }
}

TEST(CanvasOverlayZones, ZeroSizedWidgetDrawsNothing) {
    FeedDecoration z = zone();
    z.name = "Stage left";
    z.selected = true;
    for (const QSize size : {QSize(200, 100), QSize(0, 100), QSize(200, 0)}) {
        SCOPED_TRACE(size.width() * 1000 + size.height());
        CanvasOverlay overlay;
        overlay.resize(size);
        overlay.set_feed_decorations({z, corner_zone()}, {}, {}, true);
        CanvasOverlayTestPeer peer(overlay);
        QImage img(200, 100, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            peer.paint_feed_decorations(p);
        }
        EXPECT_EQ(untouched(img), size.isEmpty());
    }
}

}  // namespace
