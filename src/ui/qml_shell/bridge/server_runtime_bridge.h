// The status bar's runtime state and the channel through which the workspace raises its dialogs: the
// four flags and the reason DMX output is down, read through the owner's getters, the two switches handed to
// the owner's handlers with what asked for them (the button, F9, the menu...), and an alert, a
// confirmation and a three-way choice answered from the QML. A
// confirmation and a choice can be pending together; a new request of a kind drops the unanswered callbacks
// of that kind uncalled. Nothing an owner's function throws reaches the QML: it is reported as an unhandled
// error. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace spotwright::ui::qml_shell {

inline constexpr const char* DEFAULT_SEVERITY = "warning";
inline constexpr const char* DEFAULT_CONFIRM_LABEL = "Confirm";

using DialogCallback = std::function<void()>;

// What going live will do: whether the console passes through (merge), and the attributes the
// program drives (the show mode's allowed names, trimmed and lower-case).
struct LivePlan {
    bool merge = false;
    std::vector<std::string> driven;
    // Whether an output row is on, and the camera feeds with how many of them show a picture.
    bool has_output = true;
    int feeds = 0;
    int live_feeds = 0;
    // The patched fixtures a tracker drives, by their names on the plan, and those of them no
    // calibration aims (they will not move).
    QStringList tracked_fixtures{};
    QStringList uncalibrated_fixtures{};
};

// A list as a sentence says it: "a", "a and b", "a, b and c".
QString spoken_list(const QStringList& items);

// The "Go live?" question's body: first what stands in the way (every camera feed down, fixtures on
// trackers that no calibration aims, named, with where to calibrate them), then what follows the
// trackers and what stays as it is (with nothing ticked to follow them, where to tick it), then what
// the panic release does. Pan and tilt are named first, the others in the order given.
QString go_live_question(const LivePlan& plan);

// The DMX control input as the status bar shows it (see ServerRuntimeBridge::dmxControlState).
struct DmxControlView {
    QString state = QStringLiteral("off");
    QString text;
    QString lost_since;
};

// Who asked for a switch when the QML names nobody.
inline constexpr const char* UNNAMED_SOURCE = "window";

// The named options of ServerRuntimeBridge::request_confirm.
struct ConfirmOptions {
    QString confirm_label = QString::fromLatin1(DEFAULT_CONFIRM_LABEL);
    QString severity = QString::fromLatin1(DEFAULT_SEVERITY);
    DialogCallback on_accept{};
    DialogCallback on_cancel{};
};

// The named options of ServerRuntimeBridge::request_choice.
struct ChoiceOptions {
    QString severity = QString::fromLatin1(DEFAULT_SEVERITY);
    DialogCallback on_accept{};
    DialogCallback on_alternate{};
    DialogCallback on_cancel{};
    // The answers drawn red ("accept", "alternate"); empty: the QML draws them from the severity
    // (a "danger" choice's alternate).
    QStringList danger_answers{};
};

class ServerRuntimeBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dmxInEnabled READ dmxInEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool dmxOutEnabled READ dmxOutEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showModeEnabled READ showModeEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool releaseEnabled READ releaseEnabled NOTIFY stateChanged)
    // The console drives the fixtures no tracker follows: live, in merge, with a DMX input row on.
    Q_PROPERTY(bool consoleDrivesIdle READ consoleDrivesIdle NOTIFY stateChanged)
    // Why DMX output is down, for the status bar ("" while every output row sends).
    Q_PROPERTY(QString dmxOutProblem READ dmxOutProblem NOTIFY stateChanged)
    // Every enabled output row as the output strip shows it: {"name", "protocol", "localUniverse",
    // "protocolUniverse", "amount", "state" ("sending", "down" or "waiting"), "problem", "rateHz",
    // "lastPassAgeMs" (-1 before the first pass), "merging", "consoleUniverses"}.
    Q_PROPERTY(QVariantList dmxOutputs READ dmxOutputs NOTIFY outputsChanged)
    // The remote server listens without a password, and how many clients it has.
    Q_PROPERTY(bool remoteOpen READ remoteOpen NOTIFY stateChanged)
    Q_PROPERTY(int remoteClients READ remoteClients NOTIFY stateChanged)
    // Why the remote server, turned on, does not listen ("Port 43992 is in use by another program");
    // "" while it listens or is off.
    Q_PROPERTY(QString remoteProblem READ remoteProblem NOTIFY stateChanged)
    // The console on the DMX control input: "off" (DMX input bindings not on), "not_running",
    // "waiting", "receiving" or "lost"; what it does in one sentence; since when it is lost
    // ("21:04:13", empty unless lost).
    Q_PROPERTY(QString dmxControlState READ dmxControlState NOTIFY stateChanged)
    Q_PROPERTY(QString dmxControlText READ dmxControlText NOTIFY stateChanged)
    Q_PROPERTY(QString dmxControlLostSince READ dmxControlLostSince NOTIFY stateChanged)
public:
    using Getter = std::function<bool()>;
    // The wanted state and what asked for it ("button", "F9", "menu"...).
    using Toggle = std::function<void(bool, const QString& source)>;
    using Callback = DialogCallback;

    // What the owner supplies; give every member by name.
    struct Hooks {
        Getter show_mode_getter;
        Getter release_getter;
        Getter dmx_in_getter;
        Getter dmx_out_getter;
        Getter console_drives_idle_getter{};  // may be unset: no console drives anything
        Toggle on_show_mode_toggled;
        Toggle on_release_toggled;
        std::function<QString()> dmx_out_problem_getter;  // may be unset: output never reads as down
        // May be unset: no rows, a closed server, no clients.
        std::function<QVariantList()> dmx_outputs_getter;
        Getter remote_open_getter;
        std::function<int()> remote_clients_getter;
        std::function<QString()> remote_problem_getter;  // may be unset: never a problem
        // May be unset: going live drives nothing, standalone.
        std::function<LivePlan()> live_plan_getter;
        // May be unset: no control input.
        std::function<DmxControlView()> dmx_control_getter;
    };

    explicit ServerRuntimeBridge(Hooks hooks, QObject* parent = nullptr);

    // Each read asks the getter again; a getter that throws reads false.
    bool dmxInEnabled() const;
    bool dmxOutEnabled() const;
    bool showModeEnabled() const;
    bool releaseEnabled() const;
    bool consoleDrivesIdle() const;
    QString dmxOutProblem() const;    // a getter that throws reads ""
    QVariantList dmxOutputs() const;  // a getter that throws reads an empty list
    bool remoteOpen() const;
    int remoteClients() const;
    QString remoteProblem() const;  // a getter that throws reads ""
    // A getter that throws reads as off.
    QString dmxControlState() const { return _dmx_control().state; }
    QString dmxControlText() const { return _dmx_control().text; }
    QString dmxControlLostSince() const { return _dmx_control().lost_since; }

    // Tells the QML to read the four flags again.
    void refresh();
    // Tells the QML to read the output rows again.
    void refresh_outputs();
    void show_alert(const QString& title, const QString& body,
                    const QString& severity = QString::fromLatin1(DEFAULT_SEVERITY));
    // Stores the callbacks (replacing unanswered ones, which are never called), then asks.
    void request_confirm(const QString& title, const QString& body, ConfirmOptions options = {});
    void request_choice(const QString& title, const QString& body, const QString& accept_label,
                        const QString& alternate_label, ChoiceOptions options = {});
    // Until release_held_requests, alerts, confirmations and choices are kept instead of told to the
    // QML, whose window does not exist yet: in the order asked, a newer confirmation or choice in the
    // place of the older one of its kind, as the window's own queue keeps them. The callbacks are
    // stored as ever.
    void hold_requests();
    // Tells the QML what was held, oldest first, and everything from now on at once.
    void release_held_requests();

public slots:
    // Hand the negation of the current state to the owner's handler with what asked for it (the
    // QML's own word for the control: "button", "F9", "F12", "menu"); emit nothing themselves.
    void toggleShowMode(const QString& source = QString::fromLatin1(UNNAMED_SOURCE));
    void toggleRelease(const QString& source = QString::fromLatin1(UNNAMED_SOURCE));
    // Asks first, then switches show mode as toggleShowMode does: going live and leaving it both
    // change what the rig shows, so neither happens on a single press. Going live with no output row
    // on is not asked: it goes to the owner at once, whose refusal says why.
    void requestShowModeToggle(const QString& source = QString::fromLatin1(UNNAMED_SOURCE));
    // Each answer clears every callback of its request, then calls the one it took, if any.
    void handleConfirmAccepted();
    void handleConfirmRejected();
    void handleChoiceAccepted();
    void handleChoiceAlternate();
    void handleChoiceRejected();

signals:
    void stateChanged();
    void outputsChanged();
    void alertRequested(const QString& title, const QString& body, const QString& severity);
    void confirmRequested(const QString& title, const QString& body, const QString& confirmLabel,
                          const QString& severity);
    void choiceRequested(const QString& title, const QString& body, const QString& acceptLabel,
                         const QString& alternateLabel, const QString& severity,
                         const QStringList& dangerAnswers);

private:
    DmxControlView _dmx_control() const;
    void _clear_confirm();
    void _clear_choice();
    // Takes the callback out of `chosen_slot`, clears the rest of its kind, then calls it.
    void _answer(Callback& chosen_slot, void (ServerRuntimeBridge::*clear_kind)());
    enum class RequestKind { Alert, Confirm, Choice };
    // Emits at once, or keeps the emission while requests are held.
    void _tell(RequestKind kind, std::function<void()> emission);

    Getter _show_mode_getter;
    Getter _release_getter;
    Getter _dmx_in_getter;
    Getter _dmx_out_getter;
    Getter _console_drives_idle_getter;
    Toggle _on_show_mode_toggled;
    Toggle _on_release_toggled;
    std::function<QString()> _dmx_out_problem_getter;
    std::function<QVariantList()> _dmx_outputs_getter;
    Getter _remote_open_getter;
    std::function<int()> _remote_clients_getter;
    std::function<QString()> _remote_problem_getter;
    std::function<LivePlan()> _live_plan_getter;
    std::function<DmxControlView()> _dmx_control_getter;
    Callback _pending_confirm;
    Callback _pending_confirm_cancel;
    Callback _pending_choice_accept;
    Callback _pending_choice_alternate;
    Callback _pending_choice_cancel;
    bool _holding = false;
    std::vector<std::pair<RequestKind, std::function<void()>>> _held;
};

}  // namespace spotwright::ui::qml_shell
