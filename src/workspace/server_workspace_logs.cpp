// The log export: the session logs packed into one ZIP archive where the user chooses.
#include <QDateTime>

#include "core/log/log.h"
#include "core/log/log_export.h"
#include "core/log_config.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

}  // namespace

void ServerQmlWorkspace::exportLogs() {
    std::filesystem::path log_dir;
    try {
        log_dir = core::log_config::get_log_dir();
    } catch (const std::runtime_error&) {
        _show_info(QStringLiteral("No Logs"), QStringLiteral("Logging has not been initialised."));
        return;
    }
    const std::vector<std::filesystem::path> files = core::list_session_logs(log_dir);
    if (files.empty()) {
        _show_info(QStringLiteral("No Logs"), QStringLiteral("No log files found."));
        return;
    }
    const QString proposed =
        QStringLiteral("spotwright_logs_%1.zip")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = _services.dialogs.get_save_file_name(QStringLiteral("Export Logs"), proposed,
                                                              QStringLiteral("ZIP Files (*.zip)"));
    if (path.isEmpty()) return;

    // A failed export says so, and never leaves a partial archive at the path.
    try {
        core::write_log_archive(std::filesystem::path(path.toStdString()), files);
    } catch (const core::LogExportError& error) {
        LOG.error("Failed to export logs: {}", error.what());
        _show_error(QStringLiteral("Export error"), QString::fromStdString(error.what()));
        return;
    }
    _show_info(QStringLiteral("Logs Exported"), QStringLiteral("Logs saved to:\n") + path);
}

}  // namespace spotwright::workspace
