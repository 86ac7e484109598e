// The threads of the tracker server: the accept thread, the encode thread and one per session. Each
// runs its body through the process's thread-failure path (core/thread_failure.h) and holds what it
// was given to keep alive (the server's parts) until it ends, so one that is left to end on its own
// past its bounded join never uses anything that is gone.
//
// Any thread may start a thread or wait for one; join_all is the server object's, as it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "remote/server/server_services.h"

namespace spotwright::remote {

class ServerThreads {
public:
    // The end of one started thread.
    using Done = std::shared_ptr<std::atomic<bool>>;

    explicit ServerThreads(ThreadStarter starter);
    // Joins what is left; a thread it kept alive is gone by the time it is destroyed.
    ~ServerThreads();
    ServerThreads(const ServerThreads&) = delete;
    ServerThreads& operator=(const ServerThreads&) = delete;

    // What every thread started from now on holds while it runs. Set before the first start.
    void keep_alive(std::weak_ptr<const void> owner);
    // Runs `body` on a new thread named `name` (the name its failure report carries), joining the
    // threads that have ended on the way. Throws std::system_error when no thread can be started, and
    // once join_all has closed the set.
    Done start(const std::string& name, std::function<void()> body);
    // Joins the threads that have ended, so what they held (their stacks) goes now rather than at the
    // next start.
    void join_finished();
    // Waits until the thread has ended, at most `bound`; true when it has.
    bool wait(const Done& done, std::chrono::milliseconds bound);
    // Closes the set: no thread starts after it. Waits at most `bound` for every thread to end, joins
    // those that did and leaves the others to end on their own; returns how many it left.
    std::size_t join_all(std::chrono::milliseconds bound);

private:
    struct Tracked {
        std::thread thread;
        Done done;
    };

    const ThreadStarter _starter;
    std::weak_ptr<const void> _owner;  // set once, before any thread starts

    std::mutex _lock;  // guards the members below
    std::condition_variable _ended;
    std::list<Tracked> _threads;
    bool _closed = false;
};

}  // namespace spotwright::remote
