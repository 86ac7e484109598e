// Start, stop and restart of the remote tracker server, on loopback.
#include <gtest/gtest.h>

#include "core/loose_values.h"
#include "server_test_support.h"
#include "support/log_capture.h"

namespace {

using namespace server_test;
using spotwright::remote::CONTROL_PORT;

// One server goes through all the steps, and each step starts from the endpoint and the running
// state the one before it left behind, so their order matters.
TEST(RemoteServerLifecycle, StartAndStopFollowTheirEndpointRules) {
    spotwright::test::LogCapture capture;
    Harness h;
    auto& server = *h.server;
    EXPECT_EQ(server.endpoint(), (std::pair<std::string, int>{"0.0.0.0", CONTROL_PORT}));

    server.stop();  // never ran: only the count
    ASSERT_TRUE(h.wait_count(0));
    EXPECT_FALSE(capture.contains("Stopping remote server"));

    // The host is trimmed and port 0 stands for the control port. endpoint() and the log report
    // that port, while h.port() gives the one the clients here connect to.
    ASSERT_TRUE(server.start(" 127.0.0.1 ", 0));
    EXPECT_TRUE(server.is_running());
    EXPECT_EQ(server.endpoint(), (std::pair<std::string, int>{"127.0.0.1", CONTROL_PORT}));
    ASSERT_TRUE(wait_for([&] { return h.recorder->has_log("Remote server listening on 127.0.0.1:43992"); }));
    EXPECT_EQ(capture.count("Remote server has no password: any host on the network can move trackers"), 1);

    // Stays connected as a probe: a needless restart would drop it, and the real restart further
    // down has to.
    RawClient kept(h.port());
    ASSERT_TRUE(kept.line().has_value());  // greeted
    ASSERT_TRUE(h.wait_count(1));

    // The same endpoint again, also written differently: nothing happens.
    const auto logs_before = h.recorder->logs.size();
    const int port_before = h.port();
    // Both ports lead to the control port, "  0 " as the number 0 and -5 as a value below it, so
    // the endpoint equals the running one and start() returns true without touching the listener.
    EXPECT_TRUE(server.start("127.0.0.1", "  0 "));
    EXPECT_TRUE(server.start("127.0.0.1", -5));
    EXPECT_EQ(h.port(), port_before);
    // Delivers signals that are still queued; otherwise the log size could look unchanged merely
    // because a new line had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.recorder->logs.size(), logs_before);
    EXPECT_TRUE(kept.stays_open(200ms));

    // Another endpoint: the run ends, its clients are dropped, the new one listens.
    capture.clear();
    // With the old counts gone, the first one recorded from here on belongs to the restart, and it
    // must be the 0 of the ended run.
    h.recorder->counts.clear();
    ASSERT_TRUE(server.start("127.0.0.1", 43993));
    EXPECT_TRUE(capture.contains("Stopping remote server"));
    EXPECT_TRUE(kept.wait_closed());
    EXPECT_EQ(server.endpoint(), (std::pair<std::string, int>{"127.0.0.1", 43993}));
    ASSERT_TRUE(wait_for([&] { return !h.recorder->counts.empty(); }));
    EXPECT_EQ(h.recorder->counts.front(), 0);

    // A taken port: false, stopped, the old endpoint remembered, the failure only on `log`.
    std::string error;
    // This listener stays open until the test ends, so its port remains taken for the start below.
    auto taken = spotwright::remote::open_tcp_listener("127.0.0.1", 0, error);
    ASSERT_TRUE(taken);
    {
        std::lock_guard lock(h.setup->mutex);
        h.setup->pass_port = taken->local_port();
    }
    capture.clear();
    EXPECT_FALSE(server.start("127.0.0.1", taken->local_port()));
    EXPECT_FALSE(server.is_running());
    // The failed start has already ended the run on 43993, but it must not replace the remembered
    // endpoint with the one it could not open.
    EXPECT_EQ(server.endpoint(), (std::pair<std::string, int>{"127.0.0.1", 43993}));
    ASSERT_TRUE(wait_for([&] {
        return h.recorder->has_log("Remote server start failed: [Errno 98] Address already in use");
    }));
    EXPECT_FALSE(capture.contains("start failed"));

    // Unlike -5, a port above the range is not turned into the control port: it is passed on and
    // fails.
    EXPECT_FALSE(server.start("127.0.0.1", 70000));
    ASSERT_TRUE(wait_for(
        [&] { return h.recorder->has_log("Remote server start failed: bind(): port must be 0-65535."); }));

    // A blank host listens on every interface; text that is no port gives the control port.
    ASSERT_TRUE(server.start("   ", "x"));
    EXPECT_EQ(server.endpoint(), (std::pair<std::string, int>{"0.0.0.0", CONTROL_PORT}));
    EXPECT_TRUE(capture.contains("Could not parse port, using default CONTROL_PORT"));
    {
        std::lock_guard lock(h.setup->mutex);
        // The blank host must already be replaced when the listener is asked for, not only in what
        // endpoint() reports.
        EXPECT_EQ(h.setup->hosts_asked.back(), "0.0.0.0");
    }

    // Every stop signals 0, running or not.
    for (int i = 0; i < 2; ++i) {
        // Cleared in each round, so that the 0 awaited below can only come from this stop. The
        // first round stops a running server, the second one that is already stopped.
        h.recorder->counts.clear();
        server.stop();
        EXPECT_FALSE(server.is_running());
        ASSERT_TRUE(h.wait_count(0)) << "stop " << i;
    }
}

TEST(RemoteServerLifecycle, StopEndsTheAcceptWaitAndFreesThePortAtOnce) {
    Harness h;
    ASSERT_TRUE(h.start());
    const int port = h.port();
    {
        // Has the next start ask for this same port number instead of any free one.
        std::lock_guard lock(h.setup->mutex);
        h.setup->pass_port = port;
    }
    RawClient client(port);
    ASSERT_TRUE(client.line().has_value());
    const auto begin = std::chrono::steady_clock::now();
    h.server->stop();
    // The accept wait has to be woken by the stop; a stop that sat waiting for another client
    // would run past this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_TRUE(client.wait_closed());
    // A new run on the very same port, as a restart does.
    ASSERT_TRUE(h.server->start("127.0.0.1", port));
    RawClient next(port);
    EXPECT_TRUE(next.line().has_value());
}

TEST(RemoteServerLifecycle, ForceRestartTellsEveryClientAndListensAgain) {
    spotwright::test::LogCapture capture;
    Harness h;
    h.server->set_security(4, "Sesame-4711");
    ASSERT_TRUE(h.start());
    RawClient waiting(h.port());  // not authenticated: gets the notice all the same
    ASSERT_TRUE(waiting.line().has_value());
    ASSERT_TRUE(h.wait_count(1));
    ASSERT_TRUE(h.server->force_restart());
    EXPECT_EQ(
        waiting.line(),
        R"({"type":"error","code":"internal_error","message":"The host system is restarting due to a network change; please reconnect."})");
    EXPECT_TRUE(waiting.wait_closed());
    EXPECT_TRUE(h.server->is_running());
    RawClient next(h.port());
    EXPECT_TRUE(next.line().has_value());
    // The capture spans both starts. The warning for a server without a password is missing from
    // the second as well, so the restart kept the password.
    EXPECT_FALSE(capture.contains("Remote server has no password"));
}

TEST(RemoteServerLifecycle, DestroyingARunningServerWaitsForItsSessions) {
    // Held by pointer so that the server can be destroyed in mid-test while its clients live on to
    // see their connections end.
    auto h = std::make_unique<Harness>();
    ASSERT_TRUE(h->start());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawClient>(h->port()));
        ASSERT_TRUE(clients.back()->line().has_value());
    }
    h.reset();  // sanitizers and the thread tracking catch a session outliving the object
    for (auto& client : clients) EXPECT_TRUE(client->wait_closed());
}

}  // namespace

namespace {

TEST(RemoteServerSettings, TheClientLimitIsAnIntegerOfAtLeastOne) {
    struct Row {
        spotwright::core::Json given;
        int stored;
        bool logged;
    };
    // Numbers below 1 are raised to 1 silently, 2.9 is cut to 2 and the text "7" is read as 7.
    // Only values that give no number, "x" and null, fall back to 1 with a log record.
    const Row rows[] = {{4, 4, false},   {0, 1, false},  {-3, 1, false},    {2.9, 2, false},
                        {"7", 7, false}, {"x", 1, true}, {nullptr, 1, true}};
    server_test::Harness h;
    for (const auto& row : rows) {
        // A fresh capture for each row, so the count below is exactly 0 or 1 and not the sum of
        // the rows so far.
        spotwright::test::LogCapture capture;
        h.server->set_security(row.given, "");
        EXPECT_EQ(h.server->max_clients(), row.stored) << spotwright::core::display_text(row.given);
        EXPECT_EQ(capture.count("Could not parse max_clients, using default 1"), row.logged ? 1 : 0);
    }
    h.server->set_security(4, " pass ");
    EXPECT_TRUE(h.server->password_required());
    // The password is kept and compared with its blanks; trimming on either side would make one of
    // these two checks fail.
    EXPECT_TRUE(h.server->_check_password(" pass "));
    EXPECT_FALSE(h.server->_check_password("pass"));
    h.server->set_security(4, "");
    EXPECT_FALSE(h.server->password_required());
    // Without a password the check accepts whatever it is given, which is why an open server takes
    // a hello with any password.
    EXPECT_TRUE(h.server->_check_password("anything"));
}

}  // namespace
