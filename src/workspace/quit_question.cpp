#include "workspace/quit_question.h"

#include "core/log/log.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/workspace_logger.h"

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

QuitQuestion::QuitQuestion(ui::qml_shell::ServerRuntimeBridge& bridge, QuitHooks hooks, QObject* parent)
    : QObject(parent), _bridge(bridge), _hooks(std::move(hooks)) {}

void QuitQuestion::request(const QString& source) {
    const bool live = _bridge.showModeEnabled();
    const bool dirty = _hooks.dirty();
    if (!live && !dirty) {
        quit(source);
        return;
    }
    const auto quit_now = [this, source] { quit(source); };
    const auto save_and_quit = [this, source] {
        // A failed or cancelled save keeps the program, and the show, as they are.
        if (_hooks.save()) quit(source);
    };
    const auto stay = [source] { LOG.info("Quit cancelled, source: {}", source.toStdString()); };
    if (!live) {
        LOG.info("Quit asked: unsaved changes, source: {}", source.toStdString());
        _bridge.request_choice(
            QStringLiteral("Unsaved Changes"),
            QStringLiteral("You have unsaved changes. Do you want to save them before quitting?"),
            QStringLiteral("Save"), QStringLiteral("Discard"),
            {.severity = QString::fromLatin1(DANGER),
             .on_accept = save_and_quit,
             .on_alternate = quit_now,
             .on_cancel = stay});
        return;
    }
    const int operators = _hooks.remote_operators();
    LOG.info("Quit asked: the show is live, {} remote operator(s){}, source: {}", operators,
             dirty ? ", unsaved changes" : "", source.toStdString());
    const QString title = QStringLiteral("Quit while live?");
    const QString body = detail::live_quit_text(operators);
    if (!dirty) {
        _bridge.request_confirm(title, body,
                                {.confirm_label = QStringLiteral("Quit"),
                                 .severity = QString::fromLatin1(DANGER),
                                 .on_accept = quit_now,
                                 .on_cancel = stay});
        return;
    }
    _bridge.request_choice(
        title,
        body + QStringLiteral("\n\nYou have unsaved changes. Do you want to save them before quitting?"),
        QStringLiteral("Save and Quit"), QStringLiteral("Discard and Quit"),
        {.severity = QString::fromLatin1(DANGER),
         .on_accept = save_and_quit,
         .on_alternate = quit_now,
         .on_cancel = stay});
}

void QuitQuestion::quit_without_asking(const QString& source) {
    quit(source);
}

void QuitQuestion::quit(const QString& source) {
    // The output stops with the shutdown that follows: the log says who ended the live show.
    _hooks.log_leave(source);
    LOG.info("Quitting, source: {}", source.toStdString());
    _hooks.quit();
}

}  // namespace spotwright::workspace
