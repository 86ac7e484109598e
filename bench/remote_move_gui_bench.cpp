// bench-links: sw_workspace sw_ui sw_remote sw_dmx sw_core Qt6::Quick Qt6::Qml
// The GUI thread's share of one remote tracker move, with 2 and with 22 trackers on the canvas:
// what the remote runtime does when the tracker server delivers a client's move (the home page
// applies it to the canvas model, whose QML markers follow in HomeCanvas.qml, and to the tracker
// drive, which aims the tracker's one fixture in the DMX engine; then the move is pushed to the
// tracker server's snapshot, as the program's own server keeps it). One zone, each tracker driving
// one fixture, tracker T1 moved back and forth. The picture is not drawn here: the scene graph draws
// at most once per frame, however many moves came in it.
//
// The figure must not grow with the tracker count by more than the moved tracker's own update.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "../tests/ui/canvas/home_canvas_view_support.h"
#include "qt_bench_main.h"
#include "workspace/program_remote_server.h"
#include "workspace/remote_runtime.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::home;

void BM_RemoteMoveOnTheGuiThread(benchmark::State& state) {
    const int trackers = static_cast<int>(state.range(0));
    // The program's assets sit beside the program, one folder up from the benchmarks.
    CanvasViewRig rig({zone("Z1", 0.0, 0.0, 1.0, 1.0)}, trackers, {},
                      QCoreApplication::applicationDirPath() + u"/../assets/qml"_qs);
    if (rig.view->status() != QQuickView::Ready) state.SkipWithError("the canvas did not load");
    JsonArray names;
    for (int i = 1; i <= trackers; ++i) names.push_back("T" + std::to_string(i));
    rig.rig.p().set_trackers(std::move(names));

    workspace::RemoteRuntimeServices services;
    services.make_remote_server = [](workspace::RemoteServerLink::TrackerSupplier supplier, QObject* parent) {
        return new workspace::ProgramRemoteServer(std::move(supplier), parent);
    };
    services.ipv4_nics = [] { return std::vector<ui::qml_shell::NicInfo>{}; };
    workspace::RemoteRuntime runtime(*rig.rig.page, std::move(services), JsonObject{});
    runtime.push_state();

    int i = 0;
    for (auto _ : state) {
        const double x = 0.2 + 0.001 * (i % 500);
        std::pair<QString, QPointF> moved;
        if (rig.rig.page->apply_remote_tracker_move(u"T1"_qs, x, 0.4, &moved))
            runtime.push_move(moved.first, moved.second);
        ++i;
    }
    rig.settle();
    const auto [pan, tilt] = rig.dmx_pan_tilt(1);
    if (pan <= 0 || tilt <= 0) state.SkipWithError("the moves did not reach the engine");
    state.counters["trackers"] = trackers;
}
BENCHMARK(BM_RemoteMoveOnTheGuiThread)->Arg(2)->Arg(22)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QGuiApplication>(argc, argv);
}
