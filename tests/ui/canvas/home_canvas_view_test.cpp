// The home canvas view over the real canvas bridge of a real home page on a real DMX engine: the
// pointer on the view drags trackers (the marker and the fixtures follow inside the same event),
// turns their rise with the wheel, drags masks and zones, and every pointer move makes one bridge
// call, with no QML warning in any of the canvas's states.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "home_canvas_view_support.h"
#include "support/qml_warnings.h"
#include "tracking/canvas/tracker_markers.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"

namespace spotwright::test::home {
namespace {

// The rig with every QML warning of its view failing the test.
struct WatchedCanvas {
    WatchedCanvas(const JsonArray& zones, int trackers)
        : rig(zones, trackers, [this](QQmlEngine& engine) { guard.watch(engine); }) {}
    QmlWarningGuard guard;
    CanvasViewRig rig;
};

constexpr double PX_X = 1.0 / 800;
constexpr double PX_Y = 1.0 / 450;

TEST(HomeCanvasView, ATrackerDragMovesTheMarkerAndTheFixtureInsideEveryMove) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 2);
    CanvasViewRig& rig = w.rig;
    ASSERT_EQ(rig.view->status(), QQuickView::Ready);
    ASSERT_NE(rig.item(u"canvasTile_Z"_qs), nullptr);
    QQuickItem* marker = rig.item(u"canvasTracker0"_qs);
    ASSERT_NE(marker, nullptr);
    QSignalSpy moved(rig.rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_moved);

    rig.press(rig.at(0.1, 0.5));
    const QPoint steps[] = {rig.at(0.3, 0.4), rig.at(0.6, 0.3), rig.at(0.75, 0.8)};
    for (const QPoint& to : steps) {
        rig.move(to);
        const double nx = to.x() / 800.0, ny = to.y() / 450.0;
        // What the bridge's own drag gives for the same fractions, before anything renders.
        EXPECT_NEAR(rig.tracker(0).nx, nx, 1e-9);
        EXPECT_NEAR(rig.tracker(0).ny, ny, 1e-9);
        EXPECT_NEAR(marker->x(), to.x(), 0.5) << "the marker follows in the same event";
        EXPECT_NEAR(marker->y(), to.y(), 0.5);
        // The identity calibration: pan follows x and tilt y, in the frame the engine builds now.
        const auto [pan, tilt] = rig.dmx_pan_tilt(1);
        EXPECT_NEAR(pan, nx * 65535, 2);
        EXPECT_NEAR(tilt, ny * 65535, 2);
    }
    // Past the stage's edge the pointer is still held and the position is clamped.
    rig.move(QPoint(900, -40));
    EXPECT_EQ(rig.tracker(0).nx, 1.0);
    EXPECT_EQ(rig.tracker(0).ny, 0.0);
    rig.release(QPoint(900, -40));
    EXPECT_EQ(moved.count(), 4);
    EXPECT_EQ(rig.tracker(1).nx, 0.2) << "the other tracker stays";

    // A press away from every tracker grabs nothing, and the moves after it call nothing.
    moved.clear();
    rig.drag(rig.at(0.5, 0.9), rig.at(0.4, 0.8));
    EXPECT_EQ(moved.count(), 0);
    rig.settle();
}

TEST(HomeCanvasView, TheWheelOverATrackerTurnsItsRiseInWholeNotches) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 2);
    CanvasViewRig& rig = w.rig;
    QSignalSpy rise(rig.rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_rise_changed);
    const QPoint over_t2 = rig.at(0.2, 0.5);
    struct Step {
        int angle, pixels;
        int deltas;  // tracker_rise_changed emissions so far
        std::int64_t rise;
    };
    // At the start sensitivity of 200 per notch; half a notch waits for the other half; a touchpad's
    // pixels count 30 to the notch and leave the angle remainder alone.
    const Step steps[] = {
        {120, 0, 1, 200}, {60, 0, 1, 200}, {-180, 0, 2, 0}, {0, -45, 3, -200}, {0, 15, 3, -200}};
    for (const Step& s : steps) {
        rig.wheel(over_t2, s.angle, s.pixels);
        SCOPED_TRACE(testing::Message() << "angle " << s.angle << " pixels " << s.pixels);
        EXPECT_EQ(rise.count(), s.deltas);
        EXPECT_EQ(rig.tracker(1).rise, s.rise) << "the drive hands its offset back to the view";
    }
    for (const QVariantList& r : rise) EXPECT_EQ(r.at(0).toString(), "T2");
    rig.wheel(rig.at(0.7, 0.8), 120);  // over no tracker
    EXPECT_EQ(rise.count(), 3);
    EXPECT_EQ(rig.tracker(0).rise, 0);
}

TEST(HomeCanvasView, InMaskEditADragMovesTheMaskNotTheTrackerUnderIt) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 1);
    CanvasViewRig& rig = w.rig;
    canvas::HomeCanvasModel& model = *rig.rig.page->canvas;
    model.set_tracker_position("T1", 0.5, 0.5);
    model.set_intensity_masks({core::IntensityMask{.cx = 0.5, .cy = 0.5, .width = 0.2, .height = 0.2}});
    model.set_mask_edit(true);
    ASSERT_EQ(rig.b().interactionMode(), "mask_edit");
    QSignalSpy masks(&model, &canvas::HomeCanvasModel::masks_changed);
    QSignalSpy moved(&model, &canvas::HomeCanvasModel::tracker_moved);

    rig.drag(rig.at(0.5, 0.5), rig.at(0.6, 0.4));
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(masks.count(), 6) << "each of the five moves, then the end";
    const ui::qml_shell::MaskView& m = rig.b().masks_bridge()->mask_records().at(0);
    EXPECT_NEAR(m.cx, 0.6, 1e-9);
    EXPECT_NEAR(m.cy, 0.4, 1e-9);
    EXPECT_EQ(m.width, 0.2);
    EXPECT_TRUE(m.selected);
    rig.settle();
    // The selected mask shows its four corner handles; its item sits where the bridge says.
    QQuickItem* shown = rig.item(u"canvasMask0"_qs);
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->x() + shown->width() / 2, 0.6 * 800, 0.5);
    EXPECT_NE(rig.item(u"canvasMaskCorner0_3"_qs), nullptr);

    // A corner drag resizes about the centre: the right edge follows the pointer.
    rig.drag(rig.at(0.7, 0.3), rig.at(0.75, 0.3));
    EXPECT_NEAR(rig.b().masks_bridge()->mask_records().at(0).width, 0.3, PX_X);
}

TEST(HomeCanvasView, InLayoutEditADragOnAZoneMovesItAndAltDragsACropEdge) {
    WatchedCanvas w({zone("A", 0.1, 0.1, 0.2, 0.2)}, 1);
    CanvasViewRig& rig = w.rig;
    rig.rig.page->canvas->set_tracker_position("T1", 5.0, 5.0);  // out of the way
    rig.rig.page->canvas->set_layout_editing(true);
    ASSERT_EQ(rig.b().interactionMode(), "layout_edit");
    rig.drag(rig.at(0.2, 0.2), rig.at(0.3, 0.3));
    const QRectF rect = rig.rig.page->canvas->get_feed_item("A")->canvas_rect_frac();
    EXPECT_NEAR(rect.x(), 0.2, 1e-9);
    EXPECT_NEAR(rect.y(), 0.2, 1e-9);
    EXPECT_NEAR(rect.width(), 0.2, 1e-12);
    EXPECT_EQ(rig.b().selectedZoneId(), "A");
    rig.settle();
    EXPECT_NEAR(rig.item(u"canvasZone_A"_qs)->x(), 0.2 * 800, 0.5);
    EXPECT_NE(rig.item(u"canvasLayoutHandles_A"_qs), nullptr);

    // Alt on the zone's right edge takes the crop, not the body: the rectangle stays.
    rig.drag(rig.at(0.4, 0.3), rig.at(0.36, 0.3), Qt::AltModifier);
    const QRectF after = rig.rig.page->canvas->get_feed_item("A")->canvas_rect_frac();
    EXPECT_NEAR(after.x(), 0.2, 1e-9);
    EXPECT_GT(rig.b().feed_view_records().at(0).crop_right, 0.0);
}

// Four zones and eight trackers: a hundred pointer moves make a hundred bridge calls, each reaching
// the engine's frame before the event returns, and rendering after them warns of no binding loop.
TEST(HomeCanvasView, AHundredMovesMakeAHundredCallsOnABusyCanvas) {
    WatchedCanvas w({zone("Z1", 0.0, 0.0, 0.5, 0.5), zone("Z2", 0.5, 0.0, 0.5, 0.5),
                     zone("Z3", 0.0, 0.5, 0.5, 0.5), zone("Z4", 0.5, 0.5, 0.5, 0.5)},
                    8);
    CanvasViewRig& rig = w.rig;
    ASSERT_EQ(rig.b().feed_view_records().size(), 4u);
    QSignalSpy moved(rig.rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_moved);
    QSignalSpy republished(rig.b().trackers_bridge(),
                           &ui::qml_shell::HomeCanvasTrackersBridge::_trackersChanged);
    const QPoint from = rig.at(0.1, 0.5);
    rig.press(from);
    int aimed = 0;
    auto last = rig.dmx_pan_tilt(1);
    for (int i = 1; i <= 100; ++i) {
        // Six pixels right each time, across the zones: the fixture's pan moves with every step.
        rig.move(from + QPoint(6 * i, -(i % 40)));
        const auto now = rig.dmx_pan_tilt(1);
        if (now.first != last.first) ++aimed;
        last = now;
        if (i % 25 == 0) rig.settle();
    }
    rig.release(from + QPoint(600, 0));
    EXPECT_EQ(moved.count(), 100);
    EXPECT_EQ(republished.count(), 100) << "one tracker list per move, nothing more";
    EXPECT_EQ(aimed, 100) << "every move reaches the engine inside its event";
    for (int i = 1; i < 8; ++i)
        EXPECT_NEAR(rig.tracker(static_cast<std::size_t>(i)).nx, 0.1 + 0.1 * i, 1e-12);
    rig.settle();
}

// Twenty-two trackers: a remote client's moves of one tracker change that tracker's row of the
// markers' model alone, and of the markers only the moved one follows; the others' bindings are not
// touched.
TEST(HomeCanvasView, AMoveOfOneOfTwentyTwoTrackersRedrawsItsOwnMarkerOnly) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 22);
    CanvasViewRig& rig = w.rig;
    JsonArray names;
    for (int i = 1; i <= 22; ++i) names.push_back("T" + std::to_string(i));
    rig.rig.p().set_trackers(std::move(names));
    QAbstractItemModel* model = rig.b().trackers_bridge()->trackerModel();
    ASSERT_EQ(model->rowCount(), 22);
    QSignalSpy rows(model, &QAbstractItemModel::dataChanged);
    // How often each marker moved, and how often the record its bindings read was handed to it anew.
    std::vector<int> redrawn(22, 0);
    std::vector<std::unique_ptr<QSignalSpy>> handed;
    for (int i = 0; i < 22; ++i) {
        QQuickItem* marker = rig.item(QStringLiteral("canvasTracker%1").arg(i));
        ASSERT_NE(marker, nullptr) << i;
        QObject::connect(marker, &QQuickItem::xChanged,
                         [&redrawn, i] { ++redrawn[static_cast<std::size_t>(i)]; });
        QObject::connect(marker, &QQuickItem::yChanged,
                         [&redrawn, i] { ++redrawn[static_cast<std::size_t>(i)]; });
        handed.push_back(std::make_unique<QSignalSpy>(marker, SIGNAL(tChanged())));
        ASSERT_TRUE(handed.back()->isValid());
    }
    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(rig.rig.page->apply_remote_tracker_move(u"T5"_qs, 0.02 * i, 0.3 + 0.002 * i));
    ASSERT_EQ(rows.count(), 50);
    for (const QList<QVariant>& change : rows) {
        EXPECT_EQ(change.at(0).toModelIndex().row(), 4);
        EXPECT_EQ(change.at(1).toModelIndex().row(), 4);
        EXPECT_EQ(change.at(2).value<QList<int>>(),
                  (QList<int>{ui::qml_shell::TrackerViewModel::NX, ui::qml_shell::TrackerViewModel::NY}));
    }
    EXPECT_EQ(redrawn[4], 100) << "the moved marker follows every move";
    for (int i = 0; i < 22; ++i) {
        if (i != 4) {
            EXPECT_EQ(redrawn[static_cast<std::size_t>(i)], 0) << "marker " << i;
        }
        EXPECT_EQ(handed[static_cast<std::size_t>(i)]->count(), 0) << "marker " << i;
    }
    EXPECT_NEAR(rig.item(u"canvasTracker4"_qs)->x(), 1.0 * rig.item(u"homeCanvasStage"_qs)->width(), 1e-9);
    rig.settle();
}

TEST(HomeCanvasView, ADoubleClickStartsFreeMoveWhichFollowsThePointerUntilEscape) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 1);
    CanvasViewRig& rig = w.rig;
    QSignalSpy moved(rig.rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_moved);
    QTest::mouseDClick(rig.view.get(), Qt::LeftButton, {}, rig.at(0.1, 0.5));
    ASSERT_TRUE(rig.b().trackers_bridge()->freeMoveActive());
    moved.clear();
    QElapsedTimer since_clear;
    since_clear.start();
    rig.move(rig.at(0.4, 0.6), Qt::NoButton);
    EXPECT_NEAR(rig.tracker(0).nx, 0.4, PX_X) << "the marker follows without a button";
    // The move itself reaches no fixture; on a busy machine the 33 ms tick may already have run.
    if (since_clear.elapsed() < 30) {
        EXPECT_EQ(moved.count(), 0) << "the fixtures follow on the tick";
    }
    ASSERT_TRUE(moved.wait(2000));
    EXPECT_NEAR(moved.last().at(1).toDouble(), 0.4, PX_X);
    EXPECT_NEAR(moved.last().at(2).toDouble(), 0.6, PX_Y);
    rig.item(u"homeCanvas"_qs)->forceActiveFocus();
    QTest::keyClick(rig.view.get(), Qt::Key_Escape);
    EXPECT_FALSE(rig.b().trackers_bridge()->freeMoveActive());
}

// The keyboard: the arrows move the tracker selected on the plan (Shift five times as far), as a
// drag would, and do nothing without a selection or while another interaction holds the canvas.
TEST(HomeCanvasView, TheArrowKeysMoveTheSelectedTracker) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 2);
    CanvasViewRig& rig = w.rig;
    ui::qml_shell::TopologyBridge plan;
    rig.view->rootContext()->setContextProperty(u"homeTopologyBridge"_qs, &plan);
    rig.item(u"homeCanvas"_qs)->forceActiveFocus();
    QTest::keyClick(rig.view.get(), Qt::Key_Right);
    EXPECT_EQ(rig.tracker(0).nx, 0.1) << "no tracker selected";

    plan.selectTrackerName(u"T2"_qs);
    QTest::keyClick(rig.view.get(), Qt::Key_Right);
    QTest::keyClick(rig.view.get(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NEAR(rig.tracker(1).nx, 0.21, 1e-12);
    EXPECT_NEAR(rig.tracker(1).ny, 0.55, 1e-12);
    EXPECT_NEAR(rig.dmx_pan_tilt(2).first, 0.21 * 65535, 2) << "the fixture follows";
    EXPECT_EQ(rig.tracker(0).nx, 0.1);

    rig.rig.page->canvas->set_layout_editing(true);
    QTest::keyClick(rig.view.get(), Qt::Key_Left);
    EXPECT_NEAR(rig.tracker(1).nx, 0.21, 1e-12) << "layout edit holds the canvas";
}

// A press anywhere on a marker's halo takes its tracker, and the name labels stand clear of each
// other and of the other markers: with the trackers 50 px apart the first label, right of its
// marker, would cover the second marker.
TEST(HomeCanvasView, APressOnAMarkersHaloTakesItAndTheLabelsKeepApart) {
    WatchedCanvas w({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 2);
    CanvasViewRig& rig = w.rig;
    rig.rig.page->canvas->set_tracker_position(u"T2"_qs, 0.1 + 50.0 / 800, 0.5);
    const auto scene_rect = [&](const QString& name) {
        QQuickItem* item = rig.item(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    const double reach = canvas::MARKER_REACH;
    const QPointF markers[] = {rig.at(0.1, 0.5), rig.at(0.1 + 50.0 / 800, 0.5)};
    // Each label clear of the other and of the other marker's halo.
    const auto apart = [&] {
        const QRectF labels[] = {scene_rect(u"canvasTrackerLabel0"_qs),
                                 scene_rect(u"canvasTrackerLabel1"_qs)};
        if (labels[0].isEmpty() || labels[1].isEmpty() || labels[0].intersects(labels[1])) return false;
        for (int i = 0; i < 2; ++i) {
            const QRectF other_halo(markers[1 - i] - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
            if (labels[i].intersects(other_halo)) return false;
        }
        return true;
    };
    // The labels are placed again a moment after the trackers moved.
    EXPECT_TRUE(QTest::qWaitFor(apart));
    rig.settle();
    EXPECT_TRUE(apart());

    // 20 px off the first marker's centre: beyond the cross's reach, on the halo.
    rig.press(rig.at(0.1, 0.5) + QPoint(0, 20));
    rig.move(rig.at(0.3, 0.3));
    rig.release(rig.at(0.3, 0.3));
    EXPECT_NEAR(rig.tracker(0).nx, 0.3, PX_X);
    EXPECT_EQ(rig.tracker(1).nx, 0.1 + 50.0 / 800);
}

}  // namespace
}  // namespace spotwright::test::home
