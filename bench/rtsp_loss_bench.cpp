// bench-links: sw_stream_worker_code sw_rtsp_test_server
// Pictures through a lossy link: a live 1080p30 H.264 stream (a key frame each second) from the RTSP
// test server, through a relay that loses RTP packets at random (seeded) at 1, 5 and 20 %, read at
// the same time by the low-latency RTSP client and by FFmpeg's RTSP demuxer, each in front of the
// same decode thread and conversion as the worker's. Over one 20 s window per loss rate: pictures
// shown per second by each, and the share of 100 ms samples in which a new picture came (a tile
// that moves). Run inside scripts/netns.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lossy_relay.h"
#include "rtsp_test_server.h"
#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtsp_worker.h"

namespace {

using namespace spotwright;
using namespace spotwright::video::stream;
using Clock = std::chrono::steady_clock;

constexpr double WARM_UP_S = 3.0;
constexpr double WINDOW_S = 20.0;
constexpr auto SAMPLE = std::chrono::milliseconds(100);
constexpr auto POLL = std::chrono::milliseconds(2);

// One client on the relay, on a thread of its own: opens (trying again while the server waits for
// its feeder), decodes and converts every picture it is handed, and counts them once the window
// opens.
class Reader {
public:
    Reader(const std::string& url, bool own_client)
        : _thread([this, url, own_client] { _run(url, own_client); }) {}
    ~Reader() {
        _running.store(false);
        _thread.join();
    }
    void open_window() { _counting.store(true); }
    void close_window() { _counting.store(false); }
    std::int64_t pictures() const { return _pictures.load(); }
    std::int64_t moving_samples() const { return _moving.load(); }
    std::int64_t samples() const { return _samples.load(); }
    bool opened_own() const { return _opened_own.load(); }
    bool failed() const { return _failed.load(); }

private:
    void _run(const std::string& url, bool own_client) {
        FfmpegOpener opener(own_client);
        std::unique_ptr<Input> input;
        while (!input && _running.load()) {
            try {
                input = opener.open(url, rtsp_open_options("udp", true));
            } catch (const OpenError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        if (!input) return;
        _opened_own.store(opener.opened_own_rtsp());
        std::unique_ptr<Drainer> drainer = opener.start_drainer(*input, {});
        std::vector<std::uint8_t> pixels;
        bool new_in_sample = false;
        auto next_sample = Clock::now() + SAMPLE;
        while (_running.load()) {
            if (drainer->has_error()) _failed.store(true);
            if (std::optional<BgraFrame> frame = drainer->read()) {
                pixels.resize(static_cast<std::size_t>(frame->w) * frame->h * 4);
                if (frame->pending) frame->pending->write_bgra(pixels.data());
                new_in_sample = true;
                if (_counting.load()) ++_pictures;
            }
            if (Clock::now() >= next_sample) {
                if (_counting.load()) {
                    ++_samples;
                    if (new_in_sample) ++_moving;
                }
                new_in_sample = false;
                next_sample += SAMPLE;
            }
            std::this_thread::sleep_for(POLL);
        }
        if (drainer->stop(5.0)) input->close();
    }

    std::atomic<bool> _running{true};
    std::atomic<bool> _counting{false};
    std::atomic<bool> _opened_own{false};
    std::atomic<bool> _failed{false};
    std::atomic<std::int64_t> _pictures{0};
    std::atomic<std::int64_t> _moving{0};
    std::atomic<std::int64_t> _samples{0};
    std::thread _thread;
};

void BM_PicturesThroughLoss(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    // The decoders tell every concealed slice; the workers keep them quiet the same way.
    av_log_set_level(AV_LOG_FATAL);
    test::RtspTestServer server({"admin", "secret", 1920, 1080, 30});
    test::LossyRtspRelay relay(server.port(), {.loss = loss, .seed = 79});
    for (auto _ : state) {
        Reader own(relay.url("admin", "secret"), true);
        Reader ffmpeg(relay.url("admin", "secret"), false);
        std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_S));
        const std::int64_t sent0 = server.pictures_sent();
        own.open_window();
        ffmpeg.open_window();
        std::this_thread::sleep_for(std::chrono::duration<double>(WINDOW_S));
        own.close_window();
        ffmpeg.close_window();
        const std::int64_t sent1 = server.pictures_sent();
        state.SetIterationTime(WINDOW_S);
        const auto per_s = [](std::int64_t n) { return static_cast<double>(n) / WINDOW_S; };
        const auto share = [](const Reader& r) {
            return r.samples() > 0
                       ? static_cast<double>(r.moving_samples()) / static_cast<double>(r.samples())
                       : 0.0;
        };
        state.counters["loss_percent"] = loss * 100.0;
        state.counters["sent_per_s"] = per_s(sent1 - sent0);
        state.counters["own_pictures_per_s"] = per_s(own.pictures());
        state.counters["ffmpeg_pictures_per_s"] = per_s(ffmpeg.pictures());
        state.counters["own_to_ffmpeg"] = ffmpeg.pictures() > 0 ? static_cast<double>(own.pictures()) /
                                                                      static_cast<double>(ffmpeg.pictures())
                                                                : 0.0;
        state.counters["own_moving_share"] = share(own);
        state.counters["ffmpeg_moving_share"] = share(ffmpeg);
        state.counters["own_client_took_it"] = own.opened_own() ? 1.0 : 0.0;
        state.counters["own_failed"] = own.failed() ? 1.0 : 0.0;
        state.counters["ffmpeg_failed"] = ffmpeg.failed() ? 1.0 : 0.0;
        state.counters["relay_lost_share"] =
            static_cast<double>(relay.packets_lost()) /
            static_cast<double>(std::max<std::int64_t>(1, relay.packets_lost() + relay.packets_relayed()));
    }
}
BENCHMARK(BM_PicturesThroughLoss)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
