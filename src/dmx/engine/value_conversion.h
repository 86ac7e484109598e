// Python-like readings of record values for the DMX engine, on top of core/py_convert: int() and
// float() of a number, a truth value or a decimal text, str() of any value, and truthiness.
// Conversions that Python would refuse (NaN or an infinity as an integer, text that is not a number,
// null, lists, records) give nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"

namespace spotwright::dmx::engine {

// int(value): integers as they are, floats truncated toward zero (saturating beyond the int64 range,
// where Python's unbounded int would be clamped to a DMX range anyway), true/false as 1/0, decimal
// integer text.
std::optional<std::int64_t> to_int_value(const core::Json& value);

// float(value): numbers, true/false, and decimal or exponent text ("0.5", " 1e-3 ", "nan" gives NaN).
std::optional<double> to_float_value(const core::Json& value);

// str(value): texts unchanged, integers in decimal, floats in their shortest form, True/False, None.
std::string to_text(const core::Json& value);

// Python truthiness: false, 0, 0.0, null, "" and empty lists and records are false.
bool is_truthy(const core::Json& value);

// Lower-cased and trimmed of surrounding white space, the form attribute names are compared in.
std::string normalise_attr_name(const std::string& name);

}  // namespace spotwright::dmx::engine
