#include "net/stoppable_loop.h"

namespace spotwright::net {

bool StopSignal::sleep_for(std::chrono::duration<double> timeout) {
    std::unique_lock lock(_mutex);
    _wake.wait_for(lock, timeout, [&] { return !_running.load(); });
    return _running.load();
}

void StopSignal::stop() {
    {
        // Set under the lock: a sleeper that just checked the flag is already waiting when woken.
        std::lock_guard lock(_mutex);
        _running = false;
    }
    _wake.notify_all();
}

StoppableLoop::StoppableLoop(core::log::Logger& log, std::string name)
    : _log(log), _name(std::move(name)), _signal(std::make_shared<StopSignal>()) {}

void StoppableLoop::start(std::function<void(StopSignal&)> body) {
    _thread.start([signal = _signal, body = std::move(body)] { body(*signal); });
}

bool StoppableLoop::stop(std::chrono::milliseconds bound) {
    _signal->stop();
    bool ended = false;
    try {
        ended = _thread.join_for(bound);
    } catch (...) {
        _log.log_exc(core::log::Level::Debug, "Error joining {}", _name);
        return false;
    }
    if (!ended)
        _log.warning("{} did not end within {} ms; it is left to end by itself", _name, bound.count());
    return ended;
}

}  // namespace spotwright::net
