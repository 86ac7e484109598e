// The remote server's threads: a bounded end for the sessions when the server goes, and errors that
// escape a thread's body reported on the process's thread-failure path, the session still ending.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <thread>

#include "core/thread_failure.h"
#include "server_test_support.h"
#include "support/log_capture.h"

namespace {

using namespace server_test;
namespace log_config = spotwright::core::log_config;

// The thread-failure reports while it lives, the previous handler restored after.
class FailureReports {
public:
    FailureReports() {
        _saved =
            log_config::set_thread_failure_handler([this](const log_config::ThreadFailureReport& report) {
                std::lock_guard lock(_mutex);
                _reports.push_back(report);
            });
    }
    ~FailureReports() { log_config::set_thread_failure_handler(_saved); }
    std::vector<log_config::ThreadFailureReport> reports() {
        std::lock_guard lock(_mutex);
        return _reports;
    }

private:
    log_config::ThreadFailureHandler _saved;
    std::mutex _mutex;  // guards _reports
    std::vector<log_config::ThreadFailureReport> _reports;
};

// A gate the supplier waits at once it is closed, and whether and how often it was called later on.
struct SupplierGate {
    std::mutex mutex;  // guards everything below
    std::condition_variable cv;
    bool closed = false;
    bool held = false;  // a call waits at the gate
    bool server_gone = false;
    int calls_after_server_gone = 0;

    std::vector<std::string> names() {
        std::unique_lock lock(mutex);
        if (server_gone) ++calls_after_server_gone;
        if (closed) {
            held = true;
            cv.notify_all();
            cv.wait(lock, [this] { return !closed; });
            held = false;
        }
        return {"Lead"};
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            closed = false;
        }
        cv.notify_all();
    }
};

TEST(RemoteServerThreads, ASessionStuckPastTheBoundIsLeftToEndCutOffFromTheServer) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Warning);
    auto gate = std::make_shared<SupplierGate>();
    // Every thread's end, so the test can wait for the one left behind.
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto setup = std::make_shared<ListenerSetup>();
    RemoteServerServices services;
    services.tracker_supplier = [gate] { return gate->names(); };
    services.listener_factory = loopback_factory(setup);
    services.thread_starter = [ended](std::function<void()> body) {
        return std::thread([ended, body = std::move(body)]() mutable {
            body();
            body = nullptr;  // what the thread held goes before its end is told
            ++*ended;
        });
    };
    RemoteServerLimits limits = quick_limits();
    limits.session_join_wait = 300ms;
    auto server = std::make_unique<RemoteTrackerServer>(std::move(services), limits);
    ASSERT_TRUE(server->start("127.0.0.1", 0));

    {
        std::lock_guard lock(gate->mutex);
        gate->closed = true;
    }
    RawClient client(server->listening_port());  // its greeting's tracker list waits at the gate
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->held; }));
    }

    // Should the end wait without a bound, the gate opens after a while, so the test fails instead
    // of hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto give_up = std::chrono::steady_clock::now() + 8s;
        while (!done.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
        gate->open();
    });
    const auto begin = std::chrono::steady_clock::now();
    server.reset();
    const auto took = std::chrono::steady_clock::now() - begin;
    {
        std::lock_guard lock(gate->mutex);
        gate->server_gone = true;
    }
    done = true;
    watchdog.join();
    EXPECT_LT(took, 3s);
    EXPECT_EQ(capture.count("Remote server threads still running after 300 ms: 1, left to end on their own"),
              1);

    // The session left behind finishes its end on the parts it holds, and asks nothing more of the
    // server's supplier.
    EXPECT_TRUE(wait_for([&] { return ended->load() == 3; }));
    EXPECT_TRUE(client.wait_closed());
    std::lock_guard lock(gate->mutex);
    EXPECT_EQ(gate->calls_after_server_gone, 0);
}

// A listener whose accept throws once asked to: an error no server code catches.
class ThrowingListener final : public spotwright::remote::TcpListener {
public:
    ThrowingListener(std::unique_ptr<TcpListener> real, std::shared_ptr<std::atomic<bool>> armed)
        : _real(std::move(real)), _armed(std::move(armed)) {}
    AcceptResult accept(std::chrono::milliseconds wait) override {
        if (_armed->exchange(false)) throw std::runtime_error("listener broke");
        return _real->accept(wait);
    }
    void close() override { _real->close(); }
    int local_port() const override { return _real->local_port(); }

private:
    std::unique_ptr<TcpListener> _real;
    std::shared_ptr<std::atomic<bool>> _armed;
};

TEST(RemoteServerThreads, AnErrorEscapingAThreadIsReportedAndItsSessionStillEnds) {
    FailureReports failures;
    // The accept thread: its error is reported under its name, and the process goes on.
    {
        auto armed = std::make_shared<std::atomic<bool>>(false);
        RemoteServerServices services;
        services.listener_factory = [armed](const std::string&, long long, std::string& error) {
            auto real = spotwright::remote::open_tcp_listener("127.0.0.1", 0, error);
            return std::unique_ptr<TcpListener>(std::make_unique<ThrowingListener>(std::move(real), armed));
        };
        RemoteTrackerServer server(std::move(services), quick_limits());
        ASSERT_TRUE(server.start("127.0.0.1", 0));
        armed->store(true);
        ASSERT_TRUE(wait_for([&] { return !failures.reports().empty(); }));
        const auto report = failures.reports().front();
        EXPECT_EQ(report.thread_name, "remote accept");
        EXPECT_EQ(report.error_value, "listener broke");
    }

    // A session thread: its error is reported once the session has ended as any other does.
    std::atomic<bool> arm_session{false};
    std::mutex ids_mutex;
    // Each thread's place in the order the server started them: accept, encode, then the sessions.
    // A thread may run later than one started after it, so the place is taken when it is started.
    std::map<std::thread::id, std::size_t> started;
    std::size_t starts = 0;
    Harness h;
    {
        RemoteServerServices services;
        services.tracker_supplier = [] { return std::vector<std::string>{"Lead"}; };
        services.listener_factory = loopback_factory(h.setup);
        services.thread_starter = [&](std::function<void()> body) {
            std::lock_guard lock(ids_mutex);
            const std::size_t place = starts++;
            return std::thread([&, place, body = std::move(body)] {
                {
                    std::lock_guard lock(ids_mutex);
                    started[std::this_thread::get_id()] = place;
                }
                body();
            });
        };
        // The first reading of the clock on a session thread throws what no handler expects.
        services.clock = [&] {
            bool on_session = false;
            {
                std::lock_guard lock(ids_mutex);
                const auto found = started.find(std::this_thread::get_id());
                on_session = found != started.end() && found->second >= 2;
            }
            if (on_session && arm_session.exchange(false)) throw 42;
            return 1000.0;
        };
        h.server = std::make_unique<RemoteTrackerServer>(std::move(services), quick_limits());
        h.recorder = std::make_unique<Recorder>(*h.server);
    }
    ASSERT_TRUE(h.start());
    arm_session = true;
    RawClient client(h.port());
    EXPECT_TRUE(client.line().has_value());  // greeted before the loop reads the clock
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(h.wait_count(0));
    ASSERT_TRUE(wait_for([&] { return failures.reports().size() == 2; }));
    const auto report = failures.reports().back();
    EXPECT_EQ(report.thread_name, "remote session " + client.id());
    EXPECT_EQ(report.error_value, "unknown error");

    RawClient next(h.port());  // the server goes on
    EXPECT_TRUE(next.line().has_value());
}

}  // namespace
