/*
 * Turns loosely typed JSON values and text into numbers, truth values and readable text, following
 * Python's conversion rules for much of it. The text parsers do the basic work: the Json overloads
 * pick a branch by type and hand strings to them, and they report failure as an empty optional.
 * to_float and to_int wrap that layer and turn an empty result into a ConversionError whose
 * message fits the input. The record helpers at the end look up a key first and then pass the
 * value through the same conversions. Nothing here keeps state between calls.
 */
#include "core/loose_values.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace spotwright::core {

namespace {

// Trims only these six ASCII characters, so a no-break space stays and makes a number parse fail.
// The result is a view into the caller's text and must not outlive it.
std::string_view strip(std::string_view text) {
    const auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Removes "_" that stands between two digits; nothing when an underscore stands anywhere else.
std::optional<std::string> without_underscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '_') {
            out.push_back(text[i]);
            continue;
        }
        // Both neighbours must be digits, so "1_000" becomes "1000", while "_1", "1_", "1__0" and
        // "1_.5" are refused. The cast to unsigned char is needed because std::isdigit is
        // undefined for negative char values.
        const bool digit_before = i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]));
        const bool digit_after = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (!digit_before || !digit_after) return std::nullopt;
    }
    return out;
}

// Folds case byte by byte, which is enough for the ASCII words it is compared with here.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// Takes the sign off first, because std::from_chars accepts no leading "+", and puts it back at
// the end. The words for NaN and infinity are matched before the character scan, which would
// refuse their letters. Empty or blank text fails for lack of a digit.
std::optional<double> loose_float(std::string_view text) {
    std::string_view body = strip(text);
    bool negative = false;
    std::string_view unsigned_body = body;
    if (!unsigned_body.empty() && (unsigned_body.front() == '+' || unsigned_body.front() == '-')) {
        negative = unsigned_body.front() == '-';
        unsigned_body.remove_prefix(1);
    }
    if (iequals(unsigned_body, "nan")) return std::nan("");
    if (iequals(unsigned_body, "inf") || iequals(unsigned_body, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    // Only digits, one point, and an exponent: from_chars alone would also take "0x1p3" forms.
    bool seen_digit = false, seen_point = false, seen_exp = false;
    for (std::size_t i = 0; i < unsigned_body.size(); ++i) {
        const char c = unsigned_body[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '_') {
            // An underscore passes the scan but does not count as a digit, so "_" alone is still
            // refused below. Its position is checked later by without_underscores.
            seen_digit = seen_digit || c != '_';
        } else if (c == '.' && !seen_point && !seen_exp) {
            seen_point = true;
        } else if ((c == 'e' || c == 'E') && seen_digit && !seen_exp) {
            seen_exp = true;
            // Steps over the exponent's sign, which the loop would otherwise refuse. After that
            // something must still follow: "1e" and "1e+" both end here with no value.
            if (i + 1 < unsigned_body.size() && (unsigned_body[i + 1] == '+' || unsigned_body[i + 1] == '-'))
                ++i;
            if (i + 1 >= unsigned_body.size()) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!seen_digit) return std::nullopt;
    auto cleaned = without_underscores(unsigned_body);
    if (!cleaned) return std::nullopt;
    double value = 0.0;
    const char* begin = cleaned->data();
    const char* end = begin + cleaned->size();
    auto result = std::from_chars(begin, end, value);
    // A partial match is a failure, not a shorter number. This test can come before the range
    // check because from_chars also moves ptr past the whole matched number when the value is out
    // of range.
    if (result.ptr != end) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity and underflow zero, as Python's float() does.
        const std::size_t e_pos = cleaned->find_first_of("eE");
        const bool tiny =
            e_pos != std::string::npos && e_pos + 1 < cleaned->size() && (*cleaned)[e_pos + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    // Negating the parsed value rather than the text keeps the sign of zero: "-0" gives -0.0.
    return negative ? -value : value;
}

// Booleans count as 1 and 0 and strings go through the text parser; null, arrays and objects have
// no number. An integer beyond 2^53 may be rounded, since a double cannot hold each of them.
std::optional<double> loose_float(const Json& value) {
    switch (value.type()) {
        case Json::Type::Bool:
            return value.as_bool() ? 1.0 : 0.0;
        case Json::Type::Int:
        case Json::Type::Double:
            return value.as_double();
        case Json::Type::String:
            return loose_float(std::string_view(value.as_string()));
        default:
            return std::nullopt;
    }
}

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. NaN, the infinities and
// values outside the 64-bit range give nothing; the range test must precede the cast, which is
// undefined for a value that does not fit. -2^63 itself is still accepted.
std::optional<std::int64_t> loose_int(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

// Accepts whole decimal numbers only: " +1_000 " gives 1000, but "3.7" and "1e3" give nothing,
// although the JSON number 3.7 converts to 3. One sign is removed, so "+-5" fails on the second.
std::optional<std::int64_t> loose_int(std::string_view text) {
    std::string_view body = strip(text);
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    for (char c : body) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
    }
    auto cleaned = without_underscores(body);
    if (!cleaned || cleaned->empty()) return std::nullopt;
    // The minus sign goes back on before parsing, because -9223372036854775808 fits while its
    // positive counterpart would overflow. A "+" is left off, as from_chars refuses it.
    std::string signed_text = (negative ? "-" : "") + *cleaned;
    std::int64_t value = 0;
    auto result = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (result.ec != std::errc() || result.ptr != signed_text.data() + signed_text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> loose_int(const Json& value) {
    switch (value.type()) {
        case Json::Type::Bool:
            return value.as_bool() ? 1 : 0;
        case Json::Type::Int:
            return value.as_int();
        case Json::Type::Double:
            return loose_int(value.as_double());
        case Json::Type::String:
            return loose_int(std::string_view(value.as_string()));
        default:
            return std::nullopt;
    }
}

namespace {

std::string python_type_name(const Json& value) {
    if (value.is_null()) return "NoneType";
    return std::string(value.type_name());
}

}  // namespace

// The throwing form of loose_float. A string that fails is quoted in the message; for other types
// the message names the type instead.
double to_float(const Json& value) {
    if (auto converted = loose_float(value)) return *converted;
    if (value.is_string())
        throw ConversionError("could not convert string to float: " + quoted_text(value.as_string()));
    throw ConversionError("float() argument must be a string or a real number, not '" +
                          python_type_name(value) + "'");
}

std::int64_t to_int(const Json& value) {
    if (auto converted = loose_int(value)) return *converted;
    if (value.is_string())
        throw ConversionError("invalid literal for int() with base 10: " + quoted_text(value.as_string()));
    // A double fails in loose_int only when it is NaN, infinite or too large, so once the first
    // two are ruled out the last message fits what remains.
    if (value.is_double()) {
        const double d = value.as_double();
        if (std::isnan(d)) throw ConversionError("cannot convert float NaN to integer");
        if (std::isinf(d)) throw ConversionError("cannot convert float infinity to integer");
        throw ConversionError("integer out of range: " + format_json_double(d));
    }
    throw ConversionError("int() argument must be a string, a bytes-like object or a real number, not '" +
                          python_type_name(value) + "'");
}

namespace {

// Python's str.isprintable() for one code point: everything but the controls, format characters,
// surrogates, private-use and unassigned code points, and the separators other than the blank.
bool printable(UChar32 c) {
    // The blank must be let through first, because it belongs to U_SPACE_SEPARATOR, which is
    // refused below.
    if (c == ' ') return true;
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace

// Writes text the way Python's repr() does for a string. Double quotes are used only when the text
// has a single quote and no double one: it's becomes "it's". With both present, single quotes
// enclose it and the inner ones get a backslash.
std::string quoted_text(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    std::string out(1, quote);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT yields a negative code point for ill-formed UTF-8 and still moves i forward, so
        // the loop always ends. The bytes it passed over are written one by one, for example a
        // lone 0xff as \xff.
        if (c < 0) {
            for (std::int32_t b = start; b < i; ++b) out += fmt::format("\\x{:02x}", bytes[b]);
            continue;
        }
        if (c == quote || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x7f && c >= ' ') {
            out += static_cast<char>(c);
        } else if (printable(c)) {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        } else if (c <= 0xff) {
            out += fmt::format("\\x{:02x}", c);
        } else if (c <= 0xffff) {
            out += fmt::format("\\u{:04x}", c);
        } else {
            out += fmt::format("\\U{:08x}", c);
        }
    }
    out += quote;
    return out;
}

// Scalars take Python's spelling and a string comes back without quotes, while arrays and objects
// are written as JSON. quoted_value differs on both points.
std::string display_text(const Json& value) {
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

// Zero, null, false and empty strings or containers are false. NaN is true, since it compares
// unequal to 0.0, and so is the string "0".
bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null:
            return false;
        case Json::Type::Bool:
            return value.as_bool();
        case Json::Type::Int:
            return value.as_int() != 0;
        case Json::Type::Double:
            return value.as_double() != 0.0;
        case Json::Type::String:
            return !value.as_string().empty();
        case Json::Type::Array:
        case Json::Type::Object:
            return value.size() != 0;
    }
    return false;
}

// Ties go to the even neighbour: 2.5 has floor 2, which is even, and gives 2; 3.5 gives 4. Using
// floor makes this hold for negatives too: -2.5 has floor -3 and a difference of 0.5, so it gives
// -2. NaN and infinities come back unchanged.
double round_half_even(double value) {
    if (!std::isfinite(value)) return value;
    const double floor_value = std::floor(value);
    const double diff = value - floor_value;
    if (diff > 0.5) return floor_value + 1.0;
    if (diff < 0.5) return floor_value;
    return std::fmod(floor_value, 2.0) == 0.0 ? floor_value : floor_value + 1.0;
}

// Only finite JSON doubles are clamped to the 64-bit limits. NaN, infinities and digit strings
// that are too long go on to loose_int and give no value.
std::optional<std::int64_t> saturating_int(const Json& value) {
    if (value.is_int()) return value.as_int();
    if (value.is_double() && std::isfinite(value.as_double())) {
        if (value.as_double() >= INT64_SATURATION_BOUND) return std::numeric_limits<std::int64_t>::max();
        if (value.as_double() <= -INT64_SATURATION_BOUND) return std::numeric_limits<std::int64_t>::min();
    }
    return loose_int(value);
}

QString display_qstring(const Json& value) {
    return QString::fromStdString(display_text(value));
}

// Unlike display_text, null becomes an empty string and booleans are lower case. Non-ASCII
// characters inside arrays and objects stay readable because ensure_ascii is off.
QString written_text(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null:
            return QString();
        case Json::Type::Bool:
            return value.as_bool() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::Type::Int:
            return QString::number(value.as_int());
        case Json::Type::Double:
            return QString::fromStdString(format_json_double(value.as_double()));
        case Json::Type::String:
            return QString::fromStdString(value.as_string());
        default:
            return QString::fromStdString(dump_json(value, {.indent = -1, .ensure_ascii = false}));
    }
}

// Calls itself for nested values, so strings are quoted at each depth: {"a": ["x", true]} is
// written as {'a': ['x', True]}.
std::string quoted_value(const Json& value) {
    switch (value.type()) {
        case Json::Type::String:
            return quoted_text(value.as_string());
        case Json::Type::Array: {
            std::string out = "[";
            bool first = true;
            for (const auto& element : value.as_array()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_value(element);
            }
            return out + "]";
        }
        case Json::Type::Object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, element] : value.as_object()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_text(key) + ": " + quoted_value(element);
            }
            return out + "}";
        }
        default:
            return display_text(value);
    }
}

// A record that is not an object is treated like one without the key, so callers need only test
// for null.
const Json* member(const Json& record, std::string_view key) {
    return record.is_object() ? record.find(key) : nullptr;
}

const JsonObject* nested_record(const Json& record, std::string_view key) {
    const Json* value = member(record, key);
    // Every falsy value counts as absent, including 0, "" and an empty object, so a null result
    // does not prove that the key is missing. Only a truthy value of another type throws.
    if (value == nullptr || !truthy(*value)) return nullptr;
    if (!value->is_object()) {
        throw ConversionError(fmt::format("'{}' must be a record, not '{}'", key, value->type_name()));
    }
    return &value->as_object();
}

int record_int(const Json& record, std::string_view key, int fallback) {
    const Json* value = member(record, key);
    if (!value) return fallback;
    // A huge double such as 1e30 saturates to the 64-bit maximum, fails the int range test and
    // ends in the fallback; it is not clamped to the int limits. A text such as "12" is accepted
    // as 12.
    const auto number = saturating_int(*value);
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*number);
}

std::string record_text(const Json& record, std::string_view key, std::string_view fallback) {
    const Json* value = member(record, key);
    // The fallback serves only a missing key. A key that holds null gives "None".
    return value ? display_text(*value) : std::string(fallback);
}

QString field_text(const Json& record, std::string_view key) {
    const Json* value = member(record, key);
    // A missing key gives a null QString, but a key that holds null gives "None", because
    // display_qstring is used and not written_text.
    return value ? display_qstring(*value) : QString();
}

}  // namespace spotwright::core
