// What a worker's loop and the channel it runs over say to each other. The RTSP and SRT loops live
// in the stream module (the only code that maps FFmpeg), the NDI loop and the channel in the
// executable; this header is all they share, so it holds plain types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace spotwright::video::stream {

// The worker event of a stream whose data cannot be decoded (its packets come, but no picture
// decodes from them), and what it says; told once each time the stream turns so. The feed's tile
// says it until a picture comes.
inline constexpr const char* UNDECODABLE_EVENT = "undecodable";
inline constexpr const char* UNDECODABLE_TEXT =
    "The camera's data cannot be decoded: its packets arrive, but no picture decodes from them. Check "
    "the camera's video codec settings.";

// One control message, read from control_messages. Config fields are the raw values of the record's `rtsp`,
// `srt` and `ndi` parts (as texts, before trimming or lower-casing) and of the message itself.
struct ControlMessage {
    enum class Kind { Skip, Stop, Config };
    Kind kind = Kind::Skip;
    std::string url;
    std::string transport = "udp";
    bool low_latency = true;
    bool resume_started_stream = false;
    std::string srt_host;
    std::string srt_port;
    std::string srt_mode = "caller";
    std::string srt_passphrase;
    std::string ndi_source;
    std::string ndi_client;
    std::string ndi_stream;
    std::string ndi_bandwidth = "high";
};

// The worker's side of the channel. None of the calls waits for the receiver thread, except a frame
// write while the receiver still copies the slot it goes to.
class WorkerChannel {
public:
    virtual ~WorkerChannel() = default;
    // The next control message, none when control_messages is empty.
    virtual std::optional<ControlMessage> take_control() = 0;
    // A plain status text on status_messages; lost when the queue is full.
    virtual void put_text(const std::string& text) = 0;
    // A worker event {kind, message} on status_messages; lost when the queue is full.
    virtual void put_event(const std::string& kind, const std::string& message) = 0;
    // Bytes the frame block holds.
    virtual std::size_t frame_capacity() const = 0;
    // Copies h rows of w × 4 bytes (contiguous) into a free slot of the frame block with its
    // header, raises `seq` and makes it the newest frame, waking the receiver thread. `capture_ns` is
    // when the picture arrived (CLOCK_MONOTONIC nanoseconds). The caller checks the size first.
    virtual void write_frame(const std::uint8_t* pixels, int w, int h, std::int64_t& seq,
                             std::int64_t capture_ns) = 0;
    // The same with the bytes written by `fill` straight into the slot; when `fill` returns false
    // nothing is announced and `seq` stays. The caller checks the size first.
    virtual bool write_frame_with(int w, int h, std::int64_t& seq, std::int64_t capture_ns,
                                  const std::function<bool(std::uint8_t*)>& fill) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        if (!fill(pixels.data())) return false;
        write_frame(pixels.data(), w, h, seq, capture_ns);
        return true;
    }
    // Waits until the channel is woken (a control message came, or a waker was called) or `seconds`
    // have passed. It may return early; the caller looks again for whatever it waits for.
    virtual void wait(double seconds) = 0;
    // A function that wakes the channel's waits, for any thread of the worker; it stays safe to call
    // after the channel is gone (a decode thread that would not stop may outlive it).
    virtual std::function<void()> waker() = 0;
};

// The stream module's entry for an RTSP worker: runs the worker loop until a stop message or until
// the worker gives up its process; the result is the process's exit code.
using RtspWorkerRun = int (*)(WorkerChannel& channel);
inline constexpr const char* RTSP_WORKER_SYMBOL = "spotwright_rtsp_worker_run";

// An external reader process (ffmpeg writing MPEG-TS to a pipe), owned by the SRT worker.
class ExternalProcess {
public:
    // A process still running is killed and reaped; the pipe's reading end is closed.
    virtual ~ExternalProcess() = default;
    // The reading end of the process's standard output.
    virtual int output_fd() const = 0;
    virtual void terminate() = 0;
    virtual void kill() = 0;
    // True once the process has ended; never waits.
    virtual bool exited() = 0;
    // Waits for the end at most `seconds`; true when it has ended.
    virtual bool wait(double seconds) = 0;
};

// The executable's side of the external ffmpeg reader.
class ExternalReader {
public:
    virtual ~ExternalReader() = default;
    // The first ffmpeg candidate whose protocol list names srt; searched and probed on every call.
    virtual std::optional<std::string> find_ffmpeg_with_srt() = 0;
    // Starts `program` (absolute) with `args` (the whole argument vector), standard output on a
    // pipe and standard error on the null device. Throws std::runtime_error when it cannot start.
    virtual std::unique_ptr<ExternalProcess> start(const std::string& program,
                                                   const std::vector<std::string>& args) = 0;
};

// The stream module's entry for an SRT worker.
using SrtWorkerRun = int (*)(WorkerChannel& channel, ExternalReader& reader);
inline constexpr const char* SRT_WORKER_SYMBOL = "spotwright_srt_worker_run";

// File name of the stream module, beside the executable.
inline constexpr const char* STREAM_MODULE_FILE = "libspotwright_stream.so";

}  // namespace spotwright::video::stream
