// A background thread that can be waited for with a bound. A body that ends with an escaping error
// reports it to the process-wide thread-failure handler (core/thread_failure.h) instead of ending
// the process.
//
// join_for waits up to the bound; a thread still running then is detached and left to end by itself,
// so whatever it uses must be kept alive by the body itself (shared ownership), never by the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace spotwright::net {

class BoundedThread {
public:
    BoundedThread() = default;
    ~BoundedThread();  // detaches a thread that was never joined
    BoundedThread(const BoundedThread&) = delete;
    BoundedThread& operator=(const BoundedThread&) = delete;

    // Starts the thread; at most once per object.
    void start(std::function<void()> body);
    // True when called on the thread itself.
    bool is_current() const;
    // Waits for the body to end, at most `bound`. Returns true when it ended (the thread is joined),
    // false when the bound passed (the thread is detached). Throws std::system_error
    // (resource_deadlock_would_occur) when called on the thread itself; does nothing for a thread that
    // was never started or was already waited for.
    bool join_for(std::chrono::milliseconds bound);

private:
    struct Done {
        std::mutex mutex;  // guards ended
        std::condition_variable cv;
        bool ended = false;
        std::atomic<std::thread::id> id;  // set by the thread itself, first thing
    };
    std::shared_ptr<Done> _done;
    std::thread _thread;
};

}  // namespace spotwright::net
