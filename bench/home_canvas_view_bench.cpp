// bench-links: sw_ui sw_dmx sw_core Qt6::Quick Qt6::Qml
// One pointer move of a tracker drag on the QML home canvas, from the mouse event sent to the view
// to the fixture controls in the DMX engine: the view's handler, the bridge's drag step, the tracker
// drive re-aiming the tracker's fixture, the engine taking the controls, and the bindings of the
// markers that follow. Four zones and eight trackers, each tracker driving one fixture. A second
// figure adds the engine building its universe frame from those controls.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>

#include "../tests/ui/canvas/home_canvas_view_support.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::home;

JsonArray four_zones() {
    return {zone("Z1", 0.0, 0.0, 0.5, 0.5), zone("Z2", 0.5, 0.0, 0.5, 0.5), zone("Z3", 0.0, 0.5, 0.5, 0.5),
            zone("Z4", 0.5, 0.5, 0.5, 0.5)};
}

void drag_moves(benchmark::State& state, bool build_frame) {
    // The program's assets sit beside the program, one folder up from the benchmarks.
    CanvasViewRig rig(four_zones(), 8, {}, QCoreApplication::applicationDirPath() + u"/../assets/qml"_qs);
    if (rig.view->status() != QQuickView::Ready) state.SkipWithError("the canvas did not load");
    const QPoint from = rig.at(0.1, 0.5);
    rig.press(from);
    int i = 0;
    for (auto _ : state) {
        // Back and forth across all four zones.
        rig.move(from + QPoint(10 * (i % 60), (i % 2) ? 40 : -40));
        if (build_frame) benchmark::DoNotOptimize(rig.engine._build_local_frames());
        ++i;
    }
    rig.release(from);
    const auto [pan, tilt] = rig.dmx_pan_tilt(1);
    if (pan <= 0 || tilt <= 0) state.SkipWithError("the moves did not reach the engine");
}

void BM_PointerMoveToEngineControls(benchmark::State& state) {
    drag_moves(state, false);
}
BENCHMARK(BM_PointerMoveToEngineControls)->Unit(benchmark::kMicrosecond);

void BM_PointerMoveToEngineFrame(benchmark::State& state) {
    drag_moves(state, true);
}
BENCHMARK(BM_PointerMoveToEngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QGuiApplication>(argc, argv);
}
