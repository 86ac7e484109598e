/*
 * Checks composite_feed_views on an 800 by 450 canvas through a table: cases() pairs feeds and
 * frames with probe pixels, and one test loop paints each case and compares its probes. The probes
 * stand a few pixels off the computed edges, so smoothing along a border cannot decide a result.
 * Separate tests cover an empty feed list, refused sizes and the rectangle arithmetic of
 * place_cropped_frame without any painting.
 */
#include "video/canvas_composite.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <string>
#include <vector>

namespace spotwright::video {
namespace {

// Compared exactly, so it has to equal the backdrop that composite_feed_views paints.
const QColor BACK(9, 13, 20);
const QColor BLUE(0, 0, 255);
const QColor RED(255, 0, 0);
const QColor GREEN(0, 255, 0);
const QColor YELLOW(255, 255, 0);

// A flat colour survives scaling unchanged, so even a 16 by 9 frame blown up to the canvas can be
// compared exactly.
QImage solid(int w, int h, const QColor& colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Four vertical bands, left to right: blue, red, green, yellow.
QImage quartered(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor bands[] = {BLUE, RED, GREEN, YELLOW};
    // Width 640 gives bands starting at 0, 160, 320 and 480. The width must be a multiple of four:
    // at 10 the bands would leave columns 4 and 9 with uninitialised pixels.
    for (int i = 0; i < 4; ++i) painter.fillRect(i * w / 4, 0, w / 4, h, bands[i]);
    return image;
}

struct Probe {
    int x;
    int y;
    QColor colour;
};

// The order of the feeds matters, because it decides between equal z_order values; frames are
// looked up by zone id.
struct Case {
    std::string name;
    std::vector<CompositeFeed> feeds;
    std::map<QString, QImage> frames;
    std::vector<Probe> probes;
};

// Position and size are fractions of the canvas: x 0.5 and w 0.5 give a tile from 400 to 800.
CompositeFeed feed(const char* zone, double x, double y, double w, double h) {
    CompositeFeed f;
    f.zone_id = QString::fromLatin1(zone);
    f.x = x;
    f.y = y;
    f.w = w;
    f.h = h;
    return f;
}

CompositeFeed cropped_left(CompositeFeed f, double left) {
    f.crop_left = left;
    return f;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    const QString A = QStringLiteral("a");
    // Tile (400, 0, 400, 225); whole frame (450, 0, 300, 225); dst (525, 0, 225, 225) shows the red,
    // green and yellow bands; the backdrop from 400 to 525 and from 750 to 800.
    all.push_back({"crop_left_quarter",
                   {cropped_left(feed("a", 0.5, 0, 0.5, 0.5), 0.25)},
                   {{A, quartered(640, 480)}},
                   {{410, 100, BACK},
                    {520, 100, BACK},
                    {530, 100, RED},
                    {637, 100, GREEN},
                    {745, 100, YELLOW},
                    {755, 100, BACK},
                    {600, 240, BACK}}});
    {
        // Mirrored, the bands run yellow, green, red, blue. The crop removes yellow, and the other
        // three fill 525 to 750 at 75 pixels each.
        auto f = cropped_left(feed("a", 0.5, 0, 0.5, 0.5), 0.25);
        f.flip_h = true;  // the mirrored picture's left quarter is the delivered frame's right quarter
        all.push_back({"flip_then_crop",
                       {f},
                       {{A, quartered(640, 480)}},
                       {{520, 100, BACK}, {530, 100, GREEN}, {637, 100, RED}, {745, 100, BLUE}}});
    }
    // The tile is 400 by 450 and the frame scales by 0.625 to 400 by 225, which centres it at y
    // 112.5 to 337.5.
    all.push_back({"letterbox_bars",
                   {feed("a", 0, 0, 0.5, 1.0)},
                   {{A, solid(640, 360, RED)}},
                   {{200, 108, BACK}, {200, 117, RED}, {200, 333, RED}, {200, 342, BACK}, {600, 200, BACK}}});
    {
        // The two crops add up to 1.1, more than the whole frame. The strip that stays starts at
        // source x 384, inside the green band (320 to 480).
        auto f = feed("a", 0, 0, 0.5, 0.5);
        f.crop_left = 0.6;
        f.crop_right = 0.5;  // visible extent held at 0.01: src (384, 0, 6.4, 360), dst (240, 0, 4, 225)
        all.push_back({"visible_extent_floor",
                       {f},
                       {{A, quartered(640, 360)}},
                       {{236, 100, BACK}, {242, 100, GREEN}, {246, 100, BACK}}});
    }
    // No source column is left to show. The probes at 398 and 402 stand on both sides of the
    // tile's right edge, where a leftover four-pixel strip would appear.
    all.push_back({"crop_left_whole",
                   {cropped_left(feed("a", 0, 0, 0.5, 0.5), 1.0)},
                   {{A, solid(640, 360, RED)}},
                   {{1, 1, BACK}, {200, 112, BACK}, {398, 223, BACK}, {402, 100, BACK}}});
    {
        // dst (200, 0, 200, 225) turned about (200, 112.5): x 87.5 to 312.5, y 112.5 to 312.5; the
        // green left half of dst lands on top, the yellow right half below.
        auto f = cropped_left(feed("a", 0, 0, 0.5, 0.5), 0.5);
        // The probe at y 280 lies below the tile, which ends at 225, so the turned picture must
        // not be clipped to its tile.
        f.rotation_deg = 90;
        all.push_back({"rotation_90",
                       {f},
                       {{A, quartered(640, 360)}},
                       {{200, 150, GREEN},
                        {200, 280, YELLOW},
                        {92, 200, GREEN},
                        {308, 200, GREEN},
                        {83, 200, BACK},
                        {317, 200, BACK},
                        {200, 108, BACK},
                        {200, 317, BACK},
                        {350, 50, BACK}}});
    }
    {
        // The higher feed is listed first, so painting in plain list order would leave blue on
        // top.
        auto low = feed("b", 0, 0, 1, 1);
        low.z_order = 1;
        auto high = feed("a", 0, 0, 1, 1);
        high.z_order = 2;
        all.push_back({"higher_z_on_top",
                       {high, low},
                       {{A, solid(16, 9, RED)}, {QStringLiteral("b"), solid(16, 9, BLUE)}},
                       {{400, 225, RED}}});
        all.push_back({"equal_z_later_on_top",
                       {feed("a", 0, 0, 1, 1), feed("b", 0, 0, 1, 1)},
                       {{A, solid(16, 9, RED)}, {QStringLiteral("b"), solid(16, 9, BLUE)}},
                       {{400, 225, BLUE}}});
    }
    // The empty tile comes last in the list, so anything it painted would cover the blue.
    all.push_back({"zero_width_skipped",
                   {feed("b", 0, 0, 1, 1), feed("a", 0, 0, 0, 1)},
                   {{A, solid(16, 9, RED)}, {QStringLiteral("b"), solid(16, 9, BLUE)}},
                   {{400, 225, BLUE}, {1, 1, BLUE}}});
    all.push_back({"zone_without_frame",
                   {feed("missing", 0, 0, 1, 1), CompositeFeed{}},
                   {{A, solid(16, 9, RED)}, {QStringLiteral("missing"), QImage()}},
                   {{400, 225, BACK}, {1, 1, BACK}}});
    all.push_back({"defaults_fill_canvas",
                   {[] {
                       CompositeFeed f;
                       f.zone_id = QStringLiteral("a");
                       return f;
                   }()},
                   {{A, solid(16, 9, RED)}},
                   {{2, 2, RED}, {797, 447, RED}}});
    // The tile runs from -200 to 200 at scale 1, so its right half is what the canvas shows.
    all.push_back({"tile_past_the_edge",
                   {feed("a", -0.25, 0, 0.5, 1)},
                   {{A, solid(400, 450, RED)}},
                   {{5, 200, RED}, {195, 200, RED}, {205, 200, BACK}}});
    return all;
}

TEST(CanvasComposite, PaintsEachCaseAsTheCanvasShowsIt) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QImage out = composite_feed_views(800, 450, c.feeds, c.frames);
        // Size and format are asserted first, since a probe outside a smaller image would give an
        // invalid colour.
        ASSERT_EQ(out.size(), QSize(800, 450));
        ASSERT_EQ(out.format(), QImage::Format_RGB32);
        for (const Probe& p : c.probes) {
            EXPECT_EQ(out.pixelColor(p.x, p.y).name().toStdString(), p.colour.name().toStdString())
                << "at " << p.x << "," << p.y;
        }
    }
}

TEST(CanvasComposite, NothingToDrawGivesBackdropAndBadSizeGivesNull) {
    const QImage empty = composite_feed_views(64, 36, {}, {});
    // Steps of seven from 0 reach the last row, 35, and the last column, 63.
    for (int y = 0; y < 36; y += 7)
        for (int x = 0; x < 64; x += 7) ASSERT_EQ(empty.pixelColor(x, y), BACK);
    EXPECT_TRUE(composite_feed_views(0, 450, {}, {}).isNull());
    EXPECT_TRUE(composite_feed_views(800, -1, {}, {}).isNull());
}

TEST(CanvasComposite, PlacementOfTheCropExample) {
    // The scale is the smaller of 400/640 and 225/480, 0.46875, giving 300 by 225. A quarter crop
    // is 160 source pixels and 75 canvas pixels. These values are exact in binary, so they can be
    // compared for equality; 0.6 and 0.01 below are not.
    const auto p = place_cropped_frame(640, 480, QRectF(400, 0, 400, 225), 0.25, 0, 0, 0);
    EXPECT_EQ(p.src, QRectF(160, 0, 480, 480));
    EXPECT_EQ(p.full, QRectF(450, 0, 300, 225));
    EXPECT_EQ(p.dst, QRectF(525, 0, 225, 225));
    const auto tiny = place_cropped_frame(640, 360, QRectF(0, 0, 400, 225), 0.6, 0, 0.5, 0);
    EXPECT_NEAR(tiny.src.width(), 6.4, 1e-9);
    EXPECT_NEAR(tiny.dst.x(), 240.0, 1e-9);
    EXPECT_NEAR(tiny.dst.width(), 4.0, 1e-9);
}

}  // namespace
}  // namespace spotwright::video
