#include "core/calibration_convert.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace spotwright::core::calib_convert {

namespace {

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string_view strip(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Reads a run of digits with single underscores between digits into `out` (underscores dropped).
// Returns the number of characters consumed, 0 when no digit starts at `pos`, npos on a bad underscore.
std::size_t read_digits(std::string_view s, std::size_t pos, std::string& out) {
    std::size_t i = pos;
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
    while (i < s.size()) {
        const char ch = s[i];
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            out.push_back(ch);
            ++i;
        } else if (ch == '_') {
            if (i + 1 >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i + 1])))
                return std::string_view::npos;
            ++i;
        } else {
            break;
        }
    }
    return i - pos;
}

std::optional<double> parse_float_text(std::string_view text) {
    std::string_view s = strip(text);
    std::string clean;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    const std::string_view rest = s.substr(i);
    if (iequals(rest, "inf") || iequals(rest, "infinity"))
        return clean == "-" ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
    if (iequals(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t int_len = read_digits(s, i, clean);
    if (int_len == std::string_view::npos) return std::nullopt;
    i += int_len;
    std::size_t frac_len = 0;
    if (i < s.size() && s[i] == '.') {
        clean.push_back('.');
        ++i;
        frac_len = read_digits(s, i, clean);
        if (frac_len == std::string_view::npos) return std::nullopt;
        i += frac_len;
    }
    if (int_len == 0 && frac_len == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean.push_back('e');
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
        const std::size_t exp_len = read_digits(s, i, clean);
        if (exp_len == 0 || exp_len == std::string_view::npos) return std::nullopt;
        i += exp_len;
    }
    if (i != s.size()) return std::nullopt;
    return std::strtod(clean.c_str(), nullptr);
}

std::optional<std::int64_t> parse_int_text(std::string_view text) {
    std::string_view s = strip(text);
    std::string clean;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    const std::size_t len = read_digits(s, i, clean);
    if (len == 0 || len == std::string_view::npos || i + len != s.size()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(clean.c_str(), &end, 10);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

}  // namespace

double to_double(const Json& value) {
    switch (value.type()) {
        case Json::Type::Bool:
            return value.as_bool() ? 1.0 : 0.0;
        case Json::Type::Int:
            return static_cast<double>(value.as_int());
        case Json::Type::Double:
            return value.as_double();
        case Json::Type::String:
            if (auto v = parse_float_text(value.as_string())) return *v;
            throw ConversionError("could not convert string to float: " + quoted(value.as_string()));
        default:
            throw ConversionError("float() argument must be a string or a number, not '" +
                                  std::string(value.type_name()) + "'");
    }
}

std::int64_t to_int64(const Json& value) {
    switch (value.type()) {
        case Json::Type::Bool:
            return value.as_bool() ? 1 : 0;
        case Json::Type::Int:
            return value.as_int();
        case Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) throw ConversionError("cannot convert float NaN to integer");
            if (std::isinf(d)) throw ConversionError("cannot convert float infinity to integer");
            const double t = std::trunc(d);
            // The int64 range is [-2^63, 2^63); both ends are exact doubles.
            if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
                throw ConversionError("float out of integer range: " + format_json_double(d));
            return static_cast<std::int64_t>(t);
        }
        case Json::Type::String:
            if (auto v = parse_int_text(value.as_string())) return *v;
            throw ConversionError("invalid literal for int() with base 10: " + quoted(value.as_string()));
        default:
            throw ConversionError("int() argument must be a string or a number, not '" +
                                  std::string(value.type_name()) + "'");
    }
}

std::string text_form(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null:
            return "None";
        case Json::Type::Bool:
            return value.as_bool() ? "True" : "False";
        case Json::Type::Int:
            return std::to_string(value.as_int());
        case Json::Type::Double: {
            const double d = value.as_double();
            if (std::isnan(d)) return "nan";
            if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
            return format_json_double(d);
        }
        case Json::Type::String:
            return value.as_string();
        default:
            return dump_json(value);
    }
}

}  // namespace spotwright::core::calib_convert
