// The network section, read once by the rules its senders and receivers run by: the bind address, the
// control input and the universe rows, each row typed (dmx/engine/network_row.h). The engine reads it
// where the section enters (set_network_cfg) and the send passes, restarts and status looks read these
// fields, never the record; the Network page and the check of an opened file read it here too, so that
// what the page shows, what the log names and what is sent are one reading.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/entry_values.h"
#include "core/json.h"
#include "dmx/engine/network_row.h"

namespace spotwright::dmx::engine {

// What a value the section does not run with leaves out, in the words of the load warnings.
inline constexpr const char* EFFECT_ROW_OFF = "the row is off and nothing is sent for it";
inline constexpr const char* EFFECT_CONTROL_OFF = "the control input is off";
inline constexpr const char* EFFECT_LEFT_OUT = "the show opened without it";

// For each row in order: the protocol universes of an enabled input row that an enabled output row of
// the same protocol ("artnet" or "sacn") sends, ascending; empty for every other row. At most
// `max_run` universes of each row are looked at.
std::vector<std::vector<int>> input_universes_sent(const std::vector<NetworkRow>& rows,
                                                   std::int64_t max_run = INT32_MAX);

struct NetworkSection {
    bool empty = true;    // no record, or an empty one
    std::string bind_ip;  // trimmed; empty: no interface, nothing is sent
    // "artnet" or "sacn", the protocol the control input comes in over; empty: no control input. A
    // control input the section does not give whole (a protocol or a universe it cannot take) is off.
    std::string control_protocol;
    std::int64_t control_universe = 0;  // inside the control protocol's universes while it is on
    std::vector<NetworkRow> rows;       // the elements of "universes", in list order

    // A value of the section that it does not run with: where it stands ("universes[1] \"Side\"", or
    // the key of the section's own value), its value and why, and what the show runs without for it
    // (EFFECT_*).
    struct Problem {
        core::EntryProblem entry;
        std::string effect;
        int row = -1;  // the index of the row in `rows` it is a value of; -1 for the section's own
    };
    // In the section's order: its own values, then the rows' in list order.
    std::vector<Problem> problems;
    // A value without which no sound show can be made of the section: the section or its "universes"
    // of the wrong shape, a bind address that is no text. The section then holds nothing of it (no
    // rows, no control input), and an opened file is refused for it.
    std::optional<core::EntryProblem> refusal;

    // The change keys: equal for two sections exactly when a restart of that side would build the
    // same thing. The output and input keys are the bind address with the enabled rows of that
    // direction as a multiset of whole rows (every value counting, their order not); the control key
    // the bind address, the control protocol and the control universe.
    std::vector<std::string> output_key;
    std::vector<std::string> input_key;
    std::vector<std::string> control_key;

    // The universe the control receiver listens to (sACN: at least 1); none without a control input.
    std::optional<int> listened_control_universe() const;
    // The enabled rows of the control protocol whose run covers the listened control universe: the
    // output rows (the program sends on the universe the console controls it by) and the input rows
    // (the console's channels there also pass through to the rig). Both empty without a control input.
    struct ControlUniverseSharing {
        std::vector<NetworkRow> outputs, inputs;
    };
    ControlUniverseSharing control_universe_sharing() const;
    // The protocol universes, by protocol ("artnet", "sacn"), that an enabled input row or the control
    // input listens to and an enabled output row of the same protocol sends: there the program's own
    // output is never taken for input. In ascending order.
    std::vector<std::pair<std::string, int>> inputs_sent_by_outputs() const;
    // The protocol universes taken in over Art-Net: the Art-Net input rows' runs and the control
    // universe when it comes over Art-Net.
    std::set<int> artnet_received_universes() const;
    // Whether an enabled row faces out (in): what going live and the load checks ask.
    bool has_output_row() const;
    bool has_input_row() const;

    // Missing keys take their defaults (no bind address, no control input, no rows); a value present
    // that the section cannot run with is named in `problems` or `refusal`, as described there. A
    // null section (a new project's) holds nothing; a null "universes" is refused, as the program
    // never writes one.
    static NetworkSection from_json(const core::Json& cfg);
};

}  // namespace spotwright::dmx::engine
