// The text form of a record value as the calibration and mask records read ids and names: Python's
// str() of the value. Internal to the calibration and mask modules.
#pragma once

#include <string>

#include "core/json.h"

namespace spotwright::core::calib_convert {

// A text as it stands, 7 as "7", 7.5 as "7.5", 1e16 as "1e+16", NaN as "nan", true as "True", null
// as "None"; lists and objects in their JSON text.
std::string text_form(const Json& value);

}  // namespace spotwright::core::calib_convert
