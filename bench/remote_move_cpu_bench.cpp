// bench-links: sw_workspace sw_ui sw_remote sw_dmx sw_core sw_project_io sw_test_support
// CPU of one remote tracker move, from the tracker server's socket to the DMX engine's frame: the
// program's workspace with its own remote server on loopback, a show of 32 calibrated spots on four
// trackers (one zone, four presets), and a logged-in client that moves tracker A (eight spots) back
// and forth. Each move waits until the engine hands the sender a frame with the new aim; the engine's
// sender is a tap that says its next pass is due now, so a change is built at once.
//
// Figures: the CPU column is the whole process's CPU per move (every thread: the session thread
// that reads the line, the GUI thread that applies it, the server state's encoding);
// gui_cpu_us_per_move is the GUI thread's share, the part that delays the next frame.
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "../tests/workspace/workspace_runtime_support.h"
#include "dmx/engine/transport.h"
#include "project_io/container.h"
#include "project_io/project.h"
#include "qt_bench_main.h"
#include "remote/protocol.h"
#include "remote/server/remote_tracker_server.h"
#include "stream_bench_main.h"
#include "support/raw_client.h"
#include "workspace/program_remote_server.h"

namespace {

using namespace spotwright;
using core::Json;
using core::JsonArray;
using core::JsonObject;
using Clock = std::chrono::steady_clock;

constexpr int FIXTURES = 32;
constexpr int TRACKERS = 4;
constexpr int PRESETS = 4;
constexpr const char* PASSWORD = "bench-pass";
constexpr double MESH[3][2] = {{0.05, 0.05}, {0.95, 0.1}, {0.2, 0.95}};

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The engine's only sender: keeps fixture 1's 16-bit pan of the last frame of universe 1 it was
// handed, and always says its next pass is due now.
class FrameTap : public dmx::engine::DmxTransportFactory {
public:
    class Sender : public dmx::engine::DmxSender {
    public:
        explicit Sender(std::atomic<int>& pan) : _pan(pan) {}
        void send_dmx(int universe, const dmx::engine::DmxFrame& frame) override {
            if (universe == 0) _pan.store(frame[0] << 8 | frame[1]);
        }
        void close() override {}
        std::optional<Clock::time_point> next_send_time() const override { return Clock::now(); }

    private:
        std::atomic<int>& _pan;
    };
    class Poller : public dmx::engine::ArtNetPollNode {
    public:
        void close() override {}
    };

    std::unique_ptr<dmx::engine::DmxSender> create_artnet_sender(const dmx::engine::SenderConfig&) override {
        return std::make_unique<Sender>(pan);
    }
    std::unique_ptr<dmx::engine::DmxSender> create_sacn_sender(const dmx::engine::SenderConfig&) override {
        return std::make_unique<Sender>(pan);
    }
    std::unique_ptr<dmx::engine::ArtNetPollNode> create_artnet_poller(
        const dmx::engine::ArtNetPollerConfig&) override {
        return std::make_unique<Poller>();
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_artnet_receiver(const dmx::engine::ArtNetReceiverConfig&,
                                                                     dmx::engine::FrameCallback) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_sacn_receiver(const dmx::engine::SacnReceiverConfig&,
                                                                   dmx::engine::FrameCallback) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_artnet_control_receiver(
        const dmx::engine::ArtNetReceiverConfig&, dmx::engine::ControlPacketCallback) override {
        return nullptr;
    }
    std::unique_ptr<dmx::engine::DmxReceiver> create_sacn_control_receiver(
        const dmx::engine::SacnReceiverConfig&, dmx::engine::ControlPacketCallback) override {
        return nullptr;
    }
    void notify_nic_change(const QStringList&, const QStringList&, const QStringList&) override {}

    std::atomic<int> pan{-1};
};

std::string tracker_name(int t) {
    return std::string(1, static_cast<char>('A' + t));
}

Json show(const JsonObject& remote) {
    JsonArray fixtures;
    JsonObject assignments;
    JsonObject calib_data;
    JsonArray completed;
    for (int i = 0; i < FIXTURES; ++i) {
        const std::string id = std::to_string(i + 1);
        fixtures.push_back(JsonObject{{"fixture_id", id},
                                      {"name", "Spot " + id},
                                      {"fixture_type_id", "spot"},
                                      {"mode_name", "Default"},
                                      {"patch_universe", 1},
                                      {"patch_channel", 1 + 4 * i}});
        assignments.set(id, tracker_name(i % TRACKERS));
        JsonObject points;
        for (int p = 0; p < 3; ++p)
            points.set(std::to_string(p), JsonArray{5000 + 20000 * p + 300 * i, 9000 + 15000 * p + 200 * i});
        calib_data.set(id, points);
        completed.push_back(id);
    }
    JsonArray mesh;
    for (const auto& point : MESH) mesh.push_back(JsonArray{point[0], point[1]});
    const JsonObject calibration{
        {"mesh_points", mesh}, {"calib_data", calib_data}, {"completed_fixtures", completed}};
    JsonArray trackers;
    JsonObject positions;
    JsonObject colors;
    for (int t = 0; t < TRACKERS; ++t) {
        trackers.push_back(tracker_name(t));
        positions.set(tracker_name(t), JsonArray{0.2 + 0.15 * t, 0.5});
        colors.set(tracker_name(t), JsonArray{60 * t, 200, 255 - 60 * t});
    }
    JsonArray presets;
    for (int p = 0; p < PRESETS; ++p) {
        JsonObject mapping;
        for (int i = 0; i < FIXTURES; ++i)
            mapping.set(std::to_string(i + 1), tracker_name((i + p) % TRACKERS));
        presets.push_back(JsonObject{{"preset_id", "p" + std::to_string(p)},
                                     {"name", "Scene " + std::to_string(p + 1)},
                                     {"number", p + 1},
                                     {"mapping", mapping}});
    }
    JsonObject tracking_calibration = calibration;
    tracking_calibration.set("tracker_positions", positions);
    const JsonObject zone{{"id", "stage"},
                          {"name", "Stage"},
                          {"canvas_rect", JsonObject{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}},
                          {"canvas_z", 0},
                          {"rotation_deg", 0.0},
                          {"video_feed", JsonObject{}},
                          {"calibration", calibration}};

    JsonObject data = project_io::Project::new_empty().data();
    data.set("network", core::parse_json(R"({"bind_ip": "127.0.0.1", "universes": [{"name": "Rig",
        "enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
        "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    data.set("patch", JsonObject{{"fixtures", fixtures}});
    data.set("fixture_library", JsonArray{ui::qml_shell::test::spot_type()});
    data.set("tracking", JsonObject{{"trackers", trackers},
                                    {"tracker_colors", colors},
                                    {"assignments", assignments},
                                    {"presets", presets},
                                    {"calibration", tracking_calibration}});
    data.set("zones", JsonArray{zone});
    data.set("home_canvas", JsonObject{{"layout_mode", "custom"}});
    JsonObject remote_section = project_io::default_remote_section();
    for (const auto& [key, value] : remote) remote_section.set(key, value);
    data.set("remote", std::move(remote_section));
    return Json(std::move(data));
}

// Runs the GUI thread's events until the tap holds `pan`, reading what the server sends meanwhile.
bool run_until_pan(FrameTap& tap, int pan, test::RawClient& client) {
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (tap.pan.load() != pan) {
        if (Clock::now() > give_up) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        char drain[65536];
        while (::recv(client.fd(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    return true;
}

void BM_RemoteMoveToEngineFrame(benchmark::State& state) {
    auto tap = std::make_shared<FrameTap>();
    workspace::ProgramRemoteServer* server = nullptr;
    QString open_answer;
    ui::qml_shell::test::RuntimeWorkspace rig([&](workspace::ServerWorkspaceServices& services) {
        services.dmx.transports = tap;
        services.make_remote_server = [&server](workspace::RemoteServerLink::TrackerSupplier supplier,
                                                QObject* parent) {
            remote::RemoteServerServices server_services;
            server_services.listener_factory = [](const std::string&, long long, std::string& error) {
                return remote::open_tcp_listener("127.0.0.1", 0, error);
            };
            server =
                new workspace::ProgramRemoteServer(std::move(supplier), std::move(server_services), parent);
            return server;
        };
        services.dialogs.get_open_file_name = [&open_answer](const QString&, const QString&, const QString&) {
            return open_answer;
        };
    });
    const auto file = rig.home.root() / "show.spw";
    spotwright::test::write_file(
        file, project_io::container::encode(core::dump_json(
                  show(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}}))));
    open_answer = QString::fromStdString(file.string());
    if (!rig.workspace->fileOpen() || server == nullptr || !server->is_running()) {
        state.SkipWithError("the show did not open with its remote server running");
        return;
    }

    test::RawClient client(server->server().listening_port());
    // Each move leaves at once, as a client that streams moves sends them.
    const int no_delay = 1;
    ::setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    client.send(remote::encode_line(remote::make_hello_message("client", PASSWORD, "Bench")));
    client.send(remote::encode_line(remote::make_select_tracker_message("A")));
    // The login and the first frames of the opened show settle first.
    const auto settle = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Two aims far apart, learnt from the engine's frames: the moves go back and forth between them.
    const double xs[2] = {0.3, 0.6};
    int pans[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        const int before = tap->pan.load();
        client.send(remote::encode_line(remote::make_tracker_move_message(xs[k], 0.4)));
        const auto give_up = Clock::now() + std::chrono::seconds(10);
        while (tap->pan.load() == before && Clock::now() < give_up)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pans[k] = tap->pan.load();
    }
    if (pans[0] == pans[1] || pans[1] < 0) {
        state.SkipWithError("the moves never reached the engine's frames");
        return;
    }

    std::int64_t moves = 0;
    const double gui_before = thread_cpu_seconds();
    for (auto _ : state) {
        const int k = static_cast<int>(moves++ % 2);
        client.send(remote::encode_line(remote::make_tracker_move_message(xs[k], 0.4)));
        if (!run_until_pan(*tap, pans[k], client)) {
            state.SkipWithError("a move never reached the engine's frame");
            break;
        }
    }
    const double gui_cpu = thread_cpu_seconds() - gui_before;
    state.counters["gui_cpu_us_per_move"] = moves > 0 ? gui_cpu * 1e6 / static_cast<double>(moves) : 0.0;
}
BENCHMARK(BM_RemoteMoveToEngineFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (const auto worker_exit = spotwright::bench::run_worker_start(argc, argv)) return *worker_exit;
    return spotwright::bench::run_benchmarks_in<QApplication>(argc, argv);
}
