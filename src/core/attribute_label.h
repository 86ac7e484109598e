// The operator's name of a fixture attribute id: "color_wheel" reads "Colour wheel", "gobo1"
// "Gobo 1", "ctc" "CTC". Pure function.
#pragma once

#include <string>
#include <string_view>

namespace spotwright::core {

// Words split at "_", "-" and spaces, a trailing number set apart ("gobo1" -> "gobo 1"), known
// abbreviations in capitals and a few words written out; the first letter in capitals. An id
// without a letter or digit is returned as it is.
std::string attribute_label(std::string_view attr);

}  // namespace spotwright::core
