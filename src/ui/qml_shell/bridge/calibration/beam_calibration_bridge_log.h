// The beam calibration bridge's logger and the quoted form its messages give values in. Internal to
// the bridge's source files.
#pragma once

#include <string>

#include "core/json.h"
#include "core/log/log.h"
#include "core/loose_values.h"

namespace spotwright::ui::qml_shell::beam_detail {

inline core::log::Logger& logger() {
    static auto& log = core::log::get_logger("ui.qml_shell.bridge.beam_calibration_bridge");
    return log;
}

// Texts in single quotes, other values as they print.
inline std::string quoted(const core::Json& value) {
    return value.is_string() ? "'" + value.as_string() + "'" : core::display_text(value);
}

}  // namespace spotwright::ui::qml_shell::beam_detail
