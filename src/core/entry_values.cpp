/*
 * Turns loosely typed JSON values into checked C++ values and words the reason when one does not
 * fit. The read functions share one pattern: they return the value, or set why and return nothing,
 * and the numeric ones build on read_finite, so a NaN or an infinity stops there. The member
 * functions look up a nested record or list and, when it is of the wrong kind, note it and erase
 * it from its parent. The remaining functions compose the texts that say where a value stands and
 * what it was.
 */
#include "core/entry_values.h"

#include <fmt/format.h>

#include <cmath>

#include "core/loose_values.h"

namespace spotwright::core {

namespace {

// "not between 0 and 1", whole bounds written without a fraction.
std::string range_text(double lo, double hi) {
    return fmt::format("not between {:g} and {:g}", lo, hi);
}

// Prints all digits of the bounds. The {:g} of the other overload keeps six significant ones and
// would show 4294967296 as 4.29497e+09.
std::string range_text(std::int64_t lo, std::int64_t hi) {
    return fmt::format("not between {} and {}", lo, hi);
}

}  // namespace

std::string printed_value(const Json& value) {
    std::string text = dump_json(value);
    // A text of exactly 80 characters stays whole; one of 81 is cut to 77 and gets three dots, 80
    // again.
    if (text.size() <= PRINTED_VALUE_MAX) return text;
    text.resize(PRINTED_VALUE_MAX - 3);  // ASCII: the writer escapes every other character
    return text + "...";
}

std::string entry_value_text(std::string_view key, const Json& value) {
    return fmt::format("{}: {}", key, printed_value(value));
}

std::string list_entry(std::string_view list, std::size_t index, const Json& element) {
    std::string entry = fmt::format("{}[{}]", list, index);
    // The name is printed as JSON whatever its kind, so a text brings its own quotes and a number
    // shows without them. An element that is not a record is never searched.
    if (const Json* name = element.is_object() ? element.find("name") : nullptr)
        entry += " " + printed_value(*name);
    return entry;
}

std::optional<double> read_finite(const Json& value, std::string& why) {
    std::optional<double> number;
    if (value.is_number())
        number = value.as_double();
    else if (value.is_string())
        number = loose_float(std::string_view(value.as_string()));
    // Kinds other than number and text arrive here with nothing set, as does a text that
    // loose_float could not read.
    if (!number) {
        why = WHY_NOT_A_NUMBER;
        return std::nullopt;
    }
    if (!std::isfinite(*number)) {
        why = WHY_NOT_FINITE;
        return std::nullopt;
    }
    return number;
}

std::optional<double> read_finite_in(const Json& value, double lo, double hi, std::string& why) {
    const std::optional<double> number = read_finite(value, why);
    if (!number) return std::nullopt;
    // Both bounds are inside. A NaN would slip through these two comparisons, as both are false
    // for it; read_finite has already refused it.
    if (*number < lo || *number > hi) {
        why = range_text(lo, hi);
        return std::nullopt;
    }
    return number;
}

// Sorts the value into three paths: an integer is compared directly, while an integer text and a
// float without fraction are converted and sent through the integer path once more. The call
// recurs only with an integer, so it ends after one more step.
std::optional<std::int64_t> read_whole_in(const Json& value, std::int64_t lo, std::int64_t hi,
                                          std::string& why) {
    if (value.is_int()) {
        const std::int64_t whole = value.as_int();
        if (whole < lo || whole > hi) {
            why = range_text(lo, hi);
            return std::nullopt;
        }
        return whole;
    }
    // Integer texts are tried as integers first because a double cannot hold all of them:
    // 9007199254740993 would become 9007199254740992.
    const bool integer_text = value.is_string() && loose_int(std::string_view(value.as_string())).has_value();
    if (integer_text)
        return read_whole_in(Json(*loose_int(std::string_view(value.as_string()))), lo, hi, why);
    const std::optional<double> number = read_finite(value, why);
    if (!number) return std::nullopt;
    // Tested before the range, so 70000.5 against 0 to 65535 is reported as not a whole number.
    if (std::trunc(*number) != *number) {
        why = WHY_NOT_A_WHOLE_NUMBER;
        return std::nullopt;
    }
    // Compared as doubles first, so that a float beyond the int64 range never converts.
    if (*number < static_cast<double>(lo) || *number > static_cast<double>(hi)) {
        why = range_text(lo, hi);
        return std::nullopt;
    }
    return read_whole_in(Json(static_cast<std::int64_t>(*number)), lo, hi, why);
}

std::optional<bool> read_flag(const Json& value, std::string& why) {
    if (value.is_bool()) return value.as_bool();
    // Only the integers 0 and 1 stand in for a flag; 2 or a text is refused rather than taken for
    // true.
    if (value.is_int() && (value.as_int() == 0 || value.as_int() == 1)) return value.as_int() == 1;
    why = WHY_NOT_A_FLAG;
    return std::nullopt;
}

std::optional<std::string> read_text(const Json& value, std::string& why) {
    if (value.is_string()) return value.as_string();
    why = WHY_NOT_A_TEXT;
    return std::nullopt;
}

std::string entry_name(std::string_view name) {
    // Writing the name as JSON also escapes quotes inside it, so the end of the name stays
    // recognisable in a message.
    return dump_json(Json(std::string(name)));
}

std::string entry_of(const std::string& entry, std::string_view key) {
    return entry.empty() ? std::string(key) : entry + " " + std::string(key);
}

Json* present_member(JsonObject& record, std::string_view key) {
    Json* value = record.find(key);
    // An empty value is reported as absent but remains in the record. The pointer leads into the
    // record and must not be used after that member is erased.
    return value != nullptr && truthy(*value) ? value : nullptr;
}

namespace {

// The member under `key` when `kind` holds for it; nullptr when it is absent or empty, or (named,
// left out) of another kind.
template <typename Kind>
Json* member_of_kind(JsonObject& record, std::string_view key, const std::string& entry,
                     EntryProblems& problems, Kind kind, const char* why) {
    Json* value = present_member(record, key);
    if (value == nullptr) return nullptr;
    if (kind(*value)) return value;
    // The value lies inside the record, so it has to be printed before the erase destroys it.
    problems.push_back(EntryProblem{entry_of(entry, key), dump_json(*value), why});
    record.erase(key);
    return nullptr;
}

}  // namespace

JsonObject* record_member(JsonObject& record, std::string_view key, const std::string& entry,
                          EntryProblems& problems) {
    Json* value = member_of_kind(
        record, key, entry, problems, [](const Json& v) { return v.is_object(); }, WHY_NOT_A_RECORD);
    // The result refers to the stored member, not to a copy, so what a caller removes from it is
    // gone from the record too.
    return value != nullptr ? &value->as_object() : nullptr;
}

JsonArray* list_member(JsonObject& record, std::string_view key, const std::string& entry,
                       EntryProblems& problems) {
    Json* value = member_of_kind(
        record, key, entry, problems, [](const Json& v) { return v.is_array(); }, WHY_NOT_A_LIST);
    return value != nullptr ? &value->as_array() : nullptr;
}

std::optional<std::string> read_choice(const Json& value, std::span<const std::string_view> choices,
                                       std::string& why) {
    if (value.is_string()) {
        for (std::string_view choice : choices) {
            if (value.as_string() == choice) return value.as_string();
        }
    }
    why = "not ";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The last choice is joined with "or", those between with a comma, and a single choice
        // gets no separator.
        if (i > 0) why += i + 1 == choices.size() ? " or " : ", ";
        why += dump_json(Json(std::string(choices[i])));
    }
    return std::nullopt;
}

std::string refusal_text(std::string_view section, const EntryProblem& problem) {
    std::string where;
    // The text in where ends with its own separator or is empty, so the value can follow directly.
    // A section is followed by a colon when no entry comes after it, otherwise by a comma.
    if (!section.empty()) where = std::string(section) + (problem.entry.empty() ? ": " : ", ");
    if (!problem.entry.empty()) where += problem.entry + ", ";
    return fmt::format("{}{} is {}; the file was not opened.", where, problem.value, problem.why);
}

}  // namespace spotwright::core
