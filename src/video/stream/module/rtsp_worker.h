// The RTSP stream worker's loop: takes its configuration from control messages, opens the stream,
// hands it to a frame drainer, writes the newest picture into the frame block and reports through
// worker events. A failed first open is reported once and the worker idles until the configuration
// changes; after a stream has opened it reconnects after a loss, a stall or a failed reopen.
#pragma once

#include <string>

#include "video/stream/module/decoding_loop.h"

namespace spotwright::video::stream {

inline constexpr double RECONNECT_DELAY_SECS = 1.0;
// RTSP socket time-out in microseconds (FFmpeg's `timeout` of the RTSP demuxer).
inline constexpr const char* SOCKET_TIMEOUT_US = "2000000";
// What an RTSP source may open underneath.
inline constexpr const char* RTSP_PROTOCOL_WHITELIST = "rtsp,rtsps,rtp,srtp,udp,tcp,tls";
inline constexpr const char* SCHEME_REFUSED_TEXT = "Only rtsp:// and rtsps:// addresses can be opened.";

// The transport a zone names when the camera may choose: UDP, or TCP when it refuses UDP.
inline constexpr const char* RTSP_TRANSPORT_AUTO = "auto";

// The options of one open for a transport ("udp", "tcp", RTSP_TRANSPORT_AUTO; any other text
// goes to FFmpeg as it is) and the low-latency switch.
OpenOptions rtsp_open_options(const std::string& transport, bool low_latency);

// Whether the url names an RTSP source (scheme rtsp or rtsps, in any letter case).
bool is_rtsp_url(const std::string& url);

// run() goes on until a stop message, or until a decode thread would not stop (then its input is
// left untouched and the caller must end the process); it returns 0.
class RtspWorker final : public DecodingLoop {
public:
    RtspWorker(WorkerChannel& channel, Opener& opener, Clock& clock);

private:
    void _started() override;
    bool _configure(const ControlMessage& message) override;
    bool _has_source() const override { return !_url.empty() && !_startup_failed; }
    bool _open() override;
    void _report_loss(const char* message) override;
    void _pause_before_reconnect() override;
    void _report_stuck_decoder() override;

    std::string _url;
    std::string _transport = "udp";
    bool _low_latency = true;
    bool _startup_failed = false;
    bool _has_started_stream = false;
};

}  // namespace spotwright::video::stream
