// Python-like conversions of JSON values as the calibration and mask records need them: a number or a
// numeric text to a double or an integer, and the text form of any value. Internal to the calibration
// and mask modules.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace spotwright::core::calib_convert {

// A number (bool counts as 0/1) or a text holding a decimal number (surrounding blanks, "inf" and
// "nan" allowed) as a double. Throws for anything else, null included.
double to_double(const Json& value);

// A number or a text holding a decimal integer as an integer; a float is truncated toward zero. NaN,
// the infinities, out-of-range values, fractional texts and non-numbers throw.
std::int64_t to_int64(const Json& value);

// The value's text form: a text as it stands, 7 as "7", 7.5 as "7.5", true as "True", null as "None".
std::string text_form(const Json& value);

}  // namespace spotwright::core::calib_convert
