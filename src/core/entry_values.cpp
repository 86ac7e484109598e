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

std::string range_text(std::int64_t lo, std::int64_t hi) {
    return fmt::format("not between {} and {}", lo, hi);
}

}  // namespace

std::string entry_value_text(std::string_view key, const Json& value) {
    return fmt::format("{}: {}", key, dump_json(value));
}

std::optional<double> read_finite(const Json& value, std::string& why) {
    std::optional<double> number;
    if (value.is_number())
        number = value.as_double();
    else if (value.is_string())
        number = loose_float(std::string_view(value.as_string()));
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
    if (*number < lo || *number > hi) {
        why = range_text(lo, hi);
        return std::nullopt;
    }
    return number;
}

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
    const bool integer_text = value.is_string() && loose_int(std::string_view(value.as_string())).has_value();
    if (integer_text)
        return read_whole_in(Json(*loose_int(std::string_view(value.as_string()))), lo, hi, why);
    const std::optional<double> number = read_finite(value, why);
    if (!number) return std::nullopt;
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
    if (value.is_int() && (value.as_int() == 0 || value.as_int() == 1)) return value.as_int() == 1;
    why = WHY_NOT_A_FLAG;
    return std::nullopt;
}

std::optional<std::string> read_text(const Json& value, std::string& why) {
    if (value.is_string()) return value.as_string();
    why = WHY_NOT_A_TEXT;
    return std::nullopt;
}

}  // namespace spotwright::core
