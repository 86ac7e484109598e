// The small interfaces the stream worker loops run over, so that a loop can be driven in-process
// with fakes: the clock, the opened input, its frame drainer and the opener.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace spotwright::video::stream {

// Pacing shared by the worker loops, in seconds.
inline constexpr double MAX_STALE_SECS = 3.0;
inline constexpr double IDLE_POLL_SECS = 0.05;
inline constexpr double PICTURE_POLL_SECS = 0.001;
inline constexpr double DRAINER_STOP_SECS = 0.75;

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;  // monotonic seconds
    virtual void sleep(double seconds) = 0;
};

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
// gaps) or, when `pending` is set, a picture that writes those bytes where it is told.
struct BgraFrame {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> pixels;
    std::shared_ptr<PendingPicture> pending;
};

// The decode thread over an opened input.
class Drainer {
public:
    virtual ~Drainer() = default;
    // The newest picture not yet taken, none when no new one came; never waits.
    virtual std::optional<BgraFrame> read() = 0;
    // True once decoding has ended with an error.
    virtual bool has_error() const = 0;
    // Ends decoding, waiting at most `timeout` seconds; true when the decode thread has ended.
    virtual bool stop(double timeout) = 0;
};

// An opened input (demuxer and decoder). Closed only when no decode thread is inside it.
class Input {
public:
    virtual ~Input() = default;
    virtual void close() = 0;
};

// A failed open; what() is the failure's own description (FFmpeg's error text).
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options of one open, as FFmpeg takes them: demuxer options and decoder options.
using OptionList = std::vector<std::pair<std::string, std::string>>;
struct OpenOptions {
    std::string input_format;  // the demuxer by name; empty lets FFmpeg find it
    OptionList format;
    OptionList decoder;
    bool low_latency = true;  // decoder settings (low-delay flag, one thread, no threading)
};

class Opener {
public:
    virtual ~Opener() = default;
    // Opens the url, finds its first video stream and prepares its decoder. Throws OpenError.
    virtual std::unique_ptr<Input> open(const std::string& url, const OpenOptions& options) = 0;
    // Starts the decode thread on an opened input. Throws OpenError.
    virtual std::unique_ptr<Drainer> start_drainer(Input& input) = 0;
};

}  // namespace spotwright::video::stream
