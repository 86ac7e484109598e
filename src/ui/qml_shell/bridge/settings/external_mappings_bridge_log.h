// The logger of the external mappings bridge, shared by its source files.
#pragma once

#include "core/log/log.h"

namespace spotwright::ui::qml_shell {

inline core::log::Logger& external_mappings_bridge_log() {
    return core::log::get_logger("ui.qml_shell.bridge.external_mappings_bridge");
}

}  // namespace spotwright::ui::qml_shell
