// Canvas overlay geometry: fractions and pixels, tracker and mask hit tests, the rotation knob.
#include <gtest/gtest.h>

#include <vector>

#include "canvas_overlay_test_support.h"

namespace {

using namespace spotwright::test::overlay;

// Each axis is checked on its own within 1e-9, because rotated points come out of floating-point
// arithmetic; the label tells which table row failed.
void expect_near(const QPointF& got, const QPointF& want, const std::string& what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-9) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-9) << what;
}

TEST(CanvasOverlayGeometry, MapsBetweenFractionsAndPixels) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(200, 100);
    EXPECT_EQ(peer.to_norm(50, 25), QPointF(0.25, 0.25));
    // The pointer is clamped into the widget: -10 gives 0.0 and 120 / 100 = 1.2 gives 1.0. The way
    // back does not clamp, so 1.5 * 200 stays 300.
    EXPECT_EQ(peer.to_norm(-10, 120), QPointF(0.0, 1.0));
    EXPECT_EQ(peer.to_norm(200, 100), QPointF(1.0, 1.0));
    EXPECT_EQ(peer.to_widget(0.25, 0.25), QPointF(50, 25));
    EXPECT_EQ(peer.to_widget(1.5, -0.5), QPointF(300, -50));

    overlay.resize(0, 100);
    ASSERT_EQ(overlay.width(), 0);
    // With no width the x passes through as if divided by 1, so nothing divides by zero; y still
    // scales, 7 / 100 = 0.07.
    expect_near(peer.to_norm(0.4, 7), {0.4, 0.07}, "zero width");
    EXPECT_EQ(peer.to_widget(0.9, 0.5).x(), 0.0);
}

TEST(CanvasOverlayGeometry, TrackerHitIsInclusiveNearestAndLaterOnATie) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(200, 100);
    overlay.set_trackers({"A"});
    // A tracker with no position set sits at the centre, (100, 50). The reach is 16 px and
    // includes its edge: 116 hits, 116.5 misses.
    EXPECT_EQ(peer.hit_tracker({116, 50}), "A");
    EXPECT_EQ(peer.hit_tracker({116.5, 50}), "");

    overlay.set_trackers({"A", "B", "H"});
    // 12.5 px either side of the centre, exactly (0.45 and 0.55 would not be equally far in doubles).
    overlay.set_tracker_position("A", 0.4375, 0.5);
    overlay.set_tracker_position("B", 0.5625, 0.5);
    overlay.set_tracker_position("H", 0.1, 0.1);
    overlay.set_tracker_visibility("H", false);
    // A is at x 87.5 and B at 112.5, so x 100 is a tie that goes to the later one; at 99 the
    // distances are 11.5 and 13.5 and A wins.
    EXPECT_EQ(peer.hit_tracker({100, 50}), "B");
    EXPECT_EQ(peer.hit_tracker({99, 50}), "A");
    EXPECT_EQ(peer.hit_tracker({20, 10}), "");
}

TEST(CanvasOverlayGeometry, MaskCornersTurnClockwiseInPixels) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(200, 100);
    struct Case {
        double rotation;
        std::array<QPointF, 4> corners;
    };
    // The mask is 40 x 10 px, and it is turned after scaling to pixels, so it keeps its shape on a
    // widget that is not square. At 90 degrees (x, y) becomes (-y, x): corner 0 at (-20, -5) from
    // the centre goes to (5, -20), which is (105, 30).
    const Case cases[] = {
        {0, {QPointF(80, 45), QPointF(120, 45), QPointF(120, 55), QPointF(80, 55)}},
        {90, {QPointF(105, 30), QPointF(105, 70), QPointF(95, 70), QPointF(95, 30)}},
        {180, {QPointF(120, 55), QPointF(80, 55), QPointF(80, 45), QPointF(120, 45)}},
        {-90, {QPointF(95, 70), QPointF(95, 30), QPointF(105, 30), QPointF(105, 70)}},
        {270, {QPointF(95, 70), QPointF(95, 30), QPointF(105, 30), QPointF(105, 70)}},
    };
    for (const Case& c : cases) {
        const auto got = peer.corners(*mask(0.5, 0.5, 0.2, 0.1, c.rotation));
        for (std::size_t i = 0; i < 4; ++i) {
            expect_near(got[i], c.corners[i],
                        "rotation " + std::to_string(c.rotation) + " corner " + std::to_string(i));
        }
    }
}

TEST(CanvasOverlayGeometry, MaskAndCornerHits) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(200, 100);
    EXPECT_EQ(peer.hit_mask({100, 50}), -1);
    // Turned by 90, mask 0 spans x 95 to 105 and y 30 to 70; mask 1 spans x 90 to 110 and y 45 to
    // 55. Both hold (100, 50), only mask 0 holds (100, 35).
    overlay.set_masks({mask(0.5, 0.5, 0.2, 0.1, 90), mask(0.5, 0.5, 0.1, 0.1)});
    EXPECT_EQ(peer.hit_mask({100, 50}), 1);  // the later of two
    EXPECT_EQ(peer.hit_mask({100, 35}), 0);
    EXPECT_EQ(peer.hit_mask({150, 50}), -1);

    struct Case {
        QPointF at;
        int corner;
    };
    const Case cases[] = {
        {{105, 44}, 0},    // exactly 14 px from corner 0
        {{99, 30}, 0},     // the first in order wins over the nearer corner 3
        {{95, 56}, 2},     // 14 px from corner 2
        {{95, 55.5}, -1},  // just out of reach
        {{100, 50}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peer.hit_handle(c.at, 0), c.corner) << c.at.x() << ", " << c.at.y();
    }
    // An index below zero or one past the two masks finds no corner, even right on corner 0 of
    // mask 0.
    EXPECT_EQ(peer.hit_handle({105, 30}, -1), -1);
    EXPECT_EQ(peer.hit_handle({105, 30}, 2), -1);
}

TEST(CanvasOverlayGeometry, RotationKnobTakesTheSideWithMoreRoom) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(800, 600);
    struct Case {
        const char* what;
        std::shared_ptr<IntensityMask> m;
        QPointF stem_start, knob_local, knob_widget;
    };
    // Expected points follow from half the height plus a 28 px stem: 600 * 0.2 / 2 = 60, so the
    // knob is at local -88 and at y 300 - 88 = 212. In the right-edge row the local top would put
    // it at x 778, still inside, yet the other side has more room and gives 720 - 58 = 662.
    const Case cases[] = {
        {"tie takes the top", mask(0.5, 0.5, 0.1, 0.2), {0, -60}, {0, -88}, {400, 212}},
        {"near the top edge", mask(0.5, 0.1, 0.1, 0.1), {0, 30}, {0, 58}, {400, 118}},
        {"turned near the right edge", mask(0.9, 0.5, 0.1, 0.1, 90), {0, 30}, {0, 58}, {662, 300}},
        {"turned half way", mask(0.5, 0.5, 0.1, 0.2, 180), {0, -60}, {0, -88}, {400, 388}},
        {"no height", mask(0.5, 0.5, 0.1, 0.0), {0, 0}, {0, -28}, {400, 272}},
    };
    for (const Case& c : cases) {
        const auto knob = peer.knob(*c.m);
        expect_near(knob.stem_start, c.stem_start, c.what);
        expect_near(knob.knob_local, c.knob_local, c.what);
        expect_near(knob.knob_widget, c.knob_widget, c.what);
    }

    overlay.set_masks({mask(0.5, 0.5, 0.1, 0.2)});
    // The knob is at (400, 212) and its reach is 14 px, edge included.
    EXPECT_TRUE(peer.hit_knob({400, 226}, 0));
    EXPECT_FALSE(peer.hit_knob({400, 226.5}, 0));
    EXPECT_FALSE(peer.hit_knob({400, 212}, -1));
    EXPECT_FALSE(peer.hit_knob({400, 212}, 1));

    overlay.resize(10, 10);
    const auto outside = peer.knob(*mask(0.5, 0.5, 0.1, 0.1));
    // The knob is not pulled back into the widget: 5 - 0.5 - 28 = -23.5.
    expect_near(outside.knob_widget, {5, -23.5}, "10x10");
}

}  // namespace
