#include "video/stream/module/decoding_loop.h"

#include <algorithm>

#include "video/stream/module/picture_write.h"

namespace spotwright::video::stream {

namespace {

// The shortest wait between two looks: a stall falls due strictly after MAX_STALE_SECS, and a clock
// that has just reached that mark must still move.
constexpr double MIN_WAIT_SECS = 0.001;

}  // namespace

DecodingLoop::DecodingLoop(WorkerChannel& channel, Opener& opener, Clock& clock)
    : WorkerLoop(channel, clock), _opener(opener) {}

DecodingLoop::~DecodingLoop() {
    if (_drainer) {
        keep_until_exit(std::move(_drainer));
        keep_until_exit(std::move(_container));
    }
}

bool DecodingLoop::_step() {
    if (_container) {
        for (const InputNotice& notice : _container->take_notices())
            _ch.put_event(notice.kind, notice.message);
    }
    if (_drainer && _drainer->has_error()) return _reconnect_after("Stream lost. Reconnecting...");
    // Told once each time the stream's data turns undecodable.
    const bool undecodable = _drainer && _drainer->undecodable();
    if (undecodable && !_undecodable_told) _ch.put_event(UNDECODABLE_EVENT, UNDECODABLE_TEXT);
    _undecodable_told = undecodable;
    std::optional<BgraFrame> frame = _drainer ? _drainer->read() : std::nullopt;
    if (!frame) {
        // A stream whose packets still come is not stalled, though they make no picture for now
        // (a lossy link): reconnecting would only lose what comes.
        double quiet = _clock.now() - _last_frame_time;
        if (_drainer) quiet = std::min(quiet, _drainer->seconds_since_packet());
        if (quiet > MAX_STALE_SECS) return _reconnect_after("Stream stalled. Reconnecting...");
        // Woken by the drainer's next picture or end, or by a control message; at the latest when
        // the stall falls due.
        _ch.wait(std::max(MAX_STALE_SECS - quiet, MIN_WAIT_SECS));
        return true;
    }
    _write(*frame);
    return true;
}

void DecodingLoop::_start_decoding() {
    _drainer = _opener.start_drainer(*_container, _ch.waker());
}

void DecodingLoop::_write(const BgraFrame& frame) {
    if (write_picture(_ch, frame, _seq, _shm_overflow_warned)) _last_frame_time = _clock.now();
}

bool DecodingLoop::_close_stream() {
    if (_drainer && !_drainer->stop(DRAINER_STOP_SECS)) {
        _report_stuck_decoder();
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

bool DecodingLoop::_reconnect_after(const char* message) {
    _report_loss(message);
    if (!_close_stream()) return false;
    _last_frame_time = _clock.now();
    _pause_before_reconnect();
    return true;
}

}  // namespace spotwright::video::stream
