// The diagnostics record and the frame rate of the video relay.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "remote/server/send_time_ring.h"
#include "server_test_support.h"

namespace {

using namespace server_test;
using spotwright::remote::SendTimeRing;

TEST(SendTimeRing, RateCountsTheLastTwoSeconds) {
    const double now = 500.0;
    const auto rate_of = [&](std::initializer_list<double> ages) {
        SendTimeRing ring;
        for (double age : ages) ring.push(now - age);
        return ring.rate(now);
    };
    SendTimeRing steady;
    for (int i = 50; i >= 0; --i) steady.push(now - i * 0.04);
    EXPECT_EQ(steady.rate(now), 25);
    EXPECT_EQ(rate_of({2.0, 1.6, 1.2, 0.8, 0.4, 0.0}), 2);            // 5 / 2.0 = 2.5
    EXPECT_EQ(rate_of({2.0, 1.7, 1.4, 1.1, 0.8, 0.5, 0.2, 0.0}), 4);  // 7 / 2.0 = 3.5
    EXPECT_EQ(rate_of({2.0, 1.0}), 1);                                // exactly 2.0 s old counts
    EXPECT_EQ(rate_of({2.001, 1.0}), 0);                              // a little older does not
    EXPECT_EQ(rate_of({}), 0);
    EXPECT_EQ(rate_of({0.5}), 0);
    EXPECT_EQ(rate_of({0.3, 0.3, 0.3}), 0);

    // Only the last 240 stamps are kept: at 1000 frames a second the span is what they cover.
    SendTimeRing fast;
    for (int i = 999; i >= 0; --i) fast.push(now - i * 0.001);
    EXPECT_EQ(fast.size(), SendTimeRing::CAPACITY);
    EXPECT_EQ(fast.rate(now), 1000);
}

TEST(RemoteDiagnostics, TheRecordFollowsTheServer) {
    FakeClock clock;
    Harness h(quick_limits(), &clock);
    auto& server = *h.server;
    EXPECT_EQ(spotwright::remote::encode_json(server.diagnostics()),
              R"({"running":false,"bind_host":"0.0.0.0","control_port":43992,"client_count":0,)"
              R"("max_clients":4,"password_required":false,"video_quality":78,"video_max_width":960,)"
              R"("video_fps":0,"clients":[]})");

    server.set_security(6, "pw");
    ASSERT_TRUE(h.start());
    Session member(h.port(), "Ann", "pw", false);
    RawClient stranger(h.port());
    ASSERT_TRUE(stranger.line());
    member.send_msg(spotwright::remote::make_select_tracker_message("Back"));
    ASSERT_TRUE(member.next_of("ack"));
    ASSERT_TRUE(h.wait_joined(stranger.id()));
    // A connection that has not logged in is no client of the program's screens.
    EXPECT_EQ(server.diagnostics().at("client_count").as_int(), 1);

    for (int i = 50; i >= 0; --i) server._note_video_frame_sent(clock.now.load() - i * 0.04);
    const JsonObject record = server.diagnostics();
    EXPECT_EQ(record.at("running").as_bool(), true);
    EXPECT_EQ(record.at("bind_host").as_string(), "127.0.0.1");
    EXPECT_EQ(record.at("max_clients").as_int(), 6);
    EXPECT_EQ(record.at("password_required").as_bool(), true);
    EXPECT_EQ(record.at("video_fps").as_int(), 25);
    EXPECT_EQ(spotwright::remote::encode_json(JsonObject{{"clients", record.at("clients")}}),
              R"({"clients":[{"client_id":")" + member.id() +
                  R"(","tracker":"Back","authenticated":true,"operator":"Ann"}]})")
        << "the operator by the name they logged in with";

    clock.advance(2.5);
    EXPECT_EQ(server.diagnostics().at("video_fps").as_int(), 0);
}

// A client counts with the name it logged in with: whoever hears that the clients changed, on the
// session's own thread as the login places it, reads it by that name and never as one without. (An
// open server counts a connection before any hello; this one asks a password.)
TEST(RemoteDiagnostics, AClientCountsWithTheNameItLoggedInWith) {
    Harness h(quick_limits());
    auto& server = *h.server;
    server.set_security(4, "pw");
    std::mutex seen_lock;
    std::vector<std::string> seen;  // the clients' names each time they changed
    QObject::connect(
        &server, &RemoteTrackerServer::clients_waiting, &server,
        [&] {
            std::string names;
            const JsonObject record = server.diagnostics();
            for (const auto& client : record.at("clients").as_array())
                names += client.at("operator").as_string() + ";";
            std::lock_guard lock(seen_lock);
            seen.push_back(names);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(h.start());
    Session ann(h.port(), "Ann", "pw", false);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard lock(seen_lock);
        return !seen.empty();
    }));
    std::lock_guard lock(seen_lock);
    EXPECT_EQ(seen.front(), "Ann;");
}

}  // namespace
