// Undo and redo of the project's edits: the stack puts the sections back, and here every runtime
// follows them the way it follows a loaded project.
#include <algorithm>

#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "workspace/section_records.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

using ui::qml_shell::VIEW_SETUP;

using core::Json;

bool ServerQmlWorkspace::canUndo() const {
    return _undo->can_undo();
}

bool ServerQmlWorkspace::canRedo() const {
    return _undo->can_redo();
}

QString ServerQmlWorkspace::undoText() const {
    const QString name = _undo->undo_name();
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString ServerQmlWorkspace::redoText() const {
    const QString name = _undo->redo_name();
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

void ServerQmlWorkspace::undo() {
    // A section put back keeps the live values stored with the project's copy: the page's are
    // stored first.
    _sync->store_live_tracking();
    _follow_restored_sections(_undo->undo());
}

void ServerQmlWorkspace::redo() {
    _sync->store_live_tracking();
    _follow_restored_sections(_undo->redo());
}

void ServerQmlWorkspace::_follow_restored_sections(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    const auto restored = [&keys](std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    // The workspace's own copies of two sections; the show-mode switch stays as it is.
    if (restored("show_mode")) {
        const Json section = records::record_or_empty(project.get_section("show_mode"));
        const Json* enabled = _show_mode_cfg.find("enabled");
        _show_mode_cfg = section.as_object().empty() ? detail::default_show_mode_section() : section;
        _show_mode_cfg.as_object().set("enabled", enabled != nullptr ? *enabled : Json(false));
    }
    if (restored("remote")) {
        const Json section = records::record_or_empty(project.get_section("remote"));
        _remote->set_config(section.as_object().empty() ? detail::default_remote_section() : section);
    }
    // The same push as after a load; the video page reloads its zones only when they were put back.
    // The push turns the engine's release off: the operator's release stays as it was.
    _sync->sync_ui_from_project(restored("zones"));
    dmx_engine->set_release_control(_release_control);
    // The push refreshes the settings pages as a load does, the MIDI page for both remotes pages:
    // the page on screen is refreshed once more as itself.
    if (_workspace_bridge->currentView() == QLatin1String(VIEW_SETUP))
        _refresh_shell_page(_workspace_bridge->currentSetupPage());
}

}  // namespace spotwright::workspace
