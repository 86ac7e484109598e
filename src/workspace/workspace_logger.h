// The one logger of the workspace and of the objects it is composed of.
#pragma once

namespace spotwright::workspace {

inline constexpr const char* WORKSPACE_LOGGER = "ui.qml_shell.server_workspace";

}  // namespace spotwright::workspace
