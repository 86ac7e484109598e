#include "net/stoppable_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/log_capture.h"

using namespace spotwright;
using namespace std::chrono_literals;

namespace {

core::log::Logger& test_log() {
    return core::log::get_logger("net.test");
}

// stop() ends a sleep of an hour at once, and the body's passes stop with it.
TEST(StoppableLoop, StopWakesTheSleepingBodyAndJoins) {
    auto passes = std::make_shared<std::atomic<int>>(0);
    net::StoppableLoop loop(test_log(), "test loop");
    loop.start([passes](net::StopSignal& stop) {
        while (stop.running()) {
            ++*passes;
            stop.sleep_for(std::chrono::hours(1));
        }
    });
    while (passes->load() == 0) std::this_thread::yield();
    EXPECT_TRUE(loop.running());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.stop(10s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(passes->load(), 1);
}

// A stop from the loop's own thread cannot join it: it says so on the loop's logger and the loop
// still ends.
TEST(StoppableLoop, StopFromItsOwnThreadIsLoggedNotThrown) {
    test::LogCapture log;
    net::StoppableLoop loop(test_log(), "self-stopping loop");
    auto joined = std::make_shared<std::atomic<int>>(-1);
    loop.start([&loop, joined](net::StopSignal& stop) {
        *joined = loop.stop(1s) ? 1 : 0;
        EXPECT_FALSE(stop.running());
    });
    EXPECT_TRUE(loop.stop(10s));
    EXPECT_EQ(joined->load(), 0);
    EXPECT_TRUE(log.contains("Error joining self-stopping loop"));
}

}  // namespace
