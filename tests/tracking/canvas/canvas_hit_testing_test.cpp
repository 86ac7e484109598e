// Which feed a canvas point belongs to, and a property check of the transforms and the hit test
// against the feed outline as the canvas draws it (its rect turned rigidly in pixels).
#include <gtest/gtest.h>

#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <limits>
#include <random>

#include "support/canvas_test_support.h"
#include "tracking/canvas/model.h"

namespace {

using namespace spotwright::test::canvas;
using namespace spotwright::tracking::canvas;

Json zones(std::initializer_list<Json> list) {
    return Json(spotwright::core::JsonArray(list));
}

Json rotated_zone(const std::string& id, double x, double y, double w, double h, double deg, int z = 0) {
    Json z_record = zone(id, x, y, w, h, z);
    z_record.as_object().set("rotation_deg", deg);
    return z_record;
}

HomeCanvasModel& custom(HomeCanvasModel& model, const Json& list) {
    model.set_layout_mode("custom");
    model.set_zones(list);
    return model;
}

TEST(CanvasHitTesting, FrontMostFeedContainingThePoint) {
    HomeCanvasModel model;
    custom(model, zones({zone("back", 0.25, 0.25, 0.5, 0.5, 0), zone("front", 0.5, 0.5, 0.4, 0.4, 1),
                         zone("tie1", 0.0, 0.8, 0.2, 0.2, 2), zone("tie2", 0.0, 0.8, 0.2, 0.2, 2),
                         zone("dark", 0.8, 0.0, 0.2, 0.2, 0, false)}));
    model.get_feed_item("back")->set_source_aspect(4.0);  // wide letterbox bars
    model.apply_feed_crop("back", CropMap{{"left", 0.5}});
    struct Case {
        double x, y;
        const char* expected;  // nullptr: none
    };
    const Case cases[] = {
        {0.25, 0.25, "back"},                         // corners and edges are inside
        {0.75, 0.40, "back"},  {0.30, 0.30, "back"},  // in a letterbox bar and in the cropped-away part
        {0.60, 0.60, "front"}, {0.75, 0.75, "front"},
        {0.10, 0.90, "tie2"},  // equal z: the one later in the stacking order
        {0.90, 0.10, "dark"},  // a feed without a ready source is still found
        {0.05, 0.05, nullptr}, {std::numeric_limits<double>::quiet_NaN(), 0.5, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const std::optional<QString> hit = model.feed_at_point(c.x, c.y);
        if (c.expected == nullptr) {
            EXPECT_FALSE(hit);
        } else {
            EXPECT_EQ(hit, QString::fromLatin1(c.expected));
        }
    }
}

TEST(CanvasHitTesting, NearestCentreFallsBackToTheFirstLoaded) {
    HomeCanvasModel model;
    custom(model, zones({zone("left", 0.0, 0.0, 0.2, 0.2, 5), zone("right", 0.8, 0.0, 0.2, 0.2, 0)}));
    EXPECT_EQ(model.nearest_feed(0.9, 0.9), QStringLiteral("right"));
    EXPECT_EQ(model.nearest_feed(0.5, 0.1), QStringLiteral("left"));  // equal distance: loaded first
    EXPECT_FALSE(model.nearest_feed(std::numeric_limits<double>::quiet_NaN(), 0.5));
}

TEST(CanvasHitTesting, RotatedFeedIsHitWhereItIsDrawn) {
    HomeCanvasModel model;
    custom(model, zones({rotated_zone("turned", 0.3, 0.4, 0.4, 0.2, 90)}));
    // Before the pane reports its size, the feed is turned as on a pane of the canvas's aspect, by
    // the hit test and the transforms alike; on a square canvas that is in canvas fractions (not as
    // on an 800 x 600 pane, where the feed would be drawn 0.15 wide and 0.53 tall).
    model.set_canvas_aspect(1.0);
    EXPECT_TRUE(model.feed_at_point(0.5, 0.59));
    EXPECT_TRUE(model.feed_at_point(0.59, 0.5));
    EXPECT_FALSE(model.feed_at_point(0.62, 0.5));
    EXPECT_FALSE(model.feed_at_point(0.5, 0.75));
    EXPECT_FALSE(model.feed_at_point(0.5, 0.8));
    const QPointF below = model.canvas_to_feed_local("turned", 0.5, 0.6);
    EXPECT_NEAR(below.x(), 0.75, 1e-12);
    EXPECT_NEAR(below.y(), 0.5, 1e-12);
    const QPointF back = model.feed_local_to_canvas("turned", 0.75, 0.5);
    EXPECT_NEAR(back.x(), 0.5, 1e-12);
    EXPECT_NEAR(back.y(), 0.6, 1e-12);
    // Once the pane reports 800 x 600, 0.1 of its height is 60 px, 0.1875 of the rect's 320 px.
    model.set_viewport_size(800, 600);
    EXPECT_NEAR(model.canvas_to_feed_local("turned", 0.5, 0.6).x(), 0.6875, 1e-12);
    EXPECT_FALSE(model.feed_at_point(0.59, 0.5));
    EXPECT_TRUE(model.feed_at_point(0.5, 0.75));
    // On a 1600 x 900 pane the feed is drawn 180 px wide and 640 px tall.
    model.set_viewport_size(1600, 900);
    EXPECT_TRUE(model.feed_at_point(0.5, 0.8));
    EXPECT_TRUE(model.feed_at_point(0.55, 0.5));
    EXPECT_FALSE(model.feed_at_point(0.57, 0.5));
    EXPECT_FALSE(model.feed_at_point(0.5, 0.86));
    // The same pane squared: back to the fraction rule.
    model.set_viewport_size(900, 900);
    EXPECT_FALSE(model.feed_at_point(0.5, 0.8));
    EXPECT_TRUE(model.feed_at_point(0.5, 0.59));
}

// The drawn outline: the rect in pixels turned about its centre, back in canvas fractions.
QPolygonF drawn_outline(const QRectF& rect, double deg, int vw, int vh) {
    const QRectF px(rect.x() * vw, rect.y() * vh, rect.width() * vw, rect.height() * vh);
    QTransform turn;
    turn.translate(px.center().x(), px.center().y());
    turn.rotate(deg);
    turn.translate(-px.center().x(), -px.center().y());
    QPolygonF outline = turn.map(QPolygonF(px));
    for (QPointF& p : outline) p = QPointF(p.x() / vw, p.y() / vh);
    return outline;
}

// Distance from p to the polygon's outline, in pixels of that viewport.
double pixel_distance_to_outline(const QPolygonF& outline, QPointF p, int vw, int vh) {
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i + 1 < outline.size(); ++i) {
        const QPointF a(outline[i].x() * vw, outline[i].y() * vh);
        const QPointF b(outline[i + 1].x() * vw, outline[i + 1].y() * vh);
        const QPointF q(p.x() * vw, p.y() * vh);
        const QPointF ab = b - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(q - a, ab) / len2, 0.0, 1.0) : 0.0;
        const QPointF d = q - (a + t * ab);
        best = std::min(best, std::hypot(d.x(), d.y()));
    }
    return best;
}

TEST(CanvasTransformProperties, RoundTripAndHitTestMatchTheDrawnFeed) {
    std::mt19937_64 rng(20261221);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const ViewportSize viewports[] = {{800, 600}, {1920, 1080}, {1280, 720},
                                      {600, 600}, {720, 1280},  {333, 1001}};
    int inside_checked = 0;
    int outside_checked = 0;
    for (int round = 0; round < 400; ++round) {
        const ViewportSize viewport = viewports[round % std::size(viewports)];
        HomeCanvasModel model;
        model.set_layout_mode("custom");
        model.set_viewport_size(viewport.first, viewport.second);
        const QRectF rect(unit(rng) * 0.6, unit(rng) * 0.6, 0.05 + unit(rng) * 0.4, 0.05 + unit(rng) * 0.4);
        const double deg = (unit(rng) - 0.5) * 720.0;
        model.set_zones(zones({rotated_zone("z", rect.x(), rect.y(), rect.width(), rect.height(), deg)}));
        HomeFeedItem& item = *model.get_feed_item("z");
        if (round % 4 != 0) item.set_source_aspect(0.3 + unit(rng) * 3.0);
        item.crop = CropMap{{"left", unit(rng) * 0.4}, {"top", unit(rng) * 0.4}, {"bottom", unit(rng) * 0.3}};
        item.flip_h = round % 2 == 0;
        item.flip_v = round % 3 == 0;

        // Points inside the frame come back within 1e-9.
        for (int k = 0; k < 20; ++k) {
            const double flx = unit(rng);
            const double fly = unit(rng);
            const QPointF canvas = model.feed_local_to_canvas("z", flx, fly);
            const QPointF feed = model.canvas_to_feed_local("z", canvas.x(), canvas.y());
            ASSERT_NEAR(feed.x(), flx, 1e-9) << "round " << round;
            ASSERT_NEAR(feed.y(), fly, 1e-9) << "round " << round;
        }

        // The hit test agrees with the drawn outline away from its edge.
        const QPolygonF outline = drawn_outline(rect, deg, viewport.first, viewport.second);
        for (int k = 0; k < 40; ++k) {
            const QPointF p(unit(rng) * 1.2 - 0.1, unit(rng) * 1.2 - 0.1);
            if (pixel_distance_to_outline(outline, p, viewport.first, viewport.second) < 1e-6) continue;
            const bool drawn_inside = outline.containsPoint(p, Qt::OddEvenFill);
            ASSERT_EQ(model.feed_at_point(p.x(), p.y()).has_value(), drawn_inside)
                << "round " << round << " point " << p.x() << ", " << p.y();
            (drawn_inside ? inside_checked : outside_checked)++;
        }

        // The frame's corners are drawn where the outline's corners are (no source aspect: the
        // frame is the whole rect).
        if (!item.source_aspect()) {
            const QPointF corner = model.feed_local_to_canvas("z", 0.0, 0.0);
            EXPECT_NEAR(corner.x(), outline[0].x(), 1e-9);
            EXPECT_NEAR(corner.y(), outline[0].y(), 1e-9);
        }
    }
    EXPECT_GT(inside_checked, 100);
    EXPECT_GT(outside_checked, 100);
}

}  // namespace
