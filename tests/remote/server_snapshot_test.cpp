// The runtime snapshot the GUI thread pushes: cleaning, partial updates, zones, the tracker list
// sent only on a change, and camera secrets that never reach a client.
#include "remote/server/server_snapshot.h"

#include <gtest/gtest.h>

#include <limits>

#include "server_test_support.h"
#include "support/log_capture.h"
#include "written_json.h"

namespace {

using namespace server_test;
using spotwright::core::Json;
using spotwright::core::JsonArray;
namespace remote = spotwright::remote;
using spotwright::remote::testing::written;

TEST(RemoteSnapshot, PushesAreCleanedAndEachPartReplacedOnlyWhenGiven) {
    spotwright::test::LogCapture log;
    Harness h;
    h.set_names({"A", "B", "C"});
    auto& server = *h.server;
    server.set_runtime_state(
        JsonObject{{" A ", JsonArray{1.7, -0.2}},
                   {"B", JsonArray{"x", 0}},
                   {"C", JsonArray{"0.25", 0.5, 9}},
                   {"A", JsonArray{0.5}},  // skipped silently: the earlier A stays
                   {"  ", JsonArray{0, 0}},
                   {"Gone", JsonArray{0.1, 0.1}}},  // not listed: pruned
        JsonObject{{"A", JsonArray{300, -5, 12.9}}, {"B", JsonArray{1, 2}}, {"C", JsonArray{"1.5", 0, 0}}},
        JsonObject{{"A", 2.9}, {"B", -2.9}, {"C", "up"}, {" ", 4}},
        JsonArray{JsonObject{{"id", " z1 "}, {"name", "Stage"}, {"extra", 1}}, JsonObject{{"id", "  "}},
                  JsonObject{{"name", "no id"}}, JsonObject{{"id", "z2"}}});
    const JsonObject state = server._build_server_state_message();
    EXPECT_EQ(written(state.at("tracker_positions")), R"({"A":[1.0,0.0],"C":[0.25,0.5]})");
    EXPECT_EQ(written(state.at("tracker_colors")), R"({"A":[255,0,12]})");
    EXPECT_EQ(written(state.at("tracker_rises")), R"({"A":2,"B":-2})");
    const auto& zones = state.at("zones").as_array();
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].at("id").as_string(), "z1");
    EXPECT_EQ(zones[1].at("id").as_string(), "z2");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "DEBUG remote.server: Could not parse tracker position for 'B', skipping\n"
                  "spotwright::core::ConversionError: could not convert string to float: 'x'",
                  "DEBUG remote.server: Could not parse tracker color for 'C', skipping\n"
                  "spotwright::core::ConversionError: invalid literal for int() with base 10: '1.5'",
                  "DEBUG remote.server: Could not parse tracker rise for 'C', skipping\n"
                  "spotwright::core::ConversionError: invalid literal for int() with base 10: 'up'",
              }));

    // Left out keeps; given replaces; empty clears.
    server.set_runtime_state(JsonObject{{"B", JsonArray{0.1, 0.2}}}, std::nullopt, JsonObject{});
    const JsonObject next = server._build_server_state_message();
    EXPECT_EQ(written(next.at("tracker_positions")), R"({"B":[0.1,0.2]})");
    EXPECT_EQ(written(next.at("tracker_colors")), R"({"A":[255,0,12]})");
    EXPECT_EQ(written(next.at("tracker_rises")), "{}");
    EXPECT_EQ(next.at("zones").as_array().size(), 2u);
    server.set_runtime_state(std::nullopt, std::nullopt, std::nullopt,
                             JsonArray{42, JsonObject{{"id", "z3"}}});
    EXPECT_EQ(written(server._build_server_state_message().at("zones")).find("\"z3\"") != std::string::npos,
              true);
    EXPECT_EQ(server._build_server_state_message().at("zones").as_array().size(), 1u);

    // No trackers at all: everything tracker-bound goes.
    h.set_names_throw(true);
    server.set_runtime_state();
    const JsonObject empty = server._build_server_state_message();
    EXPECT_EQ(written(empty.at("tracker_positions")) + written(empty.at("tracker_colors")), "{}{}");
}

// A tracker move's typed push leaves the state the same record push of its values leaves: names
// trimmed, blanks dropped, a later name that trims alike in the earlier one's place, coordinates
// clamped (NaN to 1, -0 to 0), rises replaced only when given, the colours kept, unlisted trackers
// pruned.
TEST(RemoteSnapshot, ATypedMovePushLeavesTheStateOfTheSameRecordPush) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const remote::TrackerPositions positions{{" A ", {1.7, -0.2}}, {"B", {nan, -0.0}}, {"A", {0.25, 0.5}},
                                             {"  ", {0, 0}},       {"C", {0.3, 0.4}},  {"Gone", {0.1, 0.1}}};
    const remote::TrackerRises rises{{"A", 7}, {" B", -3}, {"B", 4}, {"", 1}};
    const auto record_of = [](const auto& entries, auto value_of) {
        JsonObject out;
        for (const auto& [name, value] : entries) out.set(name, value_of(value));
        return out;
    };
    const auto position_record = record_of(positions, [](const remote::TrackerPosition& at) {
        return Json(JsonArray{at.nx, at.ny});
    });
    const auto rise_record =
        record_of(rises, [](std::int64_t rise) { return Json(static_cast<long long>(rise)); });
    const JsonObject colors{{"A", JsonArray{1, 2, 3}}};

    for (const bool with_rises : {true, false}) {
        SCOPED_TRACE(with_rises ? "with rises" : "without rises");
        Harness by_record;
        Harness typed;
        for (Harness* h : {&by_record, &typed}) {
            h->set_names({"A", "B", "C"});
            h->server->set_runtime_state(JsonObject{}, colors, JsonObject{{"C", 9}});
        }
        by_record.server->set_runtime_state(position_record, std::nullopt,
                                            with_rises ? std::optional(rise_record) : std::nullopt);
        typed.server->set_tracker_state(positions, with_rises ? &rises : nullptr);
        const JsonObject expected = by_record.server->_build_server_state_message();
        EXPECT_EQ(written(typed.server->_build_server_state_message()), written(expected));
        EXPECT_EQ(written(expected.at("tracker_positions")),
                  R"({"A":[0.25,0.5],"B":[1.0,0.0],"C":[0.3,0.4]})");
        EXPECT_EQ(written(expected.at("tracker_rises")), with_rises ? R"({"A":7,"B":4})" : R"({"C":9})");
    }
}

// One tracker's move changes its position in its place (a name the snapshot lacks follows the
// others), clamped; the other trackers, the colours and, unless given, the rises stay.
TEST(RemoteSnapshot, AOneTrackerMoveChangesThatTrackersPositionOnly) {
    Harness h;
    h.set_names({"A", "B", "C"});
    h.server->set_runtime_state(JsonObject{{"A", JsonArray{0.1, 0.1}}, {"B", JsonArray{0.2, 0.2}}},
                                JsonObject{{"A", JsonArray{1, 2, 3}}}, JsonObject{{"B", 5}});
    const auto positions = [&] {
        return written(h.server->_build_server_state_message().at("tracker_positions"));
    };
    h.server->move_tracker(" B ", {1.5, 0.25});
    EXPECT_EQ(positions(), R"({"A":[0.1,0.1],"B":[1.0,0.25]})");
    h.server->move_tracker("C", {0.3, -1.0});
    EXPECT_EQ(positions(), R"({"A":[0.1,0.1],"B":[1.0,0.25],"C":[0.3,0.0]})");
    h.server->move_tracker("  ", {0.5, 0.5});
    EXPECT_EQ(positions(), R"({"A":[0.1,0.1],"B":[1.0,0.25],"C":[0.3,0.0]})");
    const JsonObject state = h.server->_build_server_state_message();
    EXPECT_EQ(written(state.at("tracker_colors")), R"({"A":[1,2,3]})");
    EXPECT_EQ(written(state.at("tracker_rises")), R"({"B":5})");
    const remote::TrackerRises rises{{"A", 2}};
    h.server->move_tracker("A", {0.4, 0.4}, &rises);
    EXPECT_EQ(written(h.server->_build_server_state_message().at("tracker_rises")), R"({"A":2})");
}

TEST(RemoteSnapshot, TheTrackerListIsSentOnlyWhenTheOrderedNamesChange) {
    Harness h;
    ASSERT_TRUE(h.start());
    Session client(h.port());
    const auto next_type = [&] {
        const auto msg = client.next(2s);
        return msg ? msg->at("type").as_string() : std::string("<nothing>");
    };
    h.server->set_runtime_state();  // first push: Lead, Back announced
    EXPECT_EQ(next_type(), "tracker_list");
    EXPECT_EQ(next_type(), "server_state");
    h.server->set_runtime_state();
    EXPECT_EQ(next_type(), "server_state");
    h.set_names({"Back", "Lead"});
    h.server->set_runtime_state();
    const auto list = client.next();
    ASSERT_TRUE(list);
    EXPECT_EQ(written(list->at("trackers")), R"(["Back","Lead"])");
    EXPECT_EQ(next_type(), "server_state");
    EXPECT_TRUE(client.stays_open(100ms));
}

TEST(RemoteSnapshot, CameraSecretsNeverReachAClient) {
    const std::vector<std::string> secrets = {"camuser-Q7", "Rtsp-Pass-93", "Srt-Phrase-51", "Onvif-Pw-28"};
    const JsonObject feed{
        {"protocol", "rtsp"},
        {"rtsp", JsonObject{{"url", "rtsp://camuser-Q7:Rtsp-Pass-93@10.0.0.9:554/live"},
                            {"password", "Rtsp-Pass-93"}}},
        {"srt", JsonObject{{"host", "h"}, {"passphrase", "Srt-Phrase-51"}}},
        {"ptz", JsonObject{{"onvif", JsonObject{{"user", "op"}, {"password", "Onvif-Pw-28"}}}}},
    };
    const JsonArray zones{JsonObject{{"id", "z1"}, {"name", "Stage"}, {"video_feed", feed}}};
    Harness h;
    ASSERT_TRUE(h.start());
    h.server->set_runtime_state(JsonObject{}, JsonObject{}, JsonObject{}, zones);
    Session client(h.port(), "Op");  // its greeting carries the snapshot
    client.send_msg(remote::make_select_tracker_message("Lead"));
    client.send_msg(remote::make_list_trackers_message());
    h.server->set_runtime_state(std::nullopt, std::nullopt, std::nullopt, zones);
    // Everything the client is sent: the greeting, the answers and the paced states, until the line
    // goes quiet.
    std::string received;
    for (auto next = client.line(); next; next = client.line(received.empty() ? 10s : 1s))
        received += *next + "\n";
    ASSERT_NE(received.find("\"Stage\""), std::string::npos);
    ASSERT_NE(received.find("rtsp://10.0.0.9:554/live"), std::string::npos);
    for (const auto& secret : secrets) EXPECT_EQ(received.find(secret), std::string::npos) << secret;
    EXPECT_EQ(feed.at("rtsp").at("password").as_string(), "Rtsp-Pass-93");  // the caller's copy stays
}

// What every client receives is the protocol's own server state for the same input, byte for byte:
// the typed snapshot, its lock holders and its zones encoded once stand in for the message builder.
TEST(RemoteSnapshot, TheEncodedStateIsTheProtocolsMessageByteForByte) {
    auto ann = std::make_shared<remote::RemoteClientRecord>();
    ann->client_id = "10.200.0.2:5000";
    ann->operator_name = "Ann \u00e9";
    ann->listed = true;
    auto nameless = std::make_shared<remote::RemoteClientRecord>();
    nameless->client_id = "10.200.0.2:5001";
    nameless->listed = true;
    auto gone = std::make_shared<remote::RemoteClientRecord>();  // no longer in the client table
    gone->client_id = "10.200.0.2:5002";

    const JsonObject feed{{"protocol", "rtsp"},
                          {"rtsp", JsonObject{{"url", "rtsp://u:p@10.0.0.9/live"}, {"password", "p"}}}};
    const JsonArray zones{JsonObject{{"id", " z1 "}, {"name", "Z\u00f6ne"}, {"video_feed", feed}},
                          JsonObject{{"id", "z2"}, {"crop", JsonObject{{"left", 0.25}}}, {"canvas_z", 3}},
                          JsonObject{{"id", "bad"}, {"rotation_deg", "left"}}, JsonObject{{"name", "no id"}}};
    struct Case {
        const char* label;
        std::vector<std::string> names;
        std::optional<JsonObject> positions;
        std::optional<JsonObject> colors;
        std::optional<JsonObject> rises;
        std::optional<JsonArray> zones;
        bool locks;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing pushed, stopped", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
        {"everything",
         {" Lead ", "Back", "Gone", "Tr\u00e4ger"},
         JsonObject{
             {"Lead", JsonArray{1.7, 0.125}}, {" Back ", JsonArray{"0.5", -1}}, {"Gone", JsonArray{0.1}}},
         JsonObject{{"Lead", JsonArray{300, -5, 12.9}}},
         JsonObject{{"Back", -7}, {"Tr\u00e4ger", 2.9}},
         zones,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        remote::ServerSnapshot snapshot;
        snapshot.set(c.positions, c.colors, c.rises, c.zones);
        snapshot.set_remote_enabled(c.enabled);
        remote::ServerStateInput input;
        for (const auto& name : c.names) input.trackers.emplace_back(name);
        input.tracker_positions = c.positions.value_or(JsonObject{});
        input.tracker_colors = c.colors.value_or(JsonObject{});
        input.tracker_rises = c.rises.value_or(JsonObject{});
        input.zones = c.zones.value_or(JsonArray{});
        input.remote_enabled = c.enabled;
        if (c.locks) {
            EXPECT_FALSE(snapshot.claim(ann, "Lead", "").refused);
            EXPECT_FALSE(snapshot.claim(nameless, "Back", "").refused);
            EXPECT_FALSE(snapshot.claim(gone, "Gone", "").refused);
            EXPECT_TRUE(snapshot.claim(nameless, "Lead", "Back").refused);  // and keeps Back
            input.tracker_locks = JsonObject{{"Lead", "Ann \u00e9"}, {"Back", nameless->client_id}};
        }
        const auto [list, state] = snapshot.lines(c.names);
        JsonArray listed;
        for (const auto& name : c.names) listed.emplace_back(name);
        EXPECT_EQ(*list, remote::encode_line(JsonObject{{"type", "tracker_list"}, {"trackers", listed}}));
        EXPECT_EQ(*state, remote::encode_line(remote::make_server_state_message(input)));
        EXPECT_EQ(*state, remote::encode_line(snapshot.state_message(c.names)));

        // Shared until something it holds changes.
        EXPECT_EQ(snapshot.lines(c.names).second, state);
        snapshot.changed();
        EXPECT_NE(snapshot.lines(c.names).second, state);
    }
}

}  // namespace
