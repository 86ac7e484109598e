// Strict reads of the values a project's sections hold. A section's reader (the engine's, the tracker
// drive's, a page's) takes each value through these, so that what a file holds is either the value
// the show runs with or an entry named with what is wrong with it: never a default of the reader's
// own. The words of `why` follow "is" in the load warnings ("local_universe: -1 is not between 1
// and 63999").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace spotwright::core {

// One entry of a section that its reader cannot take as the file holds it.
struct EntryProblem {
    std::string entry;  // where it stands within its section: "universes[2] \"Desk\""
    std::string value;  // the value as the file holds it, with its key: "local_universe: -1"
    std::string why;    // what is wrong with it: "not between 1 and 63999"
};
using EntryProblems = std::vector<EntryProblem>;

// What the check of a section found: the entries it left out, or the one problem no show can run
// with, for which the open is refused.
struct SectionProblems {
    EntryProblems left_out;
    std::optional<EntryProblem> refusal;
};

inline constexpr const char* WHY_NOT_A_NUMBER = "not a number";
inline constexpr const char* WHY_NOT_FINITE = "not a finite number";
inline constexpr const char* WHY_NOT_A_WHOLE_NUMBER = "not a whole number";
inline constexpr const char* WHY_NOT_A_FLAG = "not true or false";
inline constexpr const char* WHY_NOT_A_TEXT = "not a text";
inline constexpr const char* WHY_NOT_A_RECORD = "not a record";
inline constexpr const char* WHY_NOT_A_LIST = "not a list";
inline constexpr const char* WHY_MISSING = "missing";

// Values printed in a problem or a refusal are cut to this many characters (a wrong container may
// be a whole section), ending in "...".
inline constexpr std::size_t PRINTED_VALUE_MAX = 80;
// The value as the file writes it, cut to PRINTED_VALUE_MAX.
std::string printed_value(const Json& value);

// "key: <value as the file writes it>", the `value` of an EntryProblem (the value as printed_value
// gives it).
std::string entry_value_text(std::string_view key, const Json& value);

// Where an element stands in its list: "<list>[<index>]", followed by the element's "name" as the
// file writes it when it is a record with one ("masks[3] \"Left\"").
std::string list_entry(std::string_view list, std::size_t index, const Json& element);

// A finite number: a JSON number, or a text holding a decimal number (older pages stored some numbers
// as texts). Not a bool, NaN or an infinity (nor a text spelling one). Sets `why` and gives nothing
// otherwise.
std::optional<double> read_finite(const Json& value, std::string& why);
// The same, inside [lo, hi].
std::optional<double> read_finite_in(const Json& value, double lo, double hi, std::string& why);

// A whole number inside [lo, hi]: a JSON integer, a float with no fraction, or a text holding a
// decimal integer. Not a bool, a fraction, or anything beyond the range (2^32 + 1 is no 1).
std::optional<std::int64_t> read_whole_in(const Json& value, std::int64_t lo, std::int64_t hi,
                                          std::string& why);

// true or false. The numbers 0 and 1 count as false and true; a text ("abc", "false") does not.
std::optional<bool> read_flag(const Json& value, std::string& why);

// A text, as it stands. A number or anything else is not.
std::optional<std::string> read_text(const Json& value, std::string& why);

// ---- leaving out, within a section, what cannot be read ------------------------------------------

// A name as an entry writes it: in double quotes ("fixture_offsets \"12\"").
std::string entry_name(std::string_view name);
// "<entry> <key>", or the key alone for an empty entry (a key of the section itself).
std::string entry_of(const std::string& entry, std::string_view key);
// The member `key` when it holds something; an empty value (null, false, 0, "", [], {}) counts as
// absent, as the section's readers take it.
Json* present_member(JsonObject& record, std::string_view key);
// The record (or list) under `key`; nullptr when it is absent or empty. A value of another kind is
// named under entry_of(entry, key) and left out.
JsonObject* record_member(JsonObject& record, std::string_view key, const std::string& entry,
                          EntryProblems& problems);
JsonArray* list_member(JsonObject& record, std::string_view key, const std::string& entry,
                       EntryProblems& problems);
// Each member of the map under `key` (say, fixture id -> record) that is no record is named under
// entry_of(entry, key) and left out; `check(record, its_entry)` takes the others, with the entry
// "<entry> <key> \"<member>\"".
template <typename Check>
void check_member_records(JsonObject& record, std::string_view key, const std::string& entry,
                          EntryProblems& problems, Check check) {
    JsonObject* map = record_member(record, key, entry, problems);
    if (map == nullptr) return;
    const std::string map_entry = entry_of(entry, key);
    for (const std::string& member : map->keys()) {
        Json& value = map->at(member);
        if (value.is_object()) {
            check(value.as_object(), map_entry + " " + entry_name(member));
            continue;
        }
        problems.push_back(EntryProblem{map_entry, entry_value_text(member, value), WHY_NOT_A_RECORD});
        map->erase(member);
    }
}

// Each member of `map` that `ok(key, value, why)` refuses is named under `entry` as "<key>: <value>"
// and left out; the others stay in their order.
template <typename Ok>
void leave_out_members(JsonObject& map, const std::string& entry, EntryProblems& problems, Ok ok) {
    for (const std::string& key : map.keys()) {
        const Json& value = map.at(key);
        std::string why;
        if (ok(key, value, why)) continue;
        problems.push_back(EntryProblem{entry, entry_value_text(key, value), std::move(why)});
        map.erase(key);
    }
}

// A text that is exactly one of `choices` (no trimming, no case folding). `why` names them: "not
// \"out\" or \"in\"", "not \"a\", \"b\" or \"c\"".
std::optional<std::string> read_choice(const Json& value, std::span<const std::string_view> choices,
                                       std::string& why);

// What a load says when it refuses a file for one entry, in the words of the load warnings:
// "network, universes, \"abc\" is not a list; the file was not opened." (section, entry, value,
// why); without an entry "tracking: [] is not a record; ..."; without a section the value alone
// ("schema_version: \"abc\" is not a whole number; ...").
std::string refusal_text(std::string_view section, const EntryProblem& problem);

}  // namespace spotwright::core
