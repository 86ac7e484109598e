// Canvas overlay input on a shown 200 x 100 overlay: presses, drags, the drag throttle, hover and
// cursors, free move, the rise wheel, keys and suspension. The timer ticks are called directly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <functional>

#include "canvas_overlay_test_support.h"

namespace {

using namespace spotwright::test::overlay;

// Fixture that gives each test a new visible overlay, driven by synthetic events and read through
// the peer. The widget is 200 x 100, so a fraction of 0.1 is 20 px across but 10 px down.
class OverlayInput : public ::testing::Test {
protected:
    void SetUp() override {
        overlay.resize(200, 100);
        // Qt lets only a visible widget grab the keyboard, and the free move tests check that
        // grab.
        overlay.show();
    }
    // Runs even when an ASSERT has left the test body between a press and its release.
    void TearDown() override {
        // The test keeps the pressed buttons across events; leave none held for the next test.
        QTest::mouseRelease(&overlay, Qt::LeftButton, {}, QPoint(0, 0));
        QTest::mouseRelease(&overlay, Qt::MiddleButton, {}, QPoint(0, 0));
    }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(&overlay, button, {}, at);
    }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(&overlay, button, {}, at);
    }
    // Takes fractional positions, unlike press and release, so a drag can end between pixels.
    void drag_to(QPointF at) { move_to(overlay, at, Qt::LeftButton); }
    Qt::CursorShape cursor() const { return overlay.cursor().shape(); }
    // Mask edit with one 0.2 x 0.1 mask in the middle, selected.
    std::shared_ptr<IntensityMask> edit_one_mask(double rotation = 0.0) {
        // The overlay works on this same object, so a test reads the result of a drag straight
        // from the returned mask.
        auto m = mask(0.5, 0.5, 0.2, 0.1, rotation);
        overlay.set_mask_edit(true);
        overlay.add_mask(m);
        return m;
    }
    // Rounds to whole pixels because presses take a QPoint. For the unturned middle mask this is y
    // 50 - 5 - 28 = 17.
    QPoint knob_of(const IntensityMask& m) const { return peer.knob(m).knob_widget.toPoint(); }

    CanvasOverlay overlay;
    // Declared after the overlay it refers to, since members are built in order of declaration.
    CanvasOverlayTestPeer peer{overlay};
};

// --- presses -------------------------------------------------------------------------------------

TEST_F(OverlayInput, MaskPressesTryTheKnobThenCornersThenBodies) {
    auto below = edit_one_mask();
    // A mask drawn above the selected one, over its corner 1 (120, 45) and its knob (100, 17).
    auto above = mask(0.55, 0.3, 0.2, 0.4);
    overlay.set_masks({below, above});
    // set_masks clears the selection, and the knob and corners answer only for the selected mask,
    // so it has to be selected again.
    overlay.select_mask(0);
    QSignalSpy selected(&overlay, &CanvasOverlay::mask_selected);

    // The upper mask spans x 90 to 130 and y 10 to 50 and holds this point, yet the knob of the
    // selected mask wins. The press also stores a copy of the mask's values and the start point as
    // a fraction.
    press(knob_of(*below));
    EXPECT_TRUE(peer.rotate_drag());
    EXPECT_EQ(peer.drag_start(), peer.to_norm(100, 17));
    ASSERT_TRUE(peer.drag_orig());
    EXPECT_EQ(*peer.drag_orig(), *below);
    release({0, 0});

    press({120, 45});
    EXPECT_EQ(peer.handle_drag(), 1);
    EXPECT_EQ(peer.drag_idx(), -1);
    release({0, 0});
    // Grabbing the knob or a corner leaves the selection alone and emits no mask_selected.
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(peer.handle_drag(), -1);
    EXPECT_FALSE(peer.drag_orig());

    // The body of the upper mask; then a corner of it, which is no handle while it is not selected
    // (but lies inside it); then empty space, twice.
    press({120, 20});
    EXPECT_EQ(peer.selected(), 1);
    EXPECT_EQ(peer.drag_idx(), 1);
    release({0, 0});
    overlay.select_mask(0);
    // This is 1.4 px from corner 1 of the upper mask at (130, 10).
    press({129, 11});
    EXPECT_EQ(peer.selected(), 1);
    EXPECT_EQ(peer.handle_drag(), -1);
    release({0, 0});
    press({10, 90});
    press({10, 90});
    EXPECT_EQ(peer.selected(), -1);
    // One signal for each of the last four presses: select_mask(0) in between emits none, and the
    // second press on empty space reports -1 again though nothing was selected.
    ASSERT_EQ(selected.count(), 4);
    EXPECT_EQ(selected[0][0].toInt(), 1);
    EXPECT_EQ(selected[1][0].toInt(), 1);
    EXPECT_EQ(selected[2][0].toInt(), -1);
    EXPECT_EQ(selected[3][0].toInt(), -1);
}

TEST_F(OverlayInput, InMaskEditTrackersAreNoTargets) {
    edit_one_mask();
    overlay.set_trackers({"A"});
    overlay.set_trackers_live(true);
    overlay.set_tracker_position("A", 0.1, 0.1);
    QSignalSpy selected(&overlay, &CanvasOverlay::mask_selected);
    QSignalSpy reset(&overlay, &CanvasOverlay::tracker_rise_reset);

    // This point is on the tracker but outside the mask. Neither a tracker reset nor a cleared
    // selection may follow, as only the left button acts on masks here.
    press({20, 10}, Qt::MiddleButton);
    press({100, 50}, Qt::RightButton);
    EXPECT_EQ(peer.selected(), 0);
    EXPECT_EQ(selected.count(), 0);
    // The same point with the left button counts as empty canvas, so it clears the selection and
    // starts no tracker drag.
    press({20, 10});
    EXPECT_EQ(peer.selected(), -1);
    EXPECT_EQ(peer.tracker_drag(), "");
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toInt(), -1);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(OverlayInput, TrackerPressesDragAndReset) {
    overlay.set_trackers({"A"});
    overlay.set_trackers_live(true);
    QSignalSpy moved(&overlay, &CanvasOverlay::tracker_moved);
    QSignalSpy reset(&overlay, &CanvasOverlay::tracker_rise_reset);

    // 50 px from the tracker, outside its 16 px reach, so there is nothing to reset.
    press({150, 50}, Qt::MiddleButton);
    EXPECT_EQ(reset.count(), 0);
    press({100, 50}, Qt::MiddleButton);
    ASSERT_EQ(reset.count(), 1);
    EXPECT_EQ(reset[0][0].toString(), "A");
    EXPECT_EQ(peer.tracker_drag(), "");
    release({100, 50}, Qt::MiddleButton);

    // Pressed 4 px off the centre on purpose: a press alone must not make the tracker jump to the
    // pointer, send a position or start the timer. All of that waits for the first move.
    press({104, 50});
    EXPECT_EQ(peer.tracker_drag(), "A");
    EXPECT_FALSE(peer.drag_timer().isActive());
    release({104, 50});
    EXPECT_EQ(peer.tracker_drag(), "");
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(overlay.get_tracker_positions().value("A"), QPointF(0.5, 0.5));
}

// --- mask drags ----------------------------------------------------------------------------------

TEST_F(OverlayInput, CornerDragsResizeAboutTheCentre) {
    // One drag from a corner: where to press, which corner that must grab, where the pointer goes,
    // and the size and cursor that follow.
    struct Case {
        double rotation;
        QPoint corner_at;  // the press, within reach of only that corner (the mask is 10 px tall)
        int corner;
        QPointF to;
        double width, height;
        Qt::CursorShape cursor;
    };
    // The centre stays fixed, so the new size is twice the pointer's offset from it. To (130, 60)
    // the offset is 30 and 10 px, hence 60 / 200 = 0.3 and 20 / 100 = 0.2. Each side is held to at
    // least 0.02. In the turned row the offset (10, 30) is first turned back to (30, -10). Corner
    // 2 is pressed at y 64 to stay 19 px from corner 1, which would be tried first.
    const Case cases[] = {
        {0, {120, 64}, 2, {130, 60}, 0.3, 0.2, Qt::SizeFDiagCursor},
        {0, {80, 45}, 0, {60, 40}, 0.4, 0.2, Qt::SizeFDiagCursor},
        {0, {80, 45}, 0, {130, 60}, 0.02, 0.02, Qt::SizeFDiagCursor},  // across the centre: no flip
        {0, {120, 64}, 2, {100.5, 50.2}, 0.02, 0.02, Qt::SizeFDiagCursor},
        {0, {120, 64}, 2, {300, 50}, 2.0, 0.02, Qt::SizeFDiagCursor},  // outside the widget
        {90, {105, 70}, 1, {110, 80}, 0.3, 0.2, Qt::SizeBDiagCursor},
    };
    for (const Case& c : cases) {
        const std::string what = "rotation " + std::to_string(c.rotation) + " to " +
                                 std::to_string(c.to.x()) + ", " + std::to_string(c.to.y());
        // Empties the list first, since add_mask appends and the masks of earlier rows would stay
        // under the presses.
        overlay.set_masks({});
        auto m = edit_one_mask(c.rotation);
        // Given its own value so that the check below can show that a resize leaves the other
        // fields alone.
        m->feather = 0.7;
        QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
        press(c.corner_at);
        ASSERT_EQ(peer.handle_drag(), c.corner) << what;
        drag_to(c.to);
        EXPECT_NEAR(m->width, c.width, 1e-9) << what;
        EXPECT_NEAR(m->height, c.height, 1e-9) << what;
        // The cursor follows the corner's index and not its place on screen: corner 1 keeps the
        // backward diagonal even when the mask is turned by 90.
        EXPECT_EQ(cursor(), c.cursor) << what;
        EXPECT_EQ(changed.count(), 1) << what;
        EXPECT_EQ(m->cx, 0.5);
        EXPECT_EQ(m->cy, 0.5);
        EXPECT_EQ(m->rotation, c.rotation);
        EXPECT_EQ(m->feather, 0.7);
        release({0, 0});
        EXPECT_EQ(cursor(), Qt::ArrowCursor) << what;
    }

    // The corner that was dragged lands under the pointer.
    overlay.set_masks({});
    auto m = edit_one_mask();
    press({120, 64});
    drag_to({130, 60});
    // Corner 0 mirrors corner 2 through the fixed centre: (130, 60) against (70, 40).
    const auto corners = peer.corners(*m);
    EXPECT_NEAR(corners[0].x(), 70, 1e-9);
    EXPECT_NEAR(corners[0].y(), 40, 1e-9);
    EXPECT_NEAR(corners[2].x(), 130, 1e-9);
    EXPECT_NEAR(corners[2].y(), 60, 1e-9);
}

TEST_F(OverlayInput, CornerDragStopsWhileTheSelectionIsGoneOrTheWidgetHasNoArea) {
    auto m = edit_one_mask();
    QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
    press({120, 64});
    ASSERT_EQ(peer.handle_drag(), 2);
    // A corner drag acts on the selected mask. With none selected a move changes nothing, but the
    // grabbed corner is remembered.
    overlay.select_mask(-1);
    drag_to({130, 60});
    EXPECT_EQ(m->width, 0.2);
    overlay.select_mask(0);
    overlay.hide();  // a window may not shrink to nothing
    overlay.resize(0, 100);
    ASSERT_EQ(overlay.width(), 0);
    // With no width a pixel offset has no meaning as a fraction, so the step is skipped and the
    // mask keeps its last size.
    drag_to({130, 60});
    EXPECT_EQ(m->width, 0.2);
    EXPECT_EQ(changed.count(), 0);
    overlay.resize(200, 100);
    // No new press was needed: the drag outlived the lost selection, the hiding and the resize,
    // and it continues once there is a selected mask and an area.
    drag_to({130, 60});
    EXPECT_NEAR(m->width, 0.3, 1e-9);
}

TEST_F(OverlayInput, RotationTurnsByTheAngleSweptOnScreenAndSnaps) {
    // On a square widget, with the press point moved to (0.75, 0.5): the start angle is 0.
    overlay.resize(200, 200);
    // One turn: the mask's rotation at the press, where the pointer goes, and the rotation
    // expected after that single move.
    struct Case {
        double press_rotation;
        QPointF to;
        double rotation;
    };
    // The result is the press rotation plus the swept angle, brought into 0 to 360 and then
    // snapped to a multiple of 45 when at most 5 degrees away. From 350 to (150, 114) the sweep is
    // atan(14 / 50) = 15.64, giving 365.64 and so 5.64, just too far to snap. The last row sweeps
    // nothing: 40 is exactly 5 from 45 and snaps.
    const Case cases[] = {
        {0, {150, 150}, 45.0},
        {0, {150, 120}, 21.801409486351812},
        {0, {150, 96}, 0.0},  // about 355.43: snaps to 0
        {0, {150, 90}, 348.69006752597977},
        {0, {100, 200}, 90.0},
        {0, {50, 100}, 180.0},
        {0, {100, 100}, 0.0},  // at the centre the angle counts as 0
        {350, {150, 114}, 5.642246457208728},
        {350, {150, 112}, 0.0},  // about 3.50: snaps to 0
        {10, {150, 150}, 55.0},  // 10 from 45: not snapped
        {40, {150, 100}, 45.0},
    };
    for (const Case& c : cases) {
        const std::string what = "from " + std::to_string(c.press_rotation) + " to " +
                                 std::to_string(c.to.x()) + ", " + std::to_string(c.to.y());
        overlay.set_masks({});
        auto m = edit_one_mask(c.press_rotation);
        QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
        press(knob_of(*m));
        ASSERT_TRUE(peer.rotate_drag()) << what;
        // The knob lies at another angle for each rotation. Overwriting the start point with (150,
        // 100), level with the centre, makes the swept angle equal to the pointer's own angle.
        peer.set_drag_start({0.75, 0.5});
        drag_to(c.to);
        EXPECT_NEAR(m->rotation, c.rotation, 1e-9) << what;
        EXPECT_EQ(cursor(), Qt::CrossCursor) << what;
        EXPECT_EQ(changed.count(), 1) << what;
        release({0, 0});
    }

    // Off a square widget the knob still follows the pointer: 26.565 degrees below the horizontal.
    overlay.resize(200, 100);
    overlay.set_masks({});
    auto m = edit_one_mask();
    press(knob_of(*m));
    peer.set_drag_start({0.75, 0.5});
    drag_to({150, 75});
    // The pointer is 50 px right of and 25 px below the centre, and atan(25 / 50) is 26.565.
    // Angles taken from fractions would see 0.25 and 0.25 and give 45.
    EXPECT_NEAR(m->rotation, 26.56505117707799, 1e-9);
}

TEST_F(OverlayInput, BodyDragMovesTheCentreWithinTheWidget) {
    auto m = edit_one_mask();
    overlay.select_mask(-1);
    QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
    press({100, 50});
    drag_to({150, 75});
    // The centre moves by the pointer's travel in fractions: 50 / 200 = 0.25 added to 0.5, and the
    // same for 25 / 100.
    EXPECT_EQ(m->cx, 0.75);
    EXPECT_EQ(m->cy, 0.75);
    EXPECT_EQ(cursor(), Qt::ClosedHandCursor);
    drag_to({250, -30});
    EXPECT_EQ(m->cx, 1.0);
    EXPECT_EQ(m->cy, 0.0);
    // Every effective move emits once, and the signal carries the whole mask list.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[1][0].value<MaskList>(), MaskList{m});
    release({0, 0});
    EXPECT_EQ(cursor(), Qt::ArrowCursor);

    m->cx = 0.8;
    m->cy = 0.5;
    overlay.select_mask(-1);  // its corner (180, 45) would be in reach
    press({170, 50});
    drag_to({400, 50});
    // The pointer is clamped before the travel is taken: from 0.85 to 1.0 is 0.15, so the centre
    // stops at 0.95. Clamping only the centre would have given 1.0.
    EXPECT_NEAR(m->cx, 0.95, 1e-9);
}

TEST_F(OverlayInput, RemovingAMaskKeepsADragOnItsMask) {
    overlay.set_mask_edit(true);
    auto first = mask(0.2, 0.5, 0.1, 0.2);
    auto second = mask(0.5, 0.5, 0.1, 0.2);
    auto third = mask(0.8, 0.5, 0.1, 0.2);
    overlay.set_masks({first, second, third});
    press({160, 50});
    ASSERT_EQ(peer.drag_idx(), 2);
    // Removing an earlier mask shifts the dragged one from index 2 to 1. Selection and drag index
    // must both follow, or the next move would act on the wrong mask.
    overlay.remove_mask(0);
    EXPECT_EQ(peer.selected(), 1);
    drag_to({170, 60});
    EXPECT_NEAR(third->cx, 0.85, 1e-9);
    EXPECT_EQ(second->cx, 0.5);

    // A drag of the removed mask ends; the other masks stay where they are.
    overlay.remove_mask(1);
    EXPECT_EQ(peer.drag_idx(), -1);
    drag_to({20, 20});
    EXPECT_EQ(second->cx, 0.5);
    EXPECT_NEAR(third->cx, 0.85, 1e-9);
    release({0, 0});

    // A corner drag of the selected mask ends with it too.
    press({110, 30});
    ASSERT_EQ(peer.handle_drag(), 1);
    // Leaves another mask in the list after the removal; a corner drag that lived on could resize
    // that one instead.
    overlay.add_mask(mask(0.2, 0.2, 0.1, 0.1));
    overlay.select_mask(0);
    overlay.remove_mask(0);
    EXPECT_EQ(peer.handle_drag(), -1);
}

TEST_F(OverlayInput, SetMasksAndLeavingMaskEditEndADrag) {
    auto m = edit_one_mask();
    QSignalSpy changed(&overlay, &CanvasOverlay::masks_changed);
    press({100, 50});
    drag_to({150, 75});
    // Even a list with the very same mask counts as a new one: the drag ends and the selection is
    // cleared.
    overlay.set_masks({m});
    EXPECT_EQ(peer.drag_idx(), -1);
    EXPECT_EQ(peer.selected(), -1);
    drag_to({180, 90});
    EXPECT_EQ(changed.count(), 1);  // the one step before set_masks
    EXPECT_EQ(m->cx, 0.75);
    release({180, 90});

    move_to(overlay, {150, 75});
    ASSERT_EQ(peer.hover_idx(), 0);
    press({150, 75});
    ASSERT_EQ(peer.drag_idx(), 0);
    overlay.set_mask_edit(false);
    EXPECT_EQ(peer.drag_idx(), -1);
    EXPECT_EQ(peer.selected(), -1);
    // Leaving mask edit drops the drag and the selection but not the hover index.
    EXPECT_EQ(peer.hover_idx(), 0);
}

TEST_F(OverlayInput, HoverSetsTheMaskCursorsAndNeverTheTrackerOne) {
    auto selected = edit_one_mask();
    auto other = mask(0.5, 0.2, 0.2, 0.2);  // covers the selected mask's knob (100, 17)
    overlay.set_masks({selected, other});
    overlay.select_mask(-1);
    // A hover step: the selection to set, the pointer position, and the cursor and hovered body
    // that follow.
    struct Case {
        int selection;
        QPointF at;
        Qt::CursorShape cursor;
        int hover;
    };
    // Cursor and hover index are found separately. The cursor tries the selected mask's knob, then
    // its corners, then the bodies, while hover looks at bodies only. So at (100, 17) the cursor
    // is the knob's cross though the hovered mask is 1, and at (124, 66) a corner gives its cursor
    // with no body hovered, being 11.7 px from corner 2 and 21.4 from corner 1.
    const Case cases[] = {
        {-1, {100, 50}, Qt::OpenHandCursor, 0},
        {-1, {120, 55}, Qt::OpenHandCursor, 0},  // a corner of an unselected mask, inside it
        {-1, {130, 60}, Qt::ArrowCursor, -1},    // near that corner, outside every body
        {0, {100, 17}, Qt::CrossCursor, 1},      // the knob, over the other mask
        {0, {80, 45}, Qt::SizeFDiagCursor, 0},
        {0, {120, 45}, Qt::SizeBDiagCursor, 0},
        {0, {124, 66}, Qt::SizeFDiagCursor, -1},  // corner 2 only: corner 1 is out of reach
        {0, {10, 90}, Qt::ArrowCursor, -1},
    };
    for (const Case& c : cases) {
        overlay.select_mask(c.selection);
        move_to(overlay, c.at);
        EXPECT_EQ(cursor(), c.cursor) << c.at.x() << ", " << c.at.y();
        EXPECT_EQ(peer.hover_idx(), c.hover) << c.at.x() << ", " << c.at.y();
    }

    // Leaves an open hand behind as a marker. Later, entering and leaving a tracker changes
    // tracker_hover but must not touch this cursor.
    move_to(overlay, {100, 50});
    ASSERT_EQ(cursor(), Qt::OpenHandCursor);
    overlay.set_mask_edit(false);
    overlay.set_trackers({"A"});
    overlay.set_trackers_live(true);
    move_to(overlay, {100, 50});
    EXPECT_EQ(peer.tracker_hover(), "A");
    move_to(overlay, {10, 10});
    EXPECT_EQ(peer.tracker_hover(), "");
    EXPECT_EQ(cursor(), Qt::OpenHandCursor);
}

// --- tracker drag throttle -----------------------------------------------------------------------

TEST_F(OverlayInput, TrackerDragSendsFirstThenOncePerTickAndTheLastPending) {
    overlay.set_trackers({"A"});
    overlay.set_trackers_live(true);
    QSignalSpy moved(&overlay, &CanvasOverlay::tracker_moved);
    // Reads the position from arguments 1 and 2 of the i-th signal; argument 0 is the tracker's
    // name.
    const auto sent = [&](int i) { return QPointF(moved[i][1].toDouble(), moved[i][2].toDouble()); };

    press({100, 50});
    drag_to({110, 50});  // 0 ms
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved[0][0].toString(), "A");
    EXPECT_EQ(sent(0), QPointF(0.55, 0.5));
    // The first move is sent at once and starts the timer; until it stops, later moves only mark a
    // pending position.
    EXPECT_TRUE(peer.drag_timer().isActive());
    drag_to({120, 50});  // 10 ms
    drag_to({130, 60});  // 20 ms
    peer.tick_drag();    // 33 ms
    ASSERT_EQ(moved.count(), 2);
    // Only the newest position goes out, 130 / 200 = 0.65; the one at x 120 is overwritten and
    // never sent.
    EXPECT_EQ(sent(1), QPointF(0.65, 0.6));
    peer.tick_drag();  // 66 ms
    EXPECT_EQ(moved.count(), 2);
    // A tick with nothing pending sends nothing but keeps the timer running, so the next move
    // still waits for a tick instead of going out at once.
    EXPECT_TRUE(peer.drag_timer().isActive());
    drag_to({140, 70});  // 70 ms
    peer.tick_drag();    // 99 ms
    ASSERT_EQ(moved.count(), 3);
    EXPECT_EQ(sent(2), QPointF(0.7, 0.7));
    release({140, 70});  // 100 ms
    // The last position already went out with the tick, so the release has nothing to add.
    EXPECT_EQ(moved.count(), 3);
    EXPECT_FALSE(peer.drag_timer().isActive());

    // A pending position goes out at the release, whichever button is released; the tracker stays
    // at x 1.0 beyond the right edge.
    press({140, 70});
    drag_to({150, 70});
    drag_to({260, 70});
    press({140, 70}, Qt::MiddleButton);
    EXPECT_EQ(peer.tracker_drag(), "A");
    release({0, 0}, Qt::MiddleButton);
    // Two more than before: the first move of this drag at once, and the pending one at the
    // release.
    ASSERT_EQ(moved.count(), 5);
    EXPECT_EQ(sent(4), QPointF(1.0, 0.7));
    EXPECT_EQ(peer.tracker_drag(), "");
    EXPECT_FALSE(peer.drag_timer().isActive());
}

TEST_F(OverlayInput, DroppingOrHidingTheDraggedTrackerEndsTheDragUnsent) {
    // Three ways to take A away in the middle of a drag: out of the list, hidden by name, hidden
    // through the map.
    const std::function<void(CanvasOverlay&)> enders[] = {
        [](CanvasOverlay& o) { o.set_trackers({"B"}); },
        [](CanvasOverlay& o) { o.set_tracker_visibility("A", false); },
        [](CanvasOverlay& o) {
            o.set_tracker_visibility_map({{"A", false}});
        },
    };
    for (const auto& end : enders) {
        // Passing through an empty list makes the overlay forget A's position and visibility.
        // Otherwise A would still be hidden or at (120, 50) from the round before, and the press
        // at (100, 50) would miss it.
        overlay.set_trackers({});
        overlay.set_trackers({"A", "B"});
        overlay.set_tracker_position("B", 0.1, 0.1);
        overlay.set_trackers_live(true);
        QSignalSpy moved(&overlay, &CanvasOverlay::tracker_moved);
        press({100, 50});
        drag_to({110, 50});
        drag_to({120, 50});
        ASSERT_TRUE(peer.drag_dirty());
        end(overlay);
        EXPECT_EQ(peer.tracker_drag(), "");
        // Even a tick that comes after the end must find nothing to send; the pending position at
        // x 120 is dropped.
        peer.tick_drag();
        EXPECT_FALSE(peer.drag_timer().isActive());
        release({120, 50});
        // Only the first move, sent at once, is counted.
        EXPECT_EQ(moved.count(), 1);
    }
}

// --- suspension ----------------------------------------------------------------------------------

TEST_F(OverlayInput, SuspendingEndsEveryInteractionAndResumingRestoresTheRule) {
    overlay.set_trackers({"A", "B"});
    overlay.set_tracker_position("B", 0.2, 0.2);
    overlay.set_trackers_live(true);
    overlay.set_tracker_rise("A", 100);
    QSignalSpy moved(&overlay, &CanvasOverlay::tracker_moved);
    context_menu(overlay, {40, 20});
    ASSERT_EQ(peer.free_move_tracker(), "B");
    ASSERT_EQ(QWidget::keyboardGrabber(), &overlay);
    press({100, 50});  // no drag while free move runs
    EXPECT_EQ(peer.tracker_drag(), "");
    // A right click ends a running free move wherever it lands, even on empty canvas.
    context_menu(overlay, {0, 0});
    press({100, 50});
    drag_to({110, 50});
    drag_to({120, 50});
    // Free move of B starts while the drag of A still has an unsent position, so a single
    // suspension has both interactions, both timers and the keyboard grab to end.
    context_menu(overlay, {40, 20});
    ASSERT_EQ(peer.free_move_tracker(), "B");
    ASSERT_TRUE(peer.drag_dirty());

    overlay.set_runtime_suspended(true);
    EXPECT_TRUE(peer.suspended());
    EXPECT_FALSE(overlay.hasMouseTracking());
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(peer.free_move_tracker(), "");
    EXPECT_FALSE(peer.free_move_timer().isActive());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(cursor(), Qt::ArrowCursor);
    EXPECT_FALSE(peer.drag_timer().isActive());
    EXPECT_FALSE(peer.drag_dirty());
    EXPECT_EQ(peer.tracker_drag(), "");
    EXPECT_EQ(peer.tracker_hover(), "");

    // While suspended the handlers do nothing of their own.
    QSignalSpy reset(&overlay, &CanvasOverlay::tracker_rise_reset);
    press({100, 50});
    drag_to({150, 50});
    release({150, 50});
    EXPECT_FALSE(wheel(overlay, {100, 50}, 120));
    EXPECT_FALSE(key(overlay, Qt::Key_R, Qt::ShiftModifier));
    overlay.reset_active_tracker_rise();
    // Still only the first move of the drag: suspending discards the pending position instead of
    // sending it.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(reset.count(), 0);
    // The overlay keeps the last dragged place, 120 / 200 = 0.6, though the last one sent was
    // 0.55. The moves made while suspended have not changed it.
    EXPECT_EQ(overlay.get_tracker_positions().value("A"), QPointF(0.6, 0.5));

    overlay.set_runtime_suspended(false);
    EXPECT_TRUE(overlay.hasMouseTracking());
    EXPECT_FALSE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Hover is not worked out again on resuming; it stays empty until the pointer moves. Rise
    // values outlive the suspension.
    EXPECT_EQ(peer.tracker_hover(), "");
    EXPECT_EQ(peer.tracker_rise().value("A"), 100);
}

TEST_F(OverlayInput, SuspendingEndsAMaskDrag) {
    auto m = edit_one_mask();
    press({100, 50});
    overlay.set_runtime_suspended(true);
    EXPECT_EQ(peer.drag_idx(), -1);
    EXPECT_FALSE(peer.drag_orig());
    overlay.set_runtime_suspended(false);
    EXPECT_EQ(peer.selected(), 0);
    // The selection survived but the drag did not, so a move with the button still held leaves the
    // mask where it is.
    drag_to({150, 75});
    EXPECT_EQ(m->cx, 0.5);
}

// --- free move -----------------------------------------------------------------------------------

TEST_F(OverlayInput, FreeMoveFollowsThePointerAndSendsOnEveryTick) {
    overlay.set_trackers({"A"});
    overlay.set_trackers_live(true);
    QSignalSpy moved(&overlay, &CanvasOverlay::tracker_moved);

    // 98 px from the tracker: a right click on empty canvas starts nothing.
    context_menu(overlay, {10, 10});
    EXPECT_EQ(peer.free_move_tracker(), "");
    context_menu(overlay, {100, 50});
    EXPECT_EQ(peer.free_move_tracker(), "A");
    EXPECT_TRUE(peer.free_move_timer().isActive());
    EXPECT_EQ(QWidget::keyboardGrabber(), &overlay);
    EXPECT_EQ(cursor(), Qt::SizeAllCursor);
    EXPECT_EQ(moved.count(), 0);

    move_to(overlay, {50, 25});
    // The move changes the overlay's own position at once, while sending is left to the ticks.
    EXPECT_EQ(overlay.get_tracker_positions().value("A"), QPointF(0.25, 0.25));
    EXPECT_EQ(moved.count(), 0);
    peer.tick_free_move();
    peer.tick_free_move();
    // Unlike a throttled drag, free move sends on each tick even when the position has not
    // changed.
    ASSERT_EQ(moved.count(), 2);
    EXPECT_EQ(moved[1][1].toDouble(), 0.25);
    EXPECT_EQ(moved[1][2].toDouble(), 0.25);
    EXPECT_NEAR(peer.anim_offset(), 0.8, 1e-12);
    // Two ticks gave 0.8, so a tick adds 0.4, and 60 ticks add up to 24, where the offset wraps to
    // 0. Repeated adding of 0.4 is inexact, so the sum may land just short of 24 instead; the
    // check below accepts both ends.
    for (int i = 0; i < 58; ++i) peer.tick_free_move();
    EXPECT_GE(peer.anim_offset(), 0.0);
    EXPECT_LT(peer.anim_offset(), 24.0);
    EXPECT_TRUE(peer.anim_offset() < 1e-9 || peer.anim_offset() > 24.0 - 1e-9) << peer.anim_offset();

    // A move after the last tick and then Escape: that position stays unsent.
    move_to(overlay, {150, 75});
    EXPECT_TRUE(key(overlay, Qt::Key_Escape));
    // One signal per tick, 2 + 58, and none for the move before Escape.
    EXPECT_EQ(moved.count(), 60);
    EXPECT_EQ(overlay.get_tracker_positions().value("A"), QPointF(0.75, 0.75));
    // With no free move running, Escape is not consumed and stays available to others.
    EXPECT_FALSE(key(overlay, Qt::Key_Escape));
}

TEST_F(OverlayInput, FreeMoveEndsInEveryWay) {
    // A named way to end free move; the name labels the failures of its round.
    struct Ender {
        const char* what;
        std::function<void(CanvasOverlay&)> end;
    };
    const Ender enders[] = {
        {"right click on the other tracker",
         [](CanvasOverlay& o) {
             context_menu(o, {40, 20});
         }},
        {"Escape", [](CanvasOverlay& o) { key(o, Qt::Key_Escape); }},
        {"leaving", [](CanvasOverlay& o) { leave(o); }},
        {"suspension", [](CanvasOverlay& o) { o.set_runtime_suspended(true); }},
        {"dropped from the list", [](CanvasOverlay& o) { o.set_trackers({"B"}); }},
        {"hidden", [](CanvasOverlay& o) { o.set_tracker_visibility("A", false); }},
        {"hidden by map",
         [](CanvasOverlay& o) {
             o.set_tracker_visibility_map({{"A", false}});
         }},
    };
    for (const Ender& e : enders) {
        // Undoes the suspension round, which would otherwise leave the overlay ignoring input in
        // the rounds that follow.
        overlay.set_runtime_suspended(false);
        overlay.set_trackers({});
        overlay.set_trackers({"A", "B"});
        overlay.set_tracker_position("B", 0.2, 0.2);
        overlay.set_trackers_live(true);
        move_to(overlay, {100, 50});
        context_menu(overlay, {100, 50});
        ASSERT_EQ(peer.free_move_tracker(), "A") << e.what;
        e.end(overlay);
        // This also shows that a right click on B while A moves only ends the move and does not
        // pass it on to B.
        EXPECT_EQ(peer.free_move_tracker(), "") << e.what;
        EXPECT_FALSE(peer.free_move_timer().isActive()) << e.what;
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << e.what;
        EXPECT_EQ(cursor(), Qt::ArrowCursor) << e.what;
    }
    // The other tracker was not put into free move by the right click that ended it.
    EXPECT_EQ(peer.free_move_tracker(), "");

    // While trackers are not live a right click is handed on and free move stays; leaving ends it.
    overlay.set_runtime_suspended(false);
    overlay.set_trackers({"C"});
    context_menu(overlay, {100, 50});
    // Turning live off does not end free move by itself, and it also stops a right click from
    // ending it.
    overlay.set_trackers_live(false);
    context_menu(overlay, {100, 50});
    EXPECT_EQ(peer.free_move_tracker(), "C");
    leave(overlay);
    EXPECT_EQ(peer.free_move_tracker(), "");
}

// --- wheel and keys ------------------------------------------------------------------------------

TEST_F(OverlayInput, WheelTurnsWholeNotchesIntoRiseChanges) {
    overlay.set_trackers({"A", "B"});
    overlay.set_tracker_position("B", 0.2, 0.2);
    overlay.set_trackers_live(true);
    QSignalSpy rise(&overlay, &CanvasOverlay::tracker_rise_changed);
    const QPointF a(100, 50);
    const QPointF b(40, 20);

    EXPECT_TRUE(wheel(overlay, a, 360));
    ASSERT_EQ(rise.count(), 1);
    EXPECT_EQ(rise[0][0].toString(), "A");
    // 360 / 120 is 3 notches at 200 each; whole notches leave no remainder.
    EXPECT_EQ(rise[0][1].toInt(), 600);
    EXPECT_EQ(peer.wheel_accum(), 0);

    EXPECT_TRUE(wheel(overlay, a, -250));
    EXPECT_EQ(rise[1][1].toInt(), -400);
    // Division truncates toward zero: -250 is -2 notches with -10 kept for later, not -3 with 110.
    EXPECT_EQ(peer.wheel_accum(), -10);

    // Another tracker starts over; empty canvas is handed on and keeps the sum.
    EXPECT_TRUE(wheel(overlay, b, 40));
    EXPECT_TRUE(wheel(overlay, b, 40));
    EXPECT_FALSE(wheel(overlay, {180, 90}, 40));
    // 40 + 40 without the -10 left over from A, and without the 40 turned over empty canvas.
    EXPECT_EQ(peer.wheel_accum(), 80);
    EXPECT_EQ(peer.wheel_accum_tracker(), "B");
    EXPECT_EQ(rise.count(), 2);
    EXPECT_TRUE(wheel(overlay, b, 40));
    ASSERT_EQ(rise.count(), 3);
    EXPECT_EQ(rise[2][0].toString(), "B");
    // 80 + 40 completes one notch, worth 200.
    EXPECT_EQ(rise[2][1].toInt(), 200);

    // The event is consumed because the pointer is on a tracker, but a vertical delta of 0 adds no
    // rise.
    EXPECT_TRUE(wheel(overlay, a, 0, 120));  // horizontal only
    EXPECT_EQ(rise.count(), 3);

    overlay.set_rise_sensitivity(1e12);
    EXPECT_TRUE(wheel(overlay, a, 240));
    // The product is far beyond the range of int, so the change is held at INT_MAX instead of
    // overflowing.
    EXPECT_EQ(rise[3][1].toInt(), INT_MAX);

    overlay.set_trackers_live(false);
    // While trackers are not live the wheel is not consumed, even right over one.
    EXPECT_FALSE(wheel(overlay, a, 120));
    EXPECT_EQ(rise.count(), 4);
}

TEST_F(OverlayInput, ShiftRResetsTheActiveTracker) {
    overlay.set_trackers({"A", "B"});
    overlay.set_tracker_position("B", 0.2, 0.2);
    overlay.set_trackers_live(true);
    QSignalSpy reset(&overlay, &CanvasOverlay::tracker_rise_reset);

    // No tracker is hovered, dragged or in free move, so the key is not consumed and the direct
    // call below does nothing either.
    EXPECT_FALSE(key(overlay, Qt::Key_R, Qt::ShiftModifier));
    overlay.reset_active_tracker_rise();
    EXPECT_EQ(reset.count(), 0);

    move_to(overlay, {100, 50});
    EXPECT_FALSE(key(overlay, Qt::Key_R));
    // Shift is required, but further modifiers such as Control do no harm.
    EXPECT_TRUE(key(overlay, Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier));
    ASSERT_EQ(reset.count(), 1);
    EXPECT_EQ(reset[0][0].toString(), "A");

    // The dragged tracker comes before the hovered one, and free move before both.
    press({100, 50});
    // Now A is pressed and hovered while B is in free move, so the reset has to choose; it takes
    // B.
    context_menu(overlay, {40, 20});
    overlay.reset_active_tracker_rise();
    EXPECT_EQ(reset[1][0].toString(), "B");
    // Ends the free move only; the press on A still holds, so the next reset goes to A.
    context_menu(overlay, {0, 0});
    EXPECT_TRUE(key(overlay, Qt::Key_R, Qt::ShiftModifier));
    EXPECT_EQ(reset[2][0].toString(), "A");
}

}  // namespace
