// The remote canvas capture: the zones' latest frames composited for the video relay.
#include "ui/qml_shell/server_workspace.h"

namespace spotwright::ui::qml_shell {

bool ServerQmlWorkspace::_capture_remote_canvas_frame() {
    return false;
}

}  // namespace spotwright::ui::qml_shell
