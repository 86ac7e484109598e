#include "video/stream/worker_loop.h"

namespace spotwright::video::stream {

int WorkerLoop::run() {
    _started();
    while (_pass()) {
    }
    _close_at_end();
    return 0;
}

bool WorkerLoop::_pass() {
    if (!_read_commands()) return false;
    if (!_has_source()) {
        _idle();
        return true;
    }
    if (!_is_open()) {
        if (!_open()) return false;
        if (!_is_open()) return true;
    }
    return _step();
}

bool WorkerLoop::_read_commands() {
    while (std::optional<ControlMessage> message = _ch.take_control()) {
        if (message->kind == ControlMessage::Kind::Stop) return false;
        if (message->kind == ControlMessage::Kind::Config && !_configure(*message)) return false;
    }
    return true;
}

}  // namespace spotwright::video::stream
