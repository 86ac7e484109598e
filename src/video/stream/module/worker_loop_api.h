// The small interfaces the decoding worker loops run over, so that a loop can be driven in-process
// with fakes: the opened input, its frame drainer and the opener (the clock is the worker loop's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "video/stream/worker_loop.h"

namespace spotwright::video::stream {

// Pacing shared by the decoding loops, in seconds.
inline constexpr double MAX_STALE_SECS = 3.0;
inline constexpr double DRAINER_STOP_SECS = 0.75;

// Keeps an object that a thread which would not stop may still be using for the rest of the
// process: it is never destroyed, and stays listed, so a leak checker sees it kept on purpose
// rather than lost.
template <typename T>
void keep_until_exit(std::unique_ptr<T> object) {
    static std::mutex mutex;
    static auto* kept = new std::vector<T*>();  // never freed: it outlives every use
    std::lock_guard lock(mutex);
    kept->push_back(object.release());
}

// A decoded picture not yet turned into BGRA. The loop has it written straight into the frame
// block, so a picture is converted once and never copied again.
class PendingPicture {
public:
    virtual ~PendingPicture() = default;
    // Writes the picture as h rows of w × 4 bytes into `out`; false when it cannot (the drainer then
    // reports an error). Never throws.
    virtual bool write_bgra(std::uint8_t* out) = 0;
};

// One picture of w × h: either `pixels` (h rows of w × 4 bytes, blue, green, red, alpha, without
// gaps) or, when `pending` is set, a picture that writes those bytes where it is told. `capture_ns`
// is when it arrived in the worker (CLOCK_MONOTONIC nanoseconds; 0 when unknown).
struct BgraFrame {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> pixels;
    std::shared_ptr<PendingPicture> pending;
    std::int64_t capture_ns = 0;
};

// The decode thread over an opened input.
class Drainer {
public:
    virtual ~Drainer() = default;
    // The newest picture not yet taken, none when no new one came; never waits.
    virtual std::optional<BgraFrame> read() = 0;
    // True once decoding has ended with an error (the input's, or a picture that cannot be
    // converted); a unit the decoder refuses is skipped and is none.
    virtual bool has_error() const = 0;
    // How long ago the input last gave a packet of the stream, in seconds on the drainer's own
    // steady clock; infinity before the first. A stream whose packets still come is alive, whether
    // or not they make pictures.
    virtual double seconds_since_packet() const = 0;
    // Ends decoding, waiting at most `timeout` seconds; true when the decode thread has ended.
    virtual bool stop(double timeout) = 0;
    // Whether the stream's data cannot be decoded now: its packets come, but for a while no picture
    // has decoded from them without errors (see ffmpeg_input.h). Pictures are held back meanwhile.
    virtual bool undecodable() const { return false; }
};

// Something an input has to tell the receiver: a worker event's kind and message.
struct InputNotice {
    std::string kind;
    std::string message;
};

// An opened input (demuxer and decoder). Closed only when no decode thread is inside it.
class Input {
public:
    virtual ~Input() = default;
    virtual void close() = 0;
    // What the input has to tell since the last call. Any thread, also while the decode thread is
    // inside the input.
    virtual std::vector<InputNotice> take_notices() { return {}; }
    // Datagrams that reached the input's own port and were refused as none of its stream, so far.
    // Any thread.
    virtual std::int64_t refused_datagrams() const { return 0; }
};

// A failed open; what() is the failure's own description (FFmpeg's error text).
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The description of a source that opened without any video stream.
inline constexpr const char* NO_VIDEO_STREAM_TEXT = "No video stream found in source";

// Options of one open, as FFmpeg takes them: demuxer options and decoder options.
using OptionList = std::vector<std::pair<std::string, std::string>>;
struct OpenOptions {
    std::string input_format;  // the demuxer by name; empty lets FFmpeg find it
    OptionList format;
    OptionList decoder;
    bool low_latency = true;  // decoder settings (low-delay flag, one thread, no threading)
    // Whether the opener reads the first packets to learn the streams' parameters. A source that
    // names its streams' codecs when it opens (RTSP's session description) needs no such probe, and
    // its first key frame then goes to the decoder instead of into an analysis that drops it. An
    // input that names no video codec is probed all the same.
    bool probe_streams = true;
    // Whether an RTSP source may go through the own RTSP client, which hands each picture to the
    // decoder as soon as its last packet has come (FFmpeg's demuxer only when the next begins).
    // The demuxer options then do not apply; a source the client does not take opens with FFmpeg.
    bool own_rtsp = false;
};

class Opener {
public:
    virtual ~Opener() = default;
    // Opens the url, finds its first video stream and prepares its decoder. Throws OpenError.
    virtual std::unique_ptr<Input> open(const std::string& url, const OpenOptions& options) = 0;
    // Starts the decode thread on an opened input; it calls `wake` (from its own thread) after every
    // picture it keeps and when decoding ends. Throws OpenError.
    virtual std::unique_ptr<Drainer> start_drainer(Input& input, std::function<void()> wake) = 0;
};

}  // namespace spotwright::video::stream
