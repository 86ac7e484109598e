// How the threads of the network receivers (RTSP, SRT and NDI) end: a stop that waits gives up at
// its bound and says so while the thread still ends by itself, a receiver destroyed without a stop
// ends its thread first, and an error that escapes a run reaches the process's thread-failure path
// once the run's worker is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/thread_failure.h"
#include "fake_ndi.h"
#include "rtsp_support.h"
#include "support/log_capture.h"
#include "support/sanitizers.h"
#include "video/ndi/ndi_receiver.h"
#include "video/rtsp/rtsp_receiver.h"
#include "video/srt/srt_receiver.h"
#include "worker_fixture.h"

namespace spotwright::video::testing {
namespace {

using namespace std::chrono_literals;
using core::log_config::ThreadFailureReport;

// The live worker children of this process of one kind.
std::vector<pid_t> live_workers(const std::string& kind) {
    std::vector<pid_t> pids;
    for (const auto& child : child_processes()) {
        if (!child.zombie &&
            child.cmdline.find(std::string("--spotwright-worker") + '\0' + kind + '\0') != std::string::npos)
            pids.push_back(child.pid);
    }
    return pids;
}

// The thread-failure reports made while it lives, in place of the process's handler.
class FailureReports {
public:
    FailureReports()
        : _previous(core::log_config::set_thread_failure_handler([this](const ThreadFailureReport& report) {
              std::lock_guard lock(_mutex);
              _reports.push_back(report);
              if (_on_report) _on_report();
          })) {}
    ~FailureReports() { core::log_config::set_thread_failure_handler(_previous); }
    std::vector<ThreadFailureReport> reports() const {
        std::lock_guard lock(_mutex);
        return _reports;
    }
    // Called on the reporting thread, after the report is kept.
    void on_report(std::function<void()> call) {
        std::lock_guard lock(_mutex);
        _on_report = std::move(call);
    }

private:
    mutable std::mutex _mutex;  // guards _reports and _on_report
    std::vector<ThreadFailureReport> _reports;
    std::function<void()> _on_report;
    core::log_config::ThreadFailureHandler _previous;
};

// A receiver of one kind over a worker that runs until told to stop, with a stop bound of `bound_ms`.
struct Kind {
    const char* name;
    const char* worker;  // the worker kind on its command line
    std::function<std::unique_ptr<VideoReceiver>(int bound_ms)> start;
};

const Kind KINDS[] = {
    {"rtsp", "sleep",
     [](int bound_ms) -> std::unique_ptr<VideoReceiver> {
         auto receiver = std::make_unique<rtsp::RTSPReceiverThread>(nullptr, rtsp::steady_seconds, "sleep");
         receiver->set_stop_wait_ms(bound_ms);
         receiver->set_config(rtsp_cfg("rtsp://camera/stream"));
         receiver->start();
         return receiver;
     }},
    {"srt", "sleep",
     [](int bound_ms) -> std::unique_ptr<VideoReceiver> {
         auto receiver = std::make_unique<srt::SRTReceiverThread>(nullptr, "sleep");
         receiver->set_stop_wait_ms(bound_ms);
         receiver->set_config(
             core::parse_json(R"({"protocol": "srt", "srt": {"host": "127.0.0.1", "port": "9000"}})"));
         receiver->start();
         return receiver;
     }},
    {"ndi", "ndi",
     [](int bound_ms) -> std::unique_ptr<VideoReceiver> {
         auto receiver = std::make_unique<ndi::NDIReceiverThread>();
         receiver->set_stop_timeout_ms(bound_ms);
         receiver->set_config(
             core::JsonObject{{"protocol", "ndi"}, {"ndi", core::JsonObject{{"source_name", ""}}}});
         receiver->start();
         return receiver;
     }},
};

using ReceiverThreadEnd = StreamReceiverTest;

// A worker that never answers (stopped by the system, as a frozen process is) holds the thread in
// its stop sequence for longer than the bound: the stop returns at the bound with a warning naming
// the receiver, and the thread ends by itself once the sequence has killed the worker.
TEST_F(ReceiverThreadEnd, AStopThatWaitsGivesUpAtItsBoundAndTheThreadEndsByItself) {
    for (const Kind& kind : KINDS) {
        FakeNdi fake("");
        test::LogCapture log;
        auto receiver = kind.start(300);
        ASSERT_TRUE(poll_until([&] { return live_workers(kind.worker).size() == 1; })) << kind.name;
        ASSERT_EQ(::kill(live_workers(kind.worker).front(), SIGSTOP), 0);

        const auto asked = std::chrono::steady_clock::now();
        receiver->stop(true);
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_GE(took, 250ms) << kind.name;
        EXPECT_LT(took, 800ms) << kind.name << ": the stop waited for the stop sequence";
        EXPECT_TRUE(receiver->isRunning()) << kind.name;
        EXPECT_TRUE(log.contains(receiver->describe().toStdString() + " did not end within 300 ms"))
            << kind.name;

        EXPECT_TRUE(receiver->wait(10000)) << kind.name << ": the thread did not end by itself";
        EXPECT_TRUE(live_workers(kind.worker).empty()) << kind.name;
    }
}

// A receiver destroyed while its thread sleeps without a deadline (its worker says nothing: it is
// stopped by the system) wakes the thread and waits for it: the destructor returns once the stop
// sequence has ended the worker.
TEST_F(ReceiverThreadEnd, AReceiverDestroyedWithoutAStopEndsItsThreadFirst) {
    for (const Kind& kind : KINDS) {
        FakeNdi fake("");
        auto receiver = kind.start(5000);
        ASSERT_TRUE(poll_until([&] { return live_workers(kind.worker).size() == 1; })) << kind.name;
        ASSERT_EQ(::kill(live_workers(kind.worker).front(), SIGSTOP), 0);
        std::this_thread::sleep_for(100ms);  // the thread goes to sleep on its quiet worker
        auto destroyed = std::async(std::launch::async, [&] { receiver.reset(); });
        const bool returned = destroyed.wait_for(6s) == std::future_status::ready;
        EXPECT_TRUE(returned) << kind.name << ": the destructor did not wake the thread";
        if (!returned) {
            for (pid_t pid : live_workers(kind.worker)) ::kill(pid, SIGKILL);  // its end wakes the thread
        }
        destroyed.wait();
        EXPECT_TRUE(live_workers(kind.worker).empty()) << kind.name;
    }
}

// A stream kind whose handling of the worker's first status item fails, over the echo worker, which
// answers the config message with its own text.
class FailingStreamKind final : public stream::StreamReceiverThread {
public:
    FailingStreamKind() : StreamReceiverThread("echo", core::log::get_logger("video.test")) {}
    ~FailingStreamKind() override { _end_thread(); }

protected:
    QString _cfg_hash(const core::Json&) const override { return QStringLiteral("one"); }
    core::Json _config_message(const core::Json&) const override { return core::Json("hello"); }
    bool _handle_status_item(const core::Json& item) override {
        throw std::runtime_error("the kind could not take " + core::display_text(item));
    }
    std::string _log_subject(const core::Json&) const override { return "test stream"; }
};

// The error ends the run: its worker is stopped and its frame block closed first, then the error
// reaches the thread-failure path once, named by the receiver, and nothing else logs it.
TEST_F(ReceiverThreadEnd, AnErrorEscapingAStreamRunIsReportedOnceItsWorkerIsGone) {
    FailureReports failures;
    std::atomic<int> workers_at_report{-1};
    failures.on_report([&] { workers_at_report = static_cast<int>(live_workers("echo").size()); });
    test::LogCapture log;
    FailingStreamKind receiver;
    receiver.start();
    ASSERT_TRUE(receiver.wait(10000));
    const auto reports = failures.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].thread_name, receiver.describe().toStdString());
    EXPECT_EQ(reports[0].error_type, std::optional<std::string>("std::runtime_error"));
    EXPECT_EQ(reports[0].error_value, "the kind could not take hello");
    EXPECT_EQ(workers_at_report.load(), 0) << "reported before the worker was stopped";
    EXPECT_FALSE(log.contains("the kind could not take")) << "logged besides the report";
}

// The lowest descriptor number not in use: a limit of it leaves no descriptor to open.
rlim_t lowest_free_descriptor() {
    std::vector<bool> used;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const auto fd = static_cast<std::size_t>(std::stoul(entry.path().filename().string()));
        if (fd >= used.size()) used.resize(fd + 1, false);
        used[fd] = true;
    }
    std::size_t fd = 0;
    while (fd < used.size() && used[fd]) ++fd;
    return static_cast<rlim_t>(fd);
}

// With no descriptor left, the NDI run cannot make its frame block: the error reaches the
// thread-failure path, named by the receiver, and no worker was started.
TEST_F(ReceiverThreadEnd, AnNdiRunThatCannotMakeItsChannelReportsTheErrorOnThePath) {
    // The undefined-behaviour sanitizer proves an object's vtable pointer readable through a pipe,
    // which cannot be made while no descriptor is left: it would take every object for an invalid one.
    if (spotwright::test::SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers' own checks need descriptors this test takes away";
    FakeNdi fake("");
    std::promise<void> reported;  // outlives the handler that sets it
    FailureReports failures;
    failures.on_report([&] { reported.set_value(); });
    ndi::NDIReceiverThread receiver;
    receiver.set_config(core::JsonObject{{"protocol", "ndi"}});
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit none = before;
    none.rlim_cur = lowest_free_descriptor();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    receiver.start();
    const bool came = reported.get_future().wait_for(10s) == std::future_status::ready;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    ASSERT_TRUE(came) << "no report";
    ASSERT_TRUE(receiver.wait(10000));
    const auto reports = failures.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].thread_name, receiver.describe().toStdString());
    EXPECT_EQ(reports[0].error_type, std::optional<std::string>("std::system_error"));
    EXPECT_TRUE(live_workers("ndi").empty());
}

}  // namespace
}  // namespace spotwright::video::testing
