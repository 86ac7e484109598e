// bench-links: sw_screens_lib sw_test_support
// The camera pictures the main window shows each second at an interface size, drawn by the software
// scene graph as on a machine without a GPU: the window of the demo show's home view fills a screen of
// 1280x800, 1920x1080 or 3840x2160 device pixels, its two camera zones each handed a new 1920x1080
// picture 30 times a second for 3 s, the window asking for a frame at most every 16 ms as a 60 Hz
// screen refreshes. A picture counts once a frame of the window has been drawn after it arrived.
// Qt takes the scale as the program starts, so each size is a run of its own, QT_SCALE_FACTOR being
// the screen's own scale times the interface size (the window then has the screen's pixels divided
// by it):
//   for f in 1 1.25 1.5; do QT_SCALE_FACTOR=$f build/bench/sw_bench_interface_size_frame_rate; done
// QT_QPA_PLATFORM=xcb with a DISPLAY draws into a real window instead (under Xvfb, say).
// Counters: drawn (pictures shown each second: frames of the window drawn after a new one arrived),
// pushed (pictures handed each second), render_ms (the scene graph's time to draw one frame, on
// average).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "../tests/support/temp_home.h"
#include "app/screens/screens.h"
#include "bench_run.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_video_bridge.h"
#include "video/feeds/program_workers.h"
#include "video/worker/dispatch.h"

namespace {

using namespace spotwright;

constexpr int PICTURES_PER_SECOND = 30;
constexpr int SECONDS = 3;

// A camera's picture, different for each `n`.
QImage picture(int n) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor::fromHsv((n * 7) % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv((n * 7 + 180) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect((n * 40) % 1800, 400, 120, 280, Qt::white);
    return image;
}

struct Measured {
    double drawn = 0;
    double pushed = 0;
    double render_ms = 0;
};

// The demo show's home view with live pictures, as the screenshots show it, then the pictures
// counted.
Measured measure(QSize screen_pixels) {
    const std::vector<screens::ScreenEntry>& entries = screens::screen_entries();
    const auto live = std::find_if(entries.begin(), entries.end(), [](const screens::ScreenEntry& entry) {
        return entry.name == QLatin1String("server_window_home_live_feed");
    });
    if (live == entries.end()) throw std::runtime_error("no live home view among the screenshots");
    const qreal ratio = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    screens::ScreenEntry entry = *live;
    entry.size = QSize(qRound(screen_pixels.width() / ratio), qRound(screen_pixels.height() / ratio));
    const std::vector<QImage> pictures{picture(0), picture(1), picture(2), picture(3)};
    Measured measured;
    entry.setup = [setup = live->setup, &pictures, &measured](QQuickWindow& window, QObject& owner) {
        setup(window, owner);
        ui::qml_shell::HomeCanvasVideoBridge* video =
            owner.findChild<ui::qml_shell::HomeCanvasBridge*>()->video_bridge();
        // A frame drawn after a new picture arrived shows it.
        int drawn = 0;
        bool fresh = false;
        const auto counting = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
            drawn += fresh ? 1 : 0;
            fresh = false;
        });
        // The time the scene graph takes to draw a frame, from its start to its end.
        QElapsedTimer frame;
        qint64 rendering_ns = 0;
        int frames = 0;
        const auto started = QObject::connect(
            &window, &QQuickWindow::beforeRendering, &window, [&] { frame.start(); }, Qt::DirectConnection);
        const auto ended = QObject::connect(
            &window, &QQuickWindow::afterRendering, &window,
            [&] {
                rendering_ns += frame.nsecsElapsed();
                ++frames;
            },
            Qt::DirectConnection);
        QElapsedTimer clock;
        clock.start();
        int pushed = 0;
        while (clock.elapsed() < SECONDS * 1000) {
            if (clock.elapsed() * PICTURES_PER_SECOND >= pushed * 1000) {
                const QImage& next = pictures[pushed % pictures.size()];
                video->_on_frame_ready(QStringLiteral("stage_left"), next);
                video->_on_frame_ready(QStringLiteral("stage_right"), next);
                fresh = true;
                ++pushed;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        QObject::disconnect(counting);
        QObject::disconnect(started);
        QObject::disconnect(ended);
        const double seconds = clock.elapsed() / 1000.0;
        measured = {drawn / seconds, pushed / seconds, frames > 0 ? rendering_ns / 1e6 / frames : 0.0};
    };
    const QString out = QString::fromStdString(std::filesystem::temp_directory_path().string());
    const auto results = screens::render_screens({entry}, out);
    if (results.front().file.isEmpty()) throw std::runtime_error("the home view did not render");
    return measured;
}

void pictures_drawn(benchmark::State& state) {
    const QSize screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Measured measured;
    for (auto _ : state) {
        try {
            measured = measure(screen);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["drawn"] = measured.drawn;
    state.counters["pushed"] = measured.pushed;
    state.counters["render_ms"] = measured.render_ms;
}
BENCHMARK(pictures_drawn)
    ->Args({1280, 800})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The receivers of the demo show's zones run as workers of this same executable.
    if (video::worker::is_worker_start(argc, argv))
        return video::worker::run_worker_child(argc, argv, video::program_worker_entries());
    // A frame at most every 16 ms, as a 60 Hz screen asks for one.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "16");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Per-user files, the demo show's among them, and the pictures in a home of its own.
    const test::TempHome home;
    QApplication app(argc, argv);
    screens::prepare_application();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return spotwright::bench::run_specified_benchmarks();
}
