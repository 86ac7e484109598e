// The network section as the engine reads it: the bind address, the control universe and the universe
// rows, each row typed. Parsed once where the section enters the engine (set_network_cfg); the send
// passes, restarts and status looks read these fields, never the record.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace spotwright::dmx::engine {

// One record of the section's "universes" list. Universe i of its run (i from 0 to amount - 1) is
// local universe local_first + i and protocol universe protocol_first + i; an amount of 0 or less
// gives none.
struct NetworkRow {
    enum class Direction : std::uint8_t { Other, Out, In };

    std::string name = "?";                  // "?" when the row has none
    bool enabled = false;                    // by the truth of "enabled"; false when missing
    Direction direction = Direction::Other;  // Out and In only for exactly "out" and "in"
    // The texts as stored, each empty when missing: no trimming, no case folding.
    std::string protocol;
    std::string mode;
    std::string destination_ip;
    // Integers as saturating conversions; the default where the value is missing, no number or
    // outside int.
    int local_first = 1;
    int amount = 1;
    int protocol_first = 0;
    // The sACN priority: 100 when the row has none; none when its value is no whole number within
    // int, with that value printed in priority_text.
    std::optional<int> priority = 100;
    std::string priority_text;
    // The row's JSON text with every record's keys sorted: equal for two rows exactly when they hold
    // the same fields and values, whatever their order.
    std::string identity;

    bool is_output() const { return enabled && direction == Direction::Out; }
    bool is_input() const { return enabled && direction == Direction::In; }
    // Calls f(protocol universe, local universe) for every universe of the run.
    template <typename F>
    void for_each_universe(F&& f) const {
        for (int i = 0; i < amount; ++i) f(protocol_first + i, local_first + i);
    }
    friend bool operator==(const NetworkRow& a, const NetworkRow& b) { return a.identity == b.identity; }
};

// The rows' names joined with ", ", as the start-failure texts name a group of rows.
std::string joined_row_names(const std::vector<NetworkRow>& rows);

struct NetworkSection {
    bool empty = true;  // no record, or an empty one
    std::string bind_ip;
    std::string control_protocol;
    // The control_universe value: 0 when missing, none when it is no integer within int;
    // control_universe_text prints it (empty when missing).
    std::optional<int> control_universe = 0;
    std::string control_universe_text;
    std::vector<NetworkRow> rows;  // the records of "universes", in list order

    // The change keys: equal for two sections exactly when a restart of that side would build the
    // same thing. The output and input keys are the bind address with the enabled rows of that
    // direction as a multiset of whole rows (every field counting, their order not); the control key
    // the bind address, the control protocol and the control universe as an integer (5 and "5" alike).
    std::vector<std::string> output_key;
    std::vector<std::string> input_key;
    std::vector<std::string> control_key;

    // The universe the control receiver listens to (sACN: at least 1); none when control_universe is
    // no integer.
    std::optional<int> listened_control_universe() const;
    // The enabled rows of the control protocol whose run covers the listened control universe: the
    // output rows (the program sends on the universe the console controls it by) and the input rows
    // (the console's channels there also pass through to the rig). Both empty without a control input.
    struct ControlUniverseSharing {
        std::vector<NetworkRow> outputs, inputs;
    };
    ControlUniverseSharing control_universe_sharing() const;
    // The protocol universes taken in over Art-Net: the Art-Net input rows' runs and the control
    // universe when it comes over Art-Net.
    std::set<int> artnet_received_universes() const;

    // A section that is no record, or holds no "universes" list, has no rows.
    static NetworkSection from_json(const core::Json& cfg);
};

}  // namespace spotwright::dmx::engine
