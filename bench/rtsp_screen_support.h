// What the RTSP screen benchmarks share: a worker kind of their own that reads RTSP through FFmpeg's
// demuxer (beside the program's, which takes the own client), the picture number burnt into a
// stamped picture, a video tile that notes the number of the picture it draws, and the main that
// runs workers or the benchmarks with a software-drawn window at a screen's 60 frames a second.
#pragma once

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "frame_stamp.h"
#include "qt_bench_main.h"
#include "stream_bench_main.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "video/base.h"
#include "video/stream/stream_module.h"

namespace spotwright::bench {

inline constexpr const char* FFMPEG_WORKER_KIND = "rtsp_ffmpeg";
// A frame drawn every 16 ms: a 60 Hz screen.
inline constexpr const char* SCREEN_FRAME_MS = "16";

inline int ffmpeg_rtsp_worker_main(const std::vector<std::string>& args) {
    ::setenv("SPOTWRIGHT_RTSP_CLIENT", "ffmpeg", 1);
    return video::stream::rtsp_receiver_worker_main(args);
}

inline std::optional<std::int64_t> stamp_of(const QImage& image) {
    if (image.isNull() || image.width() < test::STAMP_BITS * test::STAMP_BLOCK) return std::nullopt;
    return test::read_stamp(image.constBits(), static_cast<int>(image.bytesPerLine()));
}

// A tile that notes the picture number of the frame it draws.
class CountingTile final : public ui::qml_shell::HomeVideoTile {
public:
    using HomeVideoTile::HomeVideoTile;
    void paint(QPainter* painter) override {
        HomeVideoTile::paint(painter);
        const std::optional<std::int64_t> number = stamp_of(frame());
        std::lock_guard lock(_mutex);
        _drawn = number;
    }
    std::optional<std::int64_t> drawn() const {
        std::lock_guard lock(_mutex);
        return _drawn;
    }

private:
    mutable std::mutex _mutex;  // guards _drawn (paint may run on the render thread)
    std::optional<std::int64_t> _drawn;
};

// Plays `url` over UDP with low latency on, as a zone does.
inline void play_low_latency(video::VideoReceiver& receiver, const std::string& url) {
    receiver.set_config(core::JsonObject{
        {"protocol", "rtsp"},
        {"rtsp", core::JsonObject{{"url", url}, {"transport", "udp"}, {"low_latency", true}}}});
    receiver.start();
}

// Lays `tile` out at `x` in a row of 480x270 tiles, puts every picture of `receiver` on it (and
// hands the picture to `also` on the window's thread), and plays `url`.
template <typename OnPicture>
void show_on_tile(video::VideoReceiver& receiver, CountingTile* tile, double x, const std::string& url,
                  OnPicture also) {
    tile->setPosition(QPointF(x, 0));
    tile->setSize(QSizeF(480, 270));
    QObject::connect(
        &receiver, &video::VideoReceiver::frame_ready, tile,
        [tile, also](int, const QImage& image) {
            tile->pushFrame(image);
            also(image);
        },
        Qt::QueuedConnection);
    play_low_latency(receiver, url);
}

inline int run_screen_benchmarks(int argc, char** argv) {
    if (const auto worker_exit =
            run_worker_start(argc, argv, {{FFMPEG_WORKER_KIND, &ffmpeg_rtsp_worker_main}}))
        return *worker_exit;
    qputenv("QT_QPA_UPDATE_IDLE_TIME", SCREEN_FRAME_MS);
    // What the program picks where OpenGL is a software rasteriser, as on the build machines.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return run_benchmarks_in<QGuiApplication>(argc, argv);
}

}  // namespace spotwright::bench
