// The network section as the settings page reads and saves it, the universe filter, and the
// interface list with its cache.
#include "ui/qml_shell/models/network_config.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/json.h"
#include "core/loose_values.h"
#include "dmx/engine/network_section.h"
#include "support/log_capture.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;

// The page reads the network values as the engine does: a row or a control input the engine does not
// run is off on the page too, saying why; only a section whose shape cannot be read is refused.
TEST(NetworkPageSectionRead, ReadsTheSectionAsTheEngineRunsIt) {
    // An empty section and a default-made Json both give the defaults, with the control input off;
    // neither is an error.
    const NetworkPageSection empty = read_network_section(Json::object());
    EXPECT_TRUE(empty.universes.empty());
    EXPECT_EQ(empty.bind_ip, "");
    EXPECT_EQ(empty.control_protocol, "");
    EXPECT_EQ(empty.control_universe, 0);
    EXPECT_EQ(empty.show_mode, "standalone");
    EXPECT_TRUE(empty.allowed_attrs.empty());
    EXPECT_TRUE(read_network_section(Json()).universes.empty());

    // Loose values the page must accept: an address with spaces around it and a universe given as
    // the text "7". The second row's "enabled" is not a boolean, so that row is off.
    const char* text = R"({"bind_ip": " 10.0.0.5 ", "control_protocol": "sacn", "control_universe": "7",
        "universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "amount": 3},
                      {"enabled": "abc", "direction": "out", "protocol": "artnet", "mode": "broadcast"}],
        "show_mode": {"enabled": true, "mode": "", "allowed_attrs": [" PAN", "Intensity", "gobo", "pan"]}})";
    const NetworkPageSection full = read_network_section(parse_json(text));
    EXPECT_EQ(full.bind_ip, "10.0.0.5");
    EXPECT_EQ(full.control_protocol, "sacn");
    EXPECT_EQ(full.control_universe, 7);
    const dmx::engine::NetworkSection engine = dmx::engine::NetworkSection::from_json(parse_json(text));
    // Compared with the engine's own reading of the same text, so the page cannot drift from what
    // the engine runs, down to the reasons a row is off.
    EXPECT_EQ(full.universes, engine.rows);
    ASSERT_EQ(full.universes.size(), 2u);
    EXPECT_EQ(full.universes[0].amount, 3);
    EXPECT_FALSE(full.universes[1].enabled);
    EXPECT_EQ(full.universes[1].problems_text(), R"(enabled: "abc" is not true or false)");
    // The reason for the bad row stays with the row; the section's own problem list is for values
    // outside the rows, such as the control input.
    EXPECT_TRUE(full.problems.empty());
    EXPECT_EQ(full.show_mode, "standalone");  // as the engine runs an empty mode
    EXPECT_EQ(full.allowed_attrs, (std::vector<std::string>{"intensity", "pan"}));

    // The protocol is valid here, but an unreadable universe turns the whole control input off, so
    // the protocol reads as empty as well.
    const NetworkPageSection off =
        read_network_section(parse_json(R"({"control_protocol": "artnet", "control_universe": "x"})"));
    EXPECT_EQ(off.control_protocol, "");
    EXPECT_EQ(off.problems,
              std::vector<std::string>{R"(control_universe: "x" is not a number: the control input is off)"});

    // These are errors of shape. Null is refused for "universes", although leaving the key out is
    // fine.
    for (const char* bad : {R"({"universes": {"a": 1}})", R"({"universes": null})", R"({"bind_ip": 5})",
                            R"({"show_mode": [1]})", "[1]"}) {
        EXPECT_THROW(read_network_section(parse_json(bad)), core::ConversionError) << bad;
    }
}

TEST(NetworkPageSectionSave, KeepsUnknownKeysInPlaceAndWritesTheSixKeys) {
    // `original` carries the loaded section into the save, which is how "future" and "tail" get
    // through.
    const NetworkPageSection read =
        read_network_section(parse_json(R"({"future": {"a": 1}, "bind_ip": "10.0.0.5",
        "universes": [], "show_mode": {"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]}, "tail": 2})"));
    NetworkSave save;
    save.nic_name = "eth0";
    save.bind_ip = "10.0.0.5";
    save.control_universe = 5;  // written as 0: the control input is off
    // A default row, so the text below also pins the defaults a new row is written with.
    save.universes = {NetworkRow{}};
    save.show_mode = "merge";
    save.allowed_attrs = {"pan"};
    // Known keys already in the section are overwritten where they stand, so "tail" stays behind
    // "show_mode"; the three that were missing follow at the end. The old "enabled" inside the
    // show mode is not carried over.
    EXPECT_EQ(
        core::dump_json(build_saved_section(read.original, save)),
        R"({"future": {"a": 1}, "bind_ip": "10.0.0.5", "universes": [{"name": "Universe", "enabled": true, )"
        R"("user_enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", )"
        R"("destination_ip": "", "local_universe": 1, "amount": 1, "protocol_universe": 0, "priority": 100}], )"
        R"("show_mode": {"mode": "merge", "allowed_attrs": ["pan"]}, "tail": 2, "nic_name": "eth0", )"
        R"("control_protocol": "", "control_universe": 0})");
}

TEST(UniverseFilter, ParsesRangesAndValuesAndLogsWhatItSkips) {
    struct Case {
        const char* text;
        std::set<std::int64_t> expected;
        int range_messages;
        int value_messages;
    };
    // What is left of "32760-40000": the range is cut at the highest universe, 32767, which leaves
    // eight values.
    std::set<std::int64_t> tail;
    for (std::int64_t v = 32760; v <= 32767; ++v) tail.insert(v);
    // The range cases behave as if cut at the first minus: "-5" has no left number and "1-2-3" has
    // "2-3" on the right, so both are logged. "1--3" runs from 1 to -3, which is empty like "3-1"
    // and logs nothing. A single value above 32767 is dropped silently too.
    const Case cases[] = {
        {"0-3, 7", {0, 1, 2, 3, 7}, 0, 0},
        {"", {}, 0, 0},
        {"   ", {}, 0, 0},
        {"3-1", {}, 0, 0},
        {"-5", {}, 1, 0},
        {"1--3", {}, 0, 0},
        {"40000", {}, 0, 0},
        {"32760-40000", tail, 0, 0},
        {"a, 2", {2}, 0, 1},
        {"1-2-3", {}, 1, 0},
        {"5,,6", {5, 6}, 0, 0},
        {" 7 - 9 ", {7, 8, 9}, 0, 0},
        {"+4", {4}, 0, 0},
        {"0-1000000000000", {}, 0, 0},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the message counts start from zero.
        test::LogCapture log;
        const auto got = parse_universe_filter(c.text);
        // Checked by size: universes 0 to 32767 make 32768 values. The range has to be cut before
        // it is walked, or this case would step through a million million numbers.
        if (std::string(c.text) == "0-1000000000000") {
            EXPECT_EQ(got.size(), 32768u);  // bounded by what it can add
            continue;
        }
        EXPECT_EQ(got, c.expected) << c.text;
        EXPECT_EQ(log.count("Cannot parse universe range"), c.range_messages) << c.text;
        EXPECT_EQ(log.count("Cannot parse universe value"), c.value_messages) << c.text;
    }
    test::LogCapture log;
    parse_universe_filter("a, 2");
    EXPECT_TRUE(log.contains("DEBUG ui.shared.network_config: Cannot parse universe value 'a'"));
}

// ---- interfaces ----------------------------------------------------------------------------------

class NicList : public ::testing::Test {
protected:
    // Clock and source are both replaced, so time moves only when a test sets `now`, and
    // `enumerations` tells a list that was fetched from one served out of the cache.
    void SetUp() override {
        detail::reset_nic_cache();
        detail::set_nic_clock([this] { return now.load(); });
        detail::set_interface_source([this] {
            ++enumerations;
            return queries;
        });
    }
    // Both hooks hold `this` and have to be taken out before the fixture is destroyed; the cache
    // is emptied so no later test is served these interfaces.
    void TearDown() override {
        detail::set_interface_source({});
        detail::set_nic_clock({});
        detail::reset_nic_cache();
    }
    // Passing nullopt for `up` leaves the interface out of `link_up`: its state is then unknown,
    // which is not the same as down.
    void add(const QString& name, std::vector<core::InterfaceAddress> addresses,
             std::optional<bool> up = true) {
        queries.order.push_back(name);
        queries.addresses[name] = std::move(addresses);
        if (up) queries.link_up[name] = *up;
    }

    core::InterfaceQueries queries;
    std::atomic<double> now{1000.0};
    // Counts how often the interface source was really asked.
    std::atomic<int> enumerations{0};
};

TEST_F(NicList, KeepsUpIPv4AddressesFillsNetmaskAndBroadcastAndSorts) {
    add(u"Wi-Fi"_qs, {{true, u"192.168.1.20"_qs}});
    add(u"Loopback Pseudo-Interface 1"_qs, {{true, u"127.0.0.1"_qs, u"255.0.0.0"_qs}});
    add(u"ethernet 2"_qs, {{true, u"10.1.2.3"_qs, u"255.255.0.0"_qs},
                           {false, u"fe80::1"_qs},
                           {true, u"10.9.0.1"_qs, QString(), u"10.9.0.7"_qs}});
    add(u"down"_qs, {{true, u"10.5.5.5"_qs}}, false);
    add(u"unknown-state"_qs, {{true, u"10.6.6.6"_qs, u"255.0.255.0"_qs}}, std::nullopt);
    add(u"Ethernet"_qs, {{true, u"10.7.0.1"_qs}});
    add(u"ethernet"_qs, {{true, u"10.8.0.1"_qs}});

    test::LogCapture log;
    const std::vector<NicInfo> got = fetch_nics_raw();
    const std::vector<NicInfo> expected = {
        {u"Ethernet"_qs, u"10.7.0.1"_qs, u"255.255.255.0"_qs, u"10.7.0.255"_qs},
        {u"ethernet"_qs, u"10.8.0.1"_qs, u"255.255.255.0"_qs, u"10.8.0.255"_qs},
        {u"ethernet 2"_qs, u"10.1.2.3"_qs, u"255.255.0.0"_qs, u"10.1.255.255"_qs},
        {u"ethernet 2"_qs, u"10.9.0.1"_qs, u"255.255.255.0"_qs, u"10.9.0.7"_qs},
        {u"unknown-state"_qs, u"10.6.6.6"_qs, u"255.0.255.0"_qs, u""_qs},
        {u"Wi-Fi"_qs, u"192.168.1.20"_qs, u"255.255.255.0"_qs, u"192.168.1.255"_qs},
        {u"Loopback Pseudo-Interface 1"_qs, u"127.0.0.1"_qs, u"255.0.0.0"_qs, u"127.255.255.255"_qs},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(log.count("Cannot compute broadcast for 10.6.6.6/255.0.255.0"), 1);
}

TEST(NicBroadcast, ComputesFromAddressAndMask) {
    EXPECT_EQ(detail::calc_broadcast(u"10.1.2.3"_qs, u"255.255.255.255"_qs), u"10.1.2.3"_qs);
    EXPECT_EQ(detail::calc_broadcast(u"10.1.2.3"_qs, u"0.0.0.0"_qs), u"255.255.255.255"_qs);
    test::LogCapture log;
    // An octet above 255 and a mask that is no address fail alike: an empty string and one message
    // each, without an exception.
    EXPECT_EQ(detail::calc_broadcast(u"10.1.2.300"_qs, u"255.255.255.0"_qs), u""_qs);
    EXPECT_EQ(detail::calc_broadcast(u"10.1.2.3"_qs, u"junk"_qs), u""_qs);
    EXPECT_EQ(log.count("Cannot compute broadcast"), 2);
}

TEST_F(NicList, ServesTheCacheForThirtySecondsAndNeverServesAnEmptyList) {
    // Nothing found: stored, never served.
    EXPECT_TRUE(ipv4_nics().empty());
    // The source is asked again, which brings the count to 2; otherwise an interface plugged in
    // after an empty answer would stay hidden until the cache ran out.
    EXPECT_TRUE(ipv4_nics().empty());
    EXPECT_EQ(enumerations, 2);

    add(u"eth0"_qs, {{true, u"10.0.0.5"_qs}});
    ASSERT_EQ(ipv4_nics().size(), 1u);  // stored at 1000.0
    EXPECT_EQ(enumerations, 3);
    // From here the source finds nothing, so a list with one entry can only come from the cache.
    queries = {};
    now = 1029.9;
    std::vector<NicInfo> served = ipv4_nics();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(enumerations, 3);
    served.clear();  // a changed copy leaves the cache alone
    EXPECT_EQ(ipv4_nics().size(), 1u);
    // The list was stored at 1000.0: at an age of 29.9 seconds it is still served, at exactly 30
    // it is not. The new answer is empty, and the expired list does not stand in for it.
    now = 1030.0;
    EXPECT_TRUE(ipv4_nics().empty());
    EXPECT_EQ(enumerations, 4);

    std::vector<NicInfo> mine = {{u"a"_qs, u"10.0.0.1"_qs, u"255.255.255.0"_qs, u"10.0.0.255"_qs}};
    // A list handed in from outside is served like a fetched one, without asking the source, and
    // clearing the caller's vector afterwards does not touch it.
    update_nic_cache(mine);
    mine.clear();
    EXPECT_EQ(ipv4_nics().size(), 1u);
    EXPECT_EQ(enumerations, 4);
}

TEST_F(NicList, AnEnumerationErrorReachesTheCallerAndStoresNothing) {
    // Neither call swallows the error, so a caller that must not fail has to catch it. The cache
    // is empty here, which forces ipv4_nics() to ask the source.
    detail::set_interface_source([]() -> core::InterfaceQueries { throw std::runtime_error("no netlink"); });
    EXPECT_THROW(fetch_nics_raw(), std::runtime_error);
    EXPECT_THROW(ipv4_nics(), std::runtime_error);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
