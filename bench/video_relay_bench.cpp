// The video relay's per-frame costs: compositing one 1280x720 zone into the 960x540 canvas of the
// default preset, and encoding that canvas as JPEG at quality 78.
// bench-links: sw_video sw_remote
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include "remote/server/jpeg_encoder.h"
#include "video/canvas_composite.h"

namespace {

// Camera-like content: gradients with some fine noise, so the encoder has real work.
QImage camera_frame(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int noise = static_cast<int>(random.bounded(24));
            line[x] = qRgb((x * 255 / w + noise) & 0xff, (y * 255 / h + noise) & 0xff,
                           ((x + y) / 8 + noise) & 0xff);
        }
    }
    return image;
}

std::map<QString, QImage> one_zone() {
    return {{QStringLiteral("zone_0"), camera_frame(1280, 720)}};
}

std::vector<spotwright::video::CompositeFeed> one_feed() {
    spotwright::video::CompositeFeed feed;
    feed.zone_id = QStringLiteral("zone_0");
    return {feed};
}

void BM_CompositeOneZone(benchmark::State& state) {
    const auto frames = one_zone();
    const auto feeds = one_feed();
    for (auto _ : state) {
        QImage canvas = spotwright::video::composite_feed_views(960, 540, feeds, frames);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_CompositeOneZone)->Unit(benchmark::kMillisecond);

void BM_EncodeCanvasQuality78(benchmark::State& state) {
    const QImage canvas = spotwright::video::composite_feed_views(960, 540, one_feed(), one_zone());
    auto encoder = spotwright::remote::make_turbojpeg_encoder();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto jpeg = encoder->encode(canvas, 78);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeCanvasQuality78)->Unit(benchmark::kMillisecond);

}  // namespace
