// The DMX engine's side of the workspace: the project's network, patch and show-mode pushes, the
// show-mode and release switches with their session-log lines, whether an input or output row is
// configured, what going live drives, the engine's send errors and the output strip's rows.
//
// It holds the show-mode section as the switches and the network page last set it (the stored one
// follows through the undo stack) and the release, which is never stored.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>

#include "core/json.h"

class QTimer;

namespace spotwright::project_io {
class Project;
}
namespace spotwright::dmx::engine {
class DmxEngine;
}
namespace spotwright::tracking {
class HomePage;
}
namespace spotwright::ui::qml_shell {
struct LivePlan;
class ServerRuntimeBridge;
}  // namespace spotwright::ui::qml_shell

namespace spotwright::workspace {

class ProjectUndo;
class ServerQmlWorkspaceTestPeer;

// The output strip's rates and pass ages are read this often.
inline constexpr int OUTPUT_ROWS_INTERVAL_MS = 1000;

// What the switches push into and report through; all outlive them.
struct DmxSwitchesParts {
    project_io::Project& project;
    ProjectUndo& undo;
    tracking::HomePage& home;
    dmx::engine::DmxEngine& engine;
    ui::qml_shell::ServerRuntimeBridge& runtime_bridge;
};

class DmxSwitches : public QObject {
    Q_OBJECT

public:
    // `update_app_state`: the top bar and title follow a switch. The output rows are read every
    // OUTPUT_ROWS_INTERVAL_MS from here on.
    DmxSwitches(DmxSwitchesParts parts, std::function<void()> update_app_state, QObject* parent = nullptr);

    // --- the pushes
    // The project's network section (without its show mode) into the engine; the output rows follow.
    void push_network();
    // The stored patch, then the home page's live controls, into the engine.
    void push_patch();
    void push_show_mode();
    // Network, patch and show mode, in that order.
    void push_sections();

    // --- the show-mode record and the release
    const core::Json& show_mode() const { return _show_mode; }
    bool show_mode_enabled() const;
    // The top bar's show mode: the record's mode ("standalone" when it names none) while live,
    // empty otherwise.
    QString live_mode_name() const;
    bool release_control() const { return _release_control; }
    // A new or opened project's show mode takes the place of the switches': the leave of a live show
    // is logged with `leave_source` (what ended it), also when the other show is live too, and
    // the other's going live as an opened project's. The release goes off. Pushes nothing.
    void adopt_show_mode(const core::Json& show_mode, const QString& leave_source);
    // An undo or redo put the stored section back: its mode and attributes (the defaults where it is
    // empty) with the switch as it is. Pushes nothing.
    void restore_show_mode(const core::Json& stored);
    // The network page saved its show-mode record: the switches take its mode and allowed attributes
    // ("standalone" and none where it has none) with the switch as it is, and give the record to
    // store. Pushes nothing.
    const core::Json& take_page_show_mode(const core::Json& page_record);
    // The engine's release as the operator left it, after a push that turned it off.
    void reapply_release();

    // --- the switches: `source` is what asked ("button", "F9", "menu", ...), for the session log.
    // Going live is refused with an alert while no output row is enabled; leaving it turns the
    // release off and cancels the hand-off fades. The record is stored through the undo stack.
    void set_show_mode_enabled(bool enabled, const QString& source);
    // Refused with an alert while show mode is off; turning it on cancels the hand-off fades.
    void set_release_control_enabled(bool enabled, const QString& source);
    // The session log's line for a live show that quitting ends, nothing when it is not live.
    void log_quit(const QString& source) const;

    // True when a row of the stored network section is on and faces in (out), as the engine reads
    // the section: a row it does not send counts as off.
    bool has_input_configured() const;
    bool has_output_configured() const;
    // Whether the console drives the fixtures no tracker follows: live in merge, with an input row
    // on to bring its DMX in (in standalone they hold what they had when show mode went on).
    bool console_drives_idle() const;
    // What going live with the current record drives, with the feeds as the canvas shows them.
    ui::qml_shell::LivePlan live_plan() const;
    // The engine's output problems, "; "-joined (empty when none).
    QString output_problem_text() const;

    // The output strip's rows as the runtime bridge publishes them.
    const QVariantList& output_rows() const { return _output_rows; }
    // Reads the rows' state from the engine (once a second, and at every change of a row's state).
    void refresh_output_rows();
    // A send error of the engine: logged and alerted, unless blank.
    void on_engine_error(const QString& message);

private:
    friend class ServerQmlWorkspaceTestPeer;

    // Logs going live or leaving show mode, when `after` turns show mode on or off against `before`.
    void log_live_change(const core::Json& before, const core::Json& after, const QString& source) const;

    DmxSwitchesParts _parts;
    std::function<void()> _update_app_state;
    core::Json _show_mode;
    bool _release_control = false;
    QVariantList _output_rows;
    QTimer* _output_rows_timer = nullptr;
};

}  // namespace spotwright::workspace
