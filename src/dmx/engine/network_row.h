// One row of the network section's "universes" list, the one type of a row: the Network page lists
// and edits it, the project stores it (to_record), and the engine groups its senders and receivers
// by it and hands a sender its group's first row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace spotwright::dmx::engine {

// A run of consecutive local universes mapped onto as many protocol universes, sent or taken in over
// one protocol. Holds any value: the Network page's checks decide what is usable, and the engine
// sends nothing it cannot address. The defaults are what a new row holds. A row read from a record
// that lacks one of the keys that say whether and how it is sent (ROW_SENDING_KEYS) is off: the
// engine never sends or takes in a row the file does not complete, and the page shows it off and
// incomplete, naming what is missing.
struct NetworkRow {
    std::string name = "Universe";
    bool enabled = true;
    bool user_enabled = true;
    std::string direction = "out";  // the row sends for exactly "out" and takes in for exactly "in"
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
    // Set only by a loose reading, where the record's priority is no whole number within int: that
    // value's text. The row keeps the default priority, but no sACN sender starts for it.
    std::optional<std::string> unusable_priority;
    // The keys of ROW_SENDING_KEYS the record it was read from lacked, in that order; empty for a
    // complete record and for a new row; a key set since leaves it. Not part of the record form.
    std::vector<std::string> missing_keys;
    // missing_keys as one text, ", " between them.
    std::string missing_keys_text() const;

    bool is_output() const { return enabled && direction == "out"; }
    bool is_input() const { return enabled && direction == "in"; }
    // Calls f(protocol universe, local universe) for every universe of the run. For rows of a loose
    // reading, whose numbers lie within int.
    template <typename F>
    void for_each_universe(F&& f) const {
        for (std::int64_t i = 0; i < amount; ++i)
            f(static_cast<int>(protocol_universe + i), static_cast<int>(local_universe + i));
    }

    // How a reading takes a value it cannot use.
    enum class Reading {
        // The Network page's: an integer field that does not convert, or a value that is no record,
        // throws core::ConversionError, so the page never shows a value it could not read.
        Strict,
        // The engine's: an integer field that does not convert or lies outside int takes its default
        // (the priority is then unusable); a value that is no record gives a row of defaults.
        Loose,
    };
    // Present values are converted by the field's type (text, truth, integer) with the rules of
    // core/loose_values.h. Keys the record lacks take the default, except that a strict reading of a
    // record lacking a key of ROW_SENDING_KEYS gives a row that is off, and a loose reading reads a
    // missing key as the engine does: "enabled" false, "direction", "protocol", "mode" and
    // "destination_ip" the empty text, "name" "?" (the numbers keep their defaults). Either way
    // missing_keys names what was missing.
    static NetworkRow from_record(const core::Json& record, Reading reading = Reading::Strict);
    // The record form: every field of NETWORK_ROW_FIELDS, in its order.
    core::Json to_record() const;
    // Sets the field of that record key from a value, converted as a strict reading converts it
    // (throws core::ConversionError where that refuses it), and the key is missing no more; false
    // when the key is no field.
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
