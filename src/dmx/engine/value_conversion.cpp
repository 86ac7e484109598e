#include "dmx/engine/value_conversion.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <QString>

namespace spotwright::dmx::engine {

namespace {

std::string_view strip(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> truncate_double(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    // Out-of-range magnitudes saturate: every caller clamps to a DMX range afterwards.
    if (truncated >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (truncated <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

std::optional<std::int64_t> parse_int_text(std::string_view text) {
    text = strip(text);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t result = 0;
    constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 10;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (result < LIMIT) result = result * 10 + (c - '0');
        else result = std::numeric_limits<std::int64_t>::max();
    }
    return negative ? -result : result;
}

std::optional<double> parse_float_text(std::string_view text) {
    text = strip(text);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c == 'x' || c == 'X') return std::nullopt;  // strtod reads hex floats, Python does not
    }
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> to_int_value(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Int: return value.as_int();
        case core::Json::Type::Double: return truncate_double(value.as_double());
        case core::Json::Type::Bool: return value.as_bool() ? 1 : 0;
        case core::Json::Type::String: return parse_int_text(value.as_string());
        default: return std::nullopt;
    }
}

std::optional<double> to_float_value(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Int: return static_cast<double>(value.as_int());
        case core::Json::Type::Double: return value.as_double();
        case core::Json::Type::Bool: return value.as_bool() ? 1.0 : 0.0;
        case core::Json::Type::String: return parse_float_text(value.as_string());
        default: return std::nullopt;
    }
}

std::string to_text(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null: return "None";
        case core::Json::Type::Bool: return value.as_bool() ? "True" : "False";
        case core::Json::Type::Int: return std::to_string(value.as_int());
        case core::Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return core::format_json_double(d);
        }
        case core::Json::Type::String: return value.as_string();
        default: return core::dump_json(value);
    }
}

bool is_truthy(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null: return false;
        case core::Json::Type::Bool: return value.as_bool();
        case core::Json::Type::Int: return value.as_int() != 0;
        case core::Json::Type::Double: return value.as_double() != 0.0;
        case core::Json::Type::String: return !value.as_string().empty();
        default: return value.size() != 0;
    }
}

std::string normalise_attr_name(const std::string& name) {
    bool plain = true;
    for (unsigned char c : name) {
        if (c >= 0x80) {
            plain = false;
            break;
        }
    }
    if (!plain) return QString::fromStdString(name).trimmed().toLower().toStdString();
    std::string_view trimmed = strip(name);
    std::string result(trimmed);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace spotwright::dmx::engine
