// The network section as the engine reads it: the bind address, the control universe and the universe
// rows, each row typed (dmx/engine/network_row.h, read loosely). Parsed once where the section enters
// the engine (set_network_cfg); the send passes, restarts and status looks read these fields, never
// the record.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "dmx/engine/network_row.h"

namespace spotwright::dmx::engine {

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
    // direction as a multiset of whole rows (every value counting, their order not); the control key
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
