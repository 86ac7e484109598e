// The home canvas view over a home page's own canvas bridge, on a real DMX engine: fixtures "1".."n"
// (16-bit pan and tilt, four channels each from universe 1 channel 1), fixture i on tracker "Ti",
// every zone with a calibration whose pan follows x and tilt y across its frame, trackers live, and
// HomeCanvas.qml in a view of its own at 800 x 450. Free of gtest, so the benchmark uses it too.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "../../support/home_engine_test_support.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test::home {

// The fake panel hosts, but the page's canvas bridge is the program's own.
class RealCanvasHosts : public FakeHosts {
public:
    HomeCanvasBridgeLink* make_canvas_bridge(canvas::HomeCanvasModel* canvas,
                                             HomeCanvasController* controller, HomeCanvasBridgeHooks hooks,
                                             QObject* parent) override {
        made.emplace_back("canvas_bridge");
        real = ui::qml_shell::make_home_canvas_bridge(
            canvas, controller, std::move(hooks.request_beam_feed_switch), std::move(hooks.zones_provider),
            std::move(hooks.on_calibration_cleared), parent);
        return real;
    }
    QPointer<ui::qml_shell::HomeCanvasBridge> real;
};

inline Json spot_patch(int fixtures) {
    JsonArray rows;
    for (int i = 0; i < fixtures; ++i) {
        rows.push_back(JsonObject{{"fixture_id", std::to_string(i + 1)},
                                  {"fixture_type_id", "spot"},
                                  {"mode_name", "Default"},
                                  {"patch_universe", 1},
                                  {"patch_channel", 1 + 4 * i}});
    }
    return JsonObject{{"fixtures", rows}};
}

struct CanvasViewRig : EngineHome {
    static constexpr QSize VIEW_SIZE{800, 450};  // the stage fills it at 16:9

    // `before_load` sees the view's engine before the file loads (a test watches its warnings);
    // `qml_dir` is the folder of the QML module, by default the one beside the executable.
    CanvasViewRig(const JsonArray& zones, int trackers,
                  const std::function<void(QQmlEngine&)>& before_load = {},
                  const QString& qml_dir = ui::qml_shell::registry::assets_qml_dir())
        : EngineHome({{"spot", spot_fixture_type()}}, spot_patch(trackers), JsonArray{"pan", "tilt"},
                     std::make_shared<RealCanvasHosts>()) {
        rig.set_zones(zones);
        QStringList names;
        JsonObject assignments;
        for (int i = 1; i <= trackers; ++i) {
            names << QStringLiteral("T%1").arg(i);
            assignments.set(std::to_string(i), names.back().toStdString());
        }
        // As the plan assigns them: the page hands the engine its ownership too.
        emit rig.topology().assignments_changed(Json(std::move(assignments)));
        for (const Json& z : zones) {
            FixtureTransforms transforms;
            for (int i = 1; i <= trackers; ++i) transforms.emplace(std::to_string(i), identity_transform());
            rig.p().set_zone_transforms(QString::fromStdString(z.at("id").as_string()),
                                        std::move(transforms));
        }
        rig.page->canvas->set_trackers(names);
        rig.page->canvas->set_trackers_live(true);
        for (int i = 0; i < trackers; ++i)
            rig.page->canvas->set_tracker_position(names[i], 0.1 + 0.1 * i, 0.5);

        view = std::make_unique<QQuickView>();
        if (before_load) before_load(*view->engine());
        ui::qml_shell::registry::configure_engine(*view->engine());
        view->engine()->addImportPath(qml_dir);
        view->rootContext()->setContextProperty(u"uiTypography"_qs,
                                                ui::qml_shell::registry::typography_bridge());
        ui::qml_shell::publish_home_canvas_bridge(*view->rootContext(), &b());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(VIEW_SIZE);
        view->setSource(QUrl::fromLocalFile(QDir(qml_dir).filePath(u"spotwright/home/HomeCanvas.qml"_qs)));
        view->show();
        settle();
    }
    ~CanvasViewRig() { view.reset(); }

    ui::qml_shell::HomeCanvasBridge& b() { return *static_cast<RealCanvasHosts&>(*rig.hosts).real; }
    const ui::qml_shell::TrackerView& tracker(std::size_t i) {
        return b().trackers_bridge()->tracker_records().at(i);
    }
    // Renders a frame: bindings settle, and a binding loop would warn here.
    void settle() { (void)view->grabWindow(); }
    QQuickItem* item(const QString& name) {
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
            if (at->objectName() == name) return at;
            for (QQuickItem* child : at->childItems())
                if (QQuickItem* found = find(child)) return found;
            return nullptr;
        };
        return view->rootObject() ? find(view->rootObject()) : nullptr;
    }
    // The window point at canvas fractions.
    QPoint at(double nx, double ny) {
        QQuickItem* stage = item(u"homeCanvasStage"_qs);
        return stage->mapToScene(QPointF(nx * stage->width(), ny * stage->height())).toPoint();
    }
    void press(QPoint where, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        send_mouse(QEvent::MouseButtonPress, where, button, button, mods);
    }
    void move(QPoint where, Qt::MouseButtons held = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        send_mouse(QEvent::MouseMove, where, Qt::NoButton, held, mods);
    }
    void release(QPoint where, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
        send_mouse(QEvent::MouseButtonRelease, where, button, Qt::NoButton, mods);
    }
    // Press, `steps` even moves, release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}, int steps = 5) {
        press(from, Qt::LeftButton, mods);
        for (int i = 1; i <= steps; ++i) move(from + (to - from) * i / steps, Qt::LeftButton, mods);
        release(to, Qt::LeftButton, mods);
    }
    void wheel(QPoint where, int angle_y, int pixel_y = 0) {
        QWheelEvent event(where, view->mapToGlobal(where), QPoint(0, pixel_y), QPoint(0, angle_y),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    // Fixture `fx`'s 16-bit pan and tilt in the frame the engine builds now.
    std::pair<int, int> dmx_pan_tilt(int fx) {
        const auto frames = engine._build_local_frames();
        const auto found = frames.find(1);
        if (found == frames.end()) return {-1, -1};
        const auto& f = found->second;
        const std::size_t c = 4 * static_cast<std::size_t>(fx - 1);
        return {f[c] * 256 + f[c + 1], f[c + 2] * 256 + f[c + 3]};
    }

    std::unique_ptr<QQuickView> view;

private:
    void send_mouse(QEvent::Type type, QPoint where, Qt::MouseButton button, Qt::MouseButtons held,
                    Qt::KeyboardModifiers mods) {
        QMouseEvent event(type, where, view->mapToGlobal(where), button, held, mods);
        QCoreApplication::sendEvent(view.get(), &event);
    }
};

}  // namespace spotwright::test::home
