/*
 * Checks how failures of threads are routed: a report whose thread name contains the sACN marker
 * becomes one warning in the log, and other reports go on to the handler that was there before.
 * Most tests pass a hand-made report straight to the hook, while one lets an exception escape in a
 * real thread to cover the whole path. The fixture swaps in a recording handler as the previous
 * one and puts the old one back afterwards. A final test covers the priority limits of the
 * configuration.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "dmx/sacn/sacn.h"
#include "support/log_capture.h"

namespace spotwright::dmx::sacn {
namespace {

// Installs the transport's handler and records what it passes on to the previous one.
class ThreadHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_sacn_setup();
        // The lambda captures the fixture, so TearDown must put the saved handler back before the
        // fixture is destroyed; a later report would otherwise reach a dead object.
        _saved = detail::set_prev_thread_excepthook_for_tests(
            [this](const core::log_config::ThreadFailureReport& report) { passed_on.push_back(report); });
    }
    void TearDown() override { detail::set_prev_thread_excepthook_for_tests(_saved); }

    std::vector<core::log_config::ThreadFailureReport> passed_on;

private:
    core::log_config::ThreadFailureHandler _saved;
};

core::log_config::ThreadFailureReport report_for(std::optional<std::string> thread_name) {
    return core::log_config::make_thread_failure_report(
        std::move(thread_name), std::make_exception_ptr(std::runtime_error("network is unreachable")));
}

TEST_F(ThreadHookTest, MarkedThreadBecomesOneWarning) {
    // The marker may stand anywhere in the name, even inside a word as in "xsACN".
    for (const char* name : {"sACN-send", "my sACN thread", "xsACN"}) {
        test::LogCapture log;
        passed_on.clear();
        detail::sacn_thread_excepthook(report_for(std::string(name)));
        // Such a report is consumed: it yields exactly one log line and is not passed on as well.
        ASSERT_EQ(log.lines().size(), 1u) << name;
        EXPECT_EQ(log.lines()[0], std::string("WARNING dmx.sacn: sACN library thread '") + name +
                                      "' raised std::runtime_error: network is unreachable — sender will be "
                                      "recreated by health check");
        EXPECT_TRUE(passed_on.empty()) << name;
    }
}

TEST_F(ThreadHookTest, OtherThreadsGoToThePreviousHandlerUnchanged) {
    // A missing name, an empty one and other spellings of the marker do not match, since the
    // comparison is case-sensitive.
    const std::optional<std::string> names[] = {std::nullopt, std::string(""), std::string("e131-recv"),
                                                std::string("sacn-send"), std::string("SACN-send")};
    for (const auto& name : names) {
        test::LogCapture log;
        passed_on.clear();
        const auto report = report_for(name);
        detail::sacn_thread_excepthook(report);
        EXPECT_FALSE(log.contains("sACN library thread")) << name.value_or("<none>");
        ASSERT_EQ(passed_on.size(), 1u);
        EXPECT_EQ(passed_on[0].thread_name, name);
        // Comparing exception pointers checks for the same exception object, not merely one with
        // an equal message.
        EXPECT_EQ(passed_on[0].error, report.error);
        EXPECT_EQ(passed_on[0].error_value, "network is unreachable");
    }
}

// With no error type set in the report, the message falls back to the word "Exception" and still
// shows the error value.
TEST_F(ThreadHookTest, ReportWithoutErrorTypeNamesException) {
    test::LogCapture log;
    core::log_config::ThreadFailureReport report;
    report.thread_name = "sACN-send";
    report.error_value = "boom";
    detail::sacn_thread_excepthook(report);
    EXPECT_EQ(log.count("raised Exception: boom"), 1);
}

TEST_F(ThreadHookTest, EscapingErrorOfARealThreadReachesTheHandler) {
    test::LogCapture log;
    std::thread worker([] {
        // The wrapper catches what the thread function throws and hands it to the installed
        // handler; an exception leaving a bare std::thread would terminate the process.
        core::log_config::run_reporting_failures("sACN-test",
                                                 [] { throw std::logic_error("sequence lost"); });
    });
    // Joining first guarantees that the handler has finished before the log is read, and likewise
    // below before passed_on is read without a lock.
    worker.join();
    EXPECT_EQ(log.count("sACN library thread 'sACN-test' raised std::logic_error: sequence lost"), 1);

    std::thread other(
        [] { core::log_config::run_reporting_failures("worker", [] { throw std::logic_error("other"); }); });
    other.join();
    ASSERT_EQ(passed_on.size(), 1u);
    EXPECT_EQ(passed_on[0].thread_name, "worker");
    EXPECT_EQ(passed_on[0].error_type, "std::logic_error");
}

TEST(SacnConfig, PriorityMustLieWithin0To200) {
    const struct {
        int priority;
        bool valid;
    } cases[] = {{-1, false}, {0, true}, {100, true}, {200, true}, {201, false}};
    for (const auto& c : cases) {
        SacnConfig cfg{"127.0.0.1", "multicast", ""};
        cfg.priority = c.priority;
        // validate() returns a value when there is a problem, so an empty result means the
        // configuration is valid.
        EXPECT_EQ(!cfg.validate().has_value(), c.valid) << c.priority;
    }
    SacnConfig defaults{"127.0.0.1", "multicast", ""};
    EXPECT_EQ(defaults.priority, 100);
}

}  // namespace
}  // namespace spotwright::dmx::sacn
