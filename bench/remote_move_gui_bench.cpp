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
//
// BM_RemoteMoveWithItsFrame adds what the first leaves out and the running program pays: the frame
// each move makes the scene graph draw. The program draws in software where it has no GPU (and
// offscreen), where the window asks for its next frame 5 ms after a change, so moves at 120 a second
// each get a frame of their own; the canvas labels are placed again every tenth of a second of the
// drag. Each iteration is one move and the frame that shows it, timed as the GUI thread's CPU.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>

#include "../tests/ui/canvas/home_canvas_view_support.h"
#include "qt_bench_main.h"
#include "workspace/program_remote_server.h"
#include "workspace/remote_runtime.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::home;

// The program's assets sit beside the program, one folder up from the benchmarks.
QString bench_assets() {
    return QCoreApplication::applicationDirPath() + u"/../assets/qml"_qs;
}

// The home page's trackers T1..Tn over the loaded canvas.
void name_trackers(CanvasViewRig& rig, int trackers, benchmark::State& state) {
    if (rig.view->status() != QQuickView::Ready) state.SkipWithError("the canvas did not load");
    JsonArray names;
    for (int i = 1; i <= trackers; ++i) names.push_back("T" + std::to_string(i));
    rig.rig.p().set_trackers(std::move(names));
}

void BM_RemoteMoveOnTheGuiThread(benchmark::State& state) {
    const int trackers = static_cast<int>(state.range(0));
    CanvasViewRig rig({zone("Z1", 0.0, 0.0, 1.0, 1.0)}, trackers, {}, bench_assets());
    name_trackers(rig, trackers, state);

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

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_RemoteMoveWithItsFrame(benchmark::State& state) {
    const int trackers = static_cast<int>(state.range(0));
    CanvasViewRig rig({zone("Z1", 0.0, 0.0, 1.0, 1.0)}, trackers, {}, bench_assets());
    name_trackers(rig, trackers, state);
    bool drawn = false;
    QObject::connect(rig.view.get(), &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    int i = 0;
    for (auto _ : state) {
        const double before = thread_cpu_seconds();
        drawn = false;
        if (!rig.rig.page->apply_remote_tracker_move(u"T1"_qs, 0.2 + 0.001 * (i++ % 500), 0.4)) {
            state.SkipWithError("the move was refused");
            break;
        }
        QElapsedTimer waited;
        waited.start();
        while (!drawn && waited.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!drawn) {
            state.SkipWithError("no frame showed the move");
            break;
        }
        state.SetIterationTime(thread_cpu_seconds() - before);
    }
    state.counters["trackers"] = trackers;
}
BENCHMARK(BM_RemoteMoveWithItsFrame)->Arg(2)->Arg(22)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // As the program draws where it has no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return spotwright::bench::run_benchmarks_in<QGuiApplication>(argc, argv);
}
