// The remote server's protections: a client that stops reading, over-long lines, the hello deadline,
// password guessing, password changes, connection bursts, accept errors and peers that reset.
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "server_test_support.h"
#include "support/log_capture.h"

namespace {

using namespace server_test;

const std::string PASSWORD = "Sesame-4711";

std::string hello_with(const std::string& password) {
    return R"({"type":"hello","password":")" + password + "\"}\n";
}

// Reads the greeting of an open server (hello, list, state).
void read_open_greeting(RawClient& client) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.line().has_value());
}

TEST(RemoteServerSafety, AClientThatNeverReadsIsDroppedWhileBroadcastsReturnAtOnce) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Info);
    Harness h;
    std::atomic<int> round{-1};
    // Each tracker list names its round, so the reader can check the order; forty names make a list
    // of nearly a kilobyte, so the stalled client's queue overflows well within the run. (Server
    // states would not: a client that does not read skips them.)
    {
        RemoteServerServices services;
        services.tracker_supplier = [&round] {
            std::vector<std::string> names{"Round" + std::to_string(round.load())};
            for (int i = 0; i < 40; ++i) names.push_back("Follow spot " + std::to_string(i));
            return names;
        };
        services.listener_factory = loopback_factory(h.setup);
        h.server = std::make_unique<RemoteTrackerServer>(std::move(services), quick_limits());
        h.recorder = std::make_unique<Recorder>(*h.server);
    }
    ASSERT_TRUE(h.start());
    RawClient stalled(h.port(), 4096);
    read_open_greeting(stalled);
    RawClient reader(h.port());
    read_open_greeting(reader);
    ASSERT_TRUE(h.wait_count(2));

    constexpr int ROUNDS = 10000;
    std::atomic<int> received{0};
    std::atomic<bool> in_order{true};
    std::thread reading([&] {
        for (int i = 0; i < ROUNDS; ++i) {
            const auto line = reader.line(30s);
            if (!line) break;
            if (line->find("\"Round" + std::to_string(i) + "\"") == std::string::npos) in_order = false;
            received = i + 1;
        }
    });
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < ROUNDS; ++i) {
        round = i;
        const auto begin = std::chrono::steady_clock::now();
        h.server->_broadcast_tracker_list();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - begin);
        // Paced by the reader, so only the stalled client falls behind.
        if (i % 100 == 99) {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (received.load() < i + 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
    }
    reading.join();
    EXPECT_EQ(received.load(), ROUNDS);
    EXPECT_TRUE(in_order.load());
    EXPECT_LT(slowest, 2s);  // a write that blocked on the stalled client would never return
    EXPECT_TRUE(stalled.wait_closed(30s));
    EXPECT_TRUE(wait_for(
        [&] { return capture.contains("Remote client " + stalled.id() + " too slow, disconnected"); }));
    EXPECT_TRUE(reader.stays_open(50ms));
}

TEST(RemoteServerSafety, ALineOverTheLimitClosesItsSession) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Debug);
    Harness h;
    ASSERT_TRUE(h.start());
    RawClient client(h.port());
    read_open_greeting(client);
    client.send(std::string(1024 * 1024, 'a') + "\n");
    EXPECT_TRUE(client.wait_closed(20s));
    EXPECT_TRUE(h.wait_count(0));
    // A client that never logged in is one of a count; its reason goes to the debug record.
    EXPECT_TRUE(capture.contains("DEBUG remote.server: Remote client " + client.id() +
                                 " sent a line over 65536 bytes, disconnected"));

    // Just below the limit is read whole and ignored like any other line that is no object.
    RawClient fine(h.port());
    read_open_greeting(fine);
    fine.send(std::string(64 * 1024, ' ') + "\n" + R"({"type":"list_trackers"})" + "\n");
    EXPECT_EQ(fine.line(), R"({"type":"tracker_list","trackers":["Lead","Back"]})");
}

TEST(RemoteServerSafety, ASessionWithoutHelloEndsAtTheDeadlineAndAnAuthenticatedOneStays) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Debug);
    RemoteServerLimits limits = quick_limits();
    limits.hello_timeout_s = 0.5;
    Harness h(limits);
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    RawClient member(h.port());
    ASSERT_TRUE(member.line().has_value());
    member.send(hello_with(PASSWORD));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(member.line().has_value());

    const auto begin = std::chrono::steady_clock::now();
    RawClient silent(h.port());
    ASSERT_TRUE(silent.line().has_value());
    EXPECT_TRUE(silent.wait_closed(20s));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 400ms);
    EXPECT_TRUE(capture.contains("DEBUG remote.server: Remote client " + silent.id() +
                                 " sent no accepted hello within 0.5 s, disconnected"));

    EXPECT_TRUE(member.stays_open(700ms));
    member.send(R"({"type":"list_trackers"})"
                "\n");
    EXPECT_TRUE(member.line().has_value());
}

TEST(RemoteServerSafety, RepeatedFailedLoginsAreRefusedUncheckedForADoublingTime) {
    spotwright::test::LogCapture capture;
    FakeClock clock;
    Harness h(quick_limits(), &clock);
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    const auto attempt = [&](const std::string& password) {
        RawClient client(h.port());
        EXPECT_TRUE(client.line().has_value());
        client.send(hello_with(password));
        const auto reply = client.line();
        return reply ? *reply : std::string("(none)");
    };
    const std::string ACK = R"({"type":"ack","message":"hello"})";
    const std::string FAILED =
        R"({"type":"error","code":"auth_failed","message":"Invalid remote password."})";
    const auto blocked_for = [](int seconds) {
        return R"({"type":"error","code":"auth_failed","message":"Too many failed logins; try again in )" +
               std::to_string(seconds) + R"( s."})";
    };

    EXPECT_EQ(attempt("guess 1"), FAILED);
    EXPECT_EQ(attempt("guess 2"), FAILED);
    EXPECT_FALSE(capture.contains("refused for"));
    EXPECT_EQ(attempt("guess 3"), FAILED);
    EXPECT_EQ(capture.count("Remote logins from 127.0.0.1 refused for 1 s after 3 failed attempts"), 1);
    clock.advance(0.9);
    EXPECT_EQ(attempt(PASSWORD), blocked_for(1));  // not even checked
    clock.advance(0.2);
    EXPECT_EQ(attempt(PASSWORD), ACK);  // a success forgets the failures

    // Each further failure doubles the refusal, up to a minute.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("guess"), FAILED);
    const char* steps[] = {"2 s after 4",  "4 s after 5",  "8 s after 6",
                           "16 s after 7", "32 s after 8", "60 s after 9"};
    double blocked = 1.0;
    for (const char* step : steps) {
        clock.advance(blocked + 0.1);
        EXPECT_EQ(attempt("guess"), FAILED);
        EXPECT_EQ(capture.count(std::string("refused for ") + step + " failed attempts"), 1) << step;
        blocked = std::min(blocked * 2, 60.0);
    }
    clock.advance(30.0);
    EXPECT_EQ(attempt(PASSWORD), blocked_for(30));
    clock.advance(29.0);
    EXPECT_EQ(attempt(PASSWORD), blocked_for(1));
    clock.advance(1.2);
    EXPECT_EQ(attempt(PASSWORD), ACK);

    for (const auto& line : capture.lines()) EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
    for (const auto& line : h.recorder->logs) EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
}

TEST(RemoteServerSafety, FailedLoginsAreKeptForAtMost1024AddressesForgettingTheOldestFirst) {
    FakeClock clock;
    Harness h(quick_limits(), &clock);  // the limits in use: 1,024 addresses
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    // One hello from `source` (a loopback address); each failure a little later than the one before,
    // all well within the first refusal of a second.
    const auto attempt = [&](const std::string& source, const std::string& password) {
        clock.advance(0.0001);
        RawClient client(h.port(), 0, source.c_str());
        EXPECT_TRUE(client.line().has_value()) << source;
        client.send(hello_with(password));
        const auto reply = client.line();
        return reply && reply->find("\"type\":\"ack\"") != std::string::npos;
    };
    const auto address = [](int i) {
        return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    };
    for (int i = 0; i < 3; ++i) attempt("127.0.0.2", "guess");  // refused for a second from here
    for (int i = 0; i < 3; ++i) attempt("127.0.0.3", "guess");
    ASSERT_FALSE(attempt("127.0.0.2", PASSWORD));
    for (int i = 0; i < 1022; ++i) attempt(address(i), "guess");

    // 1,024 addresses kept: both are still refused. One more address forgets the oldest failure only.
    EXPECT_FALSE(attempt("127.0.0.2", PASSWORD));
    EXPECT_FALSE(attempt("127.0.0.3", PASSWORD));
    attempt(address(1022), "guess");
    EXPECT_TRUE(attempt("127.0.0.2", PASSWORD));
    EXPECT_FALSE(attempt("127.0.0.3", PASSWORD));
}

TEST(RemoteServerSafety, ASessionWhoseThreadCannotStartIsClosedAndLoggedAndFreesItsSlot) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Error);
    std::atomic<bool> refuse{false};
    Harness h(quick_limits(), nullptr, [&refuse](std::function<void()> body) {
        if (refuse.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    h.server->set_security(1, "");  // one client at most: a slot kept by the failure would refuse the next
    ASSERT_TRUE(h.start());
    refuse = true;
    RawClient lost(h.port());
    EXPECT_TRUE(lost.wait_closed());
    EXPECT_EQ(lost.rest(), "");
    const std::string logged =
        "Could not start a session for remote client " + lost.id() + ", connection closed";
    EXPECT_TRUE(wait_for([&] { return capture.contains(logged); }));  // logged just after the close
    EXPECT_EQ(capture.count(logged), 1);
    EXPECT_TRUE(h.server->is_running());

    refuse = false;
    RawClient next(h.port());
    const auto greeting = next.line();
    ASSERT_TRUE(greeting);
    EXPECT_NE(greeting->find("\"role\":\"server\""), std::string::npos) << *greeting;
}

TEST(RemoteServerSafety, ANewPasswordClosesTheSessionsAuthenticatedBeforeIt) {
    Harness h;
    ASSERT_TRUE(h.start());
    RawClient open_member(h.port());  // authenticated by the open server
    read_open_greeting(open_member);

    h.server->set_security(4, "First-1");
    EXPECT_TRUE(open_member.wait_closed());

    RawClient member(h.port());
    ASSERT_TRUE(member.line().has_value());
    member.send(hello_with("First-1"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(member.line().has_value());
    RawClient waiting(h.port());
    ASSERT_TRUE(waiting.line().has_value());

    h.server->set_security(4, "First-1");  // applied again, unchanged
    EXPECT_TRUE(member.stays_open(200ms));

    h.server->set_security(4, "Second-2");
    EXPECT_TRUE(member.wait_closed());
    waiting.send(hello_with("Second-2"));  // still waiting for its hello: it stays and may log in
    EXPECT_EQ(waiting.line(), R"({"type":"ack","message":"hello"})");

    // Dropping the password keeps everyone.
    h.server->set_security(4, "");
    EXPECT_TRUE(waiting.stays_open(200ms));
}

// A burst of connections that never log in takes none of the limit's places: they wait for their
// hello, at most eight per address, and the limit refuses only the login past it.
TEST(RemoteServerSafety, TheLimitCountsOnlyLoggedInSessions) {
    Harness h;
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<RawClient>(h.port()));
    // The twelve oldest made room for newer ones of their address (greeted or not, as the burst
    // went); the eight newest are greeted and wait.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(clients[i]->wait_closed()) << i;
    for (int i = 12; i < 20; ++i) {
        const auto first = clients[i]->line();
        ASSERT_TRUE(first) << i;
        EXPECT_NE(first->find("\"role\":\"server\""), std::string::npos) << *first;
        EXPECT_TRUE(clients[i]->stays_open(20ms)) << i;
    }

    for (int i = 12; i < 16; ++i) {
        clients[i]->send(hello_with(PASSWORD));
        EXPECT_EQ(clients[i]->line(), R"({"type":"ack","message":"hello"})") << i;
    }
    RawClient& fifth = *clients[16];
    fifth.send(hello_with(PASSWORD));
    EXPECT_TRUE(fifth.wait_closed());
    EXPECT_EQ(fifth.rest(), std::string(R"({"type":"error","message":"Max client limit reached."})") + "\n");
    EXPECT_TRUE(wait_for(
        [&] { return h.recorder->has_log("Remote client rejected (limit reached): " + fifth.id()); }));

    // A place that frees is taken by the next login; at the full limit a new connection is refused
    // as it arrives.
    RawClient refused(h.port());
    EXPECT_TRUE(refused.wait_closed());
    EXPECT_EQ(refused.rest(),
              std::string(R"({"type":"error","message":"Max client limit reached."})") + "\n");
    clients[12]->close();
    RawClient& next = *clients[17];
    ASSERT_TRUE(wait_for([&] { return !h.server->_is_at_capacity(); }));
    next.send(hello_with(PASSWORD));
    EXPECT_EQ(next.line(), R"({"type":"ack","message":"hello"})");
}

TEST(RemoteServerSafety, TheWaitingRoomClosesTheOldestPastItsBounds) {
    RemoteServerLimits limits = quick_limits();
    limits.waiting_per_address = 3;
    limits.waiting_in_all = 4;
    Harness h(limits);
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    std::vector<std::unique_ptr<RawClient>> clients;
    const auto connect_from = [&](const char* source) {
        clients.push_back(std::make_unique<RawClient>(h.port(), 0, source));
        EXPECT_TRUE(clients.back()->line().has_value()) << source;  // each is greeted, then waits
        return clients.size() - 1;
    };
    const std::size_t a1 = connect_from("127.0.0.2");
    const std::size_t a2 = connect_from("127.0.0.2");
    const std::size_t a3 = connect_from("127.0.0.2");
    const std::size_t a4 = connect_from("127.0.0.2");  // the address's fourth: its first goes
    EXPECT_TRUE(clients[a1]->wait_closed());
    EXPECT_EQ(clients[a1]->rest(), "");
    const std::size_t b1 = connect_from("127.0.0.3");
    const std::size_t b2 = connect_from("127.0.0.3");  // five waiting: the oldest of all goes
    EXPECT_TRUE(clients[a2]->wait_closed());
    for (std::size_t i : {a3, a4, b1, b2}) EXPECT_TRUE(clients[i]->stays_open(20ms)) << i;

    // A login leaves the room: the places it held go to the next connections.
    clients[a3]->send(hello_with(PASSWORD));
    EXPECT_EQ(clients[a3]->line(), R"({"type":"ack","message":"hello"})");
    const std::size_t c1 = connect_from("127.0.0.4");
    for (std::size_t i : {a3, a4, b1, b2, c1}) EXPECT_TRUE(clients[i]->stays_open(20ms)) << i;
    EXPECT_TRUE(wait_for([&] { return h.server->diagnostics().at("client_count").as_int() == 5; }));
}

TEST(RemoteServerSafety, AcceptErrorsAreLoggedOnceAndAdmissionGoesOn) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Warning);
    Harness h;
    {
        std::lock_guard lock(h.setup->mutex);
        h.setup->accept_errors = {EMFILE, EMFILE, ECONNABORTED};
    }
    ASSERT_TRUE(h.start());
    RawClient client(h.port());
    EXPECT_TRUE(client.line().has_value());
    EXPECT_TRUE(h.server->is_running());
    EXPECT_EQ(capture.count("Remote server accept failed, retrying: [Errno 24]"), 1);
    EXPECT_EQ(capture.count("Remote server accept failed, retrying: [Errno 103]"), 1);
}

TEST(RemoteServerSafety, WritingToAPeerThatResetIsNoSignal) {
    Harness h;
    ASSERT_TRUE(h.start());
    {
        RawClient client(h.port());
        read_open_greeting(client);
        ASSERT_TRUE(h.wait_count(1));
        client.reset();
    }
    // Broadcast until the session has noticed; a send without MSG_NOSIGNAL would end the process.
    EXPECT_TRUE(wait_for([&] {
        h.server->broadcast_server_state();
        return !h.recorder->counts.empty() && h.recorder->counts.back() == 0;
    }));

    // The rejection path writes with a blocking send: a peer that reset is no signal there either.
    std::string error;
    auto listener = spotwright::remote::open_tcp_listener("127.0.0.1", 0, error);
    ASSERT_TRUE(listener);
    RawClient peer(listener->local_port());
    AcceptResult accepted;
    for (int i = 0; i < 50 && accepted.kind != AcceptResult::Kind::Accepted; ++i)
        accepted = listener->accept(100ms);
    ASSERT_EQ(accepted.kind, AcceptResult::Kind::Accepted);
    peer.reset();
    std::this_thread::sleep_for(50ms);  // lets the reset arrive; not a timing check
    const std::string line = std::string(4096, 'x');
    // The first send after a reset reports it; the ones after it are those that raise SIGPIPE.
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        if (!spotwright::remote::tcp::send_all_blocking(accepted.fd, line)) ++failures;
        if (spotwright::remote::tcp::send_some(accepted.fd, line.data(), line.size()) < 0) ++failures;
    }
    EXPECT_GE(failures, 5);
    ::close(accepted.fd);
}

}  // namespace
