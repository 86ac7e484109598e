// Canvas overlay state: construction, the mouse pass-through rule, trackers and the mask list.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "canvas_overlay_test_support.h"
#include "tracking/canvas/canvas_overlay_constants.h"

namespace {

using namespace spotwright::test::overlay;
using spotwright::tracking::canvas::Rgb;
using spotwright::tracking::canvas::TRACKER_PALETTE;

// Checks the state a CanvasOverlay keeps between calls, mostly without painting: setters go in
// through the public interface, and results come back through getters, signal spies and
// CanvasOverlayTestPeer, which exposes internal values. Trackers are records keyed by name plus a
// separate display order, while rises are stored apart from that list. Masks are shared records in
// a list the overlay owns. The mode flags, together with tracker visibility, decide whether the
// widget lets the mouse through. Many tables reuse one overlay across their rows, so there the
// order of the rows matters.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Reads the Qt attribute that decides whether the widget receives mouse events, so the tests judge
// the outcome of the mode flags and not the flags themselves.
bool transparent(const CanvasOverlay& o) {
    return o.testAttribute(Qt::WA_TransparentForMouseEvents);
}

TEST(CanvasOverlayState, ConstructionIsTransparentTrackingAndIdle) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    EXPECT_EQ(overlay.parentWidget(), nullptr);
    EXPECT_TRUE(transparent(overlay));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TranslucentBackground));
    // Without mouse tracking Qt delivers move events only while a button is held, and hovering
    // would go unnoticed.
    EXPECT_TRUE(overlay.hasMouseTracking());
    // Both timers repeat every 33 ms, about 30 ticks a second, until they are stopped. Being
    // children of the overlay, they are deleted with it.
    for (const QTimer* timer : {&peer.drag_timer(), &peer.free_move_timer()}) {
        EXPECT_FALSE(timer->isActive());
        EXPECT_FALSE(timer->isSingleShot());
        EXPECT_EQ(timer->interval(), 33);
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
        EXPECT_EQ(timer->parent(), &overlay);
    }
    EXPECT_EQ(peer.rise_sensitivity(), 200);
    EXPECT_EQ(peer.selected(), -1);
    EXPECT_EQ(peer.hover_idx(), -1);
    EXPECT_TRUE(overlay.get_masks().empty());
}

// The rows fix an order of precedence. Suspension and the mesh pass-through each beat mask editing
// and let the mouse through. Mask editing takes the mouse even during calibration, and calibration
// in turn beats live trackers. With none of these set, the overlay takes the mouse only if
// trackers are live and at least one is visible.
TEST(CanvasOverlayState, PassThroughFollowsTheModeFlags) {
    struct Row {
        const char* what;
        std::function<void(CanvasOverlay&)> setup;
        bool transparent;
    };
    const Row rows[] = {
        {"new overlay", [](CanvasOverlay&) {}, true},
        {"live trackers, one visible", [](CanvasOverlay& o) { o.set_trackers_live(true); }, false},
        {"live trackers, all hidden",
         [](CanvasOverlay& o) {
             o.set_trackers_live(true);
             o.set_tracker_visibility("A", false);
         },
         true},
        {"trackers not live", [](CanvasOverlay& o) { o.set_trackers_live(false); }, true},
        {"live trackers during calibration",
         [](CanvasOverlay& o) {
             o.set_trackers_live(true);
             o.set_calibration_active(true);
         },
         true},
        {"mask edit during calibration, no tracker visible",
         [](CanvasOverlay& o) {
             // The hidden tracker and the calibration would each leave the overlay transparent;
             // mask editing overrides both.
             o.set_tracker_visibility("A", false);
             o.set_calibration_active(true);
             o.set_mask_edit(true);
         },
         false},
        {"mesh pass-through in mask edit",
         [](CanvasOverlay& o) {
             o.set_mask_edit(true);
             o.set_mesh_edit_passthrough(true);
         },
         true},
        {"mesh pass-through switched off again",
         [](CanvasOverlay& o) {
             o.set_trackers_live(true);
             o.set_mesh_edit_passthrough(true);
             // Live mode was set before the pass-through and is still in force, so switching the
             // pass-through off is enough to take the mouse again.
             o.set_mesh_edit_passthrough(false);
         },
         false},
        {"suspended, then mask edit",
         [](CanvasOverlay& o) {
             o.set_runtime_suspended(true);
             o.set_mask_edit(true);
             o.set_trackers_live(true);
         },
         true},
        {"suspended and resumed in mask edit",
         [](CanvasOverlay& o) {
             o.set_runtime_suspended(true);
             // The edit flag is stored although suspension hides its effect. Resuming applies it
             // without a second call.
             o.set_mask_edit(true);
             o.set_runtime_suspended(false);
         },
         false},
    };
    for (const Row& row : rows) {
        CanvasOverlay overlay;
        // Each row starts from a new overlay with one visible tracker, so a row need only set what
        // differs from that.
        overlay.set_trackers({"A"});
        row.setup(overlay);
        EXPECT_EQ(transparent(overlay), row.transparent) << row.what;
    }

    CanvasOverlay overlay;
    overlay.set_trackers({"A", "B"});
    overlay.set_trackers_live(true);
    overlay.set_tracker_visibility_map({{"A", false}, {"B", false}});
    EXPECT_TRUE(transparent(overlay));
    // One visible tracker out of two is enough for the overlay to take the mouse again.
    overlay.set_tracker_visibility("B", true);
    EXPECT_FALSE(transparent(overlay));
}

TEST(CanvasOverlayState, FeedDecorationsAreKeptWithTheirCount) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    spotwright::ui_widgets::FeedDecoration one{.zone_id = "z1", .rect_frac = QRectF(0, 0, 0.5, 1)};
    overlay.set_feed_decorations({one});
    EXPECT_FALSE(peer.feed_multi());
    // The second call replaces the list rather than adding to it: two entries remain, not three.
    // Having more than one is what turns feed_multi on.
    overlay.set_feed_decorations({one, {.zone_id = "z2"}}, "z1", "z2", true);
    EXPECT_TRUE(peer.feed_multi());
    ASSERT_EQ(peer.feed_deco().size(), 2u);
    EXPECT_EQ(peer.feed_deco()[0].rect_frac, QRectF(0, 0, 0.5, 1));
    // A decoration given without a rectangle keeps it unset instead of receiving a default one.
    EXPECT_FALSE(peer.feed_deco()[1].rect_frac.has_value());
}

TEST(CanvasOverlayTrackers, NewNamesTakeThePaletteEntryOfTheirPlace) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.set_trackers({"A", "B", "C"});
    overlay.set_tracker_position("A", 0.1, 0.2);
    overlay.set_tracker_visibility("B", false);
    const auto colors = overlay.get_tracker_colors();
    EXPECT_EQ(colors.value("A"), TRACKER_PALETTE[0]);
    EXPECT_EQ(colors.value("B"), TRACKER_PALETTE[1]);
    EXPECT_EQ(colors.value("C"), TRACKER_PALETTE[2]);
    // A tracker that was never placed stands at the centre, in fractions of the overlay's size.
    EXPECT_EQ(overlay.get_tracker_positions().value("C"), QPointF(0.5, 0.5));

    // Reversed: only the order changes.
    const auto positions = overlay.get_tracker_positions();
    const auto visibility = overlay.get_tracker_visibility();
    overlay.set_trackers({"C", "B", "A"});
    EXPECT_EQ(overlay.get_tracker_colors(), colors);
    EXPECT_EQ(overlay.get_tracker_positions(), positions);
    EXPECT_EQ(overlay.get_tracker_visibility(), visibility);
    // B is still hidden, so the new order C, B, A shows as C, A.
    EXPECT_EQ(peer.visible_tracker_names(), QStringList({"C", "A"}));

    // A new name first takes entry 0 although A has it; a name that left starts over.
    overlay.set_trackers({"D", "A", "B"});
    EXPECT_EQ(overlay.get_tracker_colors().value("D"), TRACKER_PALETTE[0]);
    // C had entry 2 until the list D, A, B dropped it. It now stands at index 3 and takes entry 3,
    // because the colour follows the place in the list and not the name's past.
    overlay.set_trackers({"D", "A", "B", "C"});
    EXPECT_EQ(overlay.get_tracker_colors().value("C"), TRACKER_PALETTE[3]);
    EXPECT_EQ(overlay.get_tracker_positions().value("C"), QPointF(0.5, 0.5));
    EXPECT_TRUE(overlay.get_tracker_visibility().value("C"));

    // A colour that was set survives the next list that keeps the name.
    overlay.set_tracker_color("A", {1, 2, 3});
    overlay.set_trackers({"A"});
    EXPECT_EQ(overlay.get_tracker_colors().value("A"), (Rgb{1, 2, 3}));

    // Getters hand out copies.
    auto copy = overlay.get_tracker_positions();
    copy["A"] = QPointF(0.9, 0.9);
    copy.insert("Z", QPointF());
    // The position set at the start of the test is still there, since A was in every list since
    // then.
    EXPECT_EQ(overlay.get_tracker_positions().value("A"), QPointF(0.1, 0.2));
    EXPECT_FALSE(overlay.get_tracker_positions().contains("Z"));
}

TEST(CanvasOverlayTrackers, ThirteenthWrapsAndADuplicateTakesItsLaterPlace) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    QStringList names;
    for (int i = 0; i < 13; ++i) names << QString("T%1").arg(i);
    overlay.set_trackers(names);
    // The palette index is the place modulo 12: place 11 takes entry 11, and place 12 wraps to
    // entry 0.
    EXPECT_EQ(overlay.get_tracker_colors().value("T12"), TRACKER_PALETTE[0]);
    EXPECT_EQ(overlay.get_tracker_colors().value("T11"), TRACKER_PALETTE[11]);

    overlay.set_trackers({"X", "Y", "X"});
    // The display order keeps both mentions of X, but there is one record per name. X is met at
    // places 0 and 2, and the later one decides its colour.
    EXPECT_EQ(peer.visible_tracker_names(), QStringList({"X", "Y", "X"}));
    EXPECT_EQ(overlay.get_tracker_colors().size(), 2);
    EXPECT_EQ(overlay.get_tracker_colors().value("X"), TRACKER_PALETTE[2]);
}

// Setters for colour, position and visibility create no record for a name outside the list. For a
// listed name each coordinate is limited to 0..1 on its own.
TEST(CanvasOverlayTrackers, UnlistedNamesAreIgnoredAndPositionsClamped) {
    CanvasOverlay overlay;
    QSignalSpy moved(&overlay, &CanvasOverlay::tracker_moved);
    overlay.set_trackers({"A"});
    overlay.set_tracker_color("Z", {1, 1, 1});
    overlay.set_tracker_position("Z", 0.2, 0.2);
    overlay.set_tracker_visibility("Z", false);
    overlay.set_tracker_visibility_map({{"Z", false}});
    EXPECT_EQ(overlay.get_tracker_colors().keys(), QStringList({"A"}));
    EXPECT_EQ(overlay.get_tracker_positions().keys(), QStringList({"A"}));
    EXPECT_EQ(overlay.get_tracker_visibility().keys(), QStringList({"A"}));

    struct Case {
        double nx, ny;
        QPointF stored;
    };
    // 1.7 becomes 1.0 and -0.2 becomes 0.0, and the infinities go to the nearer bound. A NaN in x
    // does not stop the y of 0.3 from being taken.
    const Case cases[] = {{1.7, -0.2, {1.0, 0.0}}, {NaN, 0.3, {1.0, 0.3}}, {-INF, INF, {0.0, 1.0}}};
    for (const Case& c : cases) {
        overlay.set_tracker_position("A", c.nx, c.ny);
        EXPECT_EQ(overlay.get_tracker_positions().value("A"), c.stored) << c.nx << ", " << c.ny;
    }
    // Positions set from code do not emit tracker_moved, so a caller that listens to the signal
    // does not hear its own updates.
    EXPECT_EQ(moved.count(), 0);
}

TEST(CanvasOverlayTrackers, SensitivityAndRiseTruncateTowardZero) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    struct Sensitivity {
        double given;
        int stored;
    };
    // The rows run in order on one overlay. Values below 1 are raised to 1, and 2.9 is cut to 2.
    // NaN and infinity are ignored, so the 2 from the row before stays. The finite 1e12 is limited
    // to INT_MAX.
    const Sensitivity sensitivities[] = {{0, 1},   {-50, 1},        {2.9, 2}, {NaN, 2},
                                         {INF, 2}, {1e12, INT_MAX}, {64, 64}};
    for (const Sensitivity& s : sensitivities) {
        overlay.set_rise_sensitivity(s.given);
        EXPECT_EQ(peer.rise_sensitivity(), s.stored) << s.given;
    }

    // A rise is accepted for a name that is not listed, unlike a colour or a position. -37.8
    // becomes -37, where rounding down would give -38.
    overlay.set_tracker_rise("Later", -37.8);
    EXPECT_EQ(peer.tracker_rise().value("Later"), -37);
    overlay.set_tracker_rise("Later", NaN);
    EXPECT_EQ(peer.tracker_rise().value("Later"), -37);
    // Zero is stored as the absence of an entry: it removes an existing one and, for an unknown
    // name, adds none.
    overlay.set_tracker_rise("Later", 0);
    EXPECT_FALSE(peer.tracker_rise().contains("Later"));
    overlay.set_tracker_rise("None", 0);
    EXPECT_TRUE(peer.tracker_rise().isEmpty());

    // Rises outlive the list.
    overlay.set_trackers({"A"});
    overlay.set_tracker_rise("A", 300);
    overlay.set_trackers({"B"});
    overlay.set_trackers({"A"});
    // The list holding only B dropped A's record, yet the rise of 300 is there when A returns,
    // because changing the list leaves the rises alone.
    EXPECT_EQ(peer.tracker_rise().value("A"), 300);
}

TEST(CanvasOverlayTrackers, HidingClearsTheHoverOnlyOfThatTracker) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(200, 100);
    overlay.set_trackers({"A", "B"});
    overlay.set_trackers_live(true);
    // Neither tracker was placed, so both stand at the centre, which is (100, 50) on 200 x 100. Of
    // two trackers at the same spot, the later one in the list gets the hover.
    move_to(overlay, {100, 50});
    ASSERT_EQ(peer.tracker_hover(), "B");
    overlay.set_tracker_visibility("A", false);
    EXPECT_EQ(peer.tracker_hover(), "B");
    overlay.set_tracker_visibility_map({{"B", false}});
    EXPECT_EQ(peer.tracker_hover(), "");
    // Showing B again does not restore its hover, even though the last mouse position lies on it.
    overlay.set_tracker_visibility("B", true);
    EXPECT_EQ(peer.tracker_hover(), "");
}

// --- masks ---------------------------------------------------------------------------------------

MaskList three_masks() {
    return {mask(0.2, 0.5, 0.1, 0.1), mask(0.5, 0.5, 0.1, 0.1), mask(0.8, 0.5, 0.1, 0.1)};
}

TEST(CanvasOverlayMasks, AddAndRemoveEmitTheSharedRecords) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
    auto m = mask(0.5, 0.5, 0.2, 0.1);
    overlay.add_mask(m);
    EXPECT_EQ(peer.selected(), 0);
    ASSERT_EQ(changed.count(), 1);
    // The list holds shared pointers, so equality here means the very same record and not one with
    // equal values.
    EXPECT_EQ(changed[0][0].value<MaskList>(), MaskList{m});

    // A null mask, a negative index and the index just past the single mask are all ignored,
    // without a signal.
    overlay.add_mask(nullptr);
    overlay.remove_mask(-1);
    overlay.remove_mask(1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(overlay.get_masks().size(), 1u);

    // Removing the only mask clears the selection as well, and the signal carries the empty list.
    overlay.remove_mask(0);
    EXPECT_EQ(peer.selected(), -1);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed[1][0].value<MaskList>().empty());
}

// The expected index can be worked out in two steps: subtract one if the selection lies behind the
// removed mask, then limit it to the last mask left. With 3 masks, selection 5 and mask 0 removed,
// 5 becomes 4 and then 1, which was mask 2 before. An emptied list gives -1.
TEST(CanvasOverlayMasks, RemovalKeepsTheSelectionOnItsMask) {
    struct Row {
        int count, selected, removed;
        int selected_after;
        int mask_after;  // index before the removal of the mask then selected; -1 for none
    };
    const Row rows[] = {
        {3, -1, 0, -1, -1},  // nothing selected
        {3, 0, 2, 0, 0},     // selection before the removed mask
        {3, 1, 1, 1, 2},     // the selected mask removed: the next one
        {3, 2, 2, 1, 1},     // the selected last mask removed: the new last
        {1, 0, 0, -1, -1},   // the only mask
        {3, 1, 0, 0, 1},     // selection behind the removed mask moves with it
        {4, 2, 0, 1, 2},    {3, 2, 0, 1, 2}, {3, 5, 0, 1, 2},  // selection past the end: the new last
    };
    for (const Row& row : rows) {
        CanvasOverlay overlay;
        CanvasOverlayTestPeer peer(overlay);
        MaskList masks;
        for (int i = 0; i < row.count; ++i) masks.push_back(mask(0.1 * (i + 1), 0.5, 0.05, 0.05));
        overlay.set_masks(masks);
        overlay.select_mask(row.selected);
        // Created after the setup, so that it counts only the signal of the removal.
        QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
        overlay.remove_mask(row.removed);
        const std::string what = "n " + std::to_string(row.count) + " s " + std::to_string(row.selected) +
                                 " i " + std::to_string(row.removed);
        EXPECT_EQ(peer.selected(), row.selected_after) << what;
        const auto now = overlay.get_masks();
        // Without a selection there is nothing to compare, and -1 cast to an unsigned index would
        // point far outside the list.
        if (row.mask_after >= 0) {
            EXPECT_EQ(now[static_cast<std::size_t>(row.selected_after)],
                      masks[static_cast<std::size_t>(row.mask_after)])
                << what;
        }
        EXPECT_EQ(changed.count(), 1) << what;
        EXPECT_EQ(now.size(), static_cast<std::size_t>(row.count - 1)) << what;
    }
}

TEST(CanvasOverlayMasks, EditModeAndSelectionEmitAsTheyShould) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    QSignalSpy edit(&overlay, &CanvasOverlay::mask_edit_changed);
    QSignalSpy selected(&overlay, &CanvasOverlay::mask_selected);
    QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
    overlay.set_masks(three_masks());
    // An index beyond the three masks is stored as given; selecting does not check the range.
    overlay.select_mask(5);
    EXPECT_EQ(peer.selected(), 5);
    overlay.set_mask_selected_index(1);
    EXPECT_EQ(peer.selected(), 1);

    overlay.set_mask_edit(true);
    // Repeated calls with the same value still emit, which makes four signals for four calls.
    // Entering edit mode keeps the selection, while leaving it resets the selection to -1.
    overlay.set_mask_edit(true);
    EXPECT_EQ(peer.selected(), 1);
    overlay.set_mask_edit(false);
    overlay.set_mask_edit(false);
    EXPECT_EQ(peer.selected(), -1);
    ASSERT_EQ(edit.count(), 4);
    EXPECT_EQ(edit[0][0].toBool(), true);
    EXPECT_EQ(edit[1][0].toBool(), true);
    EXPECT_EQ(edit[3][0].toBool(), false);
    // Replacing the list, selecting from code and the reset on leaving edit mode all stay silent
    // on these two signals.
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    // Null entries are left out when the list is stored, so one of the two remains.
    overlay.set_masks({nullptr, mask(0.5, 0.5, 0.1, 0.1)});
    EXPECT_EQ(overlay.get_masks().size(), 1u);
}

TEST(CanvasOverlayMasks, RecordsAreSharedAndTheListIsNot) {
    CanvasOverlay overlay;
    CanvasOverlayTestPeer peer(overlay);
    overlay.resize(200, 100);
    overlay.set_masks({mask(0.5, 0.5, 0.2, 0.1)});
    // On 200 x 100 the mask is centred at (100, 50) and covers 80..120 by 45..55.
    EXPECT_EQ(peer.hit_mask({100, 50}), 0);

    MaskList handed_out = overlay.get_masks();
    // Writing through the returned pointer moves the overlay's own mask: its centre is now 0.1 *
    // 200 = 20, so it covers 0..40 and no longer reaches x = 100. No setter call is needed for the
    // hit test to follow.
    handed_out[0]->cx = 0.1;
    EXPECT_EQ(peer.hit_mask({100, 50}), -1);
    EXPECT_EQ(peer.hit_mask({20, 50}), 0);
    // The vector itself is a copy, so emptying it leaves the overlay's list as it was.
    handed_out.clear();
    EXPECT_EQ(overlay.get_masks().size(), 1u);
}

}  // namespace
