// Conversions of loosely typed values (numbers and texts from files, the wire and QML) with the
// rules of Python's float(), int() and round(), which the stored files and peers were written
// against: "1.5" and 1 convert to float, 2.9 truncates to the int 2, "2.9" is no int, NaN and the
// infinities have no int, null and containers convert to nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace spotwright::core {

class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// float(): a bool, a number, or a text holding a decimal number (surrounding white space, a sign,
// an exponent, "_" between digits, "nan", "inf", "infinity" in any letter case). Nothing otherwise.
std::optional<double> py_float(const Json& value);
std::optional<double> py_float(std::string_view text);
// int(): a bool, an integer, a finite float (truncated toward zero) that fits in 64 bits, or a text
// holding a decimal integer (white space, a sign, "_" between digits). Nothing otherwise.
std::optional<std::int64_t> py_int(const Json& value);
std::optional<std::int64_t> py_int(std::string_view text);
// A finite float truncated toward zero into 64 bits; nothing for NaN, the infinities or a value out
// of range (never undefined behaviour).
std::optional<std::int64_t> py_int(double value);

// The same, throwing ConversionError with Python's wording ("could not convert string to float:
// 'x'", "cannot convert float NaN to integer", ...).
double to_float(const Json& value);
std::int64_t to_int(const Json& value);

// str(): a text as it stands, 7 as "7", 7.5 as "7.5", 1e16 as "1e+16", NaN as "nan", the
// infinities as "inf" and "-inf", true as "True", null as "None"; lists and objects in their JSON text.
std::string py_str(const Json& value);

// repr() of a text: between single quotes, or double quotes when it holds a single quote and no
// double quote; the chosen quote and backslashes escaped, tab, line feed and carriage return as \t,
// \n and \r, other characters that are not printable (controls, format characters, separators other
// than the blank, unassigned code points) as \xNN, \uNNNN or \UNNNNNNNN. A byte that is not part of
// valid UTF-8 is written as \xNN.
std::string py_repr(std::string_view text);

// bool(): false for null, false, 0, 0.0, the empty text, an empty list and an empty object.
bool py_truth(const Json& value);

// round(): to the nearest integer value, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
double py_round(double value);

}  // namespace spotwright::core
