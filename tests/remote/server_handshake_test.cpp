// Greeting, hello handshake, authentication gate and line reading of the remote tracker server.
#include <gtest/gtest.h>

#include "core/app_paths.h"
#include "server_test_support.h"
#include "support/log_capture.h"

namespace {

using namespace server_test;
namespace remote = spotwright::remote;

// Compared as a whole line, so the order of the keys counts as well as their values. The app
// version 1.0.0 is the one the app_version rows of the hello table are judged against.
const std::string SERVER_HELLO =
    R"({"type":"hello","role":"server","protocol_version":2,"app_version":"1.0.0"})";
const std::string PASSWORD = "Sesame-4711";

// Builds the expected line with the server's own message and encoding functions, so a comparison
// checks which trackers the state names and not how the state is laid out. Names go in exactly as
// given: a caller expecting trimmed names has to pass them trimmed.
std::string server_state_line(const std::vector<std::string>& names) {
    remote::ServerStateInput input;
    for (const auto& name : names) input.trackers.emplace_back(name);
    return remote::encode_json(remote::make_server_state_message(input));
}

TEST(RemoteServerGreeting, AnOpenServerSendsHelloTrackerListAndServerState) {
    Harness h;
    // The blank name must vanish from both messages. " Back " tells the two apart: the tracker
    // list keeps its blanks, while the server state carries it as "Back".
    h.set_names({"Lead", "   ", " Back "});
    ASSERT_TRUE(h.start());
    RawClient client(h.port());
    EXPECT_EQ(client.line(), SERVER_HELLO);
    EXPECT_EQ(client.line(), R"({"type":"tracker_list","trackers":["Lead"," Back "]})");
    EXPECT_EQ(client.line(), server_state_line({"Lead", "Back"}));
    ASSERT_TRUE(h.wait_count(1));
    ASSERT_TRUE(wait_for([&] { return h.recorder->has_log("Remote client connected: " + client.id()); }));

    // Copied while the client is still connected, so that the text expected after the close does
    // not depend on a closed socket.
    const std::string id = client.id();
    client.close();
    ASSERT_TRUE(h.wait_count(0));
    EXPECT_TRUE(wait_for([&] { return h.recorder->has_log("Remote client disconnected: " + id); }));
}

TEST(RemoteServerGreeting, APasswordServerSendsOnlyHelloAndRequiresAuthentication) {
    Harness h;
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());
    RawClient client(h.port());
    EXPECT_EQ(client.line(), SERVER_HELLO);
    // A request that is valid after login. Here it must bring the one error line and the end of
    // the connection; the empty rest further down shows that no tracker list slips out behind the
    // error.
    client.send(R"({"type":"list_trackers"})"
                "\n");
    EXPECT_EQ(client.line(),
              R"({"type":"error","code":"auth_required","message":"Authentication required."})");
    EXPECT_TRUE(client.wait_closed());
    EXPECT_EQ(client.rest(), "");
}

TEST(RemoteServerGreeting, TheLimitRefusesWithTheRejectionLine) {
    Harness h;
    h.server->set_security(1, "");
    ASSERT_TRUE(h.start());
    RawClient first(h.port());
    ASSERT_EQ(first.line(), SERVER_HELLO);
    // The first client has to hold the only place before the second connects, otherwise the two
    // would race for it. On this open server it needs no hello for that.
    ASSERT_TRUE(h.wait_count(1));
    RawClient second(h.port());
    EXPECT_TRUE(second.wait_closed());
    // Everything the refused client receives is compared at once, so a greeting sent before the
    // refusal would fail here. The size is 54 characters of JSON and the line feed.
    EXPECT_EQ(second.rest(), std::string(R"({"type":"error","message":"Max client limit reached."})") + "\n");
    EXPECT_EQ(second.rest().size(), 55u);
    ASSERT_TRUE(wait_for(
        [&] { return h.recorder->has_log("Remote client rejected (limit reached): " + second.id()); }));
    // The whole history of signalled counts, not just the latest: a refused connection must not
    // show up as a 2 followed by a 1.
    EXPECT_EQ(h.recorder->counts, std::vector<int>{1});
    EXPECT_TRUE(first.stays_open(100ms));
}

// One row is one connection: the client sends `hello` after the greeting, then `replies` are read
// in order, and then the connection must either end with nothing more sent or stay open.
struct HelloRow {
    const char* name;
    bool password_server;
    std::string hello;                 // the client's line
    std::vector<std::string> replies;  // exact lines; "ACCEPTED" stands for ack, list and state
    bool closes;
    std::string log_text;    // a `log` line that must appear, or empty
    std::string log_record;  // a logger record that must appear, or empty
};

TEST(RemoteServerHandshake, HelloTable) {
    const std::string ACCEPTED = "ACCEPTED";
    // Only the start of the line: each row appends the client's version as the server should show
    // it, then the closing quote and brace. For version 3 the line ends in client=3"}.
    const std::string MISMATCH =
        R"({"type":"error","code":"protocol_mismatch","message":"Protocol version mismatch: server=2, client=)";
    const std::string AUTH_FAILED =
        R"({"type":"error","code":"auth_failed","message":"Invalid remote password."})";
    const std::string VERSION_TEXT = remote::version_mismatch_message("1.0.0", "1.1.0");
    // The protocol number is cut to an integer before it is compared: 2.9 becomes 2 and passes,
    // 1.5 becomes 1 and is refused, yet the refusal quotes 1.5. A missing or null protocol passes,
    // while text that is no number ends the session without a reply. Against 1.0.0 the app version
    // 1.0.7 passes and 1.1.0 does not. Passwords must match exactly, in case and in blanks.
    const std::vector<HelloRow> rows = {
        {"no protocol", false, R"({"type":"hello"})", {ACCEPTED}, false, "", ""},
        {"2.9 truncates", false, R"({"type":"hello","protocol_version":2.9})", {ACCEPTED}, false, "", ""},
        {"text 2", false, R"({"type":"hello","protocol_version":"2"})", {ACCEPTED}, false, "", ""},
        {"null protocol", false, R"({"type":"hello","protocol_version":null})", {ACCEPTED}, false, "", ""},
        {"capitals", false, R"({"type":"  HELLO "})", {ACCEPTED}, false, "", ""},
        {"1.5 shown as sent",
         false,
         R"({"type":"hello","protocol_version":1.5})",
         {MISMATCH + "1.5\"}"},
         true,
         "",
         ""},
        {"3", false, R"({"type":"hello","protocol_version":3})", {MISMATCH + "3\"}"}, true, "", ""},
        {"no integer",
         false,
         R"({"type":"hello","protocol_version":"x"})",
         {},
         true,
         "",
         "Client loop error for"},
        {"app 1.0.7", false, R"({"type":"hello","app_version":"1.0.7"})", {ACCEPTED}, false, "", ""},
        {"app 1.1.0",
         false,
         R"({"type":"hello","app_version":"1.1.0"})",
         {remote::encode_json(spotwright::core::JsonObject{
             {"type", "error"}, {"code", "version_mismatch"}, {"message", VERSION_TEXT}})},
         true,
         "Remote client rejected (version mismatch): server=1.0.0 client=1.1.0",
         ""},
        {"app empty", false, R"({"type":"hello","app_version":""})", {ACCEPTED}, false, "", ""},
        {"open takes any", false, R"({"type":"hello","password":"whatever"})", {ACCEPTED}, false, "", ""},
        {"right", true, R"({"type":"hello","password":")" + PASSWORD + "\"}", {ACCEPTED}, false, "", ""},
        {"wrong",
         true,
         R"({"type":"hello","password":"nope"})",
         {AUTH_FAILED},
         true,
         "Remote client auth failed: ",
         ""},
        {"empty",
         true,
         R"({"type":"hello","password":""})",
         {AUTH_FAILED},
         true,
         "Remote client auth failed: ",
         ""},
        {"absent", true, R"({"type":"hello"})", {AUTH_FAILED}, true, "Remote client auth failed: ", ""},
        {"other case",
         true,
         R"({"type":"hello","password":"sesame-4711"})",
         {AUTH_FAILED},
         true,
         "Remote client auth failed: ",
         ""},
        {"with blanks",
         true,
         R"({"type":"hello","password":" Sesame-4711 "})",
         {AUTH_FAILED},
         true,
         "Remote client auth failed: ",
         ""},
    };

    // Created before both servers, so that it also catches what they log while starting, and
    // destroyed after them.
    spotwright::test::LogCapture capture;
    // Both servers read this one clock, so a single advance per row moves the time on for each of
    // them.
    FakeClock clock;
    Harness open_server(quick_limits(), &clock);
    Harness password_server(quick_limits(), &clock);
    password_server.server->set_security(4, PASSWORD);
    ASSERT_TRUE(open_server.start());
    ASSERT_TRUE(password_server.start());

    // Gathers the replies of all rows for the password search at the end.
    std::vector<std::string> every_line;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clock.advance(120.0);  // failures of earlier rows are long forgotten
        Harness& h = row.password_server ? password_server : open_server;
        RawClient client(h.port());
        ASSERT_EQ(client.line(), SERVER_HELLO);
        // An open server sends its tracker list and state right after the greeting, before any
        // hello. They must be read off here, or they would be taken for the replies to the hello,
        // which bring a list and a state again.
        if (!row.password_server) {
            ASSERT_TRUE(client.line().has_value());
            ASSERT_TRUE(client.line().has_value());
        }
        client.send(row.hello + "\n");
        for (const auto& expected : row.replies) {
            if (expected == ACCEPTED) {
                EXPECT_EQ(client.line(), R"({"type":"ack","message":"hello"})");
                const auto list = client.line();
                ASSERT_TRUE(list);
                // rfind with position 0 can only match at the very start, so this asks whether the
                // line begins with the given text. The contents of list and state are left to the
                // greeting tests.
                EXPECT_EQ(list->rfind(R"({"type":"tracker_list",)", 0), 0u) << *list;
                const auto state = client.line();
                ASSERT_TRUE(state);
                EXPECT_EQ(state->rfind(R"({"type":"server_state",)", 0), 0u) << *state;
                every_line.push_back(*list + *state);
            } else {
                const auto got = client.line();
                EXPECT_EQ(got, expected);
                if (got) every_line.push_back(*got);
            }
        }
        if (row.closes) {
            // For the row without replies this is the whole visible outcome: the connection ends
            // and not a byte explains why.
            EXPECT_TRUE(client.wait_closed());
            EXPECT_EQ(client.rest(), "");
        } else {
            EXPECT_TRUE(client.stays_open(50ms));
        }
        if (!row.log_text.empty()) {
            // A log text ending in a blank is completed with the client's id, which is known only
            // once the client has connected. "Remote client auth failed: " thus has to name this
            // very connection and cannot be met by an earlier row.
            const std::string text = row.log_text.back() == ' ' ? row.log_text + client.id() : row.log_text;
            EXPECT_TRUE(wait_for([&] { return h.recorder->has_log(text); })) << text;
        }
        if (!row.log_record.empty()) {
            EXPECT_TRUE(wait_for([&] { return capture.contains(row.log_record); }));
        }
    }

    ASSERT_TRUE(password_server.wait_count(0));
    // Searched without its first letter, so that both "Sesame-4711" and the "sesame-4711" of the
    // other-case row are found. Neither the right password nor a near miss may reach the logger,
    // the `log` signal or a reply.
    for (const auto& line : capture.lines()) EXPECT_EQ(line.find("esame-4711"), std::string::npos) << line;
    for (auto* h : {&open_server, &password_server}) {
        for (const auto& line : h->recorder->logs)
            EXPECT_EQ(line.find("esame-4711"), std::string::npos) << line;
    }
    for (const auto& line : every_line) EXPECT_EQ(line.find("esame-4711"), std::string::npos) << line;
}

TEST(RemoteServerHandshake, ReadsOnlyObjectLinesAndALastLineWithoutLineFeed) {
    Harness h;
    ASSERT_TRUE(h.start());
    RawClient client(h.port());
    // Takes off the greeting, the tracker list and the server state that an open server sends
    // unasked.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.line().has_value());
    // An empty line, a blank one, broken JSON, an array, a string and a number must all be passed
    // over without a reply or a closure. Only the object at the end is a request, and it lacks its
    // line feed.
    client.send("\n   \r\ngarbage\n[1,2]\n\"x\"\n3\n{\"type\":\"list_trackers\"}");
    // Closes only the sending direction. The end of the stream is what completes the last line,
    // and the client can still read the answer.
    client.shutdown_write();
    EXPECT_EQ(client.line(), R"({"type":"tracker_list","trackers":["Lead","Back"]})");
    EXPECT_EQ(client.line(), server_state_line({"Lead", "Back"}));
    EXPECT_TRUE(client.wait_closed());
    EXPECT_EQ(client.rest(), "");
}

}  // namespace
