// FFmpeg under the worker loops: an opened input with the decoder of its first video stream, the
// opener that makes one, and the frame drainer that decodes it on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "video/stream/module/worker_loop_api.h"

struct AVFormatContext;
struct AVCodecContext;

namespace spotwright::video::stream {

// FFmpeg's description of an error code (av_strerror).
std::string ffmpeg_error_text(int code);

// The delivered size of a w × h picture: within 1920 × 1080 it stays; a larger one is scaled by
// min(1920 / w, 1080 / h) in double precision and each side truncated.
std::pair<int, int> fit_size(int w, int h);

class FfmpegInput final : public Input {
public:
    FfmpegInput(AVFormatContext* format, AVCodecContext* decoder, int stream_index);
    ~FfmpegInput() override;
    void close() override;
    // Takes the decoder context over.
    void set_decoder(AVCodecContext* decoder, int stream_index) {
        _decoder = decoder;
        _stream_index = stream_index;
    }

    AVFormatContext* format() const { return _format; }
    AVCodecContext* decoder() const { return _decoder; }
    int stream_index() const { return _stream_index; }

private:
    AVFormatContext* _format;
    AVCodecContext* _decoder;
    int _stream_index;
};

class FfmpegOpener final : public Opener {
public:
    std::unique_ptr<Input> open(const std::string& url, const OpenOptions& options) override;
    std::unique_ptr<Drainer> start_drainer(Input& input, std::function<void()> wake) override;

    // Option names that the last open's demuxer and decoder left unused.
    const std::vector<std::string>& unused_format_options() const { return _unused_format; }
    const std::vector<std::string>& unused_decoder_options() const { return _unused_decoder; }

private:
    std::vector<std::string> _unused_format;
    std::vector<std::string> _unused_decoder;
};

// The decode thread over an FfmpegInput: decodes the first video stream without pause and keeps
// only the newest picture, fitted into 1920 × 1080, with the time its last packet was read; `wake`
// is called after each picture kept and when decoding ends. A picture read is converted to BGRA
// where the reader writes it (its `pending`), on the reader's thread; a picture swscale refuses
// makes has_error() true. The thread never holds up the end of the process; the input must stay
// open until stop() has answered true.
class FrameDrainer final : public Drainer {
public:
    FrameDrainer(FfmpegInput& input, std::function<void()> wake);
    ~FrameDrainer() override;

    std::optional<BgraFrame> read() override;
    bool has_error() const override;
    // Default wait of an RTSP drainer.
    static constexpr double DEFAULT_STOP_SECS = 1.0;
    bool stop(double timeout = DEFAULT_STOP_SECS) override;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace spotwright::video::stream
