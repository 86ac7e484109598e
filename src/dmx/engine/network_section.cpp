#include "dmx/engine/network_section.h"

#include <algorithm>
#include <climits>

#include "core/loose_values.h"

namespace spotwright::dmx::engine {

namespace {

// JSON text with every record's keys sorted: equal exactly for equal values, whatever the key order.
std::string canonical_text(const core::Json& value) {
    return core::dump_json(core::sorted_keys_copy(value));
}

std::string canonical_member(const core::Json& record, std::string_view key) {
    const core::Json* value = core::member(record, key);
    return canonical_text(value ? *value : core::Json(""));
}

enum class Direction { Out, In };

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

}  // namespace

std::optional<int> NetworkSection::listened_control_universe() const {
    if (!control_universe) return std::nullopt;
    if (control_protocol == "sacn" && *control_universe < 1) return 1;
    return control_universe;
}

NetworkSection::ControlUniverseSharing NetworkSection::control_universe_sharing() const {
    ControlUniverseSharing sharing;
    const std::optional<int> universe = listened_control_universe();
    if (!universe || (control_protocol != "artnet" && control_protocol != "sacn")) return sharing;
    for (const NetworkRow& row : rows) {
        if (!row.enabled || row.protocol != control_protocol) continue;
        const std::int64_t offset = std::int64_t{*universe} - row.protocol_universe;
        if (offset < 0 || offset >= row.amount) continue;
        if (row.is_output()) sharing.outputs.push_back(row);
        if (row.is_input()) sharing.inputs.push_back(row);
    }
    return sharing;
}

std::set<int> NetworkSection::artnet_received_universes() const {
    std::set<int> out;
    for (const NetworkRow& row : rows) {
        if (row.is_input() && row.protocol == "artnet")
            row.for_each_universe([&](int protocol_universe, int) { out.insert(protocol_universe); });
    }
    if (control_protocol == "artnet") {
        if (const auto universe = listened_control_universe()) out.insert(*universe);
    }
    return out;
}

NetworkSection NetworkSection::from_json(const core::Json& cfg) {
    NetworkSection section;
    section.empty = !cfg.is_object() || cfg.as_object().empty();
    section.bind_ip = core::record_text(cfg, "bind_ip", "");
    section.control_protocol = core::record_text(cfg, "control_protocol", "");
    std::string universe_key = "0";
    if (const core::Json* universe = core::member(cfg, "control_universe")) {
        section.control_universe_text = core::display_text(*universe);
        const auto number = core::saturating_int(*universe);
        if (number && *number >= INT_MIN && *number <= INT_MAX) {
            section.control_universe = static_cast<int>(*number);
        } else {
            section.control_universe.reset();
        }
        // A value that is no integer still keys by its text, so changing it is still seen.
        universe_key = number ? std::to_string(*number) : "?" + canonical_text(*universe);
    }
    if (const core::Json* universes = core::member(cfg, "universes"); universes && universes->is_array()) {
        section.rows.reserve(universes->size());
        for (const core::Json& row : universes->as_array()) {
            if (row.is_object())
                section.rows.push_back(NetworkRow::from_record(row, NetworkRow::Reading::Loose));
        }
    }
    const std::string bind_key = canonical_member(cfg, "bind_ip");
    section.output_key = rows_key(section, bind_key, Direction::Out);
    section.input_key = rows_key(section, bind_key, Direction::In);
    section.control_key = {bind_key, canonical_member(cfg, "control_protocol"), universe_key};
    return section;
}

}  // namespace spotwright::dmx::engine
