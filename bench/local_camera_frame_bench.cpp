// bench-links: sw_video
// One 1920x1080 camera frame (NV12, YUYV, BGRA) through the local camera receiver's frame handler
// to the published ARGB32 image, on a running receiver; and, for comparison, Qt's own
// QVideoFrame::toImage followed by the conversion to ARGB32.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "qt_bench_main.h"
#include "video/local_camera.h"
#include "video/local_video_backend.h"

namespace {

using namespace spotwright::video;

// A backend whose one session hands its frame callback to the benchmark.
class CallbackBackend final : public LocalVideoBackend {
public:
    // Set only after `callbacks` is filled, so a thread that reads true here can go on to read
    // `callbacks`.
    std::atomic<bool> ready{false};
    CameraCallbacks callbacks;

    std::vector<VideoInput> video_inputs() const override { return {}; }
    std::optional<VideoInput> default_input() const override { return std::nullopt; }
    // Keeps the receiver's callbacks for the benchmark to call, and returns a session that does
    // nothing. The order matters: raising `ready` before the move would let the waiting benchmark
    // call a callback that is still being written.
    std::unique_ptr<CameraSession> make_session(CameraCallbacks given) override {
        callbacks = std::move(given);
        ready = true;
        return std::make_unique<Session>();
    }

private:
    // Ignores every request and reports itself inactive with no device, so the frames come from
    // the benchmark's own calls alone.
    struct Session final : CameraSession {
        void set_device(const VideoInput&) override {}
        std::optional<VideoInput> current_device() const override { return std::nullopt; }
        void set_format(const VideoFormat&) override {}
        void start() override {}
        void stop() override {}
        bool active() const override { return false; }
        void disconnect_frames() override {}
        void detach() override {}
    };
};

// Makes a frame whose planes hold a fixed byte pattern, so every frame of a format has the same
// content. Byte 2 of plane 1, for example, is (2 * 7 + 91) & 0xff = 105. Throws when the frame
// cannot be mapped for writing.
QVideoFrame camera_frame(QVideoFrameFormat::PixelFormat format) {
    QVideoFrame frame(QVideoFrameFormat(QSize(1920, 1080), format));
    if (!frame.map(QVideoFrame::WriteOnly)) throw std::runtime_error("cannot map frame");
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        uchar* bits = frame.bits(plane);
        for (int i = 0; i < frame.mappedBytes(plane); ++i)
            bits[i] = static_cast<uchar>((i * 7 + plane * 91) & 0xff);
    }
    // The write mapping has to end before a reader can map the frame for itself.
    frame.unmap();
    return frame;
}

// Starts a real receiver on the stand-alone backend, waits until it has asked for a session, then
// feeds frames straight into the callback it gave. The backend is declared before the receiver and
// so outlives it.
void BM_FrameHandlerToPublishedImage(benchmark::State& state) {
    const auto format = static_cast<QVideoFrameFormat::PixelFormat>(state.range(0));
    CallbackBackend backend;
    LocalCameraReceiverThread receiver(nullptr, &backend);
    receiver.start();
    while (!backend.ready) std::this_thread::yield();
    int seq = 0;
    for (auto _ : state) {
        // Allocating and filling a full HD frame is kept out of the measured time.
        state.PauseTiming();
        const QVideoFrame frame = camera_frame(format);  // a fresh frame, as a camera delivers
        state.ResumeTiming();
        backend.callbacks.frame(frame);
    }
    const auto [published, image] = receiver.peek_frame(0);
    seq = published;
    // The published number must equal the iterations: after 200 frames it has to be 200. A frame
    // that was dropped, or not yet published when the callback returned, therefore fails the run
    // instead of giving a flattering time.
    if (!image || image->format() != QImage::Format_ARGB32 || seq != static_cast<int>(state.iterations())) {
        state.SkipWithError("frames were not published as ARGB32 images");
    }
    receiver.stop(true);
}

void BM_QtToImageThenArgb32(benchmark::State& state) {
    const auto format = static_cast<QVideoFrameFormat::PixelFormat>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const QVideoFrame frame = camera_frame(format);  // toImage caches its result per frame
        state.ResumeTiming();
        // Both steps are timed together, so that the result has the same pixel format as the
        // receiver's published image.
        benchmark::DoNotOptimize(frame.toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

// Registers one run per pixel format, passing the enum value as the argument that the benchmarks
// cast back. Real time makes the reported figure wall-clock time rather than the CPU time of the
// benchmark's thread.
void formats(benchmark::internal::Benchmark* bench) {
    bench->ArgName("pixel_format");
    for (auto format : {QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_YUYV,
                        QVideoFrameFormat::Format_BGRA8888}) {
        bench->Arg(format);
    }
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FrameHandlerToPublishedImage)->Apply(formats);
BENCHMARK(BM_QtToImageThenArgb32)->Apply(formats);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QGuiApplication>(argc, argv);
}
