// Tracker selection with its exclusive locks, moves and rises handed to the GUI thread, video
// subscriptions and unknown types, with real clients on loopback.
#include <gtest/gtest.h>

#include <cmath>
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

JsonObject select_msg(const Json& name) {
    return JsonObject{{"type", "select_tracker"}, {"tracker", name}};
}

// The `message` of the next reply, with its code when it has one: "code|message". Broadcasts of the
// tracker list and the server state before it are skipped.
std::string reply(Session& client) {
    std::optional<JsonObject> msg;
    do {
        msg = client.next();
        if (!msg) return "<nothing>";
    } while (!msg->find("message"));
    const Json* code = msg->find("code");
    return (code ? code->as_string() + "|" : std::string()) + msg->at("message").as_string();
}

std::string locks_seen(Session& client) {
    const auto state = client.next_of("server_state");
    return state ? written(state->at("tracker_locks")) : "<nothing>";
}

// What an operator's hello names them is what the others see as the holder of a lock, without the
// control characters a name can carry and without the halves of surrogate pairs it cannot.
TEST(RemoteServerLocks, TheHolderIsShownByTheNameWithoutControlCharacters) {
    struct Row {
        const char* name_json;  // the operator_name as the hello's JSON text writes it
        const char* shown;      // in "Locked by ..." and in the lock table; empty: the client id
    };
    const Row rows[] = {
        {R"("Ann\u0000Evil")", "AnnEvil"},
        {R"("\u0007Bob\t\u001b[31m")", "Bob[31m"},
        {R"("Cy\u0085\u009f\u00e9")", "Cy\u00e9"},
        {R"("Di\ud800")", "Di"},
        {R"("\udc00Ed\ud83d\ude00")", "Ed\U0001F600"},
        {R"("\u0000")", ""},  // no name left: the holder's client id is shown
    };
    Harness h;
    ASSERT_TRUE(h.start());
    Session rival(h.port(), "Rival");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name_json);
        Session holder(h.port());
        holder.send(std::string(R"({"type":"hello","operator_name":)") + row.name_json + "}\n");
        EXPECT_EQ(reply(holder), "hello");
        holder.send_msg(select_msg("Lead"));
        EXPECT_EQ(reply(holder), "tracker:Lead");
        const std::string shown = std::string(row.shown).empty() ? holder.id() : std::string(row.shown);
        EXPECT_EQ(locks_seen(rival), written(Json(JsonObject{{"Lead", shown}})));
        rival.send_msg(select_msg("Lead"));
        EXPECT_EQ(reply(rival), "tracker_locked|Locked by " + shown);
        holder.close();
        EXPECT_EQ(locks_seen(rival), "{}");
    }
}

TEST(RemoteServerLocks, SelectLocksRefusesOthersAndReleasesOnDisconnect) {
    spotwright::test::LogCapture log(spotwright::core::log::Level::Info);
    Harness h;
    ASSERT_TRUE(h.start());
    Session ann(h.port(), "Ann");
    auto bob = std::make_unique<Session>(h.port());
    Session cy(h.port(), "Cy");
    const std::string bob_id = bob->id();

    ann.send_msg(select_msg(" Lead "));  // surrounding blanks go
    EXPECT_EQ(reply(ann), "tracker:Lead");
    for (Session* seen : {&ann, bob.get(), &cy}) EXPECT_EQ(locks_seen(*seen), R"({"Lead":"Ann"})");

    bob->send_msg(select_msg("Lead"));
    EXPECT_EQ(reply(*bob), "tracker_locked|Locked by Ann");
    bob->send_msg(select_msg("Back"));
    EXPECT_EQ(reply(*bob), "tracker:Back");
    EXPECT_EQ(locks_seen(cy), R"({"Lead":"Ann","Back":")" + bob_id + "\"}");
    EXPECT_EQ(locks_seen(ann), R"({"Lead":"Ann","Back":")" + bob_id + "\"}");

    // A refused select keeps the previous lock and the selection: Ann still moves Lead.
    InputRecorder input(*h.server);
    ann.send_msg(select_msg("Back"));
    EXPECT_EQ(reply(ann), "tracker_locked|Locked by " + bob_id);
    ann.send_msg(remote::make_tracker_move_message(0.25, 0.75));
    ASSERT_TRUE(wait_for([&] { return !input.moves.empty(); }));
    EXPECT_EQ(input.moves[0].tracker, "Lead");
    EXPECT_EQ(input.moves[0].client, ann.id());

    for (const char* other : {"lead", "Le ad", "Ghost"}) {
        ann.send_msg(select_msg(other));
        EXPECT_EQ(reply(ann), "unknown_tracker|Unknown tracker") << other;
    }

    // The holder leaves: one broadcast without its lock, and the tracker is free again.
    bob.reset();
    EXPECT_EQ(locks_seen(cy), R"({"Lead":"Ann"})");
    EXPECT_TRUE(cy.stays_open(200ms));  // one broadcast only
    ann.send_msg(select_msg("Back"));
    EXPECT_EQ(reply(ann), "tracker:Back");
    EXPECT_EQ(locks_seen(cy), R"({"Back":"Ann"})");  // Lead went with the switch

    // The empty select gives everything up.
    ann.send_msg(JsonObject{{"type", "select_tracker"}});
    EXPECT_EQ(reply(ann), "tracker:");
    EXPECT_EQ(locks_seen(cy), "{}");
    ann.send_msg(remote::make_tracker_move_message(0.5, 0.5));
    EXPECT_EQ(reply(ann), "No tracker selected");

    // A client that held nothing leaves without a broadcast.
    const std::string cy_id = cy.id();
    ann.send_msg(select_msg("Lead"));
    EXPECT_EQ(reply(ann), "tracker:Lead");
    EXPECT_EQ(locks_seen(ann), R"({"Lead":"Ann"})");
    cy.close();
    ASSERT_TRUE(h.wait_count(1));
    EXPECT_TRUE(ann.stays_open(200ms));

    // The session log names the operator of every login, every lock taken, refused or let go, and
    // every leave (each leave from its own session's thread, so apart from the order of the rest).
    const std::string a = "operator 'Ann' (" + ann.id() + ")";
    EXPECT_TRUE(wait_for(
        [&] { return log.count("Remote client disconnected: " + cy_id + " (operator 'Cy')") == 1; }));
    EXPECT_EQ(log.count("Remote client disconnected: " + bob_id), 1);
    std::vector<std::string> record;
    for (const std::string& line : log.lines()) {
        if (line.find("remote.server: Remote ") == std::string::npos) continue;
        if (line.find(" logged in ") != std::string::npos || line.find(" tracker ") != std::string::npos)
            record.push_back(line.substr(line.find("Remote ")));
    }
    const std::string b = "client " + bob_id;
    EXPECT_EQ(record, (std::vector<std::string>{
                          "Remote client " + ann.id() + " logged in as 'Ann'",
                          "Remote client " + cy_id + " logged in as 'Cy'",
                          "Remote " + a + " took tracker 'Lead'",
                          "Remote " + b + " was refused tracker 'Lead': held by 'Ann'",
                          "Remote " + b + " took tracker 'Back'",
                          "Remote " + a + " was refused tracker 'Back': held by '" + bob_id + "'",
                          "Remote " + b + " let go of tracker 'Back' on leaving",
                          "Remote " + a + " let go of tracker 'Lead'",
                          "Remote " + a + " took tracker 'Back'",
                          "Remote " + a + " let go of tracker 'Back'",
                          "Remote " + a + " took tracker 'Lead'",
                      }));
}

// The held trackers as the program reads them for its own screen: holder, address and the operator
// name given at login; every change is signalled, and a holder that leaves takes its lock along.
TEST(RemoteServerLocks, TheHeldTrackersAreReadWithTheirHoldersAndEachChangeIsSignalled) {
    Harness h;
    ASSERT_TRUE(h.start());
    int changes = 0;
    QObject context;
    QObject::connect(
        h.server.get(), &RemoteTrackerServer::tracker_locks_changed, &context, [&] { ++changes; },
        Qt::QueuedConnection);
    // Whether a change was signalled since the last look.
    int seen = 0;
    const auto signalled = [&] {
        const bool got = wait_for([&] { return changes > seen; }, 2s);
        seen = changes;
        return got;
    };
    Session ann(h.port(), "Ann");
    auto bob = std::make_unique<Session>(h.port());
    signalled();
    ann.send_msg(select_msg("Lead"));
    EXPECT_EQ(reply(ann), "tracker:Lead");
    EXPECT_TRUE(signalled());
    bob->send_msg(select_msg("Back"));
    EXPECT_EQ(reply(*bob), "tracker:Back");
    EXPECT_TRUE(signalled());
    const std::vector<remote::TrackerLock> expected{{"Lead", ann.id(), "127.0.0.1", "Ann"},
                                                    {"Back", bob->id(), "127.0.0.1", ""}};
    EXPECT_EQ(h.server->tracker_locks(), expected);

    // A refused select changes nothing; the holder leaving does, and so does giving up.
    ann.send_msg(select_msg("Back"));
    EXPECT_EQ(reply(ann), "tracker_locked|Locked by " + bob->id());
    EXPECT_FALSE(signalled());
    bob.reset();
    EXPECT_TRUE(signalled());
    EXPECT_EQ(h.server->tracker_locks(), (std::vector<remote::TrackerLock>{expected[0]}));
    ann.send_msg(JsonObject{{"type", "select_tracker"}});
    EXPECT_EQ(reply(ann), "tracker:");
    EXPECT_TRUE(signalled());
    EXPECT_TRUE(h.server->tracker_locks().empty());
}

TEST(RemoteServerLocks, OnlyAuthenticatedClientsSeeLockChanges) {
    Harness h;
    h.server->set_security(4, "pw");
    ASSERT_TRUE(h.start());
    Session member(h.port(), "", "pw", false);
    RawClient stranger(h.port());
    ASSERT_TRUE(stranger.line().has_value());  // the server's hello, nothing more
    member.send_msg(select_msg("Lead"));
    EXPECT_EQ(reply(member), "tracker:Lead");
    EXPECT_EQ(locks_seen(member), "{\"Lead\":\"" + member.id() + "\"}");
    EXPECT_TRUE(stranger.stays_open(300ms));
}

TEST(RemoteServerLocks, APushWithoutTheTrackerPrunesLockAndSelectionOnce) {
    spotwright::test::LogCapture log;
    Harness h;
    ASSERT_TRUE(h.start());
    Session ann(h.port(), "Ann");
    Session other(h.port(), "Other");
    ann.send_msg(select_msg("Lead"));
    EXPECT_EQ(reply(ann), "tracker:Lead");
    EXPECT_EQ(locks_seen(other), R"({"Lead":"Ann"})");

    h.set_names({"Back"});
    h.server->set_runtime_state(JsonObject{{"Lead", JsonArray{0.1, 0.1}}, {"Back", JsonArray{0.2, 0.2}}});
    EXPECT_EQ(log.count("INFO remote.server: Pruned remote tracker selections for removed trackers"), 1);
    const auto list = other.next_of("tracker_list");
    ASSERT_TRUE(list);
    EXPECT_EQ(written(list->at("trackers")), R"(["Back"])");
    const auto state = other.next_of("server_state");
    ASSERT_TRUE(state);
    EXPECT_EQ(written(state->at("tracker_locks")), "{}");
    EXPECT_EQ(written(state->at("tracker_positions")), R"({"Back":[0.2,0.2]})");

    ann.next_of("server_state");
    ann.send_msg(JsonObject{{"type", "tracker_rise"}, {"delta", 1}});
    EXPECT_EQ(reply(ann), "No tracker selected");

    h.server->set_runtime_state();
    EXPECT_EQ(log.count("Pruned remote tracker selections"), 1);
}

TEST(RemoteServerLocks, AFailingSupplierRefusesEveryNamedSelect) {
    Harness h;
    ASSERT_TRUE(h.start());
    Session ann(h.port(), "Ann");
    h.set_names_throw(true);
    ann.send_msg(select_msg("Lead"));
    EXPECT_EQ(reply(ann), "unknown_tracker|Unknown tracker");
    ann.send_msg(select_msg(""));
    EXPECT_EQ(reply(ann), "tracker:");
}

// Selects Lead and returns the client, ready for moves and rises.
struct Mover {
    explicit Mover(Harness& h) : client(h.port(), "Mo"), input(*h.server) {
        client.send_msg(select_msg("Lead"));
        EXPECT_EQ(reply(client), "tracker:Lead");
        client.next_of("server_state");
    }
    // The error the command is answered with, or "" once a signal arrived.
    std::string send(const std::string& line) {
        const auto moves = input.moves.size();
        const auto rises = input.rises.size();
        client.send(line + "\n");
        // A list request behind the command shows when the command was handled.
        client.send("{\"type\":\"list_trackers\"}\n");
        const auto first = client.next();
        if (!first) return "<nothing>";
        if (first->at("type").as_string() == "error") {
            client.next_of("server_state");
            return first->at("message").as_string();
        }
        client.next_of("server_state");
        if (!wait_for([&] { return input.moves.size() > moves || input.rises.size() > rises; }))
            return "<no signal>";
        return "";
    }
    Session client;
    InputRecorder input;
};

TEST(RemoteServerInput, MovesAreClampedAndNonFiniteOnesRefused) {
    spotwright::test::LogCapture log;
    Harness h;
    ASSERT_TRUE(h.start());
    Mover mover(h);
    struct Case {
        const char* fields;
        double nx;
        double ny;  // NAN: refused with "Invalid coordinates"
    };
    const Case cases[] = {
        {R"("nx":1.7,"ny":-3)", 1.0, 0.0},       {"", 0.5, 0.5},
        {R"("nx":"0.25","ny":true)", 0.25, 1.0}, {R"("nx":null,"ny":0.5)", 0, NAN},
        {R"("nx":NaN,"ny":0.5)", 0, NAN},        {R"("nx":0.5,"ny":-Infinity)", 0, NAN},
        {R"("nx":"nan","ny":0.5)", 0, NAN},      {R"("nx":" Infinity ","ny":0.5)", 0, NAN},
        {R"("nx":[0.5],"ny":0.5)", 0, NAN},
    };
    for (const auto& c : cases) {
        const std::string line =
            std::string(R"({"type":"tracker_move")") + (*c.fields ? "," : "") + c.fields + "}";
        const std::string answer = mover.send(line);
        if (std::isnan(c.ny)) {
            EXPECT_EQ(answer, "Invalid coordinates") << line;
        } else {
            ASSERT_EQ(answer, "") << line;
            EXPECT_EQ(mover.input.moves.back().nx, c.nx) << line;
            EXPECT_EQ(mover.input.moves.back().ny, c.ny) << line;
        }
    }
    EXPECT_EQ(mover.input.moves.size(), 3u);
    EXPECT_EQ(log.count("ERROR remote.server: Invalid coordinates in TRACKER_MOVE from " + mover.client.id()),
              1);
}

TEST(RemoteServerInput, RisesAreTruncatedIntegersThatSaturate) {
    spotwright::test::LogCapture log;
    Harness h;
    ASSERT_TRUE(h.start());
    Mover mover(h);
    const int none = std::numeric_limits<int>::min() + 7;  // marks a refused rise
    const std::pair<const char*, int> cases[] = {
        {R"("delta":2.9)", 2},
        {R"("delta":-2.9)", -2},
        {R"("delta":"3")", 3},
        {"", 0},
        {R"("delta":1e12)", std::numeric_limits<int>::max()},
        {R"("delta":-99999999999)", std::numeric_limits<int>::min()},
        {R"("delta":"3.5")", none},
        {R"("delta":NaN)", none},
        {R"("delta":null)", none},
    };
    for (const auto& [fields, expected] : cases) {
        const std::string line =
            std::string(R"({"type":"tracker_rise")") + (*fields ? "," : "") + fields + "}";
        const std::string answer = mover.send(line);
        if (expected == none) {
            EXPECT_EQ(answer, "Invalid delta") << line;
        } else {
            ASSERT_EQ(answer, "") << line;
            EXPECT_EQ(mover.input.rises.back().delta, expected) << line;
            EXPECT_EQ(mover.input.rises.back().tracker, "Lead");
        }
    }
    EXPECT_EQ(log.count("Invalid delta in TRACKER_RISE from " + mover.client.id()), 1);
}

// While the GUI thread is busy, a flood of moves fills one slot: the next delivery emits the
// newest move once and the rises summed.
TEST(RemoteServerInput, AFloodCollapsesIntoTheNewestMoveAndSummedRises) {
    Harness h;
    ASSERT_TRUE(h.start());
    Mover mover(h);
    std::string flood;
    for (int i = 1; i <= 500; ++i) {
        flood += remote::encode_line(remote::make_tracker_move_message(i / 1000.0, 0.5));
        if (i % 50 == 0)
            flood += R"({"type":"tracker_rise","delta":2})"
                     "\n";
    }
    flood += "{\"type\":\"list_trackers\"}\n";
    mover.client.send(flood);
    ASSERT_TRUE(mover.client.next_of("server_state"));  // every line before it was handled
    QCoreApplication::processEvents();
    ASSERT_EQ(mover.input.moves.size(), 1u);
    EXPECT_EQ(mover.input.moves[0].nx, 0.5);
    ASSERT_EQ(mover.input.rises.size(), 1u);
    EXPECT_EQ(mover.input.rises[0].delta, 20);

    // Moves sent one at a time still arrive one by one.
    for (double nx : {0.1, 0.2}) {
        mover.client.send_msg(remote::make_tracker_move_message(nx, 0.5));
        ASSERT_TRUE(wait_for([&] { return mover.input.moves.back().nx == nx; }));
    }
    EXPECT_EQ(mover.input.moves.size(), 3u);
}

TEST(RemoteServerVideo, SubscriptionsFollowPortEnabledAndZone) {
    Harness h;
    ASSERT_TRUE(h.start());
    Session client(h.port(), "V");
    using Subs = std::map<std::string, std::map<std::string, std::pair<std::string, int>>>;
    const std::pair<std::string, int> at5000{"127.0.0.1", 5000};
    struct Case {
        const char* fields;
        const char* answer;
        Subs after;
    };
    const std::string id = client.id();
    const Case cases[] = {
        {R"("udp_port":5000)", "video:5000", Subs{{"zone_0", {{id, at5000}}}}},
        {R"("udp_port":6000,"zone_id":" z2 ")", "video:6000",
         Subs{{"zone_0", {{id, at5000}}}, {"z2", {{id, {"127.0.0.1", 6000}}}}}},
        {R"("enabled":false,"udp_port":70000,"zone_id":"z2")", "video:off",
         Subs{{"zone_0", {{id, at5000}}}, {"z2", {}}}},
        {R"("udp_port":70000)", "Invalid UDP port", Subs{{"zone_0", {{id, at5000}}}, {"z2", {}}}},
        {R"("udp_port":-1)", "Invalid UDP port", Subs{{"zone_0", {{id, at5000}}}, {"z2", {}}}},
        {R"("udp_port":"x","zone_id":null)", "video:off", Subs{{"zone_0", {}}, {"z2", {}}}},
        {R"("udp_port":"5001","enabled":"false")", "video:5001",
         Subs{{"zone_0", {{id, {"127.0.0.1", 5001}}}}, {"z2", {}}}},
    };
    for (const auto& c : cases) {
        client.send(std::string(R"({"type":"video_subscribe",)") + c.fields + "}\n");
        EXPECT_EQ(reply(client), c.answer) << c.fields;
        EXPECT_EQ(h.server->video_subscribers(), c.after) << c.fields;
    }
    client.close();
    ASSERT_TRUE(h.wait_count(0));
    EXPECT_EQ(h.server->video_subscribers(), (Subs{{"zone_0", {}}, {"z2", {}}}));
}

TEST(RemoteServerCommands, UnknownTypesAreNamedAndKeepTheSession) {
    Harness h;
    ASSERT_TRUE(h.start());
    Session client(h.port(), "U");
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type":"ack"})", "Unknown message type: ack"},
        {R"({"type":" Server_State "})", "Unknown message type: server_state"},
        {R"({"type":"tracker_list"})", "Unknown message type: tracker_list"},
        {R"({"nx":1})", "Unknown message type: "},
        {R"({"type":7})", "Unknown message type: 7"},
    };
    for (const auto& [line, answer] : cases) {
        client.send(std::string(line) + "\n");
        EXPECT_EQ(reply(client), answer) << line;
    }
    client.send_msg(remote::make_list_trackers_message());
    EXPECT_TRUE(client.next_of("tracker_list"));
    EXPECT_TRUE(client.next_of("server_state"));
}

}  // namespace
