// Loosely typed values (numbers and texts from files, the wire and QML) read and written with the
// rules of Python's float(), int(), str(), repr(), bool() and round(), which the stored files and
// peers were written against: "1.5" and 1 convert to float, 2.9 truncates to the int 2, "2.9" is no
// int, NaN and the infinities have no int, null and containers convert to nothing. Then the readers
// of a record's members built on them.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace spotwright::core {

// Thrown when a value cannot be read as the kind of value it must hold.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- numbers --------------------------------------------------------------------------------------

// float(): a bool, a number, or a text holding a decimal number (surrounding white space, a sign,
// an exponent, "_" between digits, "nan", "inf", "infinity" in any letter case). Nothing otherwise.
std::optional<double> loose_float(const Json& value);
std::optional<double> loose_float(std::string_view text);
// int(): a bool, an integer, a finite float (truncated toward zero) that fits in 64 bits, or a text
// holding a decimal integer (white space, a sign, "_" between digits). Nothing otherwise.
std::optional<std::int64_t> loose_int(const Json& value);
std::optional<std::int64_t> loose_int(std::string_view text);
// A finite float truncated toward zero into 64 bits; nothing for NaN, the infinities or a value out
// of range (never undefined behaviour).
std::optional<std::int64_t> loose_int(double value);
// A float at least this far from zero counts as beyond the int64 range and saturates to the end of
// its sign: a round bound just short of 2^63 (about 9.223e18), so every float inside converts.
inline constexpr double INT64_SATURATION_BOUND = 9.2e18;
// loose_int, except that a finite float beyond the int64 range saturates to its end (where Python's
// unbounded int would be clamped to a DMX range anyway).
std::optional<std::int64_t> saturating_int(const Json& value);

// The same as loose_float and loose_int, throwing ConversionError with Python's wording ("could
// not convert string to float: 'x'", "cannot convert float NaN to integer", ...).
double to_float(const Json& value);
std::int64_t to_int(const Json& value);

// round(): to the nearest integer value, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
double round_half_even(double value);

// bool(): false for null, false, 0, 0.0, the empty text, an empty list and an empty object.
bool truthy(const Json& value);

// ---- texts ----------------------------------------------------------------------------------------

// str(): a text as it stands, 7 as "7", 7.5 as "7.5", 1e16 as "1e+16", NaN as "nan", the
// infinities as "inf" and "-inf", true as "True", null as "None"; lists and objects in their JSON text.
std::string display_text(const Json& value);
QString display_qstring(const Json& value);

// The text form the project file gives a value, texts unquoted: a text as it stands, numbers as the
// files write them, true/false, the empty text for null, and compact JSON for lists and records.
QString written_text(const Json& value);

// repr() of a text: between single quotes, or double quotes when it holds a single quote and no
// double quote; the chosen quote and backslashes escaped, tab, line feed and carriage return as \t,
// \n and \r, other characters that are not printable (controls, format characters, separators other
// than the blank, unassigned code points) as \xNN, \uNNNN or \UNNNNNNNN. A byte that is not part of
// valid UTF-8 is written as \xNN.
std::string quoted_text(std::string_view text);
// repr() of any value, for log lines: texts as quoted_text gives them, lists in brackets, records in
// braces, True/False/None, numbers as display_text.
std::string quoted_value(const Json& value);

// ---- record members -------------------------------------------------------------------------------

// The member `key` of `record` when `record` is an object holding it, else nullptr.
const Json* member(const Json& record, std::string_view key);
// The sub-record `key` of `record`: nullptr when it is absent or not truthy (null, empty); throws
// ConversionError when it is present, not empty and not a record.
const JsonObject* nested_record(const Json& record, std::string_view key);
// An integer member (a universe row's, say): saturating_int of the member; `fallback` when the
// member is missing, `record` is no record, or the value does not convert or lies outside int.
int record_int(const Json& record, std::string_view key, int fallback);
// A member's display_text; `fallback` when it is missing (or `record` is no record).
std::string record_text(const Json& record, std::string_view key, std::string_view fallback = {});
// The same as a QString, the empty text when the member is missing.
QString field_text(const Json& record, std::string_view key);

}  // namespace spotwright::core
