// The remote runtime: the tracker server, its discovery advert and the canvas stream timer.
#include "ui/qml_shell/server_workspace.h"

namespace spotwright::ui::qml_shell {

void ServerQmlWorkspace::_sync_remote_runtime() {}

void ServerQmlWorkspace::_on_remote_video_preset_preview(const QString&) {}

core::Json ServerQmlWorkspace::_remote_diagnostics() const {
    return core::Json::object();
}

RemoteVideoParams ServerQmlWorkspace::_remote_video_params() const {
    return _REMOTE_VIDEO_PRESETS[1].second;
}

std::pair<std::string, int> ServerQmlWorkspace::_remote_runtime_endpoint() const {
    return {"0.0.0.0", 43992};
}

QString ServerQmlWorkspace::_remote_advertised_host() const {
    return QStringLiteral("127.0.0.1");
}

QString ServerQmlWorkspace::_remote_broadcast_addr(const QString&) const {
    return {};
}

void ServerQmlWorkspace::_push_remote_runtime_state() {}

void ServerQmlWorkspace::_stop_remote_runtime() {}

void ServerQmlWorkspace::_broadcast_remote_canvas_frame() {}

void ServerQmlWorkspace::_on_remote_tracker_move_requested(const QString&, const QString&, double, double) {}

void ServerQmlWorkspace::_on_remote_tracker_rise_requested(const QString&, const QString&, int) {}

void ServerQmlWorkspace::registerRemoteCanvasItem(const QVariant&) {}

void ServerQmlWorkspace::unregisterRemoteCanvasItem() {}

}  // namespace spotwright::ui::qml_shell
