#include "net/burst_gather.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/udp_socket.h"

namespace spotwright::net {
namespace {

using namespace std::chrono_literals;

// Wake-ups one after another, by their time from the first: until when each one waits (none: -1).
// Every wait ends inside the fold the wake-up belongs to, so what is handed out after it still
// reaches the build the fold's first datagrams started.
TEST(BurstGather, EveryWaitEndsInsideTheFoldItsWakeUpBelongsTo) {
    const struct {
        std::chrono::microseconds woke;
        std::chrono::microseconds until;
        const char* what;
    } cases[] = {
        {0us, GATHER_END, "the first wake-up opens a fold"},
        {300us, GATHER_END, "a later one in the fold waits for the same end"},
        {GATHER_END, -1us, "from the gather's end the rest of the fold goes out at once"},
        {BURST_FOLD - 1us, -1us, "up to the fold's end"},
        {BURST_FOLD, BURST_FOLD + GATHER_END, "the first wake-up after it opens the next"},
        {BURST_FOLD + 200us, BURST_FOLD + GATHER_END, "which holds as the first did"},
        {5 * BURST_FOLD + 1us, 5 * BURST_FOLD + 1us + GATHER_END, "after a quiet spell, at once"},
    };
    const BurstGather::TimePoint start = std::chrono::steady_clock::now();
    BurstGather gather;
    for (const auto& c : cases) {
        const auto until = gather.wait_until(start + c.woke);
        if (c.until < 0us) {
            EXPECT_FALSE(until) << c.what;
        } else {
            ASSERT_TRUE(until) << c.what;
            EXPECT_EQ(*until - start, c.until) << c.what;
        }
    }
}

TEST(BurstGather, WaitOnTheWakerEndsAtItsTimeoutOrWhenWoken) {
    Waker waker;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_woken(waker, 2ms), WaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms) << "the wait ends no earlier than asked";
    EXPECT_EQ(wait_woken(waker, -5us), WaitResult::TimedOut) << "a deadline gone by waits no longer";

    std::thread wake([&] {
        std::this_thread::sleep_for(20ms);
        waker.wake();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_woken(waker, 10s), WaitResult::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    wake.join();
    EXPECT_EQ(wait_woken(waker, 0us), WaitResult::Woken) << "level-triggered until cleared";
}

}  // namespace
}  // namespace spotwright::net
