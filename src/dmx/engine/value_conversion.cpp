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
    // Out-of-range magnitudes saturate, as Python's unbounded int would clamp to the DMX range later.
    if (value.is_double() && std::isfinite(value.as_double())) {
        if (value.as_double() >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (value.as_double() <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    }
    return core::py_int(value);
}

std::optional<double> to_float_value(const core::Json& value) {
    return core::py_float(value);
}

std::string to_text(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null:
            return "None";
        case core::Json::Type::Bool:
            return value.as_bool() ? "True" : "False";
        case core::Json::Type::Int:
            return std::to_string(value.as_int());
        case core::Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return core::format_json_double(d);
        }
        case core::Json::Type::String:
            return value.as_string();
        default:
            return core::dump_json(value);
    }
}

bool is_truthy(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null:
            return false;
        case core::Json::Type::Bool:
            return value.as_bool();
        case core::Json::Type::Int:
            return value.as_int() != 0;
        case core::Json::Type::Double:
            return value.as_double() != 0.0;
        case core::Json::Type::String:
            return !value.as_string().empty();
        default:
            return value.size() != 0;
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
