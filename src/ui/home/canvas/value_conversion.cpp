#include "ui/home/canvas/value_conversion.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace spotwright::ui::home::canvas {

namespace {

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

double parse_float_text(const std::string& raw) {
    const std::string text = trimmed(raw);
    if (text.empty()) throw ValueConversionError(fmt::format("could not convert string to float: '{}'", raw));
    std::string body = lowered(text);
    double sign = 1.0;
    std::string unsigned_body = body;
    if (!unsigned_body.empty() && (unsigned_body[0] == '+' || unsigned_body[0] == '-')) {
        if (unsigned_body[0] == '-') sign = -1.0;
        unsigned_body = unsigned_body.substr(1);
    }
    if (unsigned_body == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (unsigned_body == "inf" || unsigned_body == "infinity") return sign * std::numeric_limits<double>::infinity();
    // Only plain decimal notation: digits, one point, an optional exponent.
    bool digits = false;
    std::size_t i = 0;
    while (i < unsigned_body.size() && std::isdigit(static_cast<unsigned char>(unsigned_body[i]))) ++i, digits = true;
    if (i < unsigned_body.size() && unsigned_body[i] == '.') {
        ++i;
        while (i < unsigned_body.size() && std::isdigit(static_cast<unsigned char>(unsigned_body[i]))) ++i, digits = true;
    }
    if (digits && i < unsigned_body.size() && unsigned_body[i] == 'e') {
        std::size_t j = i + 1;
        if (j < unsigned_body.size() && (unsigned_body[j] == '+' || unsigned_body[j] == '-')) ++j;
        bool exp_digits = false;
        while (j < unsigned_body.size() && std::isdigit(static_cast<unsigned char>(unsigned_body[j]))) ++j, exp_digits = true;
        if (exp_digits) i = j;
    }
    if (!digits || i != unsigned_body.size()) {
        throw ValueConversionError(fmt::format("could not convert string to float: '{}'", raw));
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

double to_float(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Bool:
            return value.as_bool() ? 1.0 : 0.0;
        case core::Json::Type::Int:
            return static_cast<double>(value.as_int());
        case core::Json::Type::Double:
            return value.as_double();
        case core::Json::Type::String:
            return parse_float_text(value.as_string());
        default:
            throw ValueConversionError(
                fmt::format("float() argument must be a string or a number, not '{}'", value.type_name()));
    }
}

std::int64_t to_whole_number(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Bool:
            return value.as_bool() ? 1 : 0;
        case core::Json::Type::Int:
            return value.as_int();
        case core::Json::Type::Double: {
            const double d = value.as_double();
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
                throw ValueConversionError(fmt::format("cannot convert float {} to integer", d));
            }
            return static_cast<std::int64_t>(std::trunc(d));
        }
        case core::Json::Type::String: {
            const std::string text = trimmed(value.as_string());
            std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
            const std::size_t first_digit = i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            if (i == first_digit || i != text.size() || text.size() > 19) {
                throw ValueConversionError(
                    fmt::format("invalid literal for int() with base 10: '{}'", value.as_string()));
            }
            return std::strtoll(text.c_str(), nullptr, 10);
        }
        default:
            throw ValueConversionError(
                fmt::format("int() argument must be a string or a number, not '{}'", value.type_name()));
    }
}

bool truth_value(const core::Json& value) {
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
        case core::Json::Type::Array:
        case core::Json::Type::Object:
            return value.size() != 0;
    }
    return false;
}

QString to_text(const core::Json& value) {
    switch (value.type()) {
        case core::Json::Type::Null:
            return QString();
        case core::Json::Type::Bool:
            return value.as_bool() ? QStringLiteral("true") : QStringLiteral("false");
        case core::Json::Type::Int:
            return QString::number(value.as_int());
        case core::Json::Type::Double:
            return QString::fromStdString(core::format_json_double(value.as_double()));
        case core::Json::Type::String:
            return QString::fromStdString(value.as_string());
        default:
            return QString::fromStdString(core::dump_json(value, {.indent = -1, .ensure_ascii = false}));
    }
}

std::string printable_repr(const core::Json& value) {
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
        case core::Json::Type::String: {
            std::string out = "'";
            for (char c : value.as_string()) {
                if (c == '\'' || c == '\\') out += '\\';
                out += c;
            }
            return out + "'";
        }
        case core::Json::Type::Array: {
            std::string out = "[";
            bool first = true;
            for (const auto& element : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                out += printable_repr(element);
            }
            return out + "]";
        }
        case core::Json::Type::Object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, element] : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                out += printable_repr(core::Json(key)) + ": " + printable_repr(element);
            }
            return out + "}";
        }
    }
    return {};
}

const core::Json* member(const core::Json& record, std::string_view key) {
    return record.is_object() ? record.find(key) : nullptr;
}

const core::JsonObject* sub_record(const core::Json& record, std::string_view key) {
    const core::Json* value = member(record, key);
    if (value == nullptr || !truth_value(*value)) return nullptr;
    if (!value->is_object()) {
        throw ValueConversionError(
            fmt::format("'{}' must be a record, not '{}'", key, value->type_name()));
    }
    return &value->as_object();
}

}  // namespace spotwright::ui::home::canvas
