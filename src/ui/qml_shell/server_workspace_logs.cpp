// The log export.
#include "ui/qml_shell/server_workspace.h"

namespace spotwright::ui::qml_shell {

void ServerQmlWorkspace::exportLogs() {}

}  // namespace spotwright::ui::qml_shell
