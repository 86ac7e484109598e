// bench-links: sw_ui
// The home canvas runtime: one decoded frame handed to a zone with a registered tile (the work done
// for every frame of every zone), a 1920 x 1080 frame painted into an 800 x 450 tile, plain and
// mirrored, and one tracker drag step among twelve trackers.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "tracking/canvas_controller.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"

namespace {

using namespace spotwright;
using tracking::HomeCanvasController;
using tracking::canvas::HomeCanvasModel;
using ui::qml_shell::HomeCanvasBridge;
using ui::qml_shell::HomeVideoTile;

// Creates the application on the first call and does nothing on later ones, so each benchmark here
// can call it whatever the run order or filter.
void ensure_app() {
    static int argc = 1;
    static char name[] = "home_canvas_runtime_bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = [] {
        // Qt reads this variable while constructing QGuiApplication, so it must be set first. The
        // offscreen platform lets the benchmark run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
}

QImage test_frame() {
    QImage frame(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor(40, 90, 160));
    // The fill above covers the uninitialized pixels; this one recolours only the top left
    // quarter, which makes a mirrored frame differ from a plain one.
    painter.fillRect(0, 0, 960, 540, QColor(200, 60, 30));
    return frame;
}

// One zone, Z, fills the whole canvas, and the controller gets null in place of the links.
struct Canvas {
    Canvas() {
        ensure_app();
        zones = core::Json(core::JsonArray{core::JsonObject{
            {"id", "Z"},
            {"canvas_rect", core::JsonObject{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}},
            {"video_feed", core::JsonObject{{"protocol", "rtsp"},
                                            {"rtsp", core::JsonObject{{"url", "rtsp://127.0.0.1/cam"}}}}}}});
        model.set_layout_mode("custom");
        model.set_zones(zones);
        controller = std::make_unique<HomeCanvasController>(
            &model, nullptr, nullptr, nullptr, [](std::optional<QString>) {},
            [this]() -> const core::Json& { return zones; });
        bridge =
            std::make_unique<HomeCanvasBridge>(&model, controller.get(), nullptr, [this] { return zones; });
        // The variant is given the type QObject* explicitly; deduction would store a
        // HomeVideoTile* instead. The id has to match the zone's, since frames are delivered under
        // it.
        bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(&tile), "Z");
    }

    core::Json zones;
    HomeCanvasModel model;
    std::unique_ptr<HomeCanvasController> controller;
    std::unique_ptr<HomeCanvasBridge> bridge;
    HomeVideoTile tile;
};

void BM_OnFrameReady(benchmark::State& state) {
    Canvas canvas;
    const QImage frame = test_frame();
    canvas.bridge->video_bridge()->_on_frame_ready("Z", frame);  // the first frame locks the canvas aspect
    for (auto _ : state) canvas.bridge->video_bridge()->_on_frame_ready("Z", frame);
}
BENCHMARK(BM_OnFrameReady);

void BM_TilePaint(benchmark::State& state) {
    ensure_app();
    HomeVideoTile tile;
    // 800 x 450 has the same 16:9 shape as the frame, so the picture shrinks by 2.4 in both
    // directions.
    tile.setSize(QSizeF(800, 450));
    tile.setFlipH(state.range(0) != 0);
    tile.pushFrame(test_frame());
    QImage target(800, 450, QImage::Format_RGB32);
    for (auto _ : state) {
        // A new painter per pass starts from default state, and its setup and end are part of the
        // measured time.
        QPainter painter(&target);
        tile.paint(&painter);
    }
    state.SetLabel(state.range(0) ? "flipH" : "plain");
}
BENCHMARK(BM_TilePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TrackerDragStep(benchmark::State& state) {
    Canvas canvas;
    QStringList names;
    for (int i = 0; i < 12; ++i) names << QStringLiteral("T%1").arg(i);
    // The names T0 to T11 are set before the drag starts, so T11, the last one, is already known
    // to the bridge.
    canvas.bridge->set_trackers(names);
    canvas.bridge->trackers_bridge()->startTrackerDrag("T11");
    double x = 0.0;
    for (auto _ : state) {
        // Sweeps x upwards in steps of 0.001 and returns to 0 once it has passed 1.0, so
        // successive positions differ and overshoot by no more than about one step.
        x = x > 1.0 ? 0.0 : x + 0.001;
        canvas.bridge->trackers_bridge()->updateTrackerDrag("T11", x, 0.5);
    }
}
BENCHMARK(BM_TrackerDragStep);

}  // namespace
