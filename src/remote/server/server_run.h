// One run of the tracker server, from a successful start to its stop. The threads of a run hold it,
// so a thread that outlives its bounded wait sees its own run stopped and never works beside the
// next one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "remote/server/tcp.h"

namespace spotwright::remote {

struct ServerRun {
    std::unique_ptr<TcpListener> listener;
    std::atomic<bool> stopped{false};
    std::set<int> logged_accept_errors;  // the accept thread's own
    std::mutex wait_mutex;               // guards nothing but the wait below
    std::condition_variable wait_cv;

    // Waits for `bound` or until the run is stopped; true when stopped.
    bool wait_stopped_for(std::chrono::milliseconds bound) {
        std::unique_lock lock(wait_mutex);
        return wait_cv.wait_for(lock, bound, [this] { return stopped.load(); });
    }
    // Marks the run stopped and wakes its waits. The thread that stops the server.
    void stop() {
        {
            std::lock_guard lock(wait_mutex);
            stopped.store(true);
        }
        wait_cv.notify_all();
    }
};
using RunPtr = std::shared_ptr<ServerRun>;

}  // namespace spotwright::remote
