// Quitting: by the window's Quit, its key and its close button after the one question a live show or
// unsaved changes call for, or at once when the system asks.
#include <QCoreApplication>

#include "core/log/log.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

constexpr const char* DANGER = "danger";

}  // namespace

QString detail::live_quit_text(int remote_operators) {
    QString text = QStringLiteral("The show is live: quitting stops the DMX output");
    if (remote_operators == 1) {
        text += QStringLiteral(" and drops 1 remote operator");
    } else if (remote_operators > 1) {
        text += QStringLiteral(" and drops %1 remote operators").arg(remote_operators);
    }
    return text + QStringLiteral(".");
}

void ServerQmlWorkspace::requestQuit(const QString& source) {
    const bool live = _runtime_bridge->showModeEnabled();
    const bool dirty = project.dirty();
    if (!live && !dirty) {
        _quit(source);
        return;
    }
    const auto quit = [this, source] { _quit(source); };
    const auto save_and_quit = [this, source] {
        // A failed or cancelled save keeps the program, and the show, as they are.
        if (_sync->save()) _quit(source);
    };
    const auto stay = [source] { LOG.info("Quit cancelled, source: {}", source.toStdString()); };
    if (!live) {
        LOG.info("Quit asked: unsaved changes, source: {}", source.toStdString());
        _runtime_bridge->request_choice(
            QStringLiteral("Unsaved Changes"),
            QStringLiteral("You have unsaved changes. Do you want to save them before quitting?"),
            QStringLiteral("Save"), QStringLiteral("Discard"),
            {.severity = QString::fromLatin1(DANGER),
             .on_accept = save_and_quit,
             .on_alternate = quit,
             .on_cancel = stay});
        return;
    }
    const int operators = _remote->client_count();
    LOG.info("Quit asked: the show is live, {} remote operator(s){}, source: {}", operators,
             dirty ? ", unsaved changes" : "", source.toStdString());
    const QString title = QStringLiteral("Quit while live?");
    const QString body = detail::live_quit_text(operators);
    if (!dirty) {
        _runtime_bridge->request_confirm(title, body,
                                         {.confirm_label = QStringLiteral("Quit"),
                                          .severity = QString::fromLatin1(DANGER),
                                          .on_accept = quit,
                                          .on_cancel = stay});
        return;
    }
    _runtime_bridge->request_choice(
        title,
        body + QStringLiteral("\n\nYou have unsaved changes. Do you want to save them before quitting?"),
        QStringLiteral("Save and Quit"), QStringLiteral("Discard and Quit"),
        {.severity = QString::fromLatin1(DANGER),
         .on_accept = save_and_quit,
         .on_alternate = quit,
         .on_cancel = stay});
}

void ServerQmlWorkspace::quit_without_asking(const QString& source) {
    _quit(source);
}

void ServerQmlWorkspace::_quit(const QString& source) {
    // The output stops with the shutdown that follows: the log says who ended the live show.
    if (_runtime_bridge->showModeEnabled()) {
        core::Json off = _show_mode_cfg;
        if (off.is_object()) off.as_object().set("enabled", false);
        _log_live_change(_show_mode_cfg, off, source);
    }
    LOG.info("Quitting, source: {}", source.toStdString());
    // exit, not quit: Qt's quit would ask the windows to close first, and the main window's close
    // button is what asked here.
    if (_services.quit) {
        _services.quit();
    } else {
        QCoreApplication::exit(0);
    }
}

}  // namespace spotwright::workspace
