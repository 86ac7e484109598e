/*
 * Decides which show a session starts with, and keeps the start preferences in step with the
 * running program. The constructor loads them into members; each setter compares with its member,
 * updates it, writes at once and passes the write's result to report_write_failure. Opening a
 * project and exporting logs are left to the hooks, while questions and alerts go through the
 * bridge. show_crash_recovery asks whether a project is open, so it has to run after open_at_start
 * to leave out a show that was just opened.
 */
#include "workspace/start_sequence.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/file_io.h"
#include "core/file_names.h"
#include "core/log/log.h"
#include "core/start_preferences.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

QString path_text(const std::filesystem::path& path) {
    return core::file_names::shown_name(path);
}

constexpr const char* NOT_REOPENED_TITLE = "Last show not reopened";

// The last project opened or saved, when its file is still there to open.
std::optional<std::filesystem::path> reopenable_last_project() {
    // Loaded again instead of kept from the start, so a project opened or saved since then counts.
    const auto last = core::start_preferences::load_start_preferences().last_project;
    std::error_code error;
    // With the error_code overload, a path that cannot be examined reads as "not there" instead of
    // throwing.
    if (!last || !std::filesystem::is_regular_file(*last, error)) return std::nullopt;
    return last;
}

}  // namespace

// The geometry is kept twice on purpose: _window_geometry follows the window as it is stored,
// while the two at-start copies keep the values read here. _ui_scale stays empty unless a scale
// was stored, which makes ui_scale() fall back to the one in effect.
StartSequence::StartSequence(ui::qml_shell::ServerRuntimeBridge& bridge, StartSequenceHooks hooks,
                             QObject* parent)
    : QObject(parent), _bridge(bridge), _hooks(std::move(hooks)) {
    const core::start_preferences::StartPreferences prefs = core::start_preferences::load_start_preferences();
    _reopen_last_show_at_start = prefs.reopen_last_show_at_start;
    if (prefs.ui_scale_stored) _ui_scale = prefs.ui_scale;
    _window_geometry = prefs.window_geometry;
    _stored_geometry_at_start = prefs.window_geometry;
    if (const auto& g = prefs.window_geometry) {
        _window_geometry_at_start = QVariantMap{{QStringLiteral("x"), g->x},
                                                {QStringLiteral("y"), g->y},
                                                {QStringLiteral("width"), g->width},
                                                {QStringLiteral("height"), g->height},
                                                {QStringLiteral("maximized"), g->maximized}};
    }
}

void StartSequence::open_at_start(const std::optional<std::filesystem::path>& command_line_project) {
    // The command line wins over the reopen setting, and the preferences are not looked at in that
    // case, so their alert does not appear either.
    if (command_line_project) {
        LOG.info("Opening the project named on the command line: {}",
                 core::file_names::shown_utf8(*command_line_project));
        _hooks.open_project_file(*command_line_project);
        return;
    }
    const core::start_preferences::StartPreferences prefs = core::start_preferences::load_start_preferences();
    // Has to be tested before the reopen setting, which would otherwise end the method without a
    // word to the user.
    if (prefs.unreadable) {
        // Whether this machine was set to reopen its show is in the file that cannot be read: an
        // empty canvas must not look like the show.
        _bridge.show_alert(QString::fromLatin1(NOT_REOPENED_TITLE),
                           QStringLiteral("The start preferences cannot be read, so no show was "
                                          "reopened and the start settings are the defaults.\n\n") +
                               QString::fromStdString(*prefs.unreadable),
                           QStringLiteral("warning"));
        return;
    }
    if (!prefs.reopen_last_show_at_start || !prefs.last_project) return;
    const std::filesystem::path& last = *prefs.last_project;
    // Stops a special file, such as a device or a pipe, before the open hook gets to it. Other
    // paths go on to the hook, which reports its own failures.
    if (core::file_io::is_special_file(last)) {
        LOG.warning("Not reopening the last show {}: it is not a regular file",
                    core::file_names::shown_utf8(last));
        _bridge.show_alert(QString::fromLatin1(NOT_REOPENED_TITLE),
                           QDir::toNativeSeparators(path_text(last)) + QStringLiteral(": not a regular file"),
                           QStringLiteral("warning"));
        return;
    }
    LOG.info("Reopening the last show: {}", core::file_names::shown_utf8(last));
    _hooks.open_project_file(last);
}

void StartSequence::report_write_failure(const core::start_preferences::WriteFailure& failure) {
    // An empty failure means the write succeeded. insert() reports true only for a text not yet in
    // the set, so the same message again stays silent while a different one is shown.
    if (!failure || !_failures_shown.insert(*failure).second) return;
    _bridge.show_alert(QStringLiteral("Start preferences not saved"),
                       QStringLiteral("The last show and the start settings cannot be remembered "
                                      "for the next start.\n\n") +
                           QString::fromStdString(*failure),
                       QStringLiteral("warning"));
}

void StartSequence::set_reopen_last_show_at_start(bool enabled) {
    if (enabled == _reopen_last_show_at_start) return;
    // The member changes before the write, so the choice holds for this session, and the signal is
    // sent, even when the write fails.
    _reopen_last_show_at_start = enabled;
    report_write_failure(core::start_preferences::set_reopen_last_show_at_start(enabled));
    LOG.info("Reopen the last show at start: {}", enabled ? "on" : "off");
    emit reopen_last_show_at_start_changed();
}

void StartSequence::set_ui_scale(double scale) {
    const double clamped =
        std::clamp(scale, core::start_preferences::UI_SCALE_MIN, core::start_preferences::UI_SCALE_MAX);
    // The finite test looks at the value passed in, since an infinite one would already have been
    // clamped to a limit. While no scale has been chosen, the first one is stored even if it
    // equals the scale in effect.
    if (!std::isfinite(scale) || (_ui_scale && clamped == *_ui_scale)) return;
    _ui_scale = clamped;
    report_write_failure(core::start_preferences::set_ui_scale(clamped));
    // The scale is a factor, shown as a percentage: 1.25 is logged as 125 %.
    LOG.info("Interface size for the next start: {:.0f} %", clamped * 100.0);
    emit ui_scale_changed();
}

double StartSequence::ui_scale_in_effect() const {
    bool ok = false;
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    // A variable that is unset, not a number, zero or negative counts as 1.0; "1.5" gives 1.5.
    return ok && factor > 0.0 ? factor : 1.0;
}

void StartSequence::remember_window_geometry(int x, int y, int width, int height, bool maximized) {
    if (width < 1 || height < 1) return;
    // The scale in effect is part of the record, so the same rectangle under another scale counts
    // as a new place.
    const core::start_preferences::WindowGeometry geometry{x,      y,         width,
                                                           height, maximized, ui_scale_in_effect()};
    // Compares with the last place only: moving from A to B and back to A writes each time, a
    // repeated A does not. With nothing stored yet, the two are unequal and the first place is
    // written.
    if (_window_geometry == geometry) return;
    _window_geometry = geometry;
    report_write_failure(core::start_preferences::remember_window_geometry(geometry));
}

void StartSequence::show_crash_recovery() {
    const QString title = QStringLiteral("Crash Recovery");
    const QString body = QStringLiteral(
        "Spotwright did not shut down cleanly last time.\n\n"
        "Would you like to export the log files to send to the developer?");
    const QString export_label = QStringLiteral("Export Logs");
    // A show opened at start (named on the command line, or reopened by the setting) is not offered.
    const std::optional<std::filesystem::path> last =
        _hooks.project_open() ? std::nullopt : reopenable_last_project();
    // Without a show to reopen, the question has a single action, the log export.
    if (!last) {
        LOG.info("Confirmation requested: {} - {}", title.toStdString(), export_label.toStdString());
        _bridge.request_confirm(title, body,
                                {.confirm_label = export_label,
                                 .severity = QStringLiteral("warning"),
                                 .on_accept = [this] { _hooks.export_logs(); }});
        return;
    }
    // The button shows just the file name; the action below uses the whole path.
    const QString reopen_label = QStringLiteral("Reopen ") + path_text(last->filename());
    LOG.info("Choice requested: {} - {} / {}", title.toStdString(), export_label.toStdString(),
             reopen_label.toStdString());
    // The path is copied into the callback because the local `last` is gone once this method
    // returns, and the answer may come later.
    _bridge.request_choice(title, body, export_label, reopen_label,
                           {.severity = QStringLiteral("warning"),
                            .on_accept = [this] { _hooks.export_logs(); },
                            .on_alternate = [this, path = *last] { _hooks.open_project_file(path); }});
}

}  // namespace spotwright::workspace
