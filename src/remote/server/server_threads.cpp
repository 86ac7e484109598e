/*
 * Starts named threads and keeps each in a list beside a shared done flag, so that they can be
 * waited for, joined or let go. A thread's last step is to raise its flag under _lock and notify
 * _ended, which is what wait and join_all sleep on. Joins work on lists taken out of _threads,
 * with _lock released, because an ending thread still needs that lock.
 */
#include "remote/server/server_threads.h"

#include <system_error>
#include <vector>

#include "core/thread_failure.h"

namespace spotwright::remote {

ServerThreads::ServerThreads(ThreadStarter starter) : _starter(std::move(starter)) {}

ServerThreads::~ServerThreads() {
    std::list<Tracked> threads;
    {
        std::lock_guard lock(_lock);
        threads.swap(_threads);
    }
    for (auto& tracked : threads) {
        if (!tracked.thread.joinable()) continue;
        // The last thread to let the parts go destroys them, and with them this object.
        if (tracked.thread.get_id() == std::this_thread::get_id()) {
            // A thread that joins itself gets an exception, and one leaving a destructor would end
            // the process.
            tracked.thread.detach();
        } else {
            tracked.thread.join();
        }
    }
}

void ServerThreads::keep_alive(std::weak_ptr<const void> owner) {
    _owner = std::move(owner);
}

void ServerThreads::join_finished() {
    std::list<Tracked> finished;
    {
        std::lock_guard lock(_lock);
        for (auto it = _threads.begin(); it != _threads.end();) {
            // Taken before the splice, which moves the node and would leave `it` walking
            // `finished` instead.
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), _threads, it);
            it = next;
        }
    }
    // A finished thread is past its last use of this object, so joining it is immediate; it takes
    // _lock last, hence the join outside the lock.
    for (auto& old : finished) old.thread.join();
}

ServerThreads::Done ServerThreads::start(const std::string& name, std::function<void()> body) {
    {
        std::lock_guard lock(_lock);
        if (_closed) throw std::system_error(std::make_error_code(std::errc::operation_not_permitted));
    }
    join_finished();

    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(_lock);
    Tracked tracked;
    tracked.done = done;
    // _lock is held while the thread starts, so even a body that returns at once cannot raise its
    // flag before its entry is in the list. `keep` belongs to the closure and outlives end_lock,
    // so the owner is let go only after _lock is released.
    tracked.thread = _starter([this, done, name, keep = _owner.lock(), body = std::move(body)] {
        core::log_config::run_reporting_failures(name, body);
        std::lock_guard end_lock(_lock);
        done->store(true);
        _ended.notify_all();
    });
    _threads.push_back(std::move(tracked));
    return done;
}

bool ServerThreads::wait(const Done& done, std::chrono::milliseconds bound) {
    std::unique_lock lock(_lock);
    return _ended.wait_for(lock, bound, [&] { return done->load(); });
}

std::size_t ServerThreads::join_all(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::list<Tracked> threads;
    {
        std::unique_lock lock(_lock);
        _closed = true;
        _ended.wait_until(lock, deadline, [this] {
            for (const auto& tracked : _threads) {
                if (!tracked.done->load()) return false;
            }
            return true;
        });
        threads.swap(_threads);
    }
    std::size_t left = 0;
    for (auto& tracked : threads) {
        if (!tracked.thread.joinable()) continue;
        // Read again, since a thread may have ended after the wait gave up; that one is joined and
        // not counted.
        if (tracked.done->load()) {
            tracked.thread.join();
        } else {
            tracked.thread.detach();
            ++left;
        }
    }
    return left;
}

}  // namespace spotwright::remote
