// The mesh overlay widget: modes and their switches, the mouse pass-through rule, the point list,
// the mapping to the picture rectangle and pointer editing.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "mesh_overlay_test_support.h"

namespace {

using spotwright::test::mesh::hover_at;
using spotwright::ui_widgets::MAX_POINTS;
using spotwright::ui_widgets::MeshOverlayWidget;
using spotwright::ui_widgets::MeshOverlayWidgetTestPeer;
using Points = QList<QPointF>;

// Drives a mesh overlay through its setters and through synthetic mouse events, then reads back
// its modes, indices, points and signals. The plain tests work on a widget that is not shown, with
// a peer for the private state. The MeshPointer tests share a fixture that shows the widget, turns
// mesh edit on and spies on both signals. Pointer pixels become normalised points by way of the
// picture rectangle, so the positions depend on the widget's size. Replacing the points clears the
// selection and the calibrated set without a signal, which is why tests set the points before
// those two.
bool transparent(const MeshOverlayWidget& w) {
    return w.testAttribute(Qt::WA_TransparentForMouseEvents);
}

TEST(MeshOverlayWidget, NewWidgetIsIdleTranslucentTrackingAndTransparent) {
    MeshOverlayWidget w;
    MeshOverlayWidgetTestPeer peer(w);
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(w.hasMouseTracking());
    EXPECT_TRUE(transparent(w));
    EXPECT_EQ(w.point_count(), 0);
    // For the selection, drag and hover indices alike, -1 means no point.
    EXPECT_EQ(w.selected_index(), -1);
    EXPECT_EQ(peer.drag_idx(), -1);
    EXPECT_EQ(peer.hover_idx(), -1);
    EXPECT_TRUE(peer.calibrated().isEmpty());
}

TEST(MeshOverlayWidget, ModeSwitchesFollowTheirTable) {
    // Each row starts from selection 3 with drag and hover at 2, runs its calls, then checks.
    struct Row {
        const char* what;
        std::function<void(MeshOverlayWidget&)> calls;
        bool mesh_edit;
        bool calibrating;
        int selected;
        // One expected value serves both indices, because each switch here either resets both or
        // leaves both alone.
        int drag_hover;
        bool transparent;
    };
    const Row rows[] = {
        {"mesh edit on", [](MeshOverlayWidget& w) { w.set_mesh_edit(true); }, true, false, -1, -1, false},
        {"mesh edit on while calibrating",
         [](MeshOverlayWidget& w) {
             w.set_calibrating(true);
             // Mesh edit and calibrating exclude each other: turning one on turns the other off.
             w.set_mesh_edit(true);
         },
         true, false, -1, -1, false},
        {"mesh edit off", [](MeshOverlayWidget& w) { w.set_mesh_edit(false); }, false, false, 3, -1, true},
        {"calibrating on", [](MeshOverlayWidget& w) { w.set_calibrating(true); }, false, true, 3, -1, false},
        {"calibrating on in mesh edit",
         [](MeshOverlayWidget& w) {
             w.set_mesh_edit(true);
             // Turning mesh edit on has just cleared the selection, so it is set again to show
             // that calibrating keeps it.
             w.set_selected_index(3);
             w.set_calibrating(true);
         },
         false, true, 3, -1, false},
        {"calibrating off", [](MeshOverlayWidget& w) { w.set_calibrating(false); }, false, false, 3, 2, true},
        {"preview on", [](MeshOverlayWidget& w) { w.set_preview(true); }, false, false, 3, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MeshOverlayWidget w;
        MeshOverlayWidgetTestPeer peer(w);
        // The widget has no points yet; the setter takes the index as given, which makes 3 a plain
        // marker for "left alone".
        w.set_selected_index(3);
        peer.set_drag_and_hover(2, 2);
        row.calls(w);
        EXPECT_EQ(peer.mesh_edit(), row.mesh_edit);
        EXPECT_EQ(peer.calibrating(), row.calibrating);
        EXPECT_EQ(w.selected_index(), row.selected);
        EXPECT_EQ(peer.drag_idx(), row.drag_hover);
        EXPECT_EQ(peer.hover_idx(), row.drag_hover);
        EXPECT_EQ(transparent(w), row.transparent);
    }
}

TEST(MeshOverlayWidget, QmlControlLetsThePointerThroughUntilReleased) {
    MeshOverlayWidget w;
    MeshOverlayWidgetTestPeer peer(w);
    w.set_mesh_edit(true);
    // Comes after set_mesh_edit, which would reset both indices itself and hide the effect of QML
    // control.
    peer.set_drag_and_hover(1, 1);
    w.set_qml_controlled(true);
    EXPECT_TRUE(transparent(w));
    EXPECT_EQ(peer.drag_idx(), -1);
    EXPECT_EQ(peer.hover_idx(), -1);
    w.set_qml_controlled(false);
    // Mesh edit stayed on underneath, so releasing QML control alone brings the pointer back.
    EXPECT_FALSE(transparent(w));
    EXPECT_TRUE(peer.mesh_edit());
}

TEST(MeshOverlayWidget, PointListIsCopiedInAndOut) {
    MeshOverlayWidget w;
    MeshOverlayWidgetTestPeer peer(w);
    QSignalSpy changed(&w, &MeshOverlayWidget::mesh_changed);
    // The third point lies outside 0..1 and must come back unchanged: set_points does not clamp,
    // unlike the mapping from pointer positions.
    Points given{{0.1, 0.2}, {0.3, 0.4}, {1.5, -0.2}};
    w.set_calibrated_points({0, 1});
    w.set_selected_index(1);
    peer.set_drag_and_hover(-1, 2);
    w.set_points(given);
    // Neither this change to the caller's list nor the later one to the returned list may reach
    // the widget.
    given[0] = {0.9, 0.9};
    Points out = w.get_points();
    out[1] = {0.0, 0.0};
    EXPECT_EQ(w.get_points(), (Points{{0.1, 0.2}, {0.3, 0.4}, {1.5, -0.2}}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(w.selected_index(), -1);
    EXPECT_TRUE(peer.calibrated().isEmpty());
    // Replacing the points keeps the hover index, here one that still names a point; clear_points
    // below resets it.
    EXPECT_EQ(peer.hover_idx(), 2);

    w.clear_points();
    w.clear_points();
    // Clearing emits each time, even when the list is already empty.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(1).at(0).value<Points>().isEmpty());
    EXPECT_EQ(w.point_count(), 0);
    EXPECT_EQ(peer.hover_idx(), -1);
}

TEST(MeshOverlayWidget, PointsMapToTheContentRectangle) {
    MeshOverlayWidget w;
    MeshOverlayWidgetTestPeer peer(w);
    w.resize(640, 480);
    EXPECT_EQ(peer.to_widget(1.0, 1.0), QPointF(640, 480));
    w.set_content_rect(QRect(100, 50, 400, 300));
    // 100 + 0.5 * 400 = 300 across and 50 + 0.5 * 300 = 200 down.
    EXPECT_EQ(peer.to_widget(0.5, 0.5), QPointF(300, 200));
    EXPECT_EQ(peer.to_norm(300, 200), QPointF(0.5, 0.5));
    // A position in a bar beside the picture lands on its edge.
    EXPECT_EQ(peer.to_norm(20, 400), QPointF(0.0, 1.0));
    // This direction does not clamp: 100 - 0.5 * 400 = -100 and 50 + 2 * 300 = 650.
    EXPECT_EQ(peer.to_widget(-0.5, 2.0), QPointF(-100, 650));
    // An empty rectangle makes the whole widget the picture again.
    w.set_content_rect(QRect());
    EXPECT_EQ(peer.to_widget(0.5, 0.5), QPointF(320, 240));
    w.resize(0, 0);
    // A picture without any size must still give finite values within 0..1.
    EXPECT_EQ(peer.to_norm(5, -5), QPointF(1.0, 0.0));
}

// A shown 256 x 256 widget in mesh edit, so a normalised x of k / 256 lies on pixel k.
struct MeshPointer : ::testing::Test {
    // Declared first because the peer and both spies are built on it; members are destroyed in
    // reverse order, so it also outlives them.
    MeshOverlayWidget w;
    MeshOverlayWidgetTestPeer peer{w};
    QSignalSpy changed{&w, &MeshOverlayWidget::mesh_changed};
    QSignalSpy selected{&w, &MeshOverlayWidget::point_selected};

    void SetUp() override {
        w.resize(256, 256);
        w.show();
        // A failed assertion here keeps the test body from running, so no pointer test works on a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.set_mesh_edit(true);
    }
    void TearDown() override {
        // Leaves no button held for the next test.
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(0, 0));
    }
    // Needs at least one recorded signal, as last() must not be called on an empty list; callers
    // check the count first.
    Points last_emitted() const { return changed.last().at(0).value<Points>(); }
};

TEST_F(MeshPointer, PickRadiusIsFourteenPixelsInclusive) {
    // The press is at x = 100. A point at 86 is exactly 14 away and is hit; one at 85.99 is 14.01
    // away and is missed. Dividing 86 by 256 is exact in binary, so rounding cannot shift the
    // limit.
    for (const double px : {86.0, 85.99}) {
        SCOPED_TRACE(px);
        w.set_points({{px / 256, 0.5}});
        // Drops the deletion recorded in the first pass, which would otherwise be counted against
        // the miss.
        changed.clear();
        QTest::mousePress(&w, Qt::RightButton, {}, QPoint(100, 128));
        const bool hit = px == 86.0;
        EXPECT_EQ(w.point_count(), hit ? 0 : 1);
        EXPECT_EQ(changed.count(), hit ? 1 : 0);
    }
}

TEST_F(MeshPointer, OfTwoPointsOnOneSpotTheLaterIsDraggedAndDeleted) {
    w.set_points({{0.5, 0.5}, {0.5, 0.5}});
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(128, 128));
    QTest::mouseMove(&w, QPoint(64, 64));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(64, 64));
    // 64 / 256 = 0.25, so the later point has moved and the earlier one has stayed.
    EXPECT_EQ(w.get_points(), (Points{{0.5, 0.5}, {0.25, 0.25}}));

    w.set_points({{0.5, 0.5}, {0.5, 0.5}});
    w.set_selected_index(0);
    QTest::mousePress(&w, Qt::RightButton, {}, QPoint(128, 128));
    EXPECT_EQ(w.point_count(), 1);
    EXPECT_EQ(w.selected_index(), 0);  // deleting the earlier one would have cleared it
}

TEST_F(MeshPointer, DeletingRenumbersCalibratedPointsAndSelection) {
    w.set_points({{0.1, 0.1}, {0.3, 0.3}, {0.5, 0.5}, {0.7, 0.7}, {0.9, 0.9}});
    w.set_calibrated_points({0, 2, 4});
    w.set_selected_index(3);
    changed.clear();
    QTest::mousePress(&w, Qt::RightButton, {}, QPoint(128, 128));
    // Index 2 is deleted: calibrated 0 stays, 2 drops out and 4 becomes 3. The selection moves
    // from 3 to 2 and so still names the point at 0.7.
    EXPECT_EQ(peer.calibrated(), (QSet<int>{0, 3}));
    EXPECT_EQ(w.selected_index(), 2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(last_emitted(), (Points{{0.1, 0.1}, {0.3, 0.3}, {0.7, 0.7}, {0.9, 0.9}}));

    // The selected point itself: the selection clears. Away from every point: nothing.
    QTest::mousePress(&w, Qt::RightButton, {}, QPoint(qRound(0.7 * 256), qRound(0.7 * 256)));
    EXPECT_EQ(w.selected_index(), -1);
    changed.clear();
    QTest::mousePress(&w, Qt::RightButton, {}, QPoint(250, 5));
    EXPECT_EQ(w.point_count(), 3);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MeshPointer, ClickInALetterboxBarAddsOnThePicturesEdge) {
    w.resize(640, 480);
    w.set_content_rect(QRect(100, 50, 400, 300));
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(20, 200));
    ASSERT_EQ(changed.count(), 1);
    // x = 20 lies left of the picture and clamps to 0; y gives (200 - 50) / 300 = 0.5.
    EXPECT_EQ(last_emitted(), (Points{{0.0, 0.5}}));
    EXPECT_EQ(w.selected_index(), -1);
}

TEST_F(MeshPointer, AddsUpToTheLimitAndNoMore) {
    Points pts;
    // Fills six columns from 0.0 to 0.5, so no point lies right of pixel 128 and the clicks below
    // land on free ground.
    for (int i = 0; i < MAX_POINTS - 1; ++i) pts.append({(i % 6) / 10.0, (i / 6) / 10.0});
    w.set_points(pts);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(w.point_count(), MAX_POINTS);
    EXPECT_EQ(changed.count(), 1);
    // 40 pixels from the point just added on both axes, beyond the pick radius, so only the limit
    // can refuse it.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(240, 160));
    EXPECT_EQ(w.point_count(), MAX_POINTS);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(MeshPointer, DragReportsEveryMoveAndStaysOnThePicture) {
    w.set_points({{0.5, 0.5}});
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(128, 128));
    EXPECT_EQ(changed.count(), 0);
    QTest::mouseMove(&w, QPoint(140, 128));
    QTest::mouseMove(&w, QPoint(192, 64));
    // Beyond the right edge of the 256-pixel widget: the move is still reported, with x held at
    // 1.0.
    QTest::mouseMove(&w, QPoint(300, 64));
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(1).at(0).value<Points>(), (Points{{0.75, 0.25}}));
    EXPECT_EQ(last_emitted(), (Points{{1.0, 0.25}}));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(300, 64));
    hover_at(w, QPointF(10, 10));
    // The button is up, so this move must neither drag the point nor emit.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(peer.drag_idx(), -1);
}

TEST_F(MeshPointer, HoverFollowsThePointer) {
    w.set_points({{0.5, 0.5}});
    // About 3.6 pixels from the point at (128, 128).
    hover_at(w, QPointF(130, 125));
    EXPECT_EQ(peer.hover_idx(), 0);
    hover_at(w, QPointF(10, 10));
    EXPECT_EQ(peer.hover_idx(), -1);
}

TEST_F(MeshPointer, CalibratingPicksAPointAndReportsIt) {
    Points pts;
    for (int i = 0; i < 6; ++i) pts.append({0.1 + i * 0.15, 0.5});
    w.set_points(pts);
    // Also ends the mesh edit begun in SetUp, so a right click no longer deletes and a left click
    // no longer adds.
    w.set_calibrating(true);
    // Index 5 lies at 0.85 * 256 = 217.6, rounded to 218; its neighbour is 38.4 pixels away,
    // outside the pick radius.
    const QPoint fifth(qRound((0.1 + 5 * 0.15) * 256), 128);
    QTest::mouseClick(&w, Qt::RightButton, {}, fifth);
    EXPECT_EQ(w.point_count(), 6);
    EXPECT_EQ(selected.count(), 0);
    QTest::mouseClick(&w, Qt::LeftButton, {}, fifth);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 5);
    EXPECT_EQ(w.selected_index(), 5);
    // Far above the row of points: a miss emits nothing and keeps the selection.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(128, 20));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(w.selected_index(), 5);
    EXPECT_EQ(changed.count(), 0);
}

}  // namespace
