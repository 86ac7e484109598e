// The stream module's exported entries, called by the RTSP and SRT worker entries of the executable.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <thread>

#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtsp_worker.h"
#include "video/stream/module/srt_worker.h"

namespace {

class SteadyClock final : public spotwright::video::stream::Clock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int spotwright_rtsp_worker_run(
    spotwright::video::stream::WorkerChannel& channel) {
    using namespace spotwright::video::stream;
    av_log_set_level(AV_LOG_FATAL);
    avformat_network_init();
    SteadyClock clock;
    FfmpegOpener opener;
    RtspWorker worker(channel, opener, clock);
    return worker.run();
}

extern "C" __attribute__((visibility("default"))) int spotwright_srt_worker_run(
    spotwright::video::stream::WorkerChannel& channel, spotwright::video::stream::ExternalReader& reader) {
    using namespace spotwright::video::stream;
    av_log_set_level(AV_LOG_FATAL);
    avformat_network_init();
    SteadyClock clock;
    FfmpegOpener opener;
    SrtWorker worker(channel, opener, clock, reader, &ffmpeg_has_srt);
    return worker.run();
}
