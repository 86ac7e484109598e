// Admission between two hosts of the test namespace: an operator logs in within a second while a
// thousand silent connections from the other host press on the port, and an address that is
// refused after failed logins is told for how long, before anything more is read from it, with its
// refusals paced and none of its connections kept waiting for its turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "server_test_support.h"

namespace {

using namespace server_test;
namespace remote = spotwright::remote;

constexpr const char* SERVER_HOST = "10.200.0.1";
constexpr const char* OTHER_HOST = "10.200.0.2";
const std::string PASSWORD = "Sesame-4711";
const std::string ACK = R"({"type":"ack","message":"hello"})";

std::string hello_with(const std::string& password) {
    return remote::encode_line(remote::make_hello_message("client", password, "Operator"));
}

// A password server listening on the server host of the namespace.
std::unique_ptr<RemoteTrackerServer> server_on_veth(const RemoteServerLimits& limits, FakeClock* clock) {
    RemoteServerServices services;
    services.tracker_supplier = [] { return std::vector<std::string>{"Lead"}; };
    services.listener_factory = [](const std::string&, long long, std::string& error) {
        return remote::open_tcp_listener(SERVER_HOST, 0, error);
    };
    if (clock) services.clock = [clock] { return clock->now.load(); };
    auto server = std::make_unique<RemoteTrackerServer>(std::move(services), limits);
    server->set_security(128, PASSWORD);
    EXPECT_TRUE(server->start(SERVER_HOST, 0));
    return server;
}

// Connections begun from `source` without waiting for them; closed with the object.
struct SilentFlood {
    SilentFlood(int port, int count, const char* source) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) continue;
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, SERVER_HOST, &to.sin_addr);
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            fds.push_back(fd);
        }
    }
    ~SilentFlood() {
        for (int fd : fds) ::close(fd);
    }
    std::vector<int> fds;
};

// How long an honest login from the server host takes: connect, greeting, hello, acknowledgement.
// Nothing when it is refused or does not come within ten seconds.
std::optional<std::chrono::milliseconds> timed_login(int port) {
    const auto begin = std::chrono::steady_clock::now();
    RawClient client(port, 0, SERVER_HOST, SERVER_HOST);
    const auto greeting = client.line();
    if (!greeting || greeting->find("\"role\":\"server\"") == std::string::npos) return std::nullopt;
    client.send(hello_with(PASSWORD));
    if (client.line() != ACK) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
}

TEST(RemoteServerAdmission, AnOperatorLogsInWithinASecondUnderAFloodOfSilentConnections) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
    ::setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GE(files.rlim_cur, 4096u) << "the flood needs descriptors";

    auto server = server_on_veth(remote::RemoteServerLimits{}, nullptr);
    const int port = server->listening_port();
    SilentFlood flood(port, 1000, OTHER_HOST);
    ASSERT_EQ(flood.fds.size(), 1000u);

    // Right after the flood began, and twice more while the connections the listen queue could not
    // take come back.
    for (int round = 0; round < 3; ++round) {
        const auto took = timed_login(port);
        ASSERT_TRUE(took) << "round " << round;
        EXPECT_LT(took->count(), 1000) << "round " << round;
        if (round < 2) std::this_thread::sleep_for(1200ms);  // into the flood's next retry
    }
    // The flood holds no place of the limit, and at most eight of its connections stay.
    EXPECT_FALSE(server->_is_at_capacity());
    EXPECT_TRUE(wait_for([&] {
        const JsonObject diagnostics = server->diagnostics();
        const auto& clients = diagnostics.at("clients").as_array();
        return std::count_if(clients.begin(), clients.end(), [](const auto& c) {
                   return c.as_object().at("client_id").as_string().starts_with(OTHER_HOST);
               }) <= 8;
    }));
}

TEST(RemoteServerAdmission, ABlockedAddressIsToldForHowLongBeforeAnythingIsReadAndAtAPacedRate) {
    FakeClock clock;
    RemoteServerLimits limits;
    limits.login_refusal_spacing_s = 0.2;
    auto server = server_on_veth(limits, &clock);
    const int port = server->listening_port();
    const auto reply_to = [&](const std::string& password) {
        RawClient client(port, 0, OTHER_HOST, SERVER_HOST);
        EXPECT_TRUE(client.line().has_value());
        client.send(hello_with(password));
        return client.line().value_or("(none)");
    };
    const auto blocked = [](int seconds) {
        return R"({"type":"error","code":"auth_failed","message":"Too many failed logins; try again in )" +
               std::to_string(seconds) + R"( s."})";
    };
    const std::string WRONG = R"({"type":"error","code":"auth_failed","message":"Invalid remote password."})";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reply_to("guess"), WRONG);  // refused for a second from here

    // A connection that sends nothing is told and closed.
    {
        RawClient silent(port, 0, OTHER_HOST, SERVER_HOST);
        EXPECT_TRUE(silent.line().has_value());
        EXPECT_EQ(silent.line(), blocked(1));
        EXPECT_TRUE(silent.wait_closed());
        EXPECT_EQ(silent.rest(), "");
    }
    clock.advance(1.1);
    EXPECT_EQ(reply_to("guess"), WRONG);  // the fourth: two seconds
    EXPECT_EQ(reply_to(PASSWORD), blocked(2));
    // The other host is not concerned.
    {
        RawClient other(port, 0, SERVER_HOST, SERVER_HOST);
        EXPECT_TRUE(other.line().has_value());
        other.send(hello_with(PASSWORD));
        EXPECT_EQ(other.line(), ACK);
    }

    // Eight at once from the blocked address: refusals still leave one per interval, and a
    // connection whose turn would come later than the next interval is closed at once, untold, so
    // that none of them waits.
    constexpr int COUNT = 8;
    std::vector<std::optional<std::string>> replies(COUNT);
    std::vector<std::chrono::steady_clock::time_point> arrivals(COUNT);
    std::vector<std::thread> readers;
    for (int i = 0; i < COUNT; ++i) {
        readers.emplace_back([&, i] {
            RawClient client(port, 0, OTHER_HOST, SERVER_HOST);
            client.line();  // the greeting
            replies[i] = client.line();
            arrivals[i] = std::chrono::steady_clock::now();
        });
    }
    for (auto& reader : readers) reader.join();
    int told = 0;
    for (const auto& reply : replies) {
        if (reply) {
            EXPECT_EQ(*reply, blocked(2));
        }
        if (reply) ++told;
    }
    EXPECT_GE(told, 1);
    EXPECT_LE(told, 2);
    std::sort(arrivals.begin(), arrivals.end());
    EXPECT_LT(arrivals.back() - arrivals.front(), 1000ms);  // not seven intervals of 0.2 s
}

}  // namespace
