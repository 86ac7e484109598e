// What a stream worker's loop and the channel it runs over say to each other. The loop lives in the
// stream module (the only code that maps FFmpeg), the channel in the executable; this header is all
// they share, so it holds plain types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace spotwright::video::stream {

// One control message, read from ctrl_q. Config fields are the raw values of the record's `rtsp`
// part (url and transport as texts, before trimming or lower-casing) and of the message itself.
struct ControlMessage {
    enum class Kind { Skip, Stop, Config };
    Kind kind = Kind::Skip;
    std::string url;
    std::string transport = "udp";
    bool low_latency = true;
    bool resume_started_stream = false;
};

// The worker's side of the channel. None of the calls waits for the receiver thread, except
// write_frame while the receiver holds the frame lock.
class WorkerChannel {
public:
    virtual ~WorkerChannel() = default;
    // The next control message, none when ctrl_q is empty.
    virtual std::optional<ControlMessage> take_control() = 0;
    // A plain status text on status_q (_qput); lost when the queue is full.
    virtual void put_text(const std::string& text) = 0;
    // A worker event {kind, message} on status_q (_qevent); lost when the queue is full.
    virtual void put_event(const std::string& kind, const std::string& message) = 0;
    // Bytes the frame block holds.
    virtual std::size_t frame_capacity() const = 0;
    // Copies h rows of w × 4 bytes (contiguous) into the frame block under the frame lock, raises
    // `seq` and announces the frame on meta_q, newest winning. The caller checks the size first.
    virtual void write_frame(const std::uint8_t* pixels, int w, int h, std::int64_t& seq) = 0;
};

// The stream module's entry for an RTSP worker: runs the worker loop until a stop message or until
// the worker gives up its process; the result is the process's exit code.
using RtspWorkerRun = int (*)(WorkerChannel& channel);
inline constexpr const char* RTSP_WORKER_SYMBOL = "spotwright_rtsp_worker_run";

// File name of the stream module, beside the executable.
inline constexpr const char* STREAM_MODULE_FILE = "libspotwright_stream.so";

}  // namespace spotwright::video::stream
