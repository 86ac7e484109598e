// How often a receive thread of this process blocks while a console's burst trickles in: the burst is
// sent through `send(i)`, i = 0..count-1, spread evenly over `spread`, and `received(n)` waits until
// the thread has handed out n datagrams in all. The count is the thread's voluntary context
// switches (/proc/self/task/*/status) from before the burst to after the thread has gone back to its
// wait. Only a burst the test itself got out inside the gather (net/burst_gather.h) is a burst: one a
// busy machine stretched past it is sent and received but not counted, and bursts are sent until
// `wanted` of them count (at most `max_bursts`). The figure is their median. Linux.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/burst_gather.h"

#if defined(__SANITIZE_THREAD__)
#define SW_BURST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SW_BURST_UNDER_TSAN 1
#endif
#endif

namespace spotwright::test {

// The voluntary context switches of this process's thread named `name`, or nullopt without one.
inline std::optional<long> thread_voluntary_switches(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return std::nullopt;
    std::optional<long> found;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string comm;
        if (!std::getline(std::ifstream(dir + "/comm"), comm) || comm != name) continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) found = std::stol(line.substr(24));
        }
    }
    ::closedir(tasks);
    return found;
}

struct BurstWakeups {
    std::vector<long> blocks;  // per counted burst, in order
    int bursts_sent = 0;       // counted or not
    bool all_arrived = true;   // every burst sent was handed out whole
    std::chrono::microseconds slowest_send{0};
    long median() const {
        std::vector<long> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? -1 : sorted[sorted.size() / 2];
    }
};

inline BurstWakeups burst_wakeups(const std::string& thread, int count, std::chrono::microseconds spread,
                                  const std::function<void(int)>& send,
                                  const std::function<bool(std::size_t)>& received, int wanted = 7,
                                  int max_bursts = 40) {
    using Clock = std::chrono::steady_clock;
    BurstWakeups result;
    for (int round = 0; round < max_bursts && static_cast<int>(result.blocks.size()) < wanted; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is back in its wait
        const auto before = thread_voluntary_switches(thread);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            while (Clock::now() < start + spread * i / count) {
            }
            send(i);
        }
        const auto sent_in = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        result.slowest_send = std::max(result.slowest_send, sent_in);
        result.bursts_sent = round + 1;
        if (!received(static_cast<std::size_t>(count) * static_cast<std::size_t>(round + 1))) {
            result.all_arrived = false;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto after = thread_voluntary_switches(thread);
        if (!before || !after) return result;
        if (sent_in <= net::GATHER_END) result.blocks.push_back(*after - *before);
    }
    return result;
}

// Every burst received, and taken in at most three blocking waits (median): what the first wake-up
// finds, the rest after one wait, and the wait for the next burst; a burst stretched past the
// gather costs one or two more.
// Why the test cannot count the thread's wake-ups (a sanitizer build or a busy machine sends too
// slowly to get a burst out inside the gather; under ThreadSanitizer its blocking waits are not its
// wake-ups), or nothing when it can, or when the thread lost a burst. Whether every datagram came,
// whole and in order, does not depend on it: the tests check that first.
inline std::optional<std::string> bursts_not_made(const BurstWakeups& wakeups, int wanted = 7) {
    if (!wakeups.all_arrived) return std::nullopt;
#if defined(SW_BURST_UNDER_TSAN)
    // The runtime's own locks block the thread between datagrams: its blocking waits are not wake-ups.
    return "set-up: under ThreadSanitizer a thread's blocking waits are not its wake-ups";
#endif
    if (static_cast<int>(wakeups.blocks.size()) >= wanted) return std::nullopt;
    return "set-up: only " + std::to_string(wakeups.blocks.size()) + " of " +
           std::to_string(wakeups.bursts_sent) + " bursts were sent inside the gather (slowest in " +
           std::to_string(wakeups.slowest_send.count()) + " us), " + std::to_string(wanted) + " needed";
}

inline ::testing::AssertionResult taken_in_few_wakeups(const BurstWakeups& wakeups, int wanted = 7) {
    if (!wakeups.all_arrived)
        return ::testing::AssertionFailure() << "burst " << wakeups.bursts_sent << " did not arrive whole";
    if (static_cast<int>(wakeups.blocks.size()) < wanted)
        return ::testing::AssertionFailure() << *bursts_not_made(wakeups, wanted);
    if (wakeups.median() > 3)
        return ::testing::AssertionFailure()
               << "blocking waits per burst, median " << wakeups.median() << " (slowest burst sent in "
               << wakeups.slowest_send.count() << " us)";
    return ::testing::AssertionSuccess();
}

}  // namespace spotwright::test
