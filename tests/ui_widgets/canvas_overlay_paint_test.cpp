// Canvas overlay pictures: which layers the paint pass draws in which state, the tracker crosshairs
// and the intensity masks.
#include <gtest/gtest.h>

#include <QPainter>
#include <functional>
#include <vector>

#include "canvas_overlay_test_support.h"
#include "picture_probe.h"

namespace {

using namespace spotwright::test::overlay;
using namespace spotwright::test::picture;
using spotwright::tracking::canvas::TRACKER_PALETTE;
using spotwright::ui_widgets::FeedDecoration;

const QColor VEIL(0, 0, 0, 130);
const QColor SHADOW(0, 0, 0, 160);
const QColor MASK_FILL(220, 38, 38, 195);
const QColor SELECTED_BORDER(6, 182, 212);

QColor palette(int i, int alpha) {
    const auto& c = TRACKER_PALETTE[static_cast<std::size_t>(i)];
    return QColor(c[0], c[1], c[2], alpha);
}

// The left edge of a selected zone lies on x = 50 and its 2 px border covers the pixels 49 and 50.
std::vector<FeedDecoration> two_zones() {
    FeedDecoration selected;
    selected.zone_id = "z1";
    selected.rect_frac = QRectF(0.25, 0.2, 0.5, 0.6);
    selected.selected = true;
    FeedDecoration other;
    other.zone_id = "z2";
    other.rect_frac = QRectF(0.9, 0.9, 0.05, 0.05);
    return {selected, other};
}

struct Probe {
    int x;
    int y;
    QColor want;
};

TEST(CanvasOverlayPaint, PassDrawsTheLayersItsStateCallsFor) {
    // The tracker "A" stands at the centre (100, 50); its right arm passes (108, 50) over its shadow.
    const QColor arm_idle = over(palette(0, 220), SHADOW);
    struct Row {
        const char* what;
        std::function<void(CanvasOverlay&)> setup;
        bool untouched;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"suspended with trackers, masks in editing and zone chrome",
         [](CanvasOverlay& o) {
             o.set_trackers({"A"});
             o.set_masks({mask(0.5, 0.5, 0.5, 0.6)});
             o.set_mask_edit(true);
             o.set_feed_decorations(two_zones(), {}, {}, true);
             o.set_runtime_suspended(true);
         },
         true,
         {}},
        {"mask edit alone", [](CanvasOverlay& o) { o.set_mask_edit(true); }, true, {}},
        {"mask edit without masks, one tracker",
         [](CanvasOverlay& o) {
             o.set_trackers({"A"});
             o.set_mask_edit(true);
         },
         false,
         {{0, 0, VEIL}, {199, 99, VEIL}, {108, 50, over(palette(0, 220), over(SHADOW, VEIL))}}},
        {"masks with mask edit off, one tracker",
         [](CanvasOverlay& o) {
             o.set_trackers({"A"});
             o.set_masks({mask(0.5, 0.5, 0.5, 0.6)});
         },
         false,
         {{0, 0, CLEAR}, {65, 30, CLEAR}, {108, 50, arm_idle}}},
        {"one zone, not editing, no calibration",
         [](CanvasOverlay& o) { o.set_feed_decorations({two_zones()[0]}); },
         true,
         {}},
        {"one zone while calibrating",
         [](CanvasOverlay& o) {
             o.set_feed_decorations({two_zones()[0]});
             o.set_calibration_active(true);
         },
         false,
         {{49, 50, SELECTED_BORDER}}},
        {"one zone while editing",
         [](CanvasOverlay& o) { o.set_feed_decorations({two_zones()[0]}, {}, {}, true); },
         false,
         {{49, 50, SELECTED_BORDER}}},
        {"two zones",
         [](CanvasOverlay& o) { o.set_feed_decorations(two_zones()); },
         false,
         {{49, 50, SELECTED_BORDER}, {0, 0, CLEAR}}},
        {"two zones with the chrome disabled, one tracker",
         [](CanvasOverlay& o) {
             o.set_trackers({"A"});
             o.set_feed_decorations(two_zones());
             o.set_feed_decorations_enabled(false);
         },
         false,
         {{49, 50, CLEAR}, {108, 50, arm_idle}}},
        {"two zones, every tracker hidden",
         [](CanvasOverlay& o) {
             o.set_trackers({"A"});
             o.set_tracker_visibility("A", false);
             o.set_feed_decorations(two_zones());
         },
         false,
         {{49, 50, SELECTED_BORDER}, {108, 50, CLEAR}, {104, 51, CLEAR}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CanvasOverlay overlay;
        overlay.resize(200, 100);
        row.setup(overlay);
        const QImage img = render(overlay);
        EXPECT_EQ(untouched(img), row.untouched);
        for (const Probe& probe : row.probes) EXPECT_TRUE(pixel_is(img, probe.x, probe.y, probe.want));
    }
}

// One tracker "A" at the centre (100, 50) of a 200 x 100 overlay, in palette entry 0.
struct TrackerPicture : ::testing::Test {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer{overlay};

    void SetUp() override {
        overlay.resize(200, 100);
        overlay.set_trackers({"A"});
    }
};

bool near_colour(const QColor& c, const QColor& want, int tol) {
    return std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
           std::abs(c.blue() - want.blue()) <= tol;
}

TEST_F(TrackerPicture, ActiveStatesGrowTheCrossAndOnlyFreeMoveShowsTheRing) {
    const QRect ring_area(121, 47, 4, 7);  // where the ring of radius 23 starts, right of the centre
    struct Row {
        const char* what;
        std::function<void()> setup;
        bool active;
        bool ring;
    };
    const Row rows[] = {
        {"idle", [] {}, false, false},
        {"hovered", [this] { peer.set_tracker_hover("A"); }, true, false},
        {"dragged and hovered",
         [this] {
             peer.set_tracker_drag("A");
             peer.set_tracker_hover("A");
         },
         true, false},
        {"in free move", [this] { peer.enter_free_move("A"); }, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        overlay.set_trackers({});
        overlay.set_trackers({"A"});
        row.setup();
        const QImage img = render(overlay);
        EXPECT_TRUE(pixel_is(img, 108, 50, over(palette(0, row.active ? 255 : 220), SHADOW)));
        if (row.active) {
            // The arm reaches 17 px.
            EXPECT_TRUE(pixel_is(img, 116, 50, palette(0, 255)));
        } else {
            const QColor tip = img.pixelColor(116, 50);
            EXPECT_LE(tip.alpha(), SHADOW.alpha() + 1);
            EXPECT_TRUE(near_colour(tip, Qt::black, 2) || tip.alpha() == 0) << describe(tip).toStdString();
        }
        const int ring_pixels = count_pixels(img, ring_area, [](const QColor& c) {
            return c.alpha() > 100 && near_colour(c, palette(0, 255), 6);
        });
        if (row.ring) {
            EXPECT_GT(ring_pixels, 2);
        } else {
            EXPECT_TRUE(untouched(img.copy(ring_area)));
        }
        peer.set_tracker_hover({});
        peer.set_tracker_drag({});
    }
}

TEST_F(TrackerPicture, RiseBadgeShowsRightOfTheArmOnlyForANonZeroRise) {
    // The badge box starts 4 px right of the idle arm's tip and spans 8 px either side of the centre.
    const QRect badge_area(118, 42, 48, 17);
    // Glyph pixels in the badge colour, over their black shadow or not: the hue stays.
    const auto badge_colour = [](const QColor& c) {
        if (c.alpha() < 128 || c.red() < 100) return false;
        return std::abs(c.green() / double(c.red()) - 200.0 / 255) < 0.05 &&
               std::abs(c.blue() / double(c.red()) - 80.0 / 255) < 0.05;
    };
    for (const double rise : {5.0, -5.0, 0.0}) {
        SCOPED_TRACE(rise);
        overlay.set_tracker_rise("A", rise);
        const QImage img = render(overlay);
        const int n = count_pixels(img, badge_area, badge_colour);
        if (rise != 0) {
            EXPECT_GT(n, 5);
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_TRUE(untouched(img.copy(badge_area)));
        }
    }
}

TEST_F(TrackerPicture, NameIsCentredUnderTheCrossAndALongOneElidedIntoItsBox) {
    // The idle name box: 120 px wide centred on x = 100 (40..160), 16 px high from y = 68.
    const QRect label_rows(0, 68, 200, 22);
    const auto painted = [](const QColor& c) { return c.alpha() > 0; };

    overlay.set_trackers({"AB"});
    const QRect fits = bounds(render(overlay), label_rows, painted);
    ASSERT_FALSE(fits.isEmpty());
    EXPECT_NEAR(fits.center().x(), 100, 3);

    // Shortened, it is drawn from the box's left edge and at its top rather than centred in it.
    const QString long_name = QString("ABCDEFGHIJ").repeated(4);
    overlay.set_trackers({long_name});
    const QRect elided = bounds(render(overlay), label_rows, painted);
    ASSERT_FALSE(elided.isEmpty());
    EXPECT_GE(elided.left(), 40);
    EXPECT_LE(elided.left(), 42);
    EXPECT_LE(elided.right(), 161);  // the shadow sits 1 px right
    EXPECT_GT(elided.width(), 80);
    EXPECT_LT(elided.top(), fits.top());
}

// A 200 x 100 overlay in mask editing; the mask spans 50..150 x 20..80, its label 60..140 x 43..57.
struct MaskPicture : ::testing::Test {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer{overlay};
    std::shared_ptr<IntensityMask> m = mask(0.5, 0.5, 0.5, 0.6);

    void SetUp() override {
        overlay.resize(200, 100);
        m->feather = 0.0;
        overlay.set_masks({m});
        overlay.set_mask_edit(true);
    }
};

TEST_F(MaskPicture, SolidFillLiesOverTheVeilAndHoverRaisesIt) {
    QImage img = render(overlay);
    EXPECT_TRUE(pixel_is(img, 65, 30, over(MASK_FILL, VEIL)));
    EXPECT_TRUE(pixel_is(img, 10, 10, VEIL));
    peer.set_mask_hover(0);
    img = render(overlay);
    EXPECT_TRUE(pixel_is(img, 65, 30, QColor(220, 38, 38, 255)));
}

TEST_F(MaskPicture, FeatheredFillRisesFromTheEdgeInwards) {
    // Feather 0.5 fades over 25 px from the left edge (x = 50); y = 38 is past the vertical fade.
    m->feather = 0.5;
    const QImage img = render(overlay);
    int previous = VEIL.alpha();
    for (const int x : {52, 58, 64, 70}) {
        const int alpha = img.pixelColor(x, 38).alpha();
        EXPECT_GT(alpha, previous) << "x " << x;
        previous = alpha;
    }
    EXPECT_LT(img.pixelColor(52, 38).alpha(), over(MASK_FILL, VEIL).alpha() - 40);
    EXPECT_TRUE(pixel_is(img, 80, 38, over(MASK_FILL, VEIL), 5));
    // The ramps multiply: a corner pixel is fainter than the middle of its edge.
    EXPECT_LT(img.pixelColor(51, 21).alpha(), img.pixelColor(51, 50).alpha());
}

TEST_F(MaskPicture, MaskUnderTwoPixelsDrawsNothingAtAll) {
    m->width = 0.009;  // 1.8 px wide on the overlay
    overlay.select_mask(0);
    EXPECT_TRUE(uniform(render(overlay), VEIL));
}

TEST_F(MaskPicture, SelectedMaskShowsDashedBorderAndCornerHandles) {
    // Points inside each corner handle and outside the mask, where only the veil lies beneath.
    const Probe corners[] = {{46, 16, {}}, {153, 16, {}}, {153, 83, {}}, {46, 83, {}}};
    const auto white = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
    const QRect above_top_edge(52, 19, 96, 1);
    for (const int selected : {0, -1, 1}) {
        SCOPED_TRACE(selected);
        overlay.select_mask(selected);
        const QImage img = render(overlay);
        const bool shown = selected == 0;
        for (const Probe& c : corners) {
            EXPECT_TRUE(pixel_is(img, c.x, c.y, shown ? over(QColor(220, 38, 38, 220), VEIL) : VEIL));
        }
        const int dash_pixels = count_pixels(img, above_top_edge, white);
        const int gap_pixels = count_pixels(img, above_top_edge, [](const QColor& c) {
            return std::abs(c.alpha() - VEIL.alpha()) <= 2 && c.red() == 0;
        });
        if (shown) {
            EXPECT_GT(dash_pixels, 20);
            EXPECT_GT(gap_pixels, 5);
        } else {
            EXPECT_EQ(dash_pixels, 0);
        }
    }
}

TEST(CanvasOverlayMaskKnob, KnobGoesOnTheSideWithMoreRoomAndTurnsWithTheMask) {
    // On 200 x 200 the mask spans y 30..90: a knob above would sit at y 2, below at y 118. Turned
    // by 180 degrees the mask's own top side is the lower one and takes the knob. The probe lies in
    // the knob's fill, clear of its stem and of its glyph.
    for (const double rotation : {0.0, 180.0}) {
        SCOPED_TRACE(rotation);
        CanvasOverlay overlay;
        overlay.resize(200, 200);
        auto m = mask(0.5, 0.3, 0.5, 0.3, rotation);
        m->feather = 0.0;
        overlay.set_masks({m});
        overlay.set_mask_edit(true);
        overlay.select_mask(0);
        const QImage img = render(overlay);
        EXPECT_TRUE(pixel_is(img, 104, 118, over(QColor(255, 255, 255, 240), VEIL)));
        EXPECT_TRUE(pixel_is(img, 100, 2, VEIL));
    }
}

}  // namespace
