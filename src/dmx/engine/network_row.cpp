/*
 * Reads a JSON record into a row, edits the row by key and writes it back, going through
 * NETWORK_ROW_FIELDS and letting the member's type pick the conversion. from_record is the strict
 * way in: take reads each value alone, check_row then judges the values together, and only after
 * both is it settled whether the row stays on. set_field is the loose way in: store converts the
 * value without a check of range or fit. identity is built on the written record, so what
 * to_record writes also tells rows apart.
 */
#include "dmx/engine/network_row.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <type_traits>

#include "core/entry_values.h"
#include "core/loose_values.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::engine {

namespace {

constexpr std::string_view DIRECTIONS[] = {"out", "in"};
constexpr std::string_view PROTOCOLS[] = {"artnet", "sacn"};
constexpr std::string_view MODES[] = {"broadcast", "unicast", "multicast"};

struct Range {
    std::int64_t lo, hi;
};

// The range a whole-number field is read in; a protocol universe's protocol and a run's end are
// checked once the row is read.
Range range_of(std::string_view key) {
    if (key == "local_universe") return {LOCAL_UNIVERSE_MIN, LOCAL_UNIVERSE_MAX};
    if (key == "amount") return {1, LOCAL_UNIVERSE_MAX - LOCAL_UNIVERSE_MIN + 1};
    // Wide enough for both protocols, 0 to 63999: 40000 passes here and is refused by check_row
    // when the row turns out to be Art-Net.
    if (key == "protocol_universe") return {ARTNET_UNIVERSE_MIN, SACN_UNIVERSE_MAX};
    // Reached by priority, and by a whole-number field added without a line of its own, which
    // would then be read as 0 to 200.
    return {SACN_PRIORITY_MIN, SACN_PRIORITY_MAX};
}

// Takes one value the record holds into its field; false, with why, when the field cannot hold it.
bool take(NetworkRow& row, const NetworkRowField& field, const core::Json& value, std::string& why) {
    return std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(row.*member)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                std::optional<std::string> text;
                if (field.key == "direction")
                    text = core::read_choice(value, DIRECTIONS, why);
                else if (field.key == "protocol")
                    text = core::read_choice(value, PROTOCOLS, why);
                else
                    text = core::read_text(value, why);
                // A refused value leaves the default standing, so from_record has to note the key
                // as failed, or check_row would judge the default as if the record had held it.
                if (text) row.*member = std::move(*text);
                return text.has_value();
            } else if constexpr (std::is_same_v<Value, bool>) {
                const std::optional<bool> flag = core::read_flag(value, why);
                if (flag) row.*member = *flag;
                return flag.has_value();
            } else {
                const Range range = range_of(field.key);
                const std::optional<std::int64_t> number =
                    core::read_whole_in(value, range.lo, range.hi, why);
                if (number) row.*member = *number;
                return number.has_value();
            }
        },
        field.member);
}

// Stores a value the page edits with in the field.
void store(NetworkRow& row, const NetworkRowField& field, const core::Json& value) {
    std::visit(
        [&](auto member) {
            using Value = std::remove_reference_t<decltype(row.*member)>;
            if constexpr (std::is_same_v<Value, std::string>)
                row.*member = core::display_text(value);
            else if constexpr (std::is_same_v<Value, bool>)
                row.*member = core::truthy(value);
            else
                row.*member = core::to_int(value);
        },
        field.member);
}

// Whether a value of that key decides whether, how or where the row is sent.
bool sends_by(const NetworkRow& row, std::string_view key) {
    if (key == "name" || key == "user_enabled") return false;
    // A priority of 300 turns an sACN output row off, but on an Art-Net or input row it is only
    // reported.
    if (key == "priority") return row.direction == "out" && row.protocol == "sacn";
    if (key == "mode" || key == "destination_ip") return row.direction == "out";
    return true;
}

// The checks that need the whole row: the run inside its protocol's universes and the local ones,
// and an output row's mode and destination. `failed` holds the keys whose values were not taken.
void check_row(NetworkRow& row, const core::JsonObject& record, const std::vector<std::string>& failed) {
    const auto ok = [&](std::string_view key) {
        return std::find(failed.begin(), failed.end(), key) == failed.end();
    };
    // A key the record lacks stands for itself, so that problems_text reads "destination_ip is
    // missing, and ..." rather than showing a default the file never held.
    const auto value_of = [&](std::string_view key) {
        const core::Json* value = record.find(key);
        return value ? core::entry_value_text(key, *value) : std::string(key);
    };
    const auto problem = [&](std::string_view key, std::string why) {
        row.problems.push_back({std::string(key), value_of(key), std::move(why)});
    };

    const bool sacn = row.protocol == "sacn";
    const std::int64_t first = sacn ? SACN_UNIVERSE_MIN : ARTNET_UNIVERSE_MIN;
    const std::int64_t last = sacn ? SACN_UNIVERSE_MAX : ARTNET_UNIVERSE_MAX;
    const char* label = sacn ? "sACN" : "Art-Net";
    // A row that lacks its protocol or direction is off for that already; its checks would guess.
    bool universe_ok = record.contains("protocol") && ok("protocol") && ok("protocol_universe");
    if (universe_ok && (row.protocol_universe < first || row.protocol_universe > last)) {
        problem("protocol_universe", fmt::format("not between {} and {}", first, last));
        universe_ok = false;
    }
    // The start is already known to lie within the range, so there is room for at least one.
    // Art-Net from universe 32760 on has room for 32767 - 32760 + 1 = 8, so an amount of 10 is
    // refused.
    const auto run_fits = [&](std::int64_t start, std::int64_t end, const char* what) {
        if (row.amount <= end - start + 1) return true;
        const std::int64_t room = end - start + 1;
        problem("amount", fmt::format("more than the {} {} universe{} from universe {} on", room, what,
                                      room == 1 ? "" : "s", start));
        return false;
    };
    // The local run is looked at only when the protocol run fits, so an amount too large for both
    // is reported once.
    if (universe_ok && ok("amount") && run_fits(row.protocol_universe, last, label) && ok("local_universe"))
        run_fits(row.local_universe, LOCAL_UNIVERSE_MAX, "local");

    if (row.direction != "out" || !record.contains("direction") || !ok("direction") ||
        !record.contains("mode"))
        return;
    if (ok("mode") && std::find(std::begin(MODES), std::end(MODES), row.mode) == std::end(MODES)) {
        std::string why;
        // Called for the wording it leaves in why; the mode is already known to be none of the
        // choices.
        core::read_choice(core::Json(row.mode), MODES, why);
        problem("mode", std::move(why));
        return;
    }
    if (!ok("mode") || !ok("destination_ip")) return;
    // With the mode known to be one of the three, this covers unicast on either protocol and
    // broadcast on sACN; Art-Net broadcast does without an address.
    const bool needs_address = row.mode == "unicast" || (sacn && row.mode != "multicast");
    if (!row.destination_ip.empty() && !net::parse_ipv4(row.destination_ip)) {
        problem("destination_ip", "not an IPv4 address");
    } else if (row.destination_ip.empty() && needs_address) {
        problem("destination_ip", std::string(record.contains("destination_ip") ? "empty" : "missing") +
                                      ", and the row sends only to its destination");
    }
}

}  // namespace

const NetworkRowField* network_row_field(std::string_view key) {
    for (const NetworkRowField& field : NETWORK_ROW_FIELDS) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

NetworkRow NetworkRow::from_record(const core::Json& record) {
    NetworkRow row;
    if (!record.is_object()) {
        row.enabled = false;
        row.problems.push_back({"", core::printed_value(record), core::WHY_NOT_A_RECORD});
        return row;
    }
    const core::JsonObject& members = record.as_object();
    std::vector<std::string> failed;
    for (const NetworkRowField& field : NETWORK_ROW_FIELDS) {
        const core::Json* value = members.find(field.key);
        std::string why;
        if (value == nullptr || take(row, field, *value, why)) continue;
        failed.emplace_back(field.key);
        row.problems.push_back(
            {std::string(field.key), core::entry_value_text(field.key, *value), std::move(why)});
    }
    check_row(row, members, failed);
    for (std::string_view key : ROW_SENDING_KEYS) {
        // Input takes no mode: an input row is complete without one.
        const bool needed = key != "mode" || row.direction != "in";
        if (needed && !members.contains(key)) row.missing_keys.emplace_back(key);
    }
    bool off = !row.missing_keys.empty();
    for (Problem& problem : row.problems) {
        // Settled only now because the answer depends on the direction and protocol finally held.
        // The loop goes on once the row is known to be off, so that each problem gets its own
        // flag.
        problem.turns_off = sends_by(row, problem.key);
        off = off || problem.turns_off;
    }
    // Only ever turns the row off: a record that says enabled false stays off without a problem,
    // and user_enabled is left as read.
    if (off) row.enabled = false;
    return row;
}

bool NetworkRow::set_field(std::string_view key, const core::Json& value) {
    const NetworkRowField* field = network_row_field(key);
    if (!field) return false;
    // May throw on a whole-number field; the lists below are then untouched and the field keeps
    // its value.
    store(*this, *field, value);
    std::erase(missing_keys, key);
    // The empty key is the problem of a value that was no record, which ends with the first edit
    // of whichever field. The row is not turned on again here: enabled changes only when it is
    // itself the key.
    std::erase_if(problems,
                  [&](const Problem& problem) { return problem.key == key || problem.key.empty(); });
    return true;
}

std::string NetworkRow::missing_keys_text() const {
    std::string text;
    for (const std::string& key : missing_keys) text += (text.empty() ? "" : ", ") + key;
    return text;
}

std::string NetworkRow::problems_text() const {
    std::string text;
    for (const Problem& problem : problems)
        text += (text.empty() ? "" : "; ") + problem.value + " is " + problem.why;
    return text;
}

// Refused values are not written: their fields hold defaults, and a row turned off by from_record
// is written with enabled false.
core::Json NetworkRow::to_record() const {
    core::JsonObject record;
    for (const NetworkRowField& field : NETWORK_ROW_FIELDS) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(this->*member)>;
                if constexpr (std::is_same_v<Value, std::int64_t>)
                    record.set(field.key, static_cast<long long>(this->*member));
                else
                    record.set(field.key, this->*member);
            },
            field.member);
    }
    return record;
}

// Covers the name and user_enabled too, so renaming a row changes its identity.
std::string NetworkRow::identity() const {
    return core::dump_json(to_record());
}

std::string joined_row_names(const std::vector<NetworkRow>& rows) {
    std::string names;
    for (const NetworkRow& row : rows) {
        if (!names.empty()) names += ", ";
        names += row.name;
    }
    return names;
}

}  // namespace spotwright::dmx::engine
