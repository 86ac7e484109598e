// One row of the network section's "universes" list, the one type of a row: the Network page lists
// and edits it, the project stores it (to_record), and the engine groups its senders and receivers
// by it and hands a sender its group's first row. A row read from a file is read once, by
// from_record, for the page and the engine alike: what it holds is what is sent, or the row is off
// and says why.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace spotwright::dmx::engine {

// What each protocol, the local universes and an sACN sender can carry, both ends included.
inline constexpr std::int64_t ARTNET_UNIVERSE_MIN = 0;
inline constexpr std::int64_t ARTNET_UNIVERSE_MAX = 32767;
inline constexpr std::int64_t SACN_UNIVERSE_MIN = 1;
inline constexpr std::int64_t SACN_UNIVERSE_MAX = 63999;
inline constexpr std::int64_t LOCAL_UNIVERSE_MIN = 1;
inline constexpr std::int64_t LOCAL_UNIVERSE_MAX = 63999;
inline constexpr std::int64_t SACN_PRIORITY_MIN = 0;
inline constexpr std::int64_t SACN_PRIORITY_MAX = 200;

// A run of consecutive local universes mapped onto as many protocol universes, sent or taken in over
// one protocol. The defaults are what a new row holds.
//
// A row the page edits holds any value its fields take: the page's checks decide what it may
// apply. A row read from a record (from_record) holds only what the engine can send as it stands: a
// value the record holds that is of the wrong type, out of its range, or does not fit the row (a
// protocol universe beyond its protocol's last, a unicast row without an address) is not taken (the
// field keeps its default) but named in `problems`, and the row is off unless the value is one the
// row is not sent by (its name, user_enabled, the priority of a row that is no sACN output, the mode
// and destination of an input row). A record that lacks one of the keys that say whether and how it
// is sent (ROW_SENDING_KEYS) gives a row that is off, with those keys in `missing_keys`. So a row
// that is on is sent, and the page shows a row that is not sent off, saying why in the words of the
// load warnings.
struct NetworkRow {
    std::string name = "Universe";
    bool enabled = true;
    bool user_enabled = true;
    std::string direction = "out";  // "out" sends, "in" takes in
    // The texts as stored: no trimming, no case folding.
    std::string protocol = "artnet";
    std::string mode = "broadcast";
    std::string destination_ip;
    // Universe i of the run (i from 0 to amount - 1) is local universe local_universe + i and protocol
    // universe protocol_universe + i; an amount of 0 or less gives none.
    std::int64_t local_universe = 1;
    std::int64_t amount = 1;
    std::int64_t protocol_universe = 0;
    std::int64_t priority = 100;  // what an sACN sender whose group this row leads sends at

    // A value of the record the row was read from that it does not hold: the key, the value as the
    // file holds it with its key ("local_universe: -1", the whole record's printed form and an empty
    // key for a record that is no record) and why ("not between 1 and 63999"); whether it turned the
    // row off.
    struct Problem {
        std::string key;
        std::string value;
        std::string why;
        bool turns_off = true;

        friend bool operator==(const Problem&, const Problem&) = default;
    };
    std::vector<Problem> problems;
    // The keys of ROW_SENDING_KEYS the record it was read from lacked, in that order; empty for a
    // complete record and for a new row. A key set since leaves both lists. Neither is part of the
    // record form.
    std::vector<std::string> missing_keys;
    // missing_keys as one text, ", " between them.
    std::string missing_keys_text() const;
    // The problems as one text, "; " between them: "local_universe: -1 is not between 1 and 63999".
    std::string problems_text() const;

    bool is_output() const { return enabled && direction == "out"; }
    bool is_input() const { return enabled && direction == "in"; }
    // Calls f(protocol universe, local universe) for every universe of the run. For the rows the
    // engine sends or takes in, which from_record gives only with runs inside their ranges.
    template <typename F>
    void for_each_universe(F&& f) const {
        for (std::int64_t i = 0; i < amount; ++i)
            f(static_cast<int>(protocol_universe + i), static_cast<int>(local_universe + i));
    }

    // The row a record stands for, as described above. Never throws: a value that is no record gives
    // a row of defaults that is off, with one problem naming it. Keys the record lacks take the
    // default; numeric texts ("5") read as their numbers, whole floats (5.0) as whole numbers.
    static NetworkRow from_record(const core::Json& record);
    // The record form: every field of NETWORK_ROW_FIELDS, in its order.
    core::Json to_record() const;
    // Sets the field of that record key from a value the page edits with: a text's text, a flag's
    // truth, an integer conversion (throws core::ConversionError where that refuses it). The key is
    // then neither missing nor a problem; false when the key is no field.
    bool set_field(std::string_view key, const core::Json& value);
    // A text equal for two rows exactly when they hold the same values, whatever the order of the
    // records they were read from.
    std::string identity() const;

    friend bool operator==(const NetworkRow&, const NetworkRow&) = default;
};

// The row's fields by their record keys, in record order. Reading, writing and the page's editing
// by name all go through this list: a new field of a row is its member and its entry here.
struct NetworkRowField {
    std::string_view key;
    std::variant<std::string NetworkRow::*, bool NetworkRow::*, std::int64_t NetworkRow::*> member;
    bool listed = true;  // a role of the Network page's list of rows
};
inline constexpr std::array<NetworkRowField, 11> NETWORK_ROW_FIELDS{{
    {"name", &NetworkRow::name},
    {"enabled", &NetworkRow::enabled},
    {"user_enabled", &NetworkRow::user_enabled, false},
    {"direction", &NetworkRow::direction},
    {"protocol", &NetworkRow::protocol},
    {"mode", &NetworkRow::mode},
    {"destination_ip", &NetworkRow::destination_ip},
    {"local_universe", &NetworkRow::local_universe},
    {"amount", &NetworkRow::amount},
    {"protocol_universe", &NetworkRow::protocol_universe},
    {"priority", &NetworkRow::priority},
}};

// The keys without which a record does not say whether and how its row is sent or taken in ("mode"
// only for a row that is not an input row).
inline constexpr std::array<std::string_view, 4> ROW_SENDING_KEYS{"enabled", "direction", "protocol", "mode"};

// The field of that key, or null.
const NetworkRowField* network_row_field(std::string_view key);

// The rows' names joined with ", ", as the start-failure texts name a group of rows.
std::string joined_row_names(const std::vector<NetworkRow>& rows);

}  // namespace spotwright::dmx::engine
