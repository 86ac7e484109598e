// The show on the wire as the rig sees it: every universe of every row at 30 Hz with the patched
// fixtures' bytes at their addresses, every universe back after the show machine's link went down
// and came up again, and the sACN row back at once after a firewall refused its sends for a second.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.h"
#include "support/send_filter.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int ARTNET_FIRST = 0x0210;  // protocol universes of the Art-Net row, four of them
constexpr int SACN_FIRST = 71;        // of the sACN row, three of them

// Two output rows over seven local universes, one spot on each at a channel of its own, with stored
// dimmer and zoom values and the type's defaults for the rest.
ShowSpec seven_universes() {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, ARTNET_FIRST, 4, "Rig A"}, {"sacn", "out", 5, SACN_FIRST, 3, "Rig B"}};
    for (int u = 1; u <= 7; ++u) {
        const std::string id = std::to_string(u);
        spec.spots.push_back({id, u, 1 + 37 * u});
        spec.controls.push_back(
            {id, {{"pan", 1000 * u}, {"tilt", 2000 * u}, {"dimmer", 10 + u}, {"zoom", 100 + u}}});
    }
    return spec;
}

struct WireUniverse {
    Protocol protocol;
    int universe;
    int local;
};

std::vector<WireUniverse> wire_universes() {
    std::vector<WireUniverse> out;
    for (int i = 0; i < 4; ++i) out.push_back({Protocol::ArtNet, ARTNET_FIRST + i, 1 + i});
    for (int i = 0; i < 3; ++i) out.push_back({Protocol::Sacn, SACN_FIRST + i, 5 + i});
    return out;
}

std::string name_of(const WireUniverse& w) {
    return (w.protocol == Protocol::ArtNet ? "Art-Net " : "sACN ") + std::to_string(w.universe);
}

// The spot of local universe `u` as the frame must carry it.
void expect_spot(const WireFrame& frame, int u, const std::string& where) {
    const int start = 1 + 37 * u;
    EXPECT_EQ(value16(frame, start + CH_PAN - 1), 1000 * u) << where;
    EXPECT_EQ(value16(frame, start + CH_TILT - 1), 2000 * u) << where;
    EXPECT_EQ(frame.data[static_cast<std::size_t>(start + CH_DIMMER - 2)], 10 + u) << where;
    EXPECT_EQ(frame.data[static_cast<std::size_t>(start + CH_SHUTTER - 2)], SHUTTER_DEFAULT) << where;
    EXPECT_EQ(frame.data[static_cast<std::size_t>(start + CH_ZOOM - 2)], 100 + u) << where;
    int elsewhere = 0;
    for (std::size_t i = 0; i < frame.data.size(); ++i) {
        const bool spot = static_cast<int>(i) >= start - 1 && static_cast<int>(i) < start - 1 + SPOT_CHANNELS;
        if (!spot && frame.data[i] != 0) ++elsewhere;
    }
    EXPECT_EQ(elsewhere, 0) << where << ": bytes outside the patched fixture";
}

using ShowWire = ShowTest;

TEST_F(ShowWire, EveryUniverseOfEveryRowCarriesItsFixturesAtThirtyHertz) {
    ASSERT_TRUE(start_show(seven_universes(), {SACN_FIRST, SACN_FIRST + 1, SACN_FIRST + 2}));
    ASSERT_TRUE(wait_for(
        [&] {
            for (const WireUniverse& w : wire_universes())
                if (reader->frames(w.protocol, w.universe).empty()) return false;
            return true;
        },
        20s))
        << "a universe never reached the far side";
    const auto from = Clock::now();
    std::this_thread::sleep_for(3s);
    const auto to = Clock::now();

    for (const WireUniverse& w : wire_universes()) {
        SCOPED_TRACE(name_of(w));
        std::vector<WireFrame> window;
        for (const WireFrame& frame : reader->frames(w.protocol, w.universe))
            if (frame.at >= from && frame.at < to) window.push_back(frame);
        // 30 Hz for 3 s is 90 frames; wide bounds for a busy machine, none lost or doubled in order.
        EXPECT_GE(window.size(), 75u);
        EXPECT_LE(window.size(), 105u);
        int jumps = 0;
        for (std::size_t i = 1; i < window.size(); ++i) {
            const int step = (window[i].sequence - window[i - 1].sequence + 256) % 256;
            // Art-Net counts 1..255 (255 is followed by 1), E1.31 0..255.
            const bool next = step == 1 || (w.protocol == Protocol::ArtNet && window[i - 1].sequence == 255 &&
                                            window[i].sequence == 1);
            if (!next) ++jumps;
        }
        EXPECT_EQ(jumps, 0) << "sequence numbers jumped";
        ASSERT_FALSE(window.empty());
        expect_spot(window.back(), w.local, name_of(w));
        EXPECT_EQ(window.back().source_ip, PROGRAM_IP);
        if (w.protocol == Protocol::Sacn) {
            EXPECT_EQ(window.back().priority, 100);
        }
    }
}

TEST_F(ShowWire, ALinkThatGoesDownAndComesBackBringsEveryUniverseBack) {
    ASSERT_TRUE(start_show(seven_universes(), {SACN_FIRST, SACN_FIRST + 1, SACN_FIRST + 2}));
    const auto all_since = [&](Clock::time_point since) {
        for (const WireUniverse& w : wire_universes())
            if (!reader->first_since(w.protocol, w.universe, since)) return false;
        return true;
    };
    ASSERT_TRUE(wait_for([&] { return all_since({}); }, 20s));

    ASSERT_TRUE(PrivateNet::set_program_link(false));
    EXPECT_TRUE(program->wait_for_log("DMX output [Rig A] is down", 1, 20s))
        << "the outage was not reported:\n"
        << program->logs();
    std::this_thread::sleep_for(3s);  // the interface watcher sees the outage and the senders restart
    // A sender built during the outage still has nowhere to send: each row stays down, never "back"
    // on a broadcast or a multicast that leaves on no wire.
    EXPECT_TRUE(program->wait_for_log("DMX output [Rig B] is down", 1, 5s)) << program->logs();
    EXPECT_EQ(program->count_in_logs("DMX output [Rig A] is sending again"), 0) << program->logs();
    EXPECT_EQ(program->count_in_logs("DMX output [Rig B] is sending again"), 0) << program->logs();

    ASSERT_TRUE(PrivateNet::set_program_link(true));
    const auto back = Clock::now();
    EXPECT_TRUE(wait_for([&] { return all_since(back); }, 20s)) << "a universe did not come back";
    EXPECT_TRUE(program->wait_for_log("DMX output [Rig A] is sending again", 1, 20s));
    EXPECT_TRUE(program->wait_for_log("DMX output [Rig B] is sending again", 1, 20s));
    for (const WireUniverse& w : wire_universes()) {
        const auto frame = reader->first_since(w.protocol, w.universe, back);
        if (!frame) continue;
        expect_spot(*frame, w.local, name_of(w) + " after the outage");
        EXPECT_EQ(frame->source_ip, PROGRAM_IP);
    }
}

// A firewall rule on the show machine refuses every sACN send for a second: only the sACN row goes
// down, said once, and each of its universes is on the wire again on the next pass after the rule is
// lifted, while Art-Net never stopped.
TEST_F(ShowWire, SacnRefusedForASecondIsBackOnTheNextPass) {
    ASSERT_TRUE(start_show(seven_universes(), {SACN_FIRST, SACN_FIRST + 1, SACN_FIRST + 2}));
    ASSERT_TRUE(wait_for(
        [&] {
            for (const WireUniverse& w : wire_universes())
                if (!reader->first_since(w.protocol, w.universe, {})) return false;
            return true;
        },
        20s));

    test::SendFilter filter(E131_UDP_PORT);
    ASSERT_TRUE(filter.apply()) << "nft could not put the rule in";
    const auto applied = Clock::now();
    EXPECT_TRUE(program->wait_for_log("DMX output [Rig B] is down \u2014 sending to 239.255.0." +
                                          std::to_string(SACN_FIRST) + ": Operation not permitted",
                                      1, 5s))
        << program->logs();
    std::this_thread::sleep_until(applied + 1s);
    ASSERT_TRUE(filter.lift()) << "nft could not take the rule out";
    const auto cleared = Clock::now();

    ASSERT_TRUE(wait_for(
        [&] {
            for (const WireUniverse& w : wire_universes())
                if (!reader->first_since(w.protocol, w.universe, cleared)) return false;
            return true;
        },
        5s))
        << "a universe did not come back:\n"
        << program->logs();
    for (const WireUniverse& w : wire_universes()) {
        SCOPED_TRACE(name_of(w));
        const auto frame = reader->first_since(w.protocol, w.universe, cleared);
        ASSERT_TRUE(frame);
        EXPECT_LT(frame->at - cleared, 100ms);
        expect_spot(*frame, w.local, name_of(w) + " after the rule");
        if (w.protocol != Protocol::ArtNet) continue;
        int during = 0;
        for (const WireFrame& each : reader->frames(w.protocol, w.universe))
            if (each.at > applied + 100ms && each.at < cleared) ++during;
        EXPECT_GE(during, 20) << "Art-Net stopped while sACN was refused";
    }
    EXPECT_TRUE(program->wait_for_log("DMX output [Rig B] is sending again", 1, 5s));
    EXPECT_EQ(program->count_in_logs("DMX output [Rig B] is down"), 1) << program->logs();
    EXPECT_EQ(program->count_in_logs("DMX output [Rig A] is down"), 0) << program->logs();
    EXPECT_EQ(program->count_in_logs("sACN library thread"), 0) << program->logs();
}

// With --verbose, a firewall that refuses every Art-Net and sACN send logs each refused destination
// once per outage, not once for every universe on every pass (60 lines a second); the next outage
// is logged afresh.
TEST_F(ShowWire, RefusedSendsAreLoggedOncePerOutageWhenVerbose) {
    program = std::make_unique<ShowProgram>();
    reader = std::make_unique<WireReader>(net, std::set<int>{SACN_FIRST, SACN_FIRST + 1, SACN_FIRST + 2});
    ASSERT_TRUE(reader->ok());
    project_path = program->root() / "show.spw";
    write_project_file(project_path, show_record(seven_universes()));
    ASSERT_TRUE(program->start({QStringLiteral("--verbose"), QString::fromStdString(project_path.string())}));
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + project_path.string())) << program->logs();
    ASSERT_TRUE(wait_for([&] { return !reader->frames(Protocol::ArtNet, ARTNET_FIRST + 3).empty(); }, 20s));

    const std::string artnet = "Art-Net send error to ";
    const std::string sacn = "sACN send to 239.255.0.";
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        test::net_rules::NftTable filter(
            "spotwright_send_filter",
            QStringLiteral("add chain ip %T out { type filter hook output priority 0; }\n"
                           "add rule ip %T out udp dport { %1, %2 } drop\n")
                .arg(ARTNET_UDP_PORT)
                .arg(E131_UDP_PORT));
        ASSERT_TRUE(filter.apply()) << "nft could not put the rule in";
        EXPECT_TRUE(program->wait_for_log(artnet, outage, 5s)) << program->logs();
        std::this_thread::sleep_for(2s);  // some 120 passes refused
        ASSERT_TRUE(filter.lift());
        const auto cleared = Clock::now();
        ASSERT_TRUE(wait_for(
            [&] { return reader->first_since(Protocol::ArtNet, ARTNET_FIRST, cleared).has_value(); }, 5s));
        std::this_thread::sleep_for(500ms);  // a pass that sends again forgets the outage
        // One broadcast destination for the four Art-Net universes; one group per sACN universe.
        EXPECT_EQ(program->count_in_logs(artnet), outage) << program->logs();
        EXPECT_LE(program->count_in_logs(sacn), 3 * outage) << program->logs();
        EXPECT_GE(program->count_in_logs(sacn), outage) << program->logs();
    }
    EXPECT_NE(program->logs().find("Operation not permitted (logged once until a pass sends again)"),
              std::string::npos);
}

}  // namespace
}  // namespace spotwright::show_test
