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
#include <thread>
#include <vector>

#include "video/stream/module/worker_loop_api.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVCodecParameters;
struct AVPacket;
struct AVRational;

namespace spotwright::video::stream {

// FFmpeg's description of an error code (av_strerror).
std::string ffmpeg_error_text(int code);

// The delivered size of a w × h picture: within 1920 × 1080 it stays; a larger one is scaled by
// min(1920 / w, 1080 / h) in double precision and each side truncated.
std::pair<int, int> fit_size(int w, int h);

// Opens a decoder for the stream `parameters` describe (its packets' time base `time_base`), with the
// low-latency settings and decoder options of `options`; the names of options it left unused go to `unused`.
// Throws OpenError.
AVCodecContext* open_video_decoder(const AVCodecParameters* parameters, const AVRational& time_base,
                                   const OpenOptions& options, std::vector<std::string>& unused);

// An opened input as the frame drainer reads it: packets of one video stream and their decoder.
class DecoderInput : public Input {
public:
    virtual AVCodecContext* decoder() const = 0;
    // The next packet of the video stream into `packet`: 0, AVERROR(EAGAIN) when none came within
    // a short wait, AVERROR_EOF at the end of the stream, or another FFmpeg error code.
    virtual int read_packet(AVPacket* packet) = 0;
    // When the last packet read_packet() gave arrived at this computer (steady-clock nanoseconds;
    // 0: not known, and then the read's own time counts).
    virtual std::int64_t packet_arrival_ns() const { return 0; }
};

class FfmpegInput final : public DecoderInput {
public:
    FfmpegInput(AVFormatContext* format, AVCodecContext* decoder, int stream_index);
    ~FfmpegInput() override;
    void close() override;
    int read_packet(AVPacket* packet) override;
    // Takes the decoder context over.
    void set_decoder(AVCodecContext* decoder, int stream_index) {
        _decoder = decoder;
        _stream_index = stream_index;
    }

    AVFormatContext* format() const { return _format; }
    AVCodecContext* decoder() const override { return _decoder; }
    int stream_index() const { return _stream_index; }

private:
    AVFormatContext* _format;
    AVCodecContext* _decoder;
    int _stream_index;
};

// Opens with FFmpeg, or for a low-latency RTSP source with the own RTSP client (own_rtsp.h) where
// that takes the source, unless `allow_own_rtsp` is false.
class FfmpegOpener final : public Opener {
public:
    explicit FfmpegOpener(bool allow_own_rtsp = true) : _allow_own_rtsp(allow_own_rtsp) {}
    std::unique_ptr<Input> open(const std::string& url, const OpenOptions& options) override;
    std::unique_ptr<Drainer> start_drainer(Input& input, std::function<void()> wake) override;

    // Option names that the last open's demuxer and decoder left unused.
    const std::vector<std::string>& unused_format_options() const { return _unused_format; }
    const std::vector<std::string>& unused_decoder_options() const { return _unused_decoder; }

    // Whether the last open went through the own RTSP client.
    bool opened_own_rtsp() const { return _opened_own_rtsp; }

private:
    bool _allow_own_rtsp;
    bool _opened_own_rtsp = false;
    std::vector<std::string> _unused_format;
    std::vector<std::string> _unused_decoder;
};

// The decode thread over a DecoderInput: decodes the video stream without pause and keeps
// only the newest picture, fitted into 1920 × 1080, with the time its last packet was read; `wake`
// is called after each picture kept and when decoding ends. A packet the decoder refuses costs only
// itself: decoding goes on with the next (a damaged unit, a stray one). An error of the input, or a
// picture swscale refuses (converted to BGRA where the reader writes it, its `pending`, on the
// reader's thread, with the YUV matrix and range the picture is tagged with: BT.601 and limited
// range where it names none), makes has_error() true; nothing escapes the thread. The input must stay open
// until stop() has answered true. Destroying the drainer joins a thread that has ended decoding (its
// last wake-up call is over when the destructor returns); one still inside the input is left to end
// with the process, never holding up its end.
class FrameDrainer final : public Drainer {
public:
    FrameDrainer(DecoderInput& input, std::function<void()> wake);
    ~FrameDrainer() override;

    std::optional<BgraFrame> read() override;
    bool has_error() const override;
    double seconds_since_packet() const override;
    // Default wait of an RTSP drainer.
    static constexpr double DEFAULT_STOP_SECS = 1.0;
    bool stop(double timeout = DEFAULT_STOP_SECS) override;
    // Packets that come for UNDECODABLE_AFTER_SECS without one picture that decodes without errors,
    // with at least UNDECODABLE_FAILURES packets refused or pictures decoded with errors meanwhile,
    // make the stream undecodable: its pictures (grey or smeared concealment) are held back until
    // RECOVERY_PICTURES in a row decode whole again, with no failure between them. The wait is longer
    // than a camera's wait for its first key picture. Where the decoder has refused at least
    // UNDECODABLE_FAILURES and one in REFUSED_SHARE of the packets meanwhile, one faultless picture
    // does not end the wait either, only such a run: junk now and then decodes into one.
    static constexpr double UNDECODABLE_AFTER_SECS = 4.0;
    static constexpr int UNDECODABLE_FAILURES = 8;
    static constexpr int REFUSED_SHARE = 4;
    static constexpr int RECOVERY_PICTURES = 15;
    bool undecodable() const override;

    struct State;

private:
    std::shared_ptr<State> _state;
    std::thread _thread;
};

}  // namespace spotwright::video::stream
