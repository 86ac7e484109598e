// The stream module's exported entries, called by the RTSP and SRT worker entries of the executable.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdlib>
#include <string>

#include "video/stream/module/ffmpeg_input.h"
#include "video/stream/module/rtsp_worker.h"
#include "video/stream/module/srt_worker.h"

extern "C" __attribute__((visibility("default"))) int spotwright_rtsp_worker_run(
    spotwright::video::stream::WorkerChannel& channel) {
    using namespace spotwright::video::stream;
    av_log_set_level(AV_LOG_FATAL);
    avformat_network_init();
    SteadyClock clock;
    // For measuring the own RTSP client against FFmpeg's on the same stream.
    const char* client = std::getenv("SPOTWRIGHT_RTSP_CLIENT");
    FfmpegOpener opener(client == nullptr || std::string(client) != "ffmpeg");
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
