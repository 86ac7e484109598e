#include "workspace/quit_question.h"

#include <QStringList>

#include "core/log/log.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

constexpr const char* DANGER = "danger";

}  // namespace

Leave leaves::quit(const QString& source) {
    return {.source = source,
            .what = QStringLiteral("Quit"),
            .live_title = QStringLiteral("Quit while live?"),
            .doing = QStringLiteral("quitting"),
            .go_on = QStringLiteral("Quit"),
            .save_and_go_on = QStringLiteral("Save and Quit"),
            .discard_and_go_on = QStringLiteral("Discard and Quit"),
            .before = QStringLiteral("quitting"),
            .preface = {}};
}

Leave leaves::new_project() {
    return {.source = QStringLiteral("new project"),
            .what = QStringLiteral("New project"),
            .live_title = QStringLiteral("New project while live?"),
            .doing = QStringLiteral("a new project"),
            .go_on = QStringLiteral("New Project"),
            .save_and_go_on = QStringLiteral("Save and New"),
            .discard_and_go_on = QStringLiteral("Discard and New"),
            .before = QStringLiteral("continuing"),
            .preface = {}};
}

Leave leaves::open() {
    return {.source = QStringLiteral("open"),
            .what = QStringLiteral("Open"),
            .live_title = QStringLiteral("Open another project while live?"),
            .doing = QStringLiteral("opening another project"),
            .go_on = QStringLiteral("Open"),
            .save_and_go_on = QStringLiteral("Save and Open"),
            .discard_and_go_on = QStringLiteral("Discard and Open"),
            .before = QStringLiteral("continuing"),
            .preface = {}};
}

Leave leaves::second_start(const QString& file_name) {
    Leave leave = open();
    leave.source = QStringLiteral("second start");
    leave.what = QStringLiteral("Opening %1 from a second start").arg(file_name);
    leave.live_title = QStringLiteral("Open %1 while live?").arg(file_name);
    leave.doing = QStringLiteral("opening it");
    leave.preface = QStringLiteral("A second start of the program asked to open %1.").arg(file_name);
    return leave;
}

QString detail::live_leave_text(const QString& doing, int remote_operators) {
    QString text = QStringLiteral("The show is live: %1 stops the DMX output").arg(doing);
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
    ask(leaves::quit(source), [this, source] { quit(source); });
}

bool QuitQuestion::ask(const Leave& leave, std::function<void()> go_on) {
    const bool live = _bridge.showModeEnabled();
    const bool dirty = _hooks.dirty();
    if (!live && !dirty) {
        go_on();
        return true;
    }
    const auto save_and_go_on = [this, go_on] {
        // A failed or cancelled save keeps the program, and the show, as they are.
        if (_hooks.save()) go_on();
    };
    const std::string what = leave.what.toStdString();
    const std::string source = leave.source.toStdString();
    const auto stay = [what, source] { LOG.info("{} cancelled, source: {}", what, source); };
    const QString unsaved =
        QStringLiteral("You have unsaved changes. Do you want to save them before %1?").arg(leave.before);
    QStringList body;
    if (!leave.preface.isEmpty()) body << leave.preface;
    if (!live) {
        LOG.info("{} asked: unsaved changes, source: {}", what, source);
        body << unsaved;
        // Discard loses the work: the one answer drawn red.
        _bridge.request_choice(QStringLiteral("Unsaved Changes"), body.join(QStringLiteral("\n\n")),
                               QStringLiteral("Save"), QStringLiteral("Discard"),
                               {.severity = QString::fromLatin1(DANGER),
                                .on_accept = save_and_go_on,
                                .on_alternate = go_on,
                                .on_cancel = stay});
        return false;
    }
    const int operators = _hooks.remote_operators();
    LOG.info("{} asked: the show is live, {} remote operator(s){}, source: {}", what, operators,
             dirty ? ", unsaved changes" : "", source);
    body << detail::live_leave_text(leave.doing, operators);
    if (!dirty) {
        _bridge.request_confirm(leave.live_title, body.join(QStringLiteral("\n\n")),
                                {.confirm_label = leave.go_on,
                                 .severity = QString::fromLatin1(DANGER),
                                 .on_accept = go_on,
                                 .on_cancel = stay});
        return false;
    }
    body << unsaved;
    // Both answers that go on end the show: both red, saving or not.
    _bridge.request_choice(leave.live_title, body.join(QStringLiteral("\n\n")), leave.save_and_go_on,
                           leave.discard_and_go_on,
                           {.severity = QString::fromLatin1(DANGER),
                            .on_accept = save_and_go_on,
                            .on_alternate = go_on,
                            .on_cancel = stay,
                            .danger_answers = {QStringLiteral("accept"), QStringLiteral("alternate")}});
    return false;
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
