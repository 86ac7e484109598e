#include "video/stream/module/rtsp_worker.h"

#include "core/text.h"
#include "video/stream/module/rtsp_session.h"

namespace spotwright::video::stream {

OpenOptions rtsp_open_options(const std::string& transport, bool low_latency) {
    OpenOptions options;
    options.low_latency = low_latency;
    const std::string lower_transport =
        transport == RTSP_TRANSPORT_AUTO ? rtsp_client::TRANSPORT_UDP_THEN_TCP : transport;
    options.format = {{"rtsp_transport", lower_transport},
                      {"timeout", SOCKET_TIMEOUT_US},
                      {"protocol_whitelist", RTSP_PROTOCOL_WHITELIST}};
    if (low_latency) {
        options.format.insert(options.format.end(), {{"fflags", "nobuffer"},
                                                     {"max_delay", "0"},
                                                     {"reorder_queue_size", "0"},
                                                     {"probesize", "131072"},
                                                     {"analyzeduration", "0"}});
        // The low-delay flag belongs to the decoder, not to the demuxer. What a lost packet took
        // from a picture is concealed without FFmpeg's search for its motion (guess_mvs), which
        // costs a damaged 1080p picture 10 to 30 ms more to decode: on a lossy link every few
        // pictures would come late, just before the next one, and show as none.
        options.decoder = {{"flags", "+low_delay"}, {"ec", "deblock"}};
        // The session description names the codec: the first decodable picture is shown at once.
        options.probe_streams = false;
        options.own_rtsp = true;
    }
    return options;
}

bool is_rtsp_url(const std::string& url) {
    const std::string lower = core::lowered_ascii(url.substr(0, 8));
    return lower.rfind("rtsp://", 0) == 0 || lower.rfind("rtsps://", 0) == 0;
}

RtspWorker::RtspWorker(WorkerChannel& channel, Opener& opener, Clock& clock)
    : DecodingLoop(channel, opener, clock) {}

void RtspWorker::_started() {
    _last_frame_time = _clock.now();
    _ch.put_event("status", "Waiting for RTSP URL...");
}

bool RtspWorker::_configure(const ControlMessage& message) {
    const std::string url = core::trimmed_ascii(message.url);
    const std::string transport = core::lowered_ascii(message.transport);
    if (url == _url && transport == _transport && message.low_latency == _low_latency) return true;
    _startup_failed = false;
    _has_started_stream = message.resume_started_stream;
    _url = url;
    _transport = transport;
    _low_latency = message.low_latency;
    if (!_close_stream()) return false;
    _shm_overflow_warned = false;
    if (!_url.empty()) {
        _ch.put_event("startup_connecting", "Connecting to " + _url + "...");
    } else {
        _ch.put_event("status", "Waiting for RTSP URL...");
    }
    return true;
}

bool RtspWorker::_open() {
    if (_has_started_stream) _ch.put_event("reconnect_attempt", "Reconnecting to " + _url + "...");
    const OpenOptions options = rtsp_open_options(_transport, _low_latency);
    const bool was_reconnect = _has_started_stream;
    std::string detail;
    try {
        // The url comes from a project file: nothing but an RTSP source is opened.
        if (!is_rtsp_url(_url)) throw OpenError(SCHEME_REFUSED_TEXT);
        _container = _opener.open(_url, options);
        _has_started_stream = true;
        _ch.put_event("startup_connected", (was_reconnect ? "Reconnected: " : "Connected: ") + _url);
        _last_frame_time = _clock.now();
        _start_decoding();
        return true;
    } catch (const std::exception& error) {
        detail = error.what();
    } catch (...) {
        detail = "Unknown error";
    }
    if (_has_started_stream) {
        _ch.put_event("reconnect_failed", "Failed to open stream. Retrying... (" + detail + ")");
    } else {
        _startup_failed = true;
        _ch.put_event("startup_failed", detail);
    }
    if (_container) {
        try {
            _container->close();
        } catch (...) {
        }
    }
    _container.reset();
    if (_has_started_stream) _clock.sleep(RECONNECT_DELAY_SECS);
    return true;
}

void RtspWorker::_report_loss(const char* message) {
    _ch.put_event("stream_lost", message);
}

void RtspWorker::_pause_before_reconnect() {
    _clock.sleep(RECONNECT_DELAY_SECS);
}

void RtspWorker::_report_stuck_decoder() {
    _ch.put_event("worker_restart_requested", "Restarting RTSP stream worker...");
}

}  // namespace spotwright::video::stream
