// bench-links: sw_video
// The NDI frame road per frame: in the worker, conversion to BGRA, the size check and reduction, and
// the write into a slot of the frame block with its header; in the server, the copy out of the slot
// into an image it owns.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <vector>

#include "video/ndi/ndi_api.h"
#include "video/ndi/ndi_frame.h"
#include "video/ndi/ndi_worker.h"
#include "video/worker/channel.h"

namespace {

using namespace spotwright::video;

// UYVY packs two pixels into four bytes, hence two bytes per pixel: 1920x1080 takes 4,147,200. The
// cast comes first so that the whole product is computed as size_t, and the byte values wrap at
// 256.
std::vector<std::uint8_t> uyvy_frame(int w, int h) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// Payload and shared blocks are made once outside the loop, so an iteration costs only the
// conversion, reduction and slot write.
void BM_WorkerFrameUyvy(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const auto payload = uyvy_frame(w, h);
    const worker::SharedBlock frames =
        worker::SharedBlock::create("bench-frames", ndi::SHM_SIZE * worker::FRAME_SLOTS);
    const worker::ControlBlock control = worker::ControlBlock::create();
    std::int64_t seq = 0;
    for (auto _ : state) {
        // The view only points at the payload, which must outlive it.
        ndi::NdiFrameView view{payload.data(), payload.size(), w, h, 0, NDIlib_FourCC_video_type_UYVY};
        ndi::BgraFrame converted = ndi::bgra_frame_from_ndi(view);
        // The step is worked out from the converted picture, since its size and not the UYVY
        // payload's has to fit the slot.
        const int step = ndi::decimation_step(converted.image.cols, converted.image.rows, 3840,
                                              worker::slot_capacity(frames));
        cv::Mat image = ndi::decimate(converted.image, step);
        worker::write_frame(frames, control, image.data, image.cols, image.rows, seq, 0);
        benchmark::DoNotOptimize(seq);
    }
}
BENCHMARK(BM_WorkerFrameUyvy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_ServerCopyIntoImage(benchmark::State& state) {
    const int w = 3840;
    const int h = 2160;
    const worker::SharedBlock frames =
        worker::SharedBlock::create("bench-frames", ndi::SHM_SIZE * worker::FRAME_SLOTS);
    const worker::ControlBlock control = worker::ControlBlock::create();
    std::vector<std::uint8_t> pixels(ndi::SHM_SIZE, 90);
    std::int64_t seq = 0;
    // One frame is written before timing starts; the loop passes the same arguments each time and
    // takes that frame again and again.
    worker::write_frame(frames, control, pixels.data(), w, h, seq, 0);
    for (auto _ : state) {
        QImage image;
        worker::FrameHeader header{};
        // Allocates the image from the header's size and returns its memory as the place to copy
        // to. The image is declared outside the callback so the pixels remain after the call, and
        // its allocation counts towards the time. The parameter `h` hides the outer height here.
        worker::take_newest_frame(frames, control, -1, 0.1, header, [&](const worker::FrameHeader& h) {
            image = QImage(h.width, h.height, QImage::Format_ARGB32);
            return image.bits();
        });
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ServerCopyIntoImage)->Unit(benchmark::kMillisecond);

}  // namespace
