// What a session opens at start and the question after an unclean exit: the project named on the
// command line, the last show reopened by the per-user setting, and the crash question that offers
// the log export and, when nothing is open, the last show. Beside them the other per-user start
// settings, read once when it is made and written at once when changed: the reopen setting, the
// main window's place and the interface size. A write that fails is told once per failure.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/start_preferences.h"

namespace spotwright::ui::qml_shell {
class ServerRuntimeBridge;
}

namespace spotwright::workspace {

struct StartSequenceHooks {
    // Opens a project as File > Open does with that file chosen (the unsaved-changes question first).
    std::function<bool(const std::filesystem::path& path)> open_project_file;
    std::function<void()> export_logs;
    // Whether a project with a file is open now.
    std::function<bool()> project_open;
};

class StartSequence : public QObject {
    Q_OBJECT

public:
    // Reads the start preferences; alerts go through `bridge`.
    StartSequence(ui::qml_shell::ServerRuntimeBridge& bridge, StartSequenceHooks hooks,
                  QObject* parent = nullptr);

    // What a session opens before its first event: the project named on the command line, or else,
    // with the reopen setting on, the last project opened or saved (an open that fails alerts as
    // File > Open does; unreadable preferences or a last show that is no regular file alert instead).
    void open_at_start(const std::optional<std::filesystem::path>& command_line_project);
    // After an unclean exit: the log export, and beside it "Reopen <name>" of the last project when
    // nothing is open yet and that file is still there.
    void show_crash_recovery();

    bool reopen_last_show_at_start() const { return _reopen_last_show_at_start; }
    void set_reopen_last_show_at_start(bool enabled);
    // The interface size for the next start, clamped to UI_SCALE_MIN..UI_SCALE_MAX; not finite is
    // ignored. Until one is chosen, the one in effect (a start picks it for the screen).
    double ui_scale() const { return _ui_scale ? *_ui_scale : ui_scale_in_effect(); }
    void set_ui_scale(double scale);
    // The size the running program has (QT_SCALE_FACTOR, 1 without it).
    double ui_scale_in_effect() const;
    // Where the main window was at start ({"x", "y", "width", "height", "maximized"}; empty on a
    // first start), and typed, with the interface size it was stored at.
    QVariantMap window_geometry_at_start() const { return _window_geometry_at_start; }
    const std::optional<core::start_preferences::WindowGeometry>& stored_window_geometry_at_start() const {
        return _stored_geometry_at_start;
    }
    // Stores where the main window is now, at the interface size in effect (sizes below 1 are
    // ignored, the same place is not written again).
    void remember_window_geometry(int x, int y, int width, int height, bool maximized);
    // A start preferences write that failed (none: it did not): an alert, once per failure.
    void report_write_failure(const core::start_preferences::WriteFailure& failure);

signals:
    void reopen_last_show_at_start_changed();
    void ui_scale_changed();

private:
    ui::qml_shell::ServerRuntimeBridge& _bridge;
    StartSequenceHooks _hooks;
    bool _reopen_last_show_at_start = false;
    QVariantMap _window_geometry_at_start;
    std::optional<core::start_preferences::WindowGeometry> _stored_geometry_at_start;
    std::optional<double> _ui_scale;                                          // none until one is chosen
    std::optional<core::start_preferences::WindowGeometry> _window_geometry;  // as last stored
    // The failures to write the start preferences the user has been told of this session: each is
    // shown once, however often the window moves on a full disk.
    std::set<std::string> _failures_shown;
};

}  // namespace spotwright::workspace
