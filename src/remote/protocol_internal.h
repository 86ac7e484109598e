// Pieces the protocol's source files share; not for other modules.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/log/log.h"

namespace spotwright::remote::detail {

core::log::Logger& protocol_log();

// A value as a debug line shows it: texts quoted, everything else in its text form.
std::string printed(const core::Json& value);

}  // namespace spotwright::remote::detail
