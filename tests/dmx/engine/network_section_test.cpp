// The network section as the engine reads it: each row typed once with the defaults of a missing or
// unusable value, and the control universe the control receiver listens to.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace spotwright::dmx::engine::testing {
namespace {

struct RowCase {
    const char* name;
    const char* row;
    NetworkRow expected;  // identity not compared
};

NetworkRow row_of(std::string name, bool enabled, NetworkRow::Direction direction, int local, int amount,
                  int protocol_universe, std::optional<int> priority = 100, std::string priority_text = {}) {
    NetworkRow row;
    row.name = std::move(name);
    row.enabled = enabled;
    row.direction = direction;
    row.local_first = local;
    row.amount = amount;
    row.protocol_first = protocol_universe;
    row.priority = priority;
    row.priority_text = std::move(priority_text);
    return row;
}

using Direction = NetworkRow::Direction;

const RowCase ROW_CASES[] = {
    {"every field",
     R"({"name": "A", "enabled": true, "direction": "out", "protocol": "sacn", "mode": "multicast",
         "destination_ip": "10.0.0.9", "local_universe": 3, "amount": 2, "protocol_universe": 7, "priority": 120})",
     row_of("A", true, Direction::Out, 3, 2, 7, 120)},
    {"nothing given", "{}", row_of("?", false, Direction::Other, 1, 1, 0)},
    {"direction and enabled exactly", R"({"enabled": 1, "direction": "OUT"})",
     row_of("?", true, Direction::Other, 1, 1, 0)},
    {"loose numbers",
     R"({"direction": "in", "local_universe": "4", "amount": 2.9, "protocol_universe": 1e12})",
     row_of("?", false, Direction::In, 4, 2, 0)},
    {"unusable priority", R"({"priority": "high"})",
     row_of("?", false, Direction::Other, 1, 1, 0, std::nullopt, "high")},
    {"priority outside int", R"({"priority": 1e12})",
     row_of("?", false, Direction::Other, 1, 1, 0, std::nullopt, "1000000000000.0")},
};

TEST(NetworkSection, RowsAreTypedWithTheDefaultsOfWhatIsMissing) {
    for (const RowCase& c : ROW_CASES) {
        SCOPED_TRACE(c.name);
        const NetworkSection section =
            NetworkSection::from_json(J(std::string(R"({"universes": [7, )") + c.row + "]}"));
        ASSERT_EQ(section.rows.size(), 1u);  // what is no record is no row
        const NetworkRow& row = section.rows[0];
        const NetworkRow& want = c.expected;
        EXPECT_EQ(row.name, want.name);
        EXPECT_EQ(row.enabled, want.enabled);
        EXPECT_EQ(row.direction, want.direction);
        EXPECT_EQ(row.local_first, want.local_first);
        EXPECT_EQ(row.amount, want.amount);
        EXPECT_EQ(row.protocol_first, want.protocol_first);
        EXPECT_EQ(row.priority, want.priority);
        EXPECT_EQ(row.priority_text, want.priority_text);
    }
    const NetworkSection section =
        NetworkSection::from_json(J(std::string("{\"universes\": [") + ROW_CASES[0].row + "]}"));
    EXPECT_EQ(section.rows[0].protocol, "sacn");
    EXPECT_EQ(section.rows[0].mode, "multicast");
    EXPECT_EQ(section.rows[0].destination_ip, "10.0.0.9");
    // A row is the same row whatever the order of its fields.
    const NetworkSection reordered = NetworkSection::from_json(
        J(R"({"universes": [{"priority": 120, "protocol_universe": 7, "amount": 2, "local_universe": 3,
              "destination_ip": "10.0.0.9", "mode": "multicast", "protocol": "sacn", "direction": "out",
              "enabled": true, "name": "A"}]})"));
    EXPECT_EQ(reordered.rows[0], section.rows[0]);
    EXPECT_FALSE(NetworkSection::from_json(J(R"({"universes": [{"name": "B"}]})")).rows[0] ==
                 section.rows[0]);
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
