// What the topology bridge's files share: the logger and the reading of an assignment map.
#pragma once

#include "core/json.h"
#include "core/log/log.h"

namespace spotwright::ui::qml_shell::topology_detail {

inline core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.qml_shell.bridge.home_topology_bridge");
    return instance;
}

// The entries of `assignments` (null: none) whose key and value are both non-blank, converted to
// text and kept untrimmed; a later key replaces an earlier one. Throws on a value that is no map.
core::JsonObject clean_assignments(const core::Json& assignments);

}  // namespace spotwright::ui::qml_shell::topology_detail
