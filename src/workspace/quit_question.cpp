/*
 * Builds the one question put before the open show is left, and goes on or stays according to the
 * answer. The leaves functions supply the wording plus one flag; ask reads the live and the dirty
 * state, picks one of four outcomes from the two, and hands the bridge a text with its callbacks.
 * live_leave_text writes the live part from the operators' names. Both public ways to quit end in
 * the private quit, one through ask and one directly. The callbacks hold this object by pointer,
 * so it has to exist until the question is answered.
 */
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
    // The initializers must stand in the order Leave declares its fields. other_show_takes_over is
    // left out and stays false, which selects the short live text in which the DMX output stops.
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
    // `before` is "continuing" because it completes "save them before ...?", where the words in
    // `doing` would not read as a sentence.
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
            .other_show_takes_over = true,
            .go_on = QStringLiteral("Open"),
            .save_and_go_on = QStringLiteral("Save and Open"),
            .discard_and_go_on = QStringLiteral("Discard and Open"),
            .before = QStringLiteral("continuing"),
            .preface = {}};
}

Leave leaves::second_start(const QString& file_name) {
    // Starting from open() keeps the takeover flag, the button labels and `before` the same as for
    // an open from the window; only the texts that name the file or the origin are replaced.
    Leave leave = open();
    leave.source = QStringLiteral("second start");
    leave.what = QStringLiteral("Opening %1 from a second start").arg(file_name);
    leave.live_title = QStringLiteral("Open %1 while live?").arg(file_name);
    leave.doing = QStringLiteral("opening %1").arg(file_name);
    leave.preface = QStringLiteral("A second start of the program asked to open %1.").arg(file_name);
    return leave;
}

namespace {

// "the remote operator Follow 1", "the remote operators Anna and Ben", "the remote operators Anna and
// one without a name", "2 remote operators without a name"; the count of them beside.
std::pair<QString, qsizetype> operators_phrase(const QStringList& operators) {
    // For {"Anna", "", "Ben"}, named becomes Anna and Ben and unnamed is 1, so "one without a
    // name" joins the list as its last entry and the count returned is 3.
    QStringList named;
    for (const QString& name : operators)
        if (!name.isEmpty()) named << name;
    const qsizetype unnamed = operators.size() - named.size();
    // An empty operator list also ends here, with a count of 0 and a phrase not meant to be shown;
    // live_leave_text tests the count before it uses the words.
    if (named.isEmpty()) {
        return {unnamed == 1 ? QStringLiteral("a remote operator without a name")
                             : QStringLiteral("%1 remote operators without a name").arg(unnamed),
                unnamed};
    }
    if (unnamed == 1) named << QStringLiteral("one without a name");
    if (unnamed > 1) named << QStringLiteral("%1 without a name").arg(unnamed);
    const QString list = ui::qml_shell::spoken_list(named);
    // At least one name is present here, so a size of 1 means a single named operator. Singular or
    // plural follows all operators, not just the named ones: {"Anna", ""} needs "operators".
    return {(operators.size() == 1 ? QStringLiteral("the remote operator ")
                                   : QStringLiteral("the remote operators ")) +
                list,
            operators.size()};
}

}  // namespace

// The flag picks between two texts: the show ends and its operators are dropped, or another
// project takes over and the operators may stay. Both have to follow what the runtimes really do,
// since the answer is given on the strength of them.
QString detail::live_leave_text(const Leave& leave, const QStringList& operators) {
    const auto [who, count] = operators_phrase(operators);
    if (!leave.other_show_takes_over) {
        // Quitting ends the program; a new project has no output row and its remote server is off.
        QString text = QStringLiteral("The show is live: %1 stops the DMX output").arg(leave.doing);
        if (count > 0) text += QStringLiteral(" and drops ") + who;
        return text + QStringLiteral(".");
    }
    // The other project's sections take the place of these at once: the engine sends on through
    // its rows, and the remote server runs on unless its settings make it stop, restart or ask
    // another password.
    QString text = QStringLiteral(
                       "The show is live: %1 puts it on the rig at once. The DMX output goes on "
                       "through its output rows with its values; unless it was saved live, "
                       "show mode ends and the program drives every patched fixture itself.")
                       .arg(leave.doing);
    if (count == 0) return text;
    QString subject = who;
    // The phrase begins a new paragraph here, while the other text uses it mid-sentence. It is
    // never empty, so index 0 exists; a leading digit, as in "2 remote operators", is left as it
    // is.
    subject[0] = subject[0].toUpper();
    const bool one = count == 1;
    text += QStringLiteral("\n\n") + subject + (one ? QStringLiteral(" stays") : QStringLiteral(" stay")) +
            QStringLiteral(
                " connected if the other project's remote server is on at the same address and "
                "port and asks no new password, and ") +
            (one ? QStringLiteral("keeps the tracker held where that project has one of the same name; "
                                  "otherwise the operator is dropped.")
                 : QStringLiteral("keep the trackers held where that project has ones of the same names; "
                                  "otherwise they are dropped."));
    return text;
}

// The bridge is kept by reference and must outlive this object; the hooks are moved in and owned
// here.
QuitQuestion::QuitQuestion(ui::qml_shell::ServerRuntimeBridge& bridge, QuitHooks hooks, QObject* parent)
    : QObject(parent), _bridge(bridge), _hooks(std::move(hooks)) {}

void QuitQuestion::request(const QString& source) {
    // The source is captured by value because the answer may come after the caller's string is
    // gone.
    ask(leaves::quit(source), [this, source] { quit(source); });
}

bool QuitQuestion::ask(const Leave& leave, std::function<void()> go_on) {
    // Both states are read once, when the question is put. The answers act on that reading and do
    // not test again whether the show is live or the project changed.
    const bool live = _bridge.showModeEnabled();
    const bool dirty = _hooks.dirty();
    if (!live && !dirty) {
        go_on();
        return true;
    }
    // go_on is copied into the callback, since the parameter ends with this call. It is needed
    // twice, for the answer that saves and for the one that does not.
    const auto save_and_go_on = [this, go_on] {
        // A failed or cancelled save keeps the program, and the show, as they are.
        if (_hooks.save()) go_on();
    };
    const std::string what = leave.what.toStdString();
    const std::string source = leave.source.toStdString();
    const auto stay = [what, source] { LOG.info("{} cancelled, source: {}", what, source); };
    const QString unsaved =
        QStringLiteral("You have unsaved changes. Do you want to save them before %1?").arg(leave.before);
    // The parts are collected in reading order and joined by blank lines: the preface if there is
    // one, then what happens to the live show, then the unsaved changes.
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
        // False says only that a question was put, whatever the answer; a caller must leave the
        // work that follows the leave to go_on.
        return false;
    }
    // The operators are fetched only for a live show, as the question about unsaved changes alone
    // does not mention them.
    const QStringList operators = _hooks.remote_operators();
    LOG.info("{} asked: the show is live, {} remote operator(s){}, source: {}", what, operators.size(),
             dirty ? ", unsaved changes" : "", source);
    body << detail::live_leave_text(leave, operators);
    // With nothing to save, two answers are enough: go_on is called directly and the save hook is
    // not involved.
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
    // ask is skipped, so the dirty and save hooks are not called on this path, and nothing here
    // can hold up the quit.
    quit(source);
}

// log_leave has to come before the quit hook, which ends the event loop.
void QuitQuestion::quit(const QString& source) {
    // The output stops with the shutdown that follows: the log says who ended the live show.
    _hooks.log_leave(source);
    LOG.info("Quitting, source: {}", source.toStdString());
    _hooks.quit();
}

}  // namespace spotwright::workspace
