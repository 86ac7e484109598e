// Quitting: by the window's Quit, its key and its close button after the one question a live show
// or unsaved changes call for, or at once when the system asks. It knows the show only through its
// hooks, so it asks the same whatever the program is made of.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace spotwright::ui::qml_shell {
class ServerRuntimeBridge;
}

namespace spotwright::workspace {

namespace detail {
// The live quit question's words: what quitting stops, with the remote operators it drops.
QString live_quit_text(int remote_operators);
}  // namespace detail

struct QuitHooks {
    // Whether the open project has unsaved changes.
    std::function<bool()> dirty;
    // Saves the project (Save As where it has no file); true when it was written.
    std::function<bool()> save;
    // The remote operators logged in now.
    std::function<int()> remote_operators;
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

    // Quits as the window asks (`source`, for the session log: "quit", "window closed"): at once when
    // nothing would be lost, otherwise after one question that covers both a live show (its DMX
    // output stops, its remote operators are dropped; a red Quit) and unsaved changes (Save, or a
    // red Discard). Cancel changes nothing; a save that fails or is cancelled keeps the program.
    void request(const QString& source);
    // Quits without a question, as a system shutdown asks; a live show's leave is logged as for
    // request.
    void quit_without_asking(const QString& source);

private:
    void quit(const QString& source);

    ui::qml_shell::ServerRuntimeBridge& _bridge;
    QuitHooks _hooks;
};

}  // namespace spotwright::workspace
