// What the tracker server's parts reach outside themselves: the tracker supplier and the server
// object's signals. The server object cuts it as it goes; from then on nothing is emitted and the
// supplier is not called, so a thread that outlived its bounded join touches nothing that is gone.
//
// Any thread, and never under a lock of a part. A signal being raised holds the cut back until it
// returns (its queued delivery is posted, a direct receiver runs), so a receiver must not wait for the
// thread that destroys the server. A supplier call holds it back at most the cut's bound: the
// supplier is its owner's, and reaches nothing of the server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remote/server/server_services.h"

namespace spotwright::remote {

class ServerOutside {
public:
    // The server object's signals, as the parts raise them.
    struct Signals {
        std::function<void(const std::string& text)> log;
        // The clients the program counts changed and no delivery of their count is pending: one is to
        // be posted.
        std::function<void()> clients_waiting;
        std::function<void()> tracker_locks_changed;
        // A client filled an input slot and no delivery is pending: one is to be posted.
        std::function<void()> input_waiting;
    };

    ServerOutside(TrackerSupplier supplier, Signals events);

    // The supplier's names that are not blank, as it gives them (untrimmed); none without a
    // supplier, after the cut, or when the supplier throws (a debug line).
    std::vector<std::string> tracker_names();
    void log(const std::string& text);
    // The clients the program counts changed. Only the first change since the last delivery asks for
    // one, so however fast connections come and go, the program's thread hears of it once per
    // delivery.
    void clients_changed();
    // The delivery is about to read the count: the next change asks for one again.
    void clients_delivered() { _clients_pending.store(false); }
    void tracker_locks_changed();
    void input_waiting();
    // Lets no later call through, and waits for the signals being raised and, at most `bound`, for
    // the supplier calls in progress; false when one of those was still running.
    bool cut(std::chrono::milliseconds bound);

private:
    // Counts a call in (into `calls`); false after the cut.
    bool enter(std::size_t& calls);
    void leave(std::size_t& calls);
    template <typename Call>
    void call(std::size_t& calls, Call&& call);

    const TrackerSupplier _supplier;
    const Signals _signals;
    std::mutex _mutex;  // guards the members below
    std::condition_variable _idle;
    std::size_t _signal_calls = 0;
    std::size_t _supplier_calls = 0;
    bool _cut = false;
    std::atomic<bool> _clients_pending{false};
};

}  // namespace spotwright::remote
