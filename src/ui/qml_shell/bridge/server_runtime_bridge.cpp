/*
 * Reads the runtime state afresh from the owner's getters at each property read and keeps no copy,
 * so the refresh methods only emit the signals that make the QML read again. A dialog request puts
 * its callbacks in the slots of its kind and passes its emission to _tell, which runs it or keeps
 * it while requests are held. The QML's answer comes back through a handle slot to _answer, which
 * empties that kind's slots and calls the chosen callback. Switching show mode builds on this:
 * requestShowModeToggle words the question from the live plan, and accepting it runs
 * toggleShowMode.
 */
#include "ui/qml_shell/bridge/server_runtime_bridge.h"

#include <algorithm>
#include <utility>

#include "core/log/log.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.server_runtime_bridge");

// The most fixtures a question names; the rest are counted.
constexpr qsizetype NAMED_FIXTURES = 8;

// "3 of the 5 fixtures on trackers have no calibration and will not move: A, B and C. Calibrate them
// in Tools > Position Calibration."; empty when every one has one.
QString uncalibrated_text(const QStringList& tracked, const QStringList& uncalibrated) {
    const qsizetype n = uncalibrated.size();
    if (n == 0) return {};
    // The total is never below the uncalibrated count, so a shorter `tracked` cannot give "3 of
    // the 2": with 2 tracked and 3 uncalibrated the text says "All 3".
    const qsizetype of = std::max(tracked.size(), n);
    QString subject;
    if (of == 1) {
        subject = QStringLiteral("The fixture on a tracker has");
    } else if (n == of) {
        // One fixture in all was handled above, so n is at least 2 here.
        subject = n == 2 ? QStringLiteral("Both fixtures on trackers have")
                         : QStringLiteral("All %1 fixtures on trackers have").arg(n);
    } else {
        subject = QStringLiteral("%1 of the %2 fixtures on trackers %3")
                      .arg(n)
                      .arg(of)
                      .arg(n == 1 ? QStringLiteral("has") : QStringLiteral("have"));
    }
    // Past NAMED_FIXTURES the last place goes to the count, which keeps the list at eight items: 8
    // fixtures are all named, 9 give seven names and "2 more". The count is therefore never "1
    // more".
    QStringList names = uncalibrated.mid(0, n > NAMED_FIXTURES ? NAMED_FIXTURES - 1 : n);
    if (names.size() < n) names << QStringLiteral("%1 more").arg(n - names.size());
    return subject + QStringLiteral(" no calibration and will not move: ") + spoken_list(names) +
           QStringLiteral(". Calibrate ") + (n == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
           QStringLiteral(" in Tools \u203a Position Calibration.");
}

// Calling an empty std::function throws, so the getter is tested first: an unset one reads false
// without an error being reported.
bool read_flag(const ServerRuntimeBridge::Getter& getter) {
    return guarded(false, [&] { return getter && getter(); });
}

}  // namespace

// Up to one item, join gives the item itself or an empty string, which also keeps last() from
// being called on an empty list.
QString spoken_list(const QStringList& items) {
    if (items.size() <= 1) return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

QString go_live_question(const LivePlan& plan) {
    QStringList names;
    // Pan and tilt are looked up by their exact lower-case names, and only those really driven are
    // named.
    for (const char* first : {"pan", "tilt"}) {
        if (std::find(plan.driven.begin(), plan.driven.end(), first) != plan.driven.end())
            names.push_back(QString::fromLatin1(first));
    }
    // The contains test skips the pan and tilt already taken, and any repeated name. Driven as
    // dimmer, tilt, pan, color_wheel, the list becomes pan, tilt, dimmer, color wheel.
    for (const std::string& name : plan.driven) {
        const QString shown = QString::fromStdString(name).replace(QLatin1Char('_'), QLatin1Char(' '));
        if (!names.contains(shown)) names.push_back(shown);
    }
    QString driven;
    if (names.isEmpty()) {
        driven =
            (plan.merge
                 ? QStringLiteral("Nothing follows the trackers: the console keeps every channel.")
                 : QStringLiteral("Nothing follows the trackers: every channel keeps its present value.")) +
            QStringLiteral(" Tick the attributes that follow them under Show mode in Setup \u203a Network.");
    } else {
        QString subject = spoken_list(names);
        subject[0] = subject[0].toUpper();
        // The verb goes by the names left after repeats are dropped, not by the size of
        // plan.driven: "Pan follows", "Pan and tilt follow".
        driven = subject + (names.size() == 1 ? QStringLiteral(" follows") : QStringLiteral(" follow")) +
                 (plan.merge ? QStringLiteral(" the trackers; the console keeps every other channel.")
                             : QStringLiteral(" the trackers; every other channel keeps its present value."));
    }
    QString blocked;
    // Warns only when there are feeds and none is live: no feeds at all, or one live out of three,
    // adds nothing.
    if (plan.feeds > 0 && plan.live_feeds == 0)
        blocked += (plan.feeds == 1   ? QStringLiteral("The camera feed is down")
                    : plan.feeds == 2 ? QStringLiteral("Both camera feeds are down")
                                      : QStringLiteral("All %1 camera feeds are down").arg(plan.feeds)) +
                   QStringLiteral(": the trackers cannot be followed on a picture.\n\n");
    if (const QString still = uncalibrated_text(plan.tracked_fixtures, plan.uncalibrated_fixtures);
        !still.isEmpty())
        blocked += still + QStringLiteral("\n\n");
    // Each paragraph in `blocked` ends with its own blank line, so it joins directly, and an empty
    // one leaves no gap at the top.
    return blocked + driven +
           (plan.merge
                ? QStringLiteral(" The panic release (F12) hands every channel to the console at once.")
                : QStringLiteral(" The panic release (F12) freezes every channel at once."));
}

// Only moves the hooks in and calls none of them; a getter first runs when its property is read.
ServerRuntimeBridge::ServerRuntimeBridge(Hooks hooks, QObject* parent)
    : QObject(parent),
      _show_mode_getter(std::move(hooks.show_mode_getter)),
      _release_getter(std::move(hooks.release_getter)),
      _dmx_in_getter(std::move(hooks.dmx_in_getter)),
      _dmx_out_getter(std::move(hooks.dmx_out_getter)),
      _console_drives_idle_getter(std::move(hooks.console_drives_idle_getter)),
      _on_show_mode_toggled(std::move(hooks.on_show_mode_toggled)),
      _on_release_toggled(std::move(hooks.on_release_toggled)),
      _dmx_out_problem_getter(std::move(hooks.dmx_out_problem_getter)),
      _dmx_outputs_getter(std::move(hooks.dmx_outputs_getter)),
      _remote_open_getter(std::move(hooks.remote_open_getter)),
      _remote_clients_getter(std::move(hooks.remote_clients_getter)),
      _remote_problem_getter(std::move(hooks.remote_problem_getter)),
      _live_plan_getter(std::move(hooks.live_plan_getter)),
      _dmx_control_getter(std::move(hooks.dmx_control_getter)) {}

// Each of the three DMX control properties calls this and keeps one field, so reading all three
// runs the getter three times. An unset getter gives the default view, whose state is "off".
DmxControlView ServerRuntimeBridge::_dmx_control() const {
    return guarded(DmxControlView{},
                   [&] { return _dmx_control_getter ? _dmx_control_getter() : DmxControlView{}; });
}

bool ServerRuntimeBridge::dmxInEnabled() const {
    return read_flag(_dmx_in_getter);
}
bool ServerRuntimeBridge::dmxOutEnabled() const {
    return read_flag(_dmx_out_getter);
}
bool ServerRuntimeBridge::showModeEnabled() const {
    return read_flag(_show_mode_getter);
}
bool ServerRuntimeBridge::releaseEnabled() const {
    return read_flag(_release_getter);
}
bool ServerRuntimeBridge::consoleDrivesIdle() const {
    return read_flag(_console_drives_idle_getter);
}
QString ServerRuntimeBridge::dmxOutProblem() const {
    return guarded(QString(),
                   [&] { return _dmx_out_problem_getter ? _dmx_out_problem_getter() : QString(); });
}

QVariantList ServerRuntimeBridge::dmxOutputs() const {
    return guarded(QVariantList(),
                   [&] { return _dmx_outputs_getter ? _dmx_outputs_getter() : QVariantList(); });
}
bool ServerRuntimeBridge::remoteOpen() const {
    return read_flag(_remote_open_getter);
}
int ServerRuntimeBridge::remoteClients() const {
    return guarded(0, [&] { return _remote_clients_getter ? _remote_clients_getter() : 0; });
}
QString ServerRuntimeBridge::remoteProblem() const {
    return guarded(QString(), [&] { return _remote_problem_getter ? _remote_problem_getter() : QString(); });
}

// This signal notifies for every property except dmxOutputs, so it must also be called when the
// remote server, the DMX problem or the control input changes, not just for the flags.
void ServerRuntimeBridge::refresh() {
    emit stateChanged();
}

// Notifies for dmxOutputs alone; a change that also touches the other properties needs refresh()
// as well.
void ServerRuntimeBridge::refresh_outputs() {
    emit outputsChanged();
}

void ServerRuntimeBridge::show_alert(const QString& title, const QString& body, const QString& severity) {
    // The strings are captured by value because a held emission runs after this call has returned.
    _tell(RequestKind::Alert, [this, title, body, severity] {
        // The session log tells what a machine nobody watches had on its screen (the body may be
        // long), when it came there.
        LOG.info("Alert shown: {} ({})", title.toStdString(), severity.toStdString());
        emit alertRequested(title, body, severity);
    });
}

void ServerRuntimeBridge::request_confirm(const QString& title, const QString& body, ConfirmOptions options) {
    // Stored before the QML is told, since a handler may answer while the signal is still being
    // emitted. An option left unset overwrites its slot too, so no callback of an older request
    // survives beside the new one.
    _pending_confirm = std::move(options.on_accept);
    _pending_confirm_cancel = std::move(options.on_cancel);
    _tell(RequestKind::Confirm,
          [this, title, body, label = options.confirm_label, severity = options.severity] {
              emit confirmRequested(title, body, label, severity);
          });
}

void ServerRuntimeBridge::request_choice(const QString& title, const QString& body,
                                         const QString& accept_label, const QString& alternate_label,
                                         ChoiceOptions options) {
    _pending_choice_accept = std::move(options.on_accept);
    _pending_choice_alternate = std::move(options.on_alternate);
    _pending_choice_cancel = std::move(options.on_cancel);
    // The emission carries only what the dialog shows; the callbacks stay in the slots, even while
    // requests are held.
    _tell(RequestKind::Choice, [this, title, body, accept_label, alternate_label, severity = options.severity,
                                danger = options.danger_answers] {
        emit choiceRequested(title, body, accept_label, alternate_label, severity, danger);
    });
}

void ServerRuntimeBridge::hold_requests() {
    _holding = true;
}

void ServerRuntimeBridge::release_held_requests() {
    // Cleared before the loop, so a request raised by a handler during it is told at once, ahead
    // of those still waiting, and not put back in the queue.
    _holding = false;
    std::vector<std::pair<RequestKind, std::function<void()>>> held;
    // The loop runs over a local list: if a handler starts holding again, new requests go into the
    // emptied _held and cannot reallocate the vector being walked.
    held.swap(_held);
    for (const auto& [kind, emission] : held) emission();
}

void ServerRuntimeBridge::_tell(RequestKind kind, std::function<void()> emission) {
    if (!_holding) {
        emission();
        return;
    }
    // The newer request has already overwritten the callbacks of its kind, so telling the older
    // text too would pair it with the wrong answers. Alerts have no callbacks and are all kept.
    // Held as alert A, confirmation 1, alert B, confirmation 2, they come out as A, 2, B.
    if (kind != RequestKind::Alert) {
        const auto same =
            std::find_if(_held.begin(), _held.end(), [kind](const auto& h) { return h.first == kind; });
        if (same != _held.end()) {
            same->second = std::move(emission);
            return;
        }
    }
    _held.emplace_back(kind, std::move(emission));
}

void ServerRuntimeBridge::toggleShowMode(const QString& source) {
    // Read at the moment of switching: after a question, the state when it is answered counts, not
    // the state when it was asked.
    const bool requested = !showModeEnabled();
    guarded([&] {
        if (_on_show_mode_toggled) _on_show_mode_toggled(requested, source);
    });
}

void ServerRuntimeBridge::requestShowModeToggle(const QString& source) {
    if (showModeEnabled()) {
        request_confirm(QStringLiteral("Leave show mode?"),
                        QStringLiteral("Outside show mode the program drives every patched fixture "
                                       "itself, as while setting up, and the console no longer passes "
                                       "through."),
                        {.confirm_label = QStringLiteral("Leave show mode"),
                         .severity = QStringLiteral("danger"),
                         .on_accept = [this, source] { toggleShowMode(source); }});
        return;
    }
    // An unset or failing getter gives the default plan, whose has_output is true, so the question
    // is still asked and says that nothing follows the trackers.
    const LivePlan plan =
        guarded(LivePlan{}, [&] { return _live_plan_getter ? _live_plan_getter() : LivePlan{}; });
    if (!plan.has_output) {
        // Refused, so nothing to ask: the owner's refusal is the one message, with where to mend it.
        toggleShowMode(source);
        return;
    }
    // `source` is copied into the callback, since the answer comes after this call has returned.
    request_confirm(QStringLiteral("Go live?"), go_live_question(plan),
                    {.confirm_label = QStringLiteral("Go live"),
                     .severity = QStringLiteral("danger"),
                     .on_accept = [this, source] { toggleShowMode(source); }});
}

// Unlike show mode, the release has no question in front of it.
void ServerRuntimeBridge::toggleRelease(const QString& source) {
    const bool requested = !releaseEnabled();
    guarded([&] {
        if (_on_release_toggled) _on_release_toggled(requested, source);
    });
}

// Clears one kind only, so answering a confirmation leaves a pending choice answerable, and the
// other way round.
void ServerRuntimeBridge::_clear_confirm() {
    _pending_confirm = nullptr;
    _pending_confirm_cancel = nullptr;
}

void ServerRuntimeBridge::_clear_choice() {
    _pending_choice_accept = nullptr;
    _pending_choice_alternate = nullptr;
    _pending_choice_cancel = nullptr;
}

// `chosen_slot` refers to one of the members that clear_kind empties, so the callback is moved out
// first or it would be lost. A second answer to the same request finds empty slots and does
// nothing.
void ServerRuntimeBridge::_answer(Callback& chosen_slot, void (ServerRuntimeBridge::*clear_kind)()) {
    const Callback chosen = std::exchange(chosen_slot, nullptr);
    (this->*clear_kind)();
    // Taken out before the call, so a new request the callback raises stays pending.
    if (chosen) guarded(chosen);
}

void ServerRuntimeBridge::handleConfirmAccepted() {
    _answer(_pending_confirm, &ServerRuntimeBridge::_clear_confirm);
}

// The show mode questions set no on_cancel, so rejecting one only empties the slots.
void ServerRuntimeBridge::handleConfirmRejected() {
    _answer(_pending_confirm_cancel, &ServerRuntimeBridge::_clear_confirm);
}

void ServerRuntimeBridge::handleChoiceAccepted() {
    _answer(_pending_choice_accept, &ServerRuntimeBridge::_clear_choice);
}

void ServerRuntimeBridge::handleChoiceAlternate() {
    _answer(_pending_choice_alternate, &ServerRuntimeBridge::_clear_choice);
}

void ServerRuntimeBridge::handleChoiceRejected() {
    _answer(_pending_choice_cancel, &ServerRuntimeBridge::_clear_choice);
}

}  // namespace spotwright::ui::qml_shell
