// bench-links: sw_workspace sw_ui sw_remote sw_dmx sw_core sw_project_io sw_test_support
// Time of one push of the runtime state to the remote server: 8 zones, each with a 24-point
// calibration and a full source record (RTSP, SRT, NDI, camera and PTZ parts with their secrets),
// and 16 trackers with positions, colours and rises, handed to a recording server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "../tests/workspace/workspace_runtime_support.h"
#include "qt_bench_main.h"
#include "stream_bench_main.h"
#include "tracking/home_page.h"

namespace {

using namespace spotwright;
using core::Json;
using core::JsonArray;
using core::JsonObject;

constexpr int ZONES = 8;
constexpr int TRACKERS = 16;
constexpr int CALIBRATION_POINTS = 24;

Json zone(int z) {
    JsonArray mesh;
    JsonObject points;
    for (int i = 0; i < CALIBRATION_POINTS; ++i) {
        mesh.push_back(JsonArray{(i % 6) / 5.0, (i / 6) / 3.0});
        points.set(std::to_string(i), JsonArray{1000 * i, 2000 + 500 * i});
    }
    const std::string id = "zone-" + std::to_string(z);
    return JsonObject{
        {"id", id},
        {"name", "Zone " + std::to_string(z + 1)},
        {"canvas_rect", JsonObject{{"x", (z % 4) / 4.0}, {"y", (z / 4) / 2.0}, {"w", 0.25}, {"h", 0.5}}},
        {"canvas_z", z},
        {"crop", JsonObject{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}}},
        {"rotation_deg", 0.0},
        {"video_feed",
         JsonObject{
             {"protocol", "rtsp"},
             {"flip_horizontal", false},
             {"flip_vertical", z % 2 == 1},
             {"rtsp", JsonObject{{"url", "rtsp://operator:secret@10.0.0." + std::to_string(z) + ":554/live"},
                                 {"host", "10.0.0." + std::to_string(z)},
                                 {"port", 554},
                                 {"stream", "live"},
                                 {"username", "operator"},
                                 {"password", "secret"},
                                 {"transport", "tcp"},
                                 {"latency_ms", 120}}},
             {"srt", JsonObject{{"host", "10.0.1." + std::to_string(z)},
                                {"port", 9000},
                                {"mode", "caller"},
                                {"passphrase", "srt-passphrase"},
                                {"latency_ms", 200}}},
             {"ndi", JsonObject{{"source_name", "CAM " + std::to_string(z)}, {"stream_name", "main"}}},
             {"camera", JsonObject{{"name", "Local " + std::to_string(z)}, {"device", "/dev/video0"}}},
             {"ptz",
              JsonObject{{"onvif",
                          JsonObject{{"host", "10.0.0.9"}, {"user", "admin"}, {"password", "onvif-pw"}}}}}}},
        {"calibration", JsonObject{{"mesh_points", mesh}, {"fixture_points", JsonObject{{"1", points}}}}},
    };
}

void BM_PushRemoteRuntimeState(benchmark::State& state) {
    ui::qml_shell::test::RuntimeWorkspace rig;
    JsonArray trackers;
    JsonObject positions;
    for (int t = 0; t < TRACKERS; ++t) {
        const std::string name = "Tracker " + std::to_string(t + 1);
        trackers.push_back(name);
        positions.set(name, JsonArray{t / 16.0, 0.5});
    }
    JsonArray zones;
    for (int z = 0; z < ZONES; ++z) zones.push_back(zone(z));
    const Json tracking =
        JsonObject{{"trackers", trackers}, {"calibration", JsonObject{{"tracker_positions", positions}}}};
    rig.workspace->home->set_project_sections(Json::object(), tracking, zones);
    // The canvas overlay answers the positions; the stand-in canvas bridge keeps none.
    rig.workspace->home->canvas_surface()->set_tracker_positions_provider(
        [positions] { return Json(positions); });
    workspace::ServerQmlWorkspaceTestPeer peer(*rig.workspace);
    peer.push_remote_runtime_state();
    state.counters["zones"] = static_cast<double>(rig.server->last_zones.size());
    state.counters["trackers"] = static_cast<double>(rig.server->positions.size());
    state.counters["colors"] = static_cast<double>(rig.server->colors.size());
    for (auto _ : state) peer.push_remote_runtime_state();
}
BENCHMARK(BM_PushRemoteRuntimeState)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The zones' video receivers run as workers of this executable, as the program's do.
    if (const auto worker_exit = spotwright::bench::run_worker_start(argc, argv)) return *worker_exit;
    return spotwright::bench::run_benchmarks_in<QApplication>(argc, argv);
}
