#include "net/bounded_thread.h"

#include <system_error>

#include "core/thread_failure.h"

namespace spotwright::net {

BoundedThread::~BoundedThread() {
    if (_thread.joinable()) _thread.detach();
}

void BoundedThread::start(std::function<void()> body) {
    _done = std::make_shared<Done>();
    _thread = std::thread([done = _done, body = std::move(body)] {
        // Recorded here, not read from `_thread`: the body may run, and ask whether it is the
        // thread, before the starting thread has stored the handle.
        done->id = std::this_thread::get_id();
        try {
            body();
        } catch (...) {
            core::log_config::report_thread_failure(
                core::log_config::make_thread_failure_report(std::nullopt, std::current_exception()));
        }
        done->id = std::thread::id();  // a later thread given the same id is not this one
        {
            std::lock_guard lock(done->mutex);
            done->ended = true;
        }
        done->cv.notify_all();
    });
}

bool BoundedThread::is_current() const {
    return _done && _done->id.load() == std::this_thread::get_id();
}

bool BoundedThread::join_for(std::chrono::milliseconds bound) {
    // The thread itself is told so before it touches the handle another thread may be joining.
    if (is_current()) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    if (!_thread.joinable()) return true;
    bool ended;
    {
        std::unique_lock lock(_done->mutex);
        ended = _done->cv.wait_for(lock, bound, [&] { return _done->ended; });
    }
    if (ended)
        _thread.join();
    else
        _thread.detach();
    return ended;
}

}  // namespace spotwright::net
