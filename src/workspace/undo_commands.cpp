#include "workspace/undo_commands.h"

#include <algorithm>
#include <string_view>

#include "project_io/project.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "workspace/dmx_switches.h"
#include "workspace/project_sync.h"
#include "workspace/project_undo.h"
#include "workspace/remote_runtime.h"
#include "workspace/section_records.h"
#include "workspace/settings_views.h"

namespace spotwright::workspace {

using ui::qml_shell::VIEW_SETUP;

using core::Json;

UndoCommands::UndoCommands(UndoCommandsParts parts, QObject* parent) : QObject(parent), _parts(parts) {}

bool UndoCommands::can_undo() const {
    return _parts.undo.can_undo();
}

bool UndoCommands::can_redo() const {
    return _parts.undo.can_redo();
}

QString UndoCommands::undo_text() const {
    const QString name = _parts.undo.undo_name();
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString UndoCommands::redo_text() const {
    const QString name = _parts.undo.redo_name();
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

void UndoCommands::undo() {
    // A section put back keeps the live values stored with the project's copy: the page's are
    // stored first.
    _parts.sync.store_live_tracking();
    follow_restored_sections(_parts.undo.undo());
}

void UndoCommands::redo() {
    _parts.sync.store_live_tracking();
    follow_restored_sections(_parts.undo.redo());
}

void UndoCommands::follow_restored_sections(const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    const auto restored = [&keys](std::string_view key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    // The workspace's own copies of two sections; the show-mode switch stays as it is.
    if (restored("show_mode")) _parts.dmx.restore_show_mode(_parts.project.get_section("show_mode"));
    if (restored("remote")) {
        const Json section = records::record_or_empty(_parts.project.get_section("remote"));
        _parts.remote.set_config(section.as_object().empty() ? detail::default_remote_section() : section);
    }
    // The same push as after a load; the video page reloads its zones only when they were put back.
    // The push turns the engine's release off: the operator's release stays as it was.
    _parts.sync.sync_ui_from_project(restored("zones"));
    _parts.dmx.reapply_release();
    // The push refreshes the settings pages as a load does, the MIDI page for both remotes pages:
    // the page on screen is refreshed once more as itself.
    if (_parts.workspace_bridge.currentView() == QLatin1String(VIEW_SETUP))
        _parts.settings.refresh_page(_parts.workspace_bridge.currentSetupPage());
}

}  // namespace spotwright::workspace
