#include "video/stream/module/rtsp_worker.h"

#include <algorithm>
#include <cctype>

#include "video/stream/module/picture_write.h"

namespace spotwright::video::stream {

namespace {

std::string trimmed(const std::string& text) {
    constexpr const char* BLANKS = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

OpenOptions rtsp_open_options(const std::string& transport, bool low_latency) {
    OpenOptions options;
    options.low_latency = low_latency;
    options.format = {{"rtsp_transport", transport},
                      {"timeout", SOCKET_TIMEOUT_US},
                      {"protocol_whitelist", RTSP_PROTOCOL_WHITELIST}};
    if (low_latency) {
        options.format.insert(options.format.end(), {{"fflags", "nobuffer"},
                                                     {"max_delay", "0"},
                                                     {"reorder_queue_size", "0"},
                                                     {"probesize", "131072"},
                                                     {"analyzeduration", "0"}});
        // The low-delay flag belongs to the decoder, not to the demuxer.
        options.decoder = {{"flags", "+low_delay"}};
    }
    return options;
}

bool is_rtsp_url(const std::string& url) {
    const std::string lower = lowered(url.substr(0, 8));
    return lower.rfind("rtsp://", 0) == 0 || lower.rfind("rtsps://", 0) == 0;
}

RtspWorker::RtspWorker(WorkerChannel& channel, Opener& opener, Clock& clock)
    : _ch(channel), _opener(opener), _clock(clock) {}

RtspWorker::~RtspWorker() {
    // A decode thread that would not stop may still be inside the input: both stay untouched.
    if (_drainer) {
        (void)_drainer.release();
        (void)_container.release();
    }
}

int RtspWorker::run() {
    _last_frame_time = _clock.now();
    _ch.put_event("status", "Waiting for RTSP URL...");
    while (_pass()) {
    }
    (void)_close_stream();
    return 0;
}

bool RtspWorker::_pass() {
    if (!_read_commands()) return false;
    if (_url.empty() || _startup_failed) {
        _clock.sleep(IDLE_POLL_SECS);
        return true;
    }
    if (_drainer && _drainer->has_error()) return _reconnect_after("Stream lost. Reconnecting...");
    if (!_container) {
        _open_attempt();
        if (!_container) return true;
    }
    std::optional<BgraFrame> frame = _drainer ? _drainer->read() : std::nullopt;
    if (!frame) {
        if (_clock.now() - _last_frame_time > MAX_STALE_SECS) {
            return _reconnect_after("Stream stalled. Reconnecting...");
        }
        _clock.sleep(PICTURE_POLL_SECS);
        return true;
    }
    _write(*frame);
    return true;
}

bool RtspWorker::_read_commands() {
    while (std::optional<ControlMessage> message = _ch.take_control()) {
        if (message->kind == ControlMessage::Kind::Stop) return false;
        if (message->kind != ControlMessage::Kind::Config) continue;
        const std::string url = trimmed(message->url);
        const std::string transport = lowered(message->transport);
        if (url == _url && transport == _transport && message->low_latency == _low_latency) continue;
        _startup_failed = false;
        _has_started_stream = message->resume_started_stream;
        _url = url;
        _transport = transport;
        _low_latency = message->low_latency;
        if (!_close_stream()) return false;
        _shm_overflow_warned = false;
        if (!_url.empty()) {
            _ch.put_event("startup_connecting", "Connecting to " + _url + "...");
        } else {
            _ch.put_event("status", "Waiting for RTSP URL...");
        }
    }
    return true;
}

void RtspWorker::_open_attempt() {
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
        _drainer = _opener.start_drainer(*_container);
        return;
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
}

void RtspWorker::_write(BgraFrame& frame) {
    if (write_picture(_ch, frame, _seq, _shm_overflow_warned)) _last_frame_time = _clock.now();
}

bool RtspWorker::_close_stream() {
    if (_drainer && !_drainer->stop(DRAINER_STOP_SECS)) {
        _ch.put_event("worker_restart_requested", "Restarting RTSP stream worker...");
        return false;
    }
    _drainer.reset();
    if (_container) {
        try {
            _container->close();
        } catch (...) {
        }
    }
    _container.reset();
    return true;
}

bool RtspWorker::_reconnect_after(const char* message) {
    _ch.put_event("stream_lost", message);
    if (!_close_stream()) return false;
    _last_frame_time = _clock.now();
    _clock.sleep(RECONNECT_DELAY_SECS);
    return true;
}

}  // namespace spotwright::video::stream
