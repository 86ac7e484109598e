#include "net/stoppable_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// A body held up past the bound: stop() gives up at the bound and says so on the loop's logger, and
// the body ends by itself later, its signal still alive and stopped.
TEST(StoppableLoop, ABodyHeldUpPastTheBoundIsLoggedAndLeftToEnd) {
    test::LogCapture log;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto saw_stop = std::make_shared<std::atomic<int>>(-1);
    net::StoppableLoop loop(test_log(), "held loop");
    loop.start([released, saw_stop](net::StopSignal& stop) {
        released.wait();
        *saw_stop = stop.running() ? 0 : 1;
    });
    EXPECT_FALSE(loop.stop(50ms));
    EXPECT_TRUE(
        log.contains("WARNING net.test: held loop did not end within 50 ms; it is left to end by itself"));
    release->set_value();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (saw_stop->load() < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(saw_stop->load(), 1);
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
