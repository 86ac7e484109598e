// Edit > Undo and Redo: the stack (project_undo.h) puts the project's sections back, and here every
// runtime follows them the way it follows a loaded project. Live state (tracker positions, the
// show-mode and release switches, the current view) stays as it is.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

namespace spotwright::project_io {
class Project;
}
namespace spotwright::ui::qml_shell {
class ServerWorkspaceBridge;
}

namespace spotwright::workspace {

class DmxSwitches;
class ProjectSync;
class ProjectUndo;
class RemoteRuntime;
class SettingsViews;

// What follows a section put back; all outlive the commands.
struct UndoCommandsParts {
    project_io::Project& project;
    ProjectUndo& undo;
    ProjectSync& sync;
    DmxSwitches& dmx;
    RemoteRuntime& remote;
    SettingsViews& settings;
    ui::qml_shell::ServerWorkspaceBridge& workspace_bridge;
};

class UndoCommands : public QObject {
    Q_OBJECT

public:
    explicit UndoCommands(UndoCommandsParts parts, QObject* parent = nullptr);

    bool can_undo() const;
    bool can_redo() const;
    // The Edit menu's texts: "Undo Remove 2 fixtures", or "Undo" and "Redo" alone when there is none.
    QString undo_text() const;
    QString redo_text() const;
    // Puts the last committed edit back (or forward again); every runtime follows, the wire too.
    void undo();
    void redo();

private:
    void follow_restored_sections(const std::vector<std::string>& keys);

    UndoCommandsParts _parts;
};

}  // namespace spotwright::workspace
