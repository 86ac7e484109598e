// Pieces of the engine's user-facing error texts, shared by its output and input sides.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "core/json.h"

namespace spotwright::dmx::engine {

// U+2013 between single spaces: the separator of every user-facing error text.
inline constexpr const char* EN_DASH = " \u2013 ";

// The error's message ("unknown error" for one not derived from std::exception).
std::string message_of(const std::exception_ptr& error);

// The rows' names joined with ", " ("?" for a row without one), as the start-failure texts name them.
std::string joined_row_names(const std::vector<core::Json>& rows);

}  // namespace spotwright::dmx::engine
