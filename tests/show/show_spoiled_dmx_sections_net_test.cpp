// A known show spoiled in one value of its network, patch, show-mode, remote or controls section,
// opened by the built program at start and over a running show: the program runs on; the wire
// carries one whole show, the spoiled file's changed only where the log names the entry (a row
// named off sends nothing, a row not named sends as the file says, a fixture named is not written
// anywhere), or the show open before when the file is refused with the entry named; a spoiled show
// mode never opens the show live (which the session log tells: the rig holds what it had), and a
// spoiled remote switch, address, port or password leaves the remote port closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "spoiled_show.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int BEFORE_UNIVERSE = 0x03b0;  // the show open before the file
constexpr int RIG_UNIVERSE = 0x03b1;     // the file's row 0 "Rig", local universe 1
constexpr int SIDE_UNIVERSE = 0x03b2;    // its row 1 "Side", local universe 2
constexpr int TRACKED_CHANNEL = 11;      // spot "1" on the Rig, tracked by A, dimmer 200
constexpr int IDLE_CHANNEL = 101;        // spot "2" on the Rig, on no tracker, dimmer 150
constexpr int SIDE_CHANNEL = 1;          // spot "3" on the Side, on no tracker, dimmer 90
constexpr double TRACKER_X = 0.35, TRACKER_Y = 0.25;

// Show mode off (merge and pan and tilt set up for it), the remote server on.
Json known_show(int rig_universe, bool side_row = true) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, rig_universe, 1, "Rig"}};
    if (side_row) spec.rows.push_back({"artnet", "out", 2, SIDE_UNIVERSE, 1, "Side"});
    spec.spots = {{"1", 1, TRACKED_CHANNEL}, {"2", 1, IDLE_CHANNEL}, {"3", 2, SIDE_CHANNEL}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {TRACKER_X, TRACKER_Y}}};
    spec.controls = {{"1", {{"dimmer", 200}}}, {"2", {{"dimmer", 150}}}, {"3", {{"dimmer", 90}}}};
    spec.show_mode =
        core::parse_json(R"({"enabled": false, "mode": "merge", "allowed_attrs": ["pan", "tilt"]})");
    spec.remote = true;
    return show_record(spec);
}

struct Cell {
    const char* name;
    Spoil spoil;
    // What the log names after "Project entry: show.spw: ", or for a refused file what its open
    // error says after the file; empty: nothing is named.
    std::string words;
    bool refused = false;
    bool side_off = false;        // the Side row sends nothing
    bool idle_spot_gone = false;  // spot 2 is not written anywhere
    bool remote_off = false;      // the remote port is closed
};

void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.name;
}

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const double INFINITE = std::numeric_limits<double>::infinity();
const std::string ROW_OFF = "; the row is off and nothing is sent for it.";
const std::string LEFT_OUT = "; the show opened without it.";
const std::string SERVER_OFF = "; the remote server is off.";
const std::string NOT_OPENED = "; the file was not opened.";
const std::string SIDE = R"(network, universes[1] "Side", )";
const std::string SPOT_2 = R"(patch, fixtures[1] "Spot 2", )";

Cell side_row(const char* name, Step key, Json value, const std::string& said) {
    return {name, Spoil::set({"network", "universes", 1, key}, std::move(value)), SIDE + said + ROW_OFF,
            false, true};
}
Cell idle_spot(const char* name, Step key, Json value, const std::string& said) {
    return {name,
            Spoil::set({"patch", "fixtures", 1, key}, std::move(value)),
            SPOT_2 + said + LEFT_OUT,
            false,
            false,
            true};
}
Cell refused(const char* name, Spoil spoil, const std::string& said) {
    return {name, std::move(spoil), said + NOT_OPENED, true};
}

const Cell CELLS[] = {
    // network: a row whose value cannot be sent is off; the others go on as the file says.
    side_row("RowEnabledText", "enabled", "abc", R"(enabled: "abc" is not true or false)"),
    {"RowEnabledMissing", Spoil::erase({"network", "universes", 1, "enabled"}),
     R"(network, universes[1] "Side": no enabled)" + ROW_OFF, false, true},
    side_row("RowDirectionNumber", "direction", 12345, R"(direction: 12345 is not "out" or "in")"),
    side_row("RowProtocolEmpty", "protocol", "", R"(protocol: "" is not "artnet" or "sacn")"),
    side_row("RowModeList", "mode", JsonArray{"x"}, R"(mode: ["x"] is not a text)"),
    side_row("RowDestinationNumber", "destination_ip", 5, "destination_ip: 5 is not a text"),
    side_row("RowLocalUniverseNegative", "local_universe", -1,
             "local_universe: -1 is not between 1 and 63999"),
    side_row("RowAmountPastTheInt32Range", "amount", 4294967297LL,
             "amount: 4294967297 is not between 1 and 63999"),
    side_row("RowAmountNaN", "amount", NOT_A_NUMBER, "amount: NaN is not a finite number"),
    side_row("RowProtocolUniverseInfinite", "protocol_universe", INFINITE,
             "protocol_universe: Infinity is not a finite number"),
    side_row("RowProtocolUniverseNegative", "protocol_universe", -1,
             "protocol_universe: -1 is not between 0 and 63999"),
    {"RowLocalUniverseDuplicated", Spoil::duplicate({"network", "universes", 1, "local_universe"}, -1),
     SIDE + "local_universe: -1 is not between 1 and 63999" + ROW_OFF, false, true},
    {"RowNotARecord", Spoil::set({"network", "universes", 1}, JsonArray{1, 2}),
     "network, universes[1], [1, 2] is not a record" + ROW_OFF, false, true},
    {"RowNameNumber", Spoil::set({"network", "universes", 1, "name"}, 7),
     "network, universes[1] 7, name: 7 is not a text" + LEFT_OUT},
    {"ArtNetRowPriorityText", Spoil::set({"network", "universes", 0, "priority"}, "x"),
     R"(network, universes[0] "Rig", priority: "x" is not a number)" + LEFT_OUT},
    {"ControlUniverseText", Spoil::set({"network", "control_universe"}, "abc"),
     R"(network, control_universe, "abc" is not a number)" + LEFT_OUT},
    {"ControlProtocolNumber", Spoil::set({"network", "control_protocol"}, 5),
     R"(network, control_protocol, 5 is not "", "artnet" or "sacn"; the control input is off.)"},
    refused("RowsNotAList", Spoil::set({"network", "universes"}, "abc"),
            R"(network, universes, "abc" is not a list)"),
    refused("RowsNull", Spoil::set({"network", "universes"}, nullptr),
            "network, universes, null is not a list"),
    refused("NetworkNotARecord", Spoil::set({"network"}, JsonArray{}), "network: [] is not a record"),
    refused("BindAddressNumber", Spoil::set({"network", "bind_ip"}, 5), "network, bind_ip, 5 is not a text"),
    // patch: a fixture that cannot be placed as the file says is left out, and written nowhere.
    idle_spot("PatchChannelNegative", "patch_channel", -1, "patch_channel: -1 is not between 1 and 512"),
    idle_spot("PatchChannelText", "patch_channel", "abc", R"(patch_channel: "abc" is not a number)"),
    idle_spot("PatchChannelPastTheUniverse", "patch_channel", 513,
              "patch_channel: 513 is not between 1 and 512"),
    idle_spot("PatchUniverseZero", "patch_universe", 0, "patch_universe: 0 is not between 1 and 63999"),
    idle_spot("PatchUniverseNaN", "patch_universe", NOT_A_NUMBER,
              "patch_universe: NaN is not a finite number"),
    idle_spot("FixtureTypeNumber", "fixture_type_id", 5, "fixture_type_id: 5 is not a text"),
    idle_spot("FixtureIdText", "fixture_id", "abc", R"(fixture_id: "abc" is not a number)"),
    {"FixtureIdMissing", Spoil::erase({"patch", "fixtures", 1, "fixture_id"}),
     SPOT_2 + R"({"name": "Spot 2")", false, false, true},
    {"FixtureNotARecord", Spoil::set({"patch", "fixtures", 1}, "abc"),
     R"(patch, fixtures[1], "abc" is not a record)" + LEFT_OUT, false, false, true},
    {"PatchChannelDuplicated", Spoil::duplicate({"patch", "fixtures", 1, "patch_channel"}, -1),
     SPOT_2 + "patch_channel: -1 is not between 1 and 512" + LEFT_OUT, false, false, true},
    refused("FixturesNotAList", Spoil::set({"patch", "fixtures"}, "abc"),
            R"(patch, fixtures, "abc" is not a list)"),
    refused("PatchNotARecord", Spoil::set({"patch"}, "abc"), R"(patch: "abc" is not a record)"),
    // show mode: a spoiled value never opens the show live.
    {"ShowModeEnabledText", Spoil::set({"show_mode", "enabled"}, "abc"),
     R"(show_mode, enabled, "abc" is not true or false)" + LEFT_OUT},
    {"ShowModeEnabledNumber", Spoil::set({"show_mode", "enabled"}, 5),
     "show_mode, enabled, 5 is not true or false" + LEFT_OUT},
    {"ShowModeEnabledDuplicated", Spoil::duplicate({"show_mode", "enabled"}, "yes"),
     R"(show_mode, enabled, "yes" is not true or false)" + LEFT_OUT},
    {"ShowModeModeList", Spoil::set({"show_mode", "mode"}, JsonArray{"merge"}),
     R"(show_mode, mode, ["merge"] is not "standalone" or "merge")" + LEFT_OUT},
    {"ShowModeAttributesText", Spoil::set({"show_mode", "allowed_attrs"}, "pan"),
     R"(show_mode, allowed_attrs, "pan" is not a list)" + LEFT_OUT},
    {"ShowModeNotARecord", Spoil::set({"show_mode"}, "abc"),
     R"(show_mode: "abc" is not a record)" + LEFT_OUT},
    // remote: a value that decides whether, where or with which password it listens keeps it off.
    {"RemotePasswordNumber", Spoil::set({"remote", "password"}, 1234),
     "remote, password, 1234 is not a text" + SERVER_OFF, false, false, false, true},
    {"RemotePortText", Spoil::set({"remote", "control_port"}, "abc"),
     R"(remote, control_port, "abc" is not a number)" + SERVER_OFF, false, false, false, true},
    {"RemotePortPastTheLast", Spoil::set({"remote", "control_port"}, 70000),
     "remote, control_port, 70000 is not between 1 and 65535" + SERVER_OFF, false, false, false, true},
    {"RemoteEnabledText", Spoil::set({"remote", "enabled"}, "abc"),
     R"(remote, enabled, "abc" is not true or false)" + SERVER_OFF, false, false, false, true},
    {"RemoteNotARecord", Spoil::set({"remote"}, JsonArray{}), "remote: [] is not a record" + SERVER_OFF,
     false, false, false, true},
    {"RemoteLimitNegative", Spoil::set({"remote", "max_clients"}, -1),
     "remote, max_clients, -1 is not between 1 and 2147483647" + LEFT_OUT},
    {"RemotePresetUnknown", Spoil::set({"remote", "video_preset"}, "ultra"),
     R"(remote, video_preset, "ultra" is not a video preset (low, mid, high or extreme))" + LEFT_OUT},
    // controls: no reader takes anything from it, so nothing changes and nothing is named.
    {"ControlsNotARecord", Spoil::set({"controls"}, "abc"), ""},
};

class ShowSpoiledDmxSection : public SpoiledShowTest, public ::testing::WithParamInterface<Cell> {
protected:
    std::string spoiled() const { return GetParam().spoil.text_of(known_show(RIG_UNIVERSE)); }

    void expect_named_once() {
        const Cell& cell = GetParam();
        if (cell.words.empty()) {
            EXPECT_EQ(program->count_in_logs("Project entry: "), 0) << program->logs();
            return;
        }
        EXPECT_EQ(named(cell.words), 1) << program->logs();
        // The alert comes once the window is up, which a sanitizer build on a busy machine takes long to be.
        EXPECT_TRUE(program->wait_for_log(LOADED_WITH_ISSUES)) << program->logs();
    }

    // The spoiled file's show, frame after frame: every byte of the Rig is the tracked spot aimed
    // with its stored dimmer and the type's defaults, and the idle spot as stored unless it is left
    // out; nothing else. The Side carries its spot unless its row is off; show mode stays off.
    void expect_the_spoiled_show() {
        const Cell& cell = GetParam();
        const std::vector<WireFrame> frames = next_frames(Protocol::ArtNet, RIG_UNIVERSE, 10);
        ASSERT_GE(frames.size(), 10u) << program->logs();
        const auto [pan, tilt] = aim_at(TRACKER_X, TRACKER_Y);
        for (const WireFrame& frame : frames) {
            std::array<std::uint8_t, 512> expected{};
            const auto spot = [&](int first, int dimmer) {
                expected[static_cast<std::size_t>(first + CH_DIMMER - 2)] = static_cast<std::uint8_t>(dimmer);
                expected[static_cast<std::size_t>(first + CH_SHUTTER - 2)] = SHUTTER_DEFAULT;
                expected[static_cast<std::size_t>(first + CH_ZOOM - 2)] = ZOOM_DEFAULT;
            };
            spot(TRACKED_CHANNEL, 200);
            if (!cell.idle_spot_gone) spot(IDLE_CHANNEL, 150);
            ASSERT_PRED2(aims_match, value16(frame, TRACKED_CHANNEL + CH_PAN - 1), pan);
            ASSERT_PRED2(aims_match, value16(frame, TRACKED_CHANNEL + CH_TILT - 1), tilt);
            std::array<std::uint8_t, 512> seen = frame.data;
            for (int ch : {CH_PAN, CH_PAN + 1, CH_TILT, CH_TILT + 1})
                seen[static_cast<std::size_t>(TRACKED_CHANNEL + ch - 2)] = 0;
            ASSERT_EQ(seen, expected) << "the Rig carries another show";
        }
        if (cell.side_off) {
            EXPECT_TRUE(silent(Protocol::ArtNet, SIDE_UNIVERSE, 1s)) << "a row named off is sent";
        } else {
            const std::vector<WireFrame> side = next_frames(Protocol::ArtNet, SIDE_UNIVERSE, 5);
            ASSERT_FALSE(side.empty()) << "a row not named off is not sent";
            EXPECT_EQ(side.back().data[SIDE_CHANNEL + CH_DIMMER - 2], 90);
        }
        // Live in standalone, the rig holds what it had: the session log tells the go-live.
        EXPECT_EQ(program->count_in_logs("Going live"), 0) << "the show opened live";
        EXPECT_EQ(remote_port_open(cell.remote_off ? 1s : 30s), !cell.remote_off);
        EXPECT_TRUE(program->running());
        EXPECT_EQ(program->count_in_logs("CRITICAL"), 0) << program->logs();
    }
};

TEST_P(ShowSpoiledDmxSection, AtStartTheProgramRunsTheShowAsTheFileSaysOrRefusesIt) {
    ASSERT_TRUE(start_with(spoiled(), "show.spw")) << program->logs();
    const Cell& cell = GetParam();
    if (cell.refused) {
        EXPECT_FALSE(opened(project_path));
        EXPECT_EQ(refusals_saying(cell.words), 1) << program->logs();
        EXPECT_TRUE(silent(Protocol::ArtNet, RIG_UNIVERSE, 1s)) << "a refused file sent DMX";
        EXPECT_TRUE(program->running());
        return;
    }
    ASSERT_TRUE(opened(project_path)) << program->logs();
    expect_named_once();
    expect_the_spoiled_show();
}

TEST_P(ShowSpoiledDmxSection, OverARunningShowItOpensAsTheFileSaysOrTheShowStaysLive) {
    ASSERT_TRUE(start_with(core::dump_json(known_show(BEFORE_UNIVERSE, false)), "before.spw"));
    ASSERT_TRUE(opened(project_path)) << program->logs();
    ASSERT_FALSE(next_frames(Protocol::ArtNet, BEFORE_UNIVERSE, 1).empty()) << program->logs();

    ASSERT_TRUE(open_over(spoiled(), "show.spw")) << program->logs();
    const Cell& cell = GetParam();
    if (cell.refused) {
        EXPECT_FALSE(opened(project_path));
        EXPECT_EQ(refusals_saying(cell.words), 1) << program->logs();
        EXPECT_GE(next_frames(Protocol::ArtNet, BEFORE_UNIVERSE, 15).size(), 15u)
            << "the open show went dark";
        EXPECT_TRUE(silent(Protocol::ArtNet, RIG_UNIVERSE, 1s)) << "the refused file went out";
        EXPECT_TRUE(remote_port_open(30s)) << "the open show's remote server stopped";
        EXPECT_TRUE(program->running());
        return;
    }
    expect_named_once();
    expect_the_spoiled_show();
    EXPECT_TRUE(silent(Protocol::ArtNet, BEFORE_UNIVERSE, 500ms))
        << "the show open before is still on the wire";
}

INSTANTIATE_TEST_SUITE_P(Cells, ShowSpoiledDmxSection, ::testing::ValuesIn(CELLS),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace spotwright::show_test
