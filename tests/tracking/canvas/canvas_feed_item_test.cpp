// The feed item's geometry (visible rect, letterbox, transforms) and its mesh proxy.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>
#include <optional>

#include "core/json.h"
#include "tracking/canvas/model.h"

namespace {

using spotwright::core::Json;
using spotwright::core::JsonArray;
using namespace spotwright::tracking::canvas;

constexpr double R16_9 = 1.7777777777777777;

void expect_rect(const QRectF& actual, double x, double y, double w, double h, double tol = 1e-12) {
    EXPECT_NEAR(actual.x(), x, tol);
    EXPECT_NEAR(actual.y(), y, tol);
    EXPECT_NEAR(actual.width(), w, tol);
    EXPECT_NEAR(actual.height(), h, tol);
}

TEST(HomeMeshProxy, StoresPointsAtomicallyAndNeverEmits) {
    HomeMeshProxy mesh;
    QSignalSpy changed(&mesh, &HomeMeshProxy::mesh_changed);
    QSignalSpy selected(&mesh, &HomeMeshProxy::point_selected);
    EXPECT_EQ(mesh.point_count(), 0);
    EXPECT_EQ(mesh.selected_index(), -1);

    // Integers become doubles, numeric text is read, entries past the second are ignored.
    mesh.set_points(spotwright::core::parse_json(R"([[0.25, 0.5], [1, 0], [0.1, 0.2, 0.3], ["0.5", 0.75]])"));
    EXPECT_EQ(mesh.get_points(), (QList<QPointF>{{0.25, 0.5}, {1.0, 0.0}, {0.1, 0.2}, {0.5, 0.75}}));

    // One bad element fails the call and keeps every earlier point.
    EXPECT_ANY_THROW(mesh.set_points(spotwright::core::parse_json(R"([[0.9, 0.9], [0.8, 0.8], [0.7]])")));
    EXPECT_ANY_THROW(mesh.set_points(spotwright::core::parse_json(R"([[0.9, "x"]])")));
    EXPECT_EQ(mesh.point_count(), 4);

    QList<QPointF> copy = mesh.get_points();
    copy.clear();
    EXPECT_EQ(mesh.point_count(), 4);

    mesh.set_selected_index(3);
    mesh.clear_points();
    EXPECT_EQ(mesh.point_count(), 0);
    EXPECT_EQ(mesh.selected_index(), 3);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(selected.count(), 0);
}

TEST(HomeFeedItem, StartsEmptyAndOwnsItsState) {
    HomeFeedItem a(QStringLiteral("cam1"));
    HomeFeedItem b(QStringLiteral("cam2"), QStringLiteral("Stage"));
    EXPECT_EQ(a.name, QStringLiteral("cam1"));
    EXPECT_EQ(b.name, QStringLiteral("Stage"));
    EXPECT_EQ(a.z_order, 0);
    EXPECT_EQ(a.canvas_rect_frac(), QRectF(0, 0, 1, 1));
    EXPECT_FALSE(a.source_aspect());
    EXPECT_EQ(a.crop, CropMap::zero());
    EXPECT_FALSE(a.flip_h || a.flip_v || a.source_ready || a.selected());
    EXPECT_EQ(a.mesh().point_count(), 0);
    EXPECT_NE(&a.mesh(), &b.mesh());
    a.crop.set("left", 0.3);
    EXPECT_EQ(b.crop.value("left"), 0.0);
}

TEST(HomeFeedItem, VisibleRectFollowsTheCrop) {
    struct Case {
        CropMap crop;
        double x, y, w, h;
        bool has_crop;
    };
    const Case cases[] = {
        {{{"left", 0.1}, {"right", 0.2}, {"bottom", 0.5}}, 0.14, 0.2, 0.28, 0.15, true},
        {{{"left", 0.7}, {"right", 0.6}}, 0.38, 0.2, 0.004, 0.3, true},  // floor of 1 % of the width
        {{{"left", -0.1}}, 0.1, 0.2, 0.4, 0.3, false},                   // negative sides alone: no crop
        {{{"left", -0.1}, {"top", 0.1}}, 0.06, 0.23, 0.44, 0.27, true},
        {{{"bottom", 0.5}}, 0.1, 0.2, 0.4, 0.15, true},  // the last side alone still crops
        {{}, 0.1, 0.2, 0.4, 0.3, false},
    };
    for (const auto& c : cases) {
        HomeFeedItem item(QStringLiteral("z"));
        item.set_canvas_rect_frac(QRectF(0.1, 0.2, 0.4, 0.3));
        item.crop = c.crop;
        SCOPED_TRACE(c.crop.to_json().size());
        expect_rect(item.visible_rect_frac(), c.x, c.y, c.w, c.h);
        EXPECT_EQ(item.has_crop(), c.has_crop);
    }
}

TEST(HomeFeedItem, SourceAspectReportsOnlyRealChanges) {
    HomeFeedItem item(QStringLiteral("z"));
    EXPECT_FALSE(item.set_source_aspect(std::nullopt));
    EXPECT_TRUE(item.set_source_aspect(R16_9));
    EXPECT_FALSE(item.set_source_aspect(R16_9));
    EXPECT_FALSE(item.set_source_aspect(1.77785));  // within 0.0001, yet stored
    EXPECT_EQ(item.source_aspect(), 1.77785);
    EXPECT_TRUE(item.set_source_aspect(0.0));
    EXPECT_FALSE(item.source_aspect());
    EXPECT_FALSE(item.set_source_aspect(-1.0));
}

TEST(HomeFeedItem, NotANumberAspectCountsAsNone) {
    // A frame of no pixels reports 0 / 0; the feed must keep a finite frame, not a NaN one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    HomeFeedItem item(QStringLiteral("z"));
    item.set_canvas_rect_frac(QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_FALSE(item.set_source_aspect(nan));
    EXPECT_FALSE(item.source_aspect());
    EXPECT_TRUE(item.set_source_aspect(R16_9));
    EXPECT_TRUE(item.set_source_aspect(nan));  // clears the aspect it had
    EXPECT_FALSE(item.source_aspect());
    expect_rect(item.rendered_rect_frac({800, 600}), 0.25, 0.25, 0.5, 0.5);
    const QPointF corner = item.feed_local_to_canvas(1.0, 1.0, ViewportSize{800, 600});
    EXPECT_DOUBLE_EQ(corner.x(), 0.75);
    EXPECT_DOUBLE_EQ(corner.y(), 0.75);
}

TEST(HomeFeedItem, RenderedRectLetterboxesTheFullFrame) {
    struct Case {
        QRectF rect;
        std::optional<double> aspect;
        ViewportSize viewport;
        double x, y, w, h;
    };
    const Case cases[] = {
        {{0.25, 0.25, 0.5, 0.5}, R16_9, {800, 600}, 0.25, 0.3125, 0.5, 0.375},   // bars above and below
        {{0.25, 0.25, 0.5, 0.5}, R16_9, {0, 0}, 0.25, 0.359375, 0.5, 0.28125},   // laid out as 1 x 1 px
        {{0.0, 0.0, 1.0, 1.0}, 4.0 / 3.0, {1920, 1080}, 0.125, 0.0, 0.75, 1.0},  // bars left and right
        {{0.25, 0.25, 0.5, 0.5}, std::nullopt, {800, 600}, 0.25, 0.25, 0.5, 0.5},
        {{0.5, 0.25, 0.0, 0.5}, R16_9, {800, 600}, 0.5, 0.25, 0.0, 0.5},  // no pixels: the rect itself
    };
    for (const auto& c : cases) {
        HomeFeedItem item(QStringLiteral("z"));
        item.set_canvas_rect_frac(c.rect);
        item.set_source_aspect(c.aspect);
        const CropMap crop{{"left", 0.4}, {"top", 0.3}};
        expect_rect(item.rendered_rect_frac(c.viewport), c.x, c.y, c.w, c.h);
        EXPECT_EQ(item.rendered_rect_frac(c.viewport, &crop), item.rendered_rect_frac(c.viewport));
    }
}

struct TransformCase {
    const char* what;
    double aspect;  // 0: none
    double rotation;
    std::optional<ViewportSize> viewport;
    QPointF canvas;
    QPointF feed;
    bool round_trip;  // feed_local_to_canvas(feed) gives canvas back
};

TEST(HomeFeedItem, TransformsBetweenCanvasAndFeed) {
    const std::optional<ViewportSize> none;
    const TransformCase cases[] = {
        {"centre", R16_9, 0, ViewportSize{800, 600}, {0.5, 0.5}, {0.5, 0.5}, true},
        {"frame corner", R16_9, 0, ViewportSize{800, 600}, {0.25, 0.3125}, {0.0, 0.0}, true},
        {"above the frame clamps", R16_9, 0, ViewportSize{800, 600}, {0.25, 0.25}, {0.0, 0.0}, false},
        {"no viewport lays out at 800 x 600", R16_9, 0, none, {0.25, 0.3125}, {0.0, 0.0}, true},
        // Without a viewport, and on a square one, the rotation turns canvas fractions.
        {"90 deg, right of centre", 0, 90, none, {0.75, 0.5}, {0.5, 0.0}, true},
        {"90 deg, below centre", 0, 90, none, {0.5, 0.75}, {1.0, 0.5}, true},
        {"90 deg, square viewport", 0, 90, ViewportSize{600, 600}, {0.5, 0.75}, {1.0, 0.5}, true},
        // On a 4:3 pane the feed is turned rigidly in pixels: 150 px below the centre is 150 px
        // along the rect's width, 0.1875 of the canvas width.
        {"90 deg, 4:3 viewport", 0, 90, ViewportSize{800, 600}, {0.5, 0.75}, {0.875, 0.5}, true},
        {"30 deg, 16:9 viewport",
         R16_9,
         30,
         ViewportSize{1280, 720},
         {0.6, 0.4},
         {0.6169550807568878, 0.1490171414653345},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HomeFeedItem item(QStringLiteral("z"));
        item.set_canvas_rect_frac(QRectF(0.25, 0.25, 0.5, 0.5));
        if (c.aspect > 0) item.set_source_aspect(c.aspect);
        item.rotation_deg = c.rotation;
        const QPointF feed = item.canvas_to_feed_local(c.canvas.x(), c.canvas.y(), c.viewport);
        EXPECT_NEAR(feed.x(), c.feed.x(), 1e-12);
        EXPECT_NEAR(feed.y(), c.feed.y(), 1e-12);
        if (c.round_trip) {
            const QPointF back = item.feed_local_to_canvas(c.feed.x(), c.feed.y(), c.viewport);
            EXPECT_NEAR(back.x(), c.canvas.x(), 1e-12);
            EXPECT_NEAR(back.y(), c.canvas.y(), 1e-12);
        }
        // Crop and flips change what picture lies under a point, never the point itself.
        item.crop = CropMap{{"left", 0.2}, {"bottom", 0.3}};
        item.flip_h = item.flip_v = true;
        const CropMap override_crop{{"right", 0.5}};
        EXPECT_EQ(item.canvas_to_feed_local(c.canvas.x(), c.canvas.y(), c.viewport, &override_crop), feed);
    }
}

TEST(HomeFeedItem, DegenerateRectsAndOutsidePoints) {
    HomeFeedItem item(QStringLiteral("z"));
    item.set_canvas_rect_frac(QRectF(0.5, 0.25, 0.0, 0.5));
    EXPECT_EQ(item.canvas_to_feed_local(0.6, 0.5).x(), 1.0);
    EXPECT_EQ(item.canvas_to_feed_local(0.5, 0.5).x(), 0.0);
    EXPECT_EQ(item.canvas_to_feed_local(0.4, 0.5).x(), 0.0);

    item.set_canvas_rect_frac(QRectF(0.25, 0.25, 0.5, 0.5));
    const QPointF outside = item.feed_local_to_canvas(1.5, -0.5);
    EXPECT_DOUBLE_EQ(outside.x(), 1.0);
    EXPECT_DOUBLE_EQ(outside.y(), 0.0);
}

TEST(HomeFeedItem, ContainsItsRotatedRectAsDrawn) {
    HomeFeedItem item(QStringLiteral("z"));
    item.set_canvas_rect_frac(QRectF(0.3, 0.4, 0.4, 0.2));
    item.rotation_deg = 90;
    // In canvas fractions (no viewport): 0.09 along the width axis is inside the half-width 0.2,
    // 0.12 across is outside the half-height 0.1.
    EXPECT_TRUE(item.contains_canvas_point(0.5, 0.59));
    EXPECT_FALSE(item.contains_canvas_point(0.62, 0.5));
    EXPECT_FALSE(item.contains_canvas_point(0.5, 0.8));
    // On a 1600 x 900 pane the drawn rect is 640 x 180 px turned upright: 0.3 below the centre is
    // 270 px, inside its 320 px half-length.
    const ViewportSize wide{1600, 900};
    EXPECT_TRUE(item.contains_canvas_point(0.5, 0.8, wide));
    EXPECT_FALSE(item.contains_canvas_point(0.5, 0.86, wide));
    EXPECT_FALSE(item.contains_canvas_point(0.57, 0.5, wide));  // 112 px across, half-width 90 px
}

}  // namespace
