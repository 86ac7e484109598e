// Pieces the protocol's source files share; not for other modules.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/log.h"

namespace spotwright::remote::detail {

core::log::Logger& protocol_log();

// A text in quotes as a debug line shows it: single quotes (double ones when the text holds a single
// quote and no double one), backslash escapes for the quote, the backslash and control characters.
std::string repr_text(std::string_view text);
// A value as a debug line shows it: texts quoted, everything else in its text form.
std::string printed(const core::Json& value);

}  // namespace spotwright::remote::detail
