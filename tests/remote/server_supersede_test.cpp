// A second login of one operator from one address replaces the first session: the first is told why
// before its connection ends, its tracker passes on, and at the client limit the new login takes the
// old one's place while every other login is still refused. Real clients on loopback.
#include <gtest/gtest.h>

#include "server_test_support.h"

namespace {

using namespace server_test;
namespace remote = spotwright::remote;

const std::string PASSWORD = "Sesame-4711";
const std::string LIMIT_LINE = R"({"type":"error","message":"Max client limit reached."})";

std::string replaced_line(const std::string& name) {
    return R"({"type":"error","message":"replaced by a new login of ')" + name + R"(' from this address"})";
}

std::string hello_line(const std::string& name, const std::string& password = PASSWORD) {
    return remote::encode_line(remote::make_hello_message("client", password, name));
}

// The lines a client read up to the end of its stream; empty when the stream did not end.
std::vector<std::string> lines_to_the_end(RawClient& client) {
    std::vector<std::string> lines;
    if (!client.wait_closed()) return lines;
    std::string rest = client.rest();
    for (std::size_t at = rest.find('\n'); at != std::string::npos; at = rest.find('\n')) {
        lines.push_back(rest.substr(0, at));
        rest.erase(0, at + 1);
    }
    if (!rest.empty()) lines.push_back(rest);
    return lines;
}

// Selects `tracker` and gives the first acknowledgement or error that comes back, "<closed>" when
// the stream ended first; broadcasts are skipped.
std::string first_reply_to_select(RawClient& client, const std::string& tracker) {
    client.send(remote::encode_line(remote::make_select_tracker_message(tracker)));
    for (;;) {
        const std::optional<std::string> line = client.line();
        if (!line) return "<closed>";
        if (line->find(R"("type":"ack")") != std::string::npos ||
            line->find(R"("type":"error")") != std::string::npos)
            return *line;
    }
}

// Two live tablets under one name on one address: each login replaces the session before it, which
// is told why as its last line before its end of stream; the tracker goes along with the newest.
TEST(RemoteServerSupersede, AReplacedSessionIsToldWhyBeforeItsConnectionEnds) {
    Harness h;
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    auto first = std::make_unique<Session>(h.port(), "twin", PASSWORD, false);
    first->send_msg(JsonObject{{"type", "select_tracker"}, {"tracker", "Lead"}});
    ASSERT_EQ(first->next_of("ack")->at("message").as_string(), "tracker:Lead");
    Session other(h.port(), "Follow 2", PASSWORD, false);  // another name from the same address

    Session second(h.port(), "twin", PASSWORD, false);
    const std::vector<std::string> told = lines_to_the_end(*first);
    ASSERT_FALSE(told.empty()) << "the first session was not closed";
    EXPECT_EQ(told.back(), replaced_line("twin"));
    other.send_msg(JsonObject{{"type", "select_tracker"}, {"tracker", "Lead"}});
    EXPECT_EQ(other.next_of("error")->at("message").as_string(), "Locked by twin");

    // The first tablet logs in again: now the second is the one told, and the tracker comes back.
    Session third(h.port(), "twin", PASSWORD, false);
    const std::vector<std::string> told_second = lines_to_the_end(second);
    ASSERT_FALSE(told_second.empty());
    EXPECT_EQ(told_second.back(), replaced_line("twin"));
    third.send_msg(JsonObject{{"type", "select_tracker"}, {"tracker", "Lead"}});
    EXPECT_EQ(third.next_of("ack")->at("message").as_string(), "tracker:Lead");
    // Another name from the address was never replaced.
    other.send_msg(JsonObject{{"type", "select_tracker"}, {"tracker", "Back"}});
    EXPECT_EQ(other.next_of("ack")->at("message").as_string(), "tracker:Back");
    EXPECT_TRUE(h.wait_count(2));
}

// At the limit of one, with a tablet logged in as "twin" from 127.0.0.1 and holding a tracker: only
// a login of "twin" from that address with the password gets in, in its place; the others are
// refused as before and leave the tablet as it was.
TEST(RemoteServerSupersede, AtTheLimitOnlyTheSameOperatorFromTheSameAddressTakesThePlace) {
    struct Row {
        const char* what;
        bool password_server;
        const char* source;       // the new connection's address
        std::string hello;        // sent once greeted; empty: a command instead
        std::string refusal;      // the line the new connection gets before its end; empty: admitted
        bool refused_on_connect;  // refused as it arrives, before any greeting
    };
    const Row rows[] = {
        {"the same operator", true, "127.0.0.1", hello_line("twin"), "", false},
        {"the same operator, open server", false, "127.0.0.1", hello_line("twin", ""), "", false},
        {"another name", true, "127.0.0.1", hello_line("Follow 2"), LIMIT_LINE, false},
        {"no name", true, "127.0.0.1", hello_line(""), LIMIT_LINE, false},
        {"a wrong password", true, "127.0.0.1", hello_line("twin", "guess"),
         R"({"type":"error","code":"auth_failed","message":"Invalid remote password."})", false},
        {"a command first, open server", false, "127.0.0.1", "", LIMIT_LINE, false},
        {"another address", true, "127.0.0.2", hello_line("twin"), LIMIT_LINE, true},
    };
    // Each row on a server of its own; an assertion ends only its row.
    const auto check = [](const Row& row) {
        Harness h;
        h.server->set_security(1, row.password_server ? PASSWORD : "");
        ASSERT_TRUE(h.start());
        Session tablet(h.port(), "twin", row.password_server ? PASSWORD : "", !row.password_server);
        tablet.send_msg(JsonObject{{"type", "select_tracker"}, {"tracker", "Lead"}});
        ASSERT_EQ(tablet.next_of("ack")->at("message").as_string(), "tracker:Lead");
        ASSERT_TRUE(h.wait_count(1));

        RawClient newcomer(h.port(), 0, row.source);
        if (row.refused_on_connect) {
            EXPECT_EQ(lines_to_the_end(newcomer), std::vector<std::string>{row.refusal});
            EXPECT_EQ(first_reply_to_select(tablet, "Lead"), R"({"type":"ack","message":"tracker:Lead"})");
            return;
        }
        ASSERT_TRUE(newcomer.line()) << "not greeted";  // the server's hello
        newcomer.send(row.hello.empty() ? remote::encode_line(remote::make_list_trackers_message())
                                        : row.hello);
        if (!row.refusal.empty()) {
            const std::vector<std::string> got = lines_to_the_end(newcomer);
            ASSERT_FALSE(got.empty()) << "never closed";
            EXPECT_EQ(got.back(), row.refusal);
            // The tablet still holds its tracker, and was told nothing.
            EXPECT_EQ(first_reply_to_select(tablet, "Lead"), R"({"type":"ack","message":"tracker:Lead"})");
            EXPECT_EQ(h.server->client_count(), 1);
            return;
        }
        std::optional<std::string> ack;
        do {
            ack = newcomer.line();
        } while (ack && ack->find(R"("type":"ack")") == std::string::npos);
        EXPECT_EQ(ack, R"({"type":"ack","message":"hello"})");
        const std::vector<std::string> told = lines_to_the_end(tablet);
        ASSERT_FALSE(told.empty()) << "the old session was not closed";
        EXPECT_EQ(told.back(), replaced_line("twin"));
        // It works as any session in a place of its own.
        EXPECT_EQ(first_reply_to_select(newcomer, "Back"), R"({"type":"ack","message":"tracker:Back"})");
        EXPECT_TRUE(h.wait_count(1));
        EXPECT_TRUE(h.server->_is_at_capacity());
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        check(row);
    }
}

// A connection let in at the limit that never logs in is refused with the limit's line at the hello
// deadline, on an open server too, and takes nobody's place.
TEST(RemoteServerSupersede, AConnectionLetInAtTheLimitMustLogInInTime) {
    RemoteServerLimits limits = quick_limits();
    limits.hello_timeout_s = 0.3;
    Harness h(limits);
    h.server->set_security(1, "");
    ASSERT_TRUE(h.start());
    Session tablet(h.port(), "twin");
    ASSERT_TRUE(h.wait_count(1));
    RawClient silent(h.port());
    const std::vector<std::string> got = lines_to_the_end(silent);
    ASSERT_FALSE(got.empty()) << "not closed";
    EXPECT_EQ(got.back(), LIMIT_LINE);
    EXPECT_EQ(first_reply_to_select(tablet, "Lead"), R"({"type":"ack","message":"tracker:Lead"})");
    EXPECT_EQ(h.server->client_count(), 1);
}

}  // namespace
