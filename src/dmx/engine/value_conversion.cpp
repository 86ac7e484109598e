#include "dmx/engine/value_conversion.h"

#include <QString>
#include <cmath>
#include <limits>

#include "core/py_convert.h"

namespace spotwright::dmx::engine {

namespace {

std::string_view strip(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::int64_t> to_int_value(const core::Json& value) {
    if (value.is_int()) return value.as_int();
    // Out-of-range magnitudes saturate, as Python's unbounded int would clamp to the DMX range later.
    if (value.is_double() && std::isfinite(value.as_double())) {
        if (value.as_double() >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (value.as_double() <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    }
    return core::py_int(value);
}

int record_int(const core::Json& record, std::string_view key, int fallback) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    if (!value) return fallback;
    const auto number = to_int_value(*value);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*number);
}

std::string record_text(const core::Json& record, std::string_view key, std::string_view fallback) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value ? to_text(*value) : std::string(fallback);
}

std::optional<double> to_float_value(const core::Json& value) {
    return core::py_float(value);
}

std::string to_text(const core::Json& value) {
    return core::py_str(value);
}

bool is_truthy(const core::Json& value) {
    return core::py_truth(value);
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
