// A background loop that sleeps between its passes and stops at once: the stop flag, the wake-up and
// the bounded join that every such loop of the program needs, written once beside BoundedThread.
//
// The body runs on its own BoundedThread and receives the loop's StopSignal; it keeps running while
// the signal does and waits between passes with sleep_for, which stop() ends at once. The signal is
// shared with the thread, so a body still running after the bound passed (the thread is detached
// then) keeps using a live signal; whatever else the body uses it keeps alive itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/log/log.h"
#include "net/bounded_thread.h"

namespace spotwright::net {

class StopSignal {
public:
    // True until stop() was called. Any thread.
    bool running() const { return _running.load(); }
    // Waits up to `timeout`, ending early when stopped; returns running(). The loop's thread.
    bool sleep_for(std::chrono::duration<double> timeout);
    // Ends the running state and wakes a sleep_for at once. Any thread, any number of times.
    void stop();

private:
    std::atomic<bool> _running{true};
    std::mutex _mutex;  // pairs with _wake; guards nothing else
    std::condition_variable _wake;
};

class StoppableLoop {
public:
    // `name` names the loop in the log lines of a join that failed or passed its bound
    // ("ArtNetPoller thread"), written on `log`.
    StoppableLoop(core::log::Logger& log, std::string name);
    StoppableLoop(const StoppableLoop&) = delete;
    StoppableLoop& operator=(const StoppableLoop&) = delete;

    // Starts `body` on the loop's thread; at most once. Throws what starting a thread throws.
    void start(std::function<void(StopSignal&)> body);
    bool running() const { return _signal->running(); }
    // Stops the signal and waits for the body to end, at most `bound`. Returns true when it ended;
    // a body still running then is logged as a warning on the loop's logger and left to end by
    // itself. Never throws: a join that fails (stop called from the loop's own thread) is logged at
    // debug level on the loop's logger and counts as not ended.
    bool stop(std::chrono::milliseconds bound);

private:
    core::log::Logger& _log;
    std::string _name;
    std::shared_ptr<StopSignal> _signal;
    BoundedThread _thread;
};

}  // namespace spotwright::net
