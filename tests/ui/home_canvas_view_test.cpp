// The home canvas view over the real canvas bridge of a real home page: the pointer on the view drags
// trackers (the fixtures follow at once), turns their rise with the wheel, drags masks and zones, and
// every pointer move makes one bridge call, with no QML warning.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWheelEvent>
#include <iostream>

#include "home_test_support.h"
#include "panel_view_support.h"
#include "ui/qml_shell/bridge/home_canvas_bridge.h"

namespace spotwright::test::home {
namespace {

using ui::qml_shell::HomeCanvasBridge;

// The fake hosts, but the page's canvas bridge is the program's own.
class RealCanvasHosts : public FakeHosts {
public:
    HomeCanvasBridgeLink* make_canvas_bridge(canvas::HomeCanvasModel* canvas,
                                             canvas::HomeCanvasController* controller,
                                             HomeCanvasBridgeHooks hooks, QObject* parent) override {
        made.emplace_back("canvas_bridge");
        real = ui::qml_shell::make_home_canvas_bridge(
            canvas, controller, std::move(hooks.request_beam_feed_switch), std::move(hooks.zones_provider),
            std::move(hooks.on_calibration_cleared), parent);
        return real;
    }
    QPointer<HomeCanvasBridge> real;
};

constexpr QSize VIEW_SIZE{800, 450};  // the stage fills it at 16:9

// A page whose zones each carry an identity calibration of fixtures "1".."n", fixture i on tracker
// "Ti", trackers live, and the canvas view loaded over the page's bridge.
struct CanvasViewRig : HomeRig {
    CanvasViewRig(const JsonArray& zones, int trackers) : HomeRig(std::make_shared<RealCanvasHosts>()) {
        set_zones(zones);
        QStringList names;
        for (int i = 1; i <= trackers; ++i) {
            names << QStringLiteral("T%1").arg(i);
            assign(std::to_string(i), names.back().toStdString());
        }
        for (const Json& z : zones) {
            FixtureTransforms transforms;
            for (int i = 1; i <= trackers; ++i) transforms.emplace(std::to_string(i), identity_transform());
            p().set_zone_transforms(QString::fromStdString(z.at("id").as_string()), std::move(transforms));
        }
        page->canvas->set_trackers(names);
        page->canvas->set_trackers_live(true);
        for (int i = 0; i < trackers; ++i) page->canvas->set_tracker_position(names[i], 0.1 + 0.1 * i, 0.5);
        engine = &attach_engine();
        view = std::make_unique<PanelView>(u"HomeCanvas.qml"_qs, u"homeCanvasBridge"_qs, &b(), VIEW_SIZE);
    }
    HomeCanvasBridge& b() { return *static_cast<RealCanvasHosts&>(*hosts).real; }
    // The scene point at canvas fractions.
    QPoint at(double nx, double ny) {
        QQuickItem* stage = view->item(u"homeCanvasStage"_qs);
        return stage->mapToScene(QPointF(nx * stage->width(), ny * stage->height())).toPoint();
    }
    void wheel(QPoint where, int angle_y) {
        QWheelEvent event(where, view->view->mapToGlobal(where), QPoint(), QPoint(0, angle_y), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->view.get(), &event);
    }
    const ui::qml_shell::TrackerView& tracker(std::size_t i) const {
        return static_cast<const RealCanvasHosts&>(*hosts).real->tracker_records().at(i);
    }

    FakeEngine* engine = nullptr;
    std::unique_ptr<PanelView> view;
};

TEST(HomeCanvasView, DraggingATrackerMovesItAndAimsItsFixtureAtEveryMove) {
    CanvasViewRig rig({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 2);
    EXPECT_EQ(rig.b().feed_view_records().size(), 1u);
    EXPECT_NE(rig.view->item(u"canvasTile_Z"_qs), nullptr);
    QSignalSpy moved(rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_moved);
    rig.engine->last_controls = Json::object();

    rig.view->drag(rig.at(0.1, 0.5), rig.at(0.6, 0.3));
    ASSERT_GE(moved.count(), 5);
    EXPECT_NEAR(rig.tracker(0).nx, 0.6, 1.0 / 800);
    EXPECT_NEAR(rig.tracker(0).ny, 0.3, 1.0 / 450);
    EXPECT_EQ(rig.tracker(1).nx, 0.2) << "the other tracker stays";
    // The identity calibration: pan follows x and tilt y.
    const auto [pan, tilt] = rig.output("1");
    EXPECT_NEAR(pan, 0.6 * 65535, 100);
    EXPECT_NEAR(tilt, 0.3 * 65535, 200);
    EXPECT_NE(rig.engine->last_controls.find("1"), nullptr);
    // The marker is where the bridge says.
    QQuickItem* marker = rig.view->item(u"canvasTracker0"_qs);
    EXPECT_NEAR(marker->x(), 0.6 * 800, 1.0);

    // A press away from every tracker grabs nothing.
    moved.clear();
    rig.view->drag(rig.at(0.9, 0.9), rig.at(0.8, 0.8));
    EXPECT_EQ(moved.count(), 0);
}

TEST(HomeCanvasView, TheWheelOverATrackerTurnsItsRiseBothWays) {
    CanvasViewRig rig({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 2);
    QSignalSpy rise(rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_rise_changed);
    rig.wheel(rig.at(0.2, 0.5), 120);
    ASSERT_EQ(rise.count(), 1);
    EXPECT_EQ(rise.at(0).at(0).toString(), "T2");
    const int up = rise.at(0).at(1).toInt();
    EXPECT_GT(up, 0);
    EXPECT_EQ(rig.tracker(1).rise, up) << "the drive hands its offset back to the view";
    rig.wheel(rig.at(0.2, 0.5), 60);  // half a notch: nothing yet
    EXPECT_EQ(rise.count(), 1);
    rig.wheel(rig.at(0.2, 0.5), -180);
    ASSERT_EQ(rise.count(), 2);
    EXPECT_EQ(rise.at(1).at(1).toInt(), -up);
    rig.wheel(rig.at(0.7, 0.8), 120);  // over no tracker
    EXPECT_EQ(rise.count(), 2);
}

TEST(HomeCanvasView, InMaskEditADragMovesTheMaskNotTheTracker) {
    CanvasViewRig rig({zone("Z", 0.0, 0.0, 1.0, 1.0)}, 1);
    core::IntensityMask mask;
    mask.cx = 0.5;
    mask.cy = 0.5;
    mask.width = 0.2;
    mask.height = 0.2;
    rig.page->canvas->set_tracker_position("T1", 0.5, 0.5);  // under the mask
    rig.page->canvas->set_intensity_masks({mask});
    rig.page->canvas->set_mask_edit(true);
    QSignalSpy masks(rig.page->canvas.get(), &canvas::HomeCanvasModel::masks_changed);
    QSignalSpy moved(rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_moved);

    rig.view->drag(rig.at(0.5, 0.5), rig.at(0.6, 0.4));
    EXPECT_EQ(moved.count(), 0);
    ASSERT_GE(masks.count(), 1);
    const QVariantMap shown = rig.b().masks().at(0).toMap();
    EXPECT_NEAR(shown["cx"].toDouble(), 0.6, 1.0 / 800);
    EXPECT_NEAR(shown["cy"].toDouble(), 0.4, 1.0 / 450);
    EXPECT_TRUE(shown["selected"].toBool());
    EXPECT_EQ(shown["width"].toDouble(), 0.2);
}

TEST(HomeCanvasView, InLayoutEditADragOnAZoneMovesItAndTheHandlesFollow) {
    CanvasViewRig rig({zone("A", 0.1, 0.1, 0.2, 0.2)}, 1);
    rig.page->canvas->set_layout_editing(true);
    ASSERT_TRUE(rig.b().layoutEditing());
    rig.view->drag(rig.at(0.2, 0.2), rig.at(0.3, 0.3));
    const QRectF rect = rig.page->canvas->get_feed_item("A")->canvas_rect_frac();
    EXPECT_NEAR(rect.x(), 0.2, 1e-9);
    EXPECT_NEAR(rect.y(), 0.2, 1e-9);
    EXPECT_NEAR(rect.width(), 0.2, 1e-12);
    QQuickItem* zone_item = rig.view->item(u"canvasZone_A"_qs);
    EXPECT_NEAR(zone_item->x(), 0.2 * 800, 0.5);
    EXPECT_EQ(rig.b().selectedZoneId(), "A");
}

// Four zones and eight trackers: a hundred pointer moves make a hundred bridge calls, each reaching
// the engine before the event returns.
TEST(HomeCanvasView, AHundredMovesMakeAHundredCallsOnABusyCanvas) {
    CanvasViewRig rig({zone("Z1", 0.0, 0.0, 0.5, 0.5), zone("Z2", 0.5, 0.0, 0.5, 0.5),
                       zone("Z3", 0.0, 0.5, 0.5, 0.5), zone("Z4", 0.5, 0.5, 0.5, 0.5)},
                      8);
    QSignalSpy moved(rig.page->canvas.get(), &canvas::HomeCanvasModel::tracker_moved);
    QQuickView& window = *rig.view->view;
    const QPoint from = rig.at(0.1, 0.5);
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    int controls_seen = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= 100; ++i) {
        const QPoint to = from + QPoint(6 * i, -(i % 40));
        rig.engine->last_controls = Json::object();
        QMouseEvent move(QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &move);
        if (rig.engine->last_controls.find("1")) ++controls_seen;
    }
    const double per_move_us = static_cast<double>(clock.nsecsElapsed()) / 100.0 / 1000.0;
    EXPECT_EQ(moved.count(), 100);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, from + QPoint(600, 0));
    EXPECT_EQ(controls_seen, 100) << "every move reaches the engine inside its event";
    std::cout << "one pointer move, event to engine controls: " << per_move_us << " us\n";
    rig.view->settle();  // renders once more: a binding loop would warn here
}

}  // namespace
}  // namespace spotwright::test::home
