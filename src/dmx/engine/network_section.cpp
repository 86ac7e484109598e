/*
 * Reads the network section into its bind address, control input and rows, then answers which
 * universes those take in and send. from_json calls read_own_values, then read_rows; both add what
 * they could not take to the section's problems, while a refusal voids the whole section. The
 * three keys are derived last, from what is left standing, and the query methods work on the same
 * rows and control values. The control input counts as an input beside the rows, by way of
 * listened_control_universe.
 */
#include "dmx/engine/network_section.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "core/text.h"

namespace spotwright::dmx::engine {

namespace {

constexpr std::string_view CONTROL_PROTOCOLS[] = {"", "artnet", "sacn"};

enum class Direction { Out, In };

// A key equal for two sections when the same rows are on in that direction at the same bind
// address: sorting makes the order of the rows irrelevant, and rows that are off do not enter.
std::vector<std::string> rows_key(const NetworkSection& section, const std::string& bind_key,
                                  Direction direction) {
    std::vector<std::string> key;
    for (const NetworkRow& row : section.rows) {
        if (direction == Direction::Out ? row.is_output() : row.is_input()) key.push_back(row.identity());
    }
    std::sort(key.begin(), key.end());
    key.insert(key.begin(), bind_key);
    return key;
}

// The section's own values: the bind address, the interface's name and the control input.
void read_own_values(NetworkSection& section, const core::JsonObject& cfg) {
    const auto problem = [&](std::string_view key, const core::Json& value, std::string why,
                             const char* effect) {
        section.problems.push_back({{std::string(key), core::printed_value(value), std::move(why)}, effect});
    };
    std::string why;
    // The one value here whose failure refuses the section; the others only cost the control input
    // or are left out.
    if (const core::Json* bind = cfg.find("bind_ip")) {
        if (const std::optional<std::string> text = core::read_text(*bind, why))
            section.bind_ip = core::strip_text(*text);
        else
            section.refusal = core::EntryProblem{"bind_ip", core::printed_value(*bind), why};
    }
    if (const core::Json* nic = cfg.find("nic_name"); nic && !core::read_text(*nic, why))
        problem("nic_name", *nic, why, EFFECT_LEFT_OUT);

    if (const core::Json* protocol = cfg.find("control_protocol")) {
        if (const std::optional<std::string> text = core::read_choice(*protocol, CONTROL_PROTOCOLS, why))
            section.control_protocol = *text;
        else
            problem("control_protocol", *protocol, why, EFFECT_CONTROL_OFF);
    }
    // Read after the protocol, which sets the range: 40000 is taken for sACN and refused for
    // Art-Net, whose last universe is 32767. With the control input off, a number that fits an int
    // is kept.
    const core::Json* universe = cfg.find("control_universe");
    if (universe == nullptr) return;
    const bool on = !section.control_protocol.empty();
    // sACN universe 0 is listened to as 1, as the page has always written it.
    const std::int64_t last = section.control_protocol == "sacn" ? SACN_UNIVERSE_MAX
                              : on                               ? ARTNET_UNIVERSE_MAX
                                                                 : INT_MAX;
    if (const auto number = core::read_whole_in(*universe, on ? 0 : INT_MIN, last, why)) {
        section.control_universe = *number;
        return;
    }
    // With the control input on, no universe means nothing to listen to, so the protocol is
    // cleared as well; with it off, the clear changes nothing.
    problem("control_universe", *universe, why, on ? EFFECT_CONTROL_OFF : EFFECT_LEFT_OUT);
    section.control_protocol.clear();
}

// Entries that are no record still give a row, so index i means the same entry in the list, in the
// rows and in the problems.
void read_rows(NetworkSection& section, const core::JsonArray& list) {
    section.rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const NetworkRow& row = section.rows.emplace_back(NetworkRow::from_record(list[i]));
        for (const NetworkRow::Problem& problem : row.problems) {
            section.problems.push_back(
                {{core::list_entry("universes", i, list[i]), problem.value, problem.why},
                 problem.turns_off ? EFFECT_ROW_OFF : EFFECT_LEFT_OUT,
                 static_cast<int>(i)});
        }
    }
}

}  // namespace

// The universe really listened to: a stored sACN 0 gives 1, an Art-Net 0 stays 0, and no protocol
// gives nothing.
std::optional<int> NetworkSection::listened_control_universe() const {
    if (control_protocol.empty()) return std::nullopt;
    if (control_protocol == "sacn" && control_universe < SACN_UNIVERSE_MIN) return SACN_UNIVERSE_MIN;
    return static_cast<int>(control_universe);
}

NetworkSection::ControlUniverseSharing NetworkSection::control_universe_sharing() const {
    ControlUniverseSharing sharing;
    const std::optional<int> universe = listened_control_universe();
    if (!universe) return sharing;
    for (const NetworkRow& row : rows) {
        if (!row.enabled || row.protocol != control_protocol) continue;
        // The universe's place in the run, from 0 to amount - 1: universe 5 in a run from 3 has
        // offset 2, so it is inside with an amount of 4 and outside with 2. An amount of 0 or less
        // matches nothing.
        const std::int64_t offset = std::int64_t{*universe} - row.protocol_universe;
        if (offset < 0 || offset >= row.amount) continue;
        if (row.is_output()) sharing.outputs.push_back(row);
        if (row.is_input()) sharing.inputs.push_back(row);
    }
    return sharing;
}

// Collects what the output rows send first, then looks each input row's universes up in it, so the
// order of the rows does not matter. out[i] belongs to rows[i] and stays empty for a row that is
// no input. Art-Net outputs 0 to 3 and an input over 2 to 5 give that input 2 and 3.
std::vector<std::vector<int>> input_universes_sent(const std::vector<NetworkRow>& rows,
                                                   std::int64_t max_run) {
    const auto walk = [max_run](const NetworkRow& row, auto&& f) {
        // max_run bounds the work, since a row edited on the page may hold an amount beyond what
        // from_record takes.
        const std::int64_t count = std::min(row.amount, max_run);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t universe = row.protocol_universe + i;
            if (universe > INT32_MAX) break;
            f(static_cast<int>(universe));
        }
    };
    const auto sent = [](const NetworkRow& row) {
        return row.protocol == "artnet" || row.protocol == "sacn";
    };
    // Keyed by protocol as well: Art-Net 5 and sACN 5 are different universes.
    std::set<std::pair<std::string, int>> outputs;
    for (const NetworkRow& row : rows) {
        if (row.is_output() && sent(row))
            walk(row, [&](int universe) { outputs.emplace(row.protocol, universe); });
    }
    std::vector<std::vector<int>> out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const NetworkRow& row = rows[i];
        if (!row.is_input() || !sent(row)) continue;
        walk(row, [&](int universe) {
            if (outputs.count({row.protocol, universe})) out[i].push_back(universe);
        });
        std::sort(out[i].begin(), out[i].end());
    }
    return out;
}

std::vector<std::pair<std::string, int>> NetworkSection::inputs_sent_by_outputs() const {
    std::set<std::pair<std::string, int>> both;
    const std::vector<std::vector<int>> sent = input_universes_sent(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (const int universe : sent[i]) both.emplace(rows[i].protocol, universe);
    }
    if (control_protocol == "artnet" || control_protocol == "sacn") {
        const auto universe = listened_control_universe();
        const bool sends = universe && std::any_of(rows.begin(), rows.end(), [&](const NetworkRow& row) {
                               return row.is_output() && row.protocol == control_protocol &&
                                      *universe >= row.protocol_universe &&
                                      *universe - row.protocol_universe < row.amount;
                           });
        if (sends) both.emplace(control_protocol, *universe);
    }
    return {both.begin(), both.end()};
}

std::set<int> NetworkSection::artnet_received_universes() const {
    std::set<int> out;
    for (const NetworkRow& row : rows) {
        // Walks the run whole, without the cap of input_universes_sent, so it relies on amounts
        // kept in range by from_record.
        if (row.is_input() && row.protocol == "artnet")
            row.for_each_universe([&](int protocol_universe, int) { out.insert(protocol_universe); });
    }
    if (control_protocol == "artnet") {
        if (const auto universe = listened_control_universe()) out.insert(*universe);
    }
    return out;
}

bool NetworkSection::has_output_row() const {
    return std::any_of(rows.begin(), rows.end(), [](const NetworkRow& row) { return row.is_output(); });
}

bool NetworkSection::has_input_row() const {
    return std::any_of(rows.begin(), rows.end(), [](const NetworkRow& row) { return row.is_input(); });
}

NetworkSection NetworkSection::from_json(const core::Json& cfg) {
    NetworkSection section;
    if (cfg.is_null()) {
        // What a new project holds until its network is set up.
    } else if (!cfg.is_object()) {
        section.refusal = core::EntryProblem{"", core::printed_value(cfg), core::WHY_NOT_A_RECORD};
    } else {
        const core::JsonObject& record = cfg.as_object();
        section.empty = record.empty();
        read_own_values(section, record);
        // Looked at even when the bind address was refused; a value that is no list then replaces
        // that refusal, as only one is kept.
        const core::Json* universes = record.find("universes");
        if (universes != nullptr && !universes->is_array())
            section.refusal =
                core::EntryProblem{"universes", core::printed_value(*universes), core::WHY_NOT_A_LIST};
        else if (universes != nullptr)
            read_rows(section, universes->as_array());
        if (section.refusal) {
            // Nothing of a section that cannot be read runs.
            section.bind_ip.clear();
            section.control_protocol.clear();
            section.rows.clear();
        }
    }
    // Derived after the clearing above, so a refused section has keys with an empty bind address
    // and no rows.
    const std::string bind_key = core::dump_json(core::Json(section.bind_ip));
    section.output_key = rows_key(section, bind_key, Direction::Out);
    section.input_key = rows_key(section, bind_key, Direction::In);
    section.control_key = {bind_key, section.control_protocol, std::to_string(section.control_universe)};
    return section;
}

}  // namespace spotwright::dmx::engine
