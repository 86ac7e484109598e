// Leaving the open show: quitting (by the window's Quit, its key and its close button), a new
// project, another one opened (from the window, or handed over by a second start). Each goes after
// the one question a live show or unsaved changes call for, or at once when nothing would be lost; a
// quit the system asks for is never asked. It knows the show only through its hooks, so it asks the
// same whatever the program is made of.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace spotwright::ui::qml_shell {
class ServerRuntimeBridge;
}

namespace spotwright::workspace {

// One way of leaving the open show, in the words of its question.
struct Leave {
    // What asked, for the session log ("quit", "window closed", "new project", "open", "second start").
    QString source;
    // The leave in the log's lines ("Quit" asked, cancelled).
    QString what;
    // The live question: its title and what ends or replaces the show in its body ("quitting"
    // stops the DMX output ..., "opening another project" puts it on the rig ...).
    QString live_title;
    QString doing;
    // Whether the leave puts another project on the rig in the show's place, its output and remote
    // server going on as that project has them (an open), rather than ending both (a quit, a new
    // project, which has neither).
    bool other_show_takes_over = false;
    // The answer that goes on, alone and with the unsaved changes saved or discarded.
    QString go_on;
    QString save_and_go_on;
    QString discard_and_go_on;
    // The end of the unsaved-changes question ("... save them before quitting?").
    QString before;
    // Said first in either question (who asked, what would open), or empty.
    QString preface;
};

namespace leaves {
Leave quit(const QString& source);
Leave new_project();
Leave open();
// Opening `file_name`, handed over by a later start of the program.
Leave second_start(const QString& file_name);
}  // namespace leaves

namespace detail {
// The live question's words for `leave`: what becomes of the DMX output and of `operators` (the
// remote operators logged in, by the names their clients gave, empty for none).
QString live_leave_text(const Leave& leave, const QStringList& operators);
}  // namespace detail

struct QuitHooks {
    // Whether the open project has unsaved changes.
    std::function<bool()> dirty;
    // Saves the project (Save As where it has no file); true when it was written.
    std::function<bool()> save;
    // The remote operators logged in now, by the names their clients gave (empty for none).
    std::function<QStringList()> remote_operators;
    // Logs the leave of a live show, with what asked for the quit (nothing when not live).
    std::function<void(const QString& source)> log_leave;
    // Ends the event loop.
    std::function<void()> quit;
};

class QuitQuestion : public QObject {
    Q_OBJECT

public:
    // Whether the show is live is `bridge`'s show-mode switch; the questions go through it.
    QuitQuestion(ui::qml_shell::ServerRuntimeBridge& bridge, QuitHooks hooks, QObject* parent = nullptr);

    // Quits as the window asks (`source`, for the session log: "quit", "window closed"), after ask.
    void request(const QString& source);
    // Quits without a question, as a system shutdown asks; a live show's leave is logged as for
    // request.
    void quit_without_asking(const QString& source);

    // Runs `go_on` at once when nothing would be lost (true); otherwise asks first (false) one
    // question that covers both a live show (what becomes of its DMX output and of its remote
    // operators, by name) and unsaved changes. Every answer that ends a live show is red, and so is Discard;
    // Cancel changes nothing. Save goes on only once the project was written.
    bool ask(const Leave& leave, std::function<void()> go_on);

private:
    void quit(const QString& source);

    ui::qml_shell::ServerRuntimeBridge& _bridge;
    QuitHooks _hooks;
};

}  // namespace spotwright::workspace
