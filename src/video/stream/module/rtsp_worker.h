// The RTSP stream worker's loop: takes its configuration from control messages, opens the stream,
// hands it to a frame drainer, writes the newest picture into the frame block and reports through
// worker events. A failed first open is reported once and the worker idles until the configuration
// changes; after a stream has opened it reconnects after a loss, a stall or a failed reopen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "video/stream/module/worker_loop_api.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::stream {

inline constexpr double RECONNECT_DELAY_SECS = 1.0;
// RTSP socket time-out in microseconds (FFmpeg's `timeout` of the RTSP demuxer).
inline constexpr const char* SOCKET_TIMEOUT_US = "2000000";
// What an RTSP source may open underneath.
inline constexpr const char* RTSP_PROTOCOL_WHITELIST = "rtsp,rtsps,rtp,srtp,udp,tcp,tls";
inline constexpr const char* SCHEME_REFUSED_TEXT = "Only rtsp:// and rtsps:// addresses can be opened.";

// The options of one open for a transport and the low-latency switch.
OpenOptions rtsp_open_options(const std::string& transport, bool low_latency);

// Whether the url names an RTSP source (scheme rtsp or rtsps, in any letter case).
bool is_rtsp_url(const std::string& url);

class RtspWorker {
public:
    RtspWorker(WorkerChannel& channel, Opener& opener, Clock& clock);
    ~RtspWorker();

    // Runs until a stop message, or until a decode thread would not stop (then its input is left
    // untouched and the caller must end the process). Returns 0.
    int run();

private:
    bool _pass();
    bool _read_commands();
    void _apply_config(const ControlMessage& message);
    void _open_attempt();
    void _write(BgraFrame& frame);
    bool _close_stream();
    bool _reconnect_after(const char* message);

    WorkerChannel& _ch;
    Opener& _opener;
    Clock& _clock;
    std::string _url;
    std::string _transport = "udp";
    bool _low_latency = true;
    bool _startup_failed = false;
    bool _has_started_stream = false;
    std::unique_ptr<Input> _container;
    std::unique_ptr<Drainer> _drainer;
    std::int64_t _seq = 0;
    double _last_frame_time = 0.0;
    bool _shm_overflow_warned = false;
};

}  // namespace spotwright::video::stream
