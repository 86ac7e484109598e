// bench-links: sw_ui sw_rtsp_test_server
// The program's own latency from the network to the canvas: a stamped 1080p30 RTSP stream (each
// picture carries its number; the test server's side channel tells when its last packet left) goes
// through the feed manager, the RTSP receiver and its worker, the home canvas bridge and a
// HomeVideoTile in a Qt Quick window drawn by the software backend (as the program draws on this
// machine). For every picture the window shows, the time from its leaving the server to the end of
// the frame that showed it, and from its arrival in the worker (FFmpeg handing it over) to that
// frame; beside it, the same for a low-latency GStreamer client on the same stream (rtspsrc
// latency=0, openh264) as the reference, and the program's time above it picture by picture; and
// where the time goes (worker, publish, GUI thread). Run inside scripts/netns, on an idle machine
// for the figures that count.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "bench_run.h"
#include "frame_stamp.h"
#include "latency_support.h"
#include "rtsp_reference_client.h"
#include "rtsp_test_server.h"
#include "stream_bench_main.h"
#include "tracking/canvas_controller.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "video/feeds/feed_manager.h"

namespace {

using namespace spotwright;
using tracking::HomeCanvasController;
using tracking::canvas::HomeCanvasModel;
using ui::qml_shell::HomeCanvasBridge;
using ui::qml_shell::HomeVideoTile;

constexpr double WINDOW_S = 20.0;

// The times at which numbered pictures were seen, from any thread.
class Sightings {
public:
    void note(std::int64_t number, std::int64_t at_ns) {
        std::lock_guard lock(_mutex);
        _seen.emplace(number, at_ns);  // the first sighting counts
    }
    std::map<std::int64_t, std::int64_t> take() {
        std::lock_guard lock(_mutex);
        return std::exchange(_seen, {});
    }

private:
    std::mutex _mutex;  // guards _seen
    std::map<std::int64_t, std::int64_t> _seen;
};

struct Canvas {
    explicit Canvas(const std::string& url) {
        zones = core::Json(core::JsonArray{core::JsonObject{
            {"id", "Z"},
            {"canvas_rect", core::JsonObject{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}},
            {"video_feed",
             core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::JsonObject{{"url", url}}}}}}});
        model.set_layout_mode("custom");
        model.set_zones(zones);
        controller = std::make_unique<HomeCanvasController>(
            &model, nullptr, nullptr, nullptr, [](std::optional<QString>) {},
            [this]() -> const core::Json& { return zones; });
        bridge =
            std::make_unique<HomeCanvasBridge>(&model, controller.get(), nullptr, [this] { return zones; });
        window.resize(1280, 720);
        tile = new HomeVideoTile(window.contentItem());
        tile->setSize(QSizeF(1280, 720));
        bridge->video_bridge()->registerVideoTile(QVariant::fromValue<QObject*>(tile), "Z");
        window.show();
        bridge->set_video_manager(&manager);
    }
    ~Canvas() {
        bridge->set_video_manager(nullptr);
        manager.shutdown_all();
    }

    core::Json zones;
    HomeCanvasModel model;
    std::unique_ptr<HomeCanvasController> controller;
    std::unique_ptr<HomeCanvasBridge> bridge;
    video::VideoFeedManager manager;
    QQuickWindow window;
    HomeVideoTile* tile = nullptr;
};

std::optional<std::int64_t> stamp_of(const QImage& image) {
    if (image.isNull() || image.width() < test::STAMP_BITS * test::STAMP_BLOCK) return std::nullopt;
    return test::read_stamp(image.constBits(), static_cast<int>(image.bytesPerLine()));
}

void BM_StreamToCanvas(benchmark::State& state) {
    test::RtspServerOptions options;
    options.width = 1920;
    options.height = 1080;
    options.stamped = true;
    test::RtspTestServer server(options);
    for (auto _ : state) {
        Canvas canvas(server.url("admin", "secret"));
        Sightings shown;
        // The frame that showed a picture has been drawn and handed to the window system.
        QObject::connect(&canvas.window, &QQuickWindow::frameSwapped, &canvas.window, [&] {
            if (const auto number = stamp_of(canvas.tile->frame())) shown.note(*number, bench::steady_ns());
        });
        // How long the window takes for one frame: from the start of its sync to its swap.
        std::int64_t frame_start = 0;
        std::vector<double> frame_ms;
        QObject::connect(
            &canvas.window, &QQuickWindow::beforeSynchronizing, &canvas.window,
            [&] { frame_start = bench::steady_ns(); }, Qt::DirectConnection);
        QObject::connect(&canvas.window, &QQuickWindow::frameSwapped, &canvas.window, [&] {
            if (frame_start != 0)
                frame_ms.push_back(static_cast<double>(bench::steady_ns() - frame_start) / 1e6);
        });
        Sightings decoded;
        test::RtspReferenceClient reference(
            server.plain_url(), "admin", "secret",
            [&](const std::uint8_t* bgra, int bytes_per_line, int w, int, std::int64_t pulled_ns) {
                if (w < test::STAMP_BITS * test::STAMP_BLOCK) return;
                if (const auto n = test::read_stamp(bgra, bytes_per_line)) decoded.note(*n, pulled_ns);
            });
        // Where the time goes: arrival in the worker, the publish on the receiver thread and the
        // frame_ready on the GUI thread, from the same receiver as a second consumer.
        Sightings arrived, published, delivered;
        video::VideoReceiver* receiver =
            canvas.manager.attach("Z", canvas.zones.as_array()[0]["video_feed"], "latency_bench");
        QObject::connect(
            receiver, &video::VideoReceiver::frame_ready, receiver,
            [&](int seq, const QImage& image) {
                const std::int64_t now = bench::steady_ns();
                if (const auto number = stamp_of(image)) {
                    published.note(*number, now);
                    if (const auto at = receiver->frame_capture_ns(seq)) arrived.note(*number, *at);
                }
            },
            Qt::DirectConnection);
        QObject::connect(
            receiver, &video::VideoReceiver::frame_ready, &canvas.window,
            [&](int, const QImage& image) {
                if (const auto number = stamp_of(image)) delivered.note(*number, bench::steady_ns());
            },
            Qt::QueuedConnection);
        bench::run_events(5.0);
        for (Sightings* s : {&shown, &decoded, &arrived, &published, &delivered}) s->take();
        frame_ms.clear();
        bench::run_events(WINDOW_S);
        const auto canvas_seen = shown.take();
        const auto reference_seen = decoded.take();
        const auto worker_seen = arrived.take();
        const auto stage = [&](const std::map<std::int64_t, std::int64_t>& seen, double p = 0.50) {
            std::vector<double> ms;
            for (const auto& [number, at] : seen) {
                if (const std::optional<std::int64_t> sent = server.sent_ns(number))
                    ms.push_back(static_cast<double>(at - *sent) / 1e6);
            }
            return bench::percentile(ms, p);
        };
        state.counters["window_frame_p50_ms"] = bench::percentile(frame_ms, 0.50);
        state.counters["window_frames_per_s"] = static_cast<double>(frame_ms.size()) / WINDOW_S;
        state.counters["sent_to_worker_p50_ms"] = stage(worker_seen);
        state.counters["sent_to_publish_p50_ms"] = stage(published.take());
        const auto gui_seen = delivered.take();
        state.counters["sent_to_gui_p50_ms"] = stage(gui_seen);
        state.counters["sent_to_gui_p99_ms"] = stage(gui_seen, 0.99);
        std::vector<double> to_canvas, to_reference, above_reference, arrival_to_canvas;
        for (const auto& [number, at] : canvas_seen) {
            const std::optional<std::int64_t> sent = server.sent_ns(number);
            if (!sent) continue;
            to_canvas.push_back(static_cast<double>(at - *sent) / 1e6);
            const auto arrival = worker_seen.find(number);
            if (arrival != worker_seen.end())
                arrival_to_canvas.push_back(static_cast<double>(at - arrival->second) / 1e6);
            const auto ref = reference_seen.find(number);
            if (ref != reference_seen.end())
                above_reference.push_back(static_cast<double>(at - ref->second) / 1e6);
        }
        for (const auto& [number, at] : reference_seen) {
            if (const std::optional<std::int64_t> sent = server.sent_ns(number))
                to_reference.push_back(static_cast<double>(at - *sent) / 1e6);
        }
        state.SetIterationTime(WINDOW_S);
        state.counters["canvas_pictures_per_s"] = static_cast<double>(to_canvas.size()) / WINDOW_S;
        state.counters["sent_to_canvas_p50_ms"] = bench::percentile(to_canvas, 0.50);
        state.counters["sent_to_canvas_p99_ms"] = bench::percentile(to_canvas, 0.99);
        state.counters["sent_to_reference_p50_ms"] = bench::percentile(to_reference, 0.50);
        state.counters["sent_to_reference_p99_ms"] = bench::percentile(to_reference, 0.99);
        state.counters["canvas_above_reference_p50_ms"] = bench::percentile(above_reference, 0.50);
        state.counters["arrival_to_canvas_p50_ms"] = bench::percentile(arrival_to_canvas, 0.50);
        state.counters["arrival_to_canvas_p99_ms"] = bench::percentile(arrival_to_canvas, 0.99);
    }
}
BENCHMARK(BM_StreamToCanvas)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (const auto worker_exit = spotwright::bench::run_worker_start(argc, argv)) return *worker_exit;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the program picks where OpenGL is a software rasteriser, as on the build machines.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return spotwright::bench::run_specified_benchmarks();
}
