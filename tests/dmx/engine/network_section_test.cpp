// The network section as the engine reads it: each row typed once with the defaults of a missing or
// unusable value, and the control universe the control receiver listens to; and a row's record form
// and the page's strict reading of it.
#include <gtest/gtest.h>

#include "core/loose_values.h"
#include "engine_test_support.h"

namespace spotwright::dmx::engine::testing {
namespace {

struct RowCase {
    const char* name;
    const char* row;
    NetworkRow expected;
};

NetworkRow row_of(std::string direction, int local, int amount, int protocol_universe, bool enabled = true,
                  std::optional<std::string> unusable_priority = std::nullopt) {
    NetworkRow row;
    row.enabled = enabled;
    row.direction = std::move(direction);
    row.local_universe = local;
    row.amount = amount;
    row.protocol_universe = protocol_universe;
    row.unusable_priority = std::move(unusable_priority);
    return row;
}

NetworkRow every_field() {
    NetworkRow row = row_of("out", 3, 2, 7);
    row.name = "A";
    row.protocol = "sacn";
    row.mode = "multicast";
    row.destination_ip = "10.0.0.9";
    row.priority = 120;
    return row;
}

// What the engine makes of a row that does not say whether or how it is sent: off, with none of the
// texts a group or a receiver could be made of.
NetworkRow incomplete(std::vector<std::string> missing) {
    NetworkRow row = row_of("", 1, 1, 0, false);
    row.name = "?";
    row.protocol.clear();
    row.mode.clear();
    row.missing_keys = std::move(missing);
    return row;
}

const RowCase ROW_CASES[] = {
    {"every field",
     R"({"name": "A", "enabled": true, "direction": "out", "protocol": "sacn", "mode": "multicast",
         "destination_ip": "10.0.0.9", "local_universe": 3, "amount": 2, "protocol_universe": 7, "priority": 120})",
     every_field()},
    // A row that lacks whether or how it is sent is not sent.
    {"nothing given", "{}", incomplete({"enabled", "direction", "protocol", "mode"})},
    {"direction and enabled exactly",
     R"({"name": "Universe", "enabled": 1, "protocol": "artnet", "mode": "broadcast", "direction": "OUT"})",
     row_of("OUT", 1, 1, 0)},
    {"loose numbers",
     R"({"name": "Universe", "enabled": 1, "protocol": "artnet", "mode": "broadcast", "direction": "in", "local_universe": "4", "amount": 2.9,
         "protocol_universe": 1e12})",
     row_of("in", 4, 2, 0)},
    {"unusable priority",
     R"({"name": "Universe", "enabled": 1, "protocol": "artnet", "mode": "broadcast", "direction": "out", "priority": "high"})",
     row_of("out", 1, 1, 0, true, "high")},
    {"priority outside int",
     R"({"name": "Universe", "enabled": 1, "protocol": "artnet", "mode": "broadcast", "direction": "out", "priority": 1e12})",
     row_of("out", 1, 1, 0, true, "1000000000000.0")},
    {"no enabled", R"({"direction": "out", "protocol": "artnet", "mode": "broadcast", "name": "N"})",
     [] {
         NetworkRow row = incomplete({"enabled"});
         row.direction = "out";
         row.protocol = "artnet";
         row.mode = "broadcast";
         row.name = "N";
         return row;
     }()},
    {"only the universes", R"({"local_universe": 5, "amount": 1, "protocol_universe": 31})",
     [] {
         NetworkRow row = incomplete({"enabled", "direction", "protocol", "mode"});
         row.local_universe = 5;
         row.protocol_universe = 31;
         return row;
     }()},
};

TEST(NetworkSection, RowsAreTypedWithTheDefaultsOfWhatIsMissing) {
    for (const RowCase& c : ROW_CASES) {
        SCOPED_TRACE(c.name);
        const NetworkSection section =
            NetworkSection::from_json(J(std::string(R"({"universes": [7, )") + c.row + "]}"));
        ASSERT_EQ(section.rows.size(), 1u);  // what is no record is no row
        EXPECT_EQ(section.rows[0], c.expected);
    }
    EXPECT_FALSE(NetworkSection::from_json(J(R"({"universes": [{}]})")).rows[0].is_output());
    EXPECT_TRUE(NetworkSection::from_json(J(R"({"universes": [1]})")).rows.empty());  // nothing to output
    EXPECT_FALSE(ROW_CASES[2].expected.is_output());
    EXPECT_TRUE(ROW_CASES[3].expected.is_input());
    const NetworkSection section =
        NetworkSection::from_json(J(std::string("{\"universes\": [") + ROW_CASES[0].row + "]}"));
    // A row is the same row whatever the order of its fields.
    const NetworkSection reordered = NetworkSection::from_json(
        J(R"({"universes": [{"priority": 120, "protocol_universe": 7, "amount": 2, "local_universe": 3,
              "destination_ip": "10.0.0.9", "mode": "multicast", "protocol": "sacn", "direction": "out",
              "enabled": true, "name": "A"}]})"));
    EXPECT_EQ(reordered.rows[0], section.rows[0]);
    EXPECT_EQ(reordered.rows[0].identity(), section.rows[0].identity());
    EXPECT_FALSE(NetworkSection::from_json(J(R"({"universes": [{"name": "B"}]})")).rows[0] ==
                 section.rows[0]);
    // Two unusable priorities are told apart: a sender that fails names the one it met.
    EXPECT_NE(NetworkSection::from_json(J(R"({"universes": [{"priority": "high"}]})")).rows[0].identity(),
              NetworkSection::from_json(J(R"({"universes": [{"priority": "low"}]})")).rows[0].identity());
}

// The page and the engine read a readable row alike: a row the page shows is the row the engine sends.
TEST(NetworkRowRecord, ThePagesAndTheEnginesReadingsAgreeOnEveryReadableRow) {
    for (
        const char* record :
        {R"({"name": "Desk", "enabled": true, "direction": "in", "protocol": "artnet", "mode": "x", "amount": "3"})",
         R"({"name": "", "enabled": 0, "direction": "out", "protocol": "sacn", "mode": "multicast",
              "priority": 7.9, "extra": [1]})",
         ROW_CASES[0].row}) {
        SCOPED_TRACE(record);
        const core::Json json = core::parse_json(record);
        EXPECT_EQ(NetworkRow::from_record(json, NetworkRow::Reading::Strict),
                  NetworkRow::from_record(json, NetworkRow::Reading::Loose));
    }
    // A row the file does not complete: the page shows it off, with the missing keys the engine names,
    // and neither sends it.
    for (const char* record : {"{}", R"({"direction": "out", "protocol": "artnet", "mode": "broadcast"})",
                               R"({"enabled": true, "protocol": "artnet", "mode": "broadcast"})",
                               R"({"enabled": true, "direction": "out"})"}) {
        SCOPED_TRACE(record);
        const core::Json json = core::parse_json(record);
        const NetworkRow page = NetworkRow::from_record(json, NetworkRow::Reading::Strict);
        const NetworkRow engine = NetworkRow::from_record(json, NetworkRow::Reading::Loose);
        EXPECT_FALSE(page.enabled);
        EXPECT_FALSE(engine.is_output() || engine.is_input());
        EXPECT_FALSE(page.missing_keys.empty());
        EXPECT_EQ(page.missing_keys, engine.missing_keys);
    }
    // A new row's record reads back as the new row.
    EXPECT_EQ(NetworkRow::from_record(NetworkRow{}.to_record()), NetworkRow{});
}

// The page's reading: the record form, and what it refuses.
TEST(NetworkRowRecord, DefaultsRoundTripAndKeyOrder) {
    const NetworkRow defaults = NetworkRow::from_record(NetworkRow{}.to_record());
    EXPECT_EQ(defaults, NetworkRow{});
    EXPECT_EQ(core::dump_json(defaults.to_record()),
              R"({"name": "Universe", "enabled": true, "user_enabled": true, "direction": "out", )"
              R"("protocol": "artnet", "mode": "broadcast", "destination_ip": "", "local_universe": 1, )"
              R"("amount": 1, "protocol_universe": 0, "priority": 100})");

    const core::Json stored = core::parse_json(R"({"extra": 1, "priority": 7, "name": "A", "enabled": false,
        "user_enabled": true, "direction": "in", "protocol": "sacn", "mode": "unicast",
        "destination_ip": "10.0.0.9", "local_universe": 3, "amount": 2, "protocol_universe": 9,
        "x": null, "y": []})");
    const NetworkRow row = NetworkRow::from_record(stored);
    EXPECT_EQ(NetworkRow::from_record(row.to_record()), row);
    EXPECT_EQ(row.to_record().as_object().keys(),
              (std::vector<std::string>{"name", "enabled", "user_enabled", "direction", "protocol", "mode",
                                        "destination_ip", "local_universe", "amount", "protocol_universe",
                                        "priority"}));
}

TEST(NetworkRowRecord, ConvertsEachFieldByItsType) {
    struct Case {
        const char* record;
        std::int64_t local_universe;
        bool enabled;
    };
    const Case cases[] = {
        {R"("local_universe": " 12 ")", 12, true},
        {R"("local_universe": 2.9)", 2, true},
        {R"("local_universe": -2.9)", -2, true},
        {R"("local_universe": true)", 1, true},
        {R"("enabled": "false")", 1, true},
        {R"("enabled": 0)", 1, false},
        {R"("enabled": null)", 1, false},
        {R"("local_universe": 1099511627776)", 1099511627776, true},
    };
    for (const Case& c : cases) {
        const NetworkRow row = NetworkRow::from_record(core::parse_json(
            std::string(
                R"({"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", )") +
            c.record + "}"));
        EXPECT_EQ(row.local_universe, c.local_universe) << c.record;
        EXPECT_EQ(row.enabled, c.enabled) << c.record;
    }
    EXPECT_EQ(NetworkRow::from_record(core::parse_json(R"({"name": 7, "mode": -3})")).name, "7");
    for (const char* bad :
         {R"({"local_universe": "1.5"})", R"({"priority": null})", R"({"amount": []})", "[]"}) {
        EXPECT_THROW(NetworkRow::from_record(core::parse_json(bad)), core::ConversionError) << bad;
    }
}

TEST(NetworkSection, TheControlUniverseAndWhatComesInOverArtNet) {
    struct Case {
        const char* extra;
        std::optional<int> listened;
    };
    const Case cases[] = {
        {"", 0},
        {R"(, "control_protocol": "sacn", "control_universe": 0)", 1},
        {R"(, "control_protocol": "artnet", "control_universe": "5")", 5},
        {R"(, "control_protocol": "artnet", "control_universe": "five")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const NetworkSection section =
            NetworkSection::from_json(J(std::string(R"({"bind_ip": "10.0.0.1")") + c.extra + "}"));
        EXPECT_FALSE(section.empty);
        EXPECT_EQ(section.listened_control_universe(), c.listened);
    }
    EXPECT_TRUE(NetworkSection::from_json(J("{}")).empty);
    EXPECT_TRUE(NetworkSection::from_json(J("[]")).empty);

    // The Art-Net input rows' runs, and the control universe when it comes over Art-Net.
    const NetworkSection section =
        NetworkSection::from_json(J(R"({"control_protocol": "artnet", "control_universe": 9,
        "universes": [
            {"enabled": true, "direction": "in", "protocol": "artnet", "protocol_universe": 2, "amount": 2},
            {"enabled": true, "direction": "in", "protocol": "sacn", "protocol_universe": 5},
            {"enabled": false, "direction": "in", "protocol": "artnet", "protocol_universe": 7},
            {"enabled": true, "direction": "out", "protocol": "artnet", "protocol_universe": 8}]})"));
    EXPECT_EQ(section.artnet_received_universes(), (std::set<int>{2, 3, 9}));
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
