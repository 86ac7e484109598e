// The dialogs a page bridge asks the QML for. DialogRequests keeps the pending answers: at most one
// confirmation (accept and cancel callbacks) and one text input wait at a time; a newer request of a
// kind drops the older one's callbacks uncalled. An answer takes its callback and clears the pending
// fields before it calls, so the callback may raise a new request of the same kind, which then stays
// pending; a checked input stays pending while its callback runs and after it refused the text.
// An answer with nothing pending calls nothing. DialogBridge is the base of every bridge that asks:
// the three request signals, the four answer slots and the bodies behind them. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

class DialogRequests {
public:
    using Callback = std::function<void()>;
    using InputCallback = std::function<void(const QString&)>;
    // An input answer that may refuse the text: false keeps the request open, so the operator can
    // correct what was typed.
    using CheckedInputCallback = std::function<bool(const QString&)>;

    void set_confirm(Callback on_accept, Callback on_cancel = {}) {
        _confirm = std::move(on_accept);
        _confirm_cancel = std::move(on_cancel);
        ++_confirm_generation;
    }
    // Which confirmation was asked last: one more with every set_confirm.
    std::uint64_t confirm_generation() const { return _confirm_generation; }
    // Drops the confirmation of `generation` uncalled while it waits; true when it did.
    bool withdraw_confirm(std::uint64_t generation) {
        if (generation != _confirm_generation || !confirm_pending()) return false;
        _confirm = nullptr;
        _confirm_cancel = nullptr;
        return true;
    }
    void set_input(InputCallback on_accept) {
        _input = on_accept ? CheckedInputCallback([cb = std::move(on_accept)](const QString& text) {
            cb(text);
            return true;
        })
                           : CheckedInputCallback();
        _input_checked = false;
        ++_input_generation;
    }
    void set_checked_input(CheckedInputCallback on_accept) {
        _input = std::move(on_accept);
        _input_checked = true;
        ++_input_generation;
    }

    // Drops both confirmation callbacks, then runs the accept one.
    void accept_confirm() {
        Callback taken = std::exchange(_confirm, nullptr);
        _confirm_cancel = nullptr;
        if (taken) taken();
    }
    // Drops both confirmation callbacks, then runs the cancel one.
    void reject_confirm() {
        _confirm = nullptr;
        Callback taken = std::exchange(_confirm_cancel, nullptr);
        if (taken) taken();
    }
    // Answers the pending input with `text`. False only when a checked input refused it and stays
    // pending; true otherwise, also with nothing pending.
    bool accept_input(const QString& text) {
        if (!_input) return true;
        if (!_input_checked) {
            CheckedInputCallback taken = std::exchange(_input, nullptr);
            taken(text);
            return true;
        }
        const std::uint64_t generation = _input_generation;
        CheckedInputCallback callback = _input;
        if (!callback(text)) return false;
        if (_input_generation == generation) _input = nullptr;  // not replaced by a new request
        return true;
    }
    void reject_input() { _input = nullptr; }

    bool confirm_pending() const { return static_cast<bool>(_confirm) || static_cast<bool>(_confirm_cancel); }
    bool input_pending() const { return static_cast<bool>(_input); }

private:
    Callback _confirm;
    Callback _confirm_cancel;
    std::uint64_t _confirm_generation = 0;
    CheckedInputCallback _input;
    bool _input_checked = false;
    std::uint64_t _input_generation = 0;
};

// A bridge that asks the QML for alerts, confirmations and texts. The QML shows each request and
// answers through the slots; answers run the bridge's own callbacks, and a callback that throws is
// reported and kept out of the QML engine.
class DialogBridge : public QObject {
    Q_OBJECT

public:
    using Callback = DialogRequests::Callback;
    using InputCallback = DialogRequests::InputCallback;
    using CheckedInputCallback = DialogRequests::CheckedInputCallback;

    explicit DialogBridge(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void alertRequested(const QString& title, const QString& body, const QString& severity);
    void confirmRequested(const QString& title, const QString& body, const QString& confirmLabel,
                          const QString& severity);
    void inputRequested(const QString& title, const QString& label, const QString& placeholder,
                        const QString& currentValue);
    // The confirmation asked last is no longer a question: the QML takes it from the screen unanswered.
    void confirmWithdrawn();

public slots:
    void handleConfirmAccepted() {
        guarded([this] { _dialogs.accept_confirm(); });
    }
    void handleConfirmRejected() {
        guarded([this] { _dialogs.reject_confirm(); });
    }
    // False when the bridge refused the text and keeps asking: the dialog stays open.
    bool handleInputConfirmed(const QString& text) {
        return guarded(true, [&] { return _dialogs.accept_input(text); });
    }
    void handleInputRejected() { _dialogs.reject_input(); }

public:
    // The requests, for the bridge itself and for the host that owns it.
    void _alert(const QString& title, const QString& body,
                const QString& severity = QStringLiteral("warning")) {
        emit alertRequested(title, body, severity);
    }
    void _confirm(const QString& title, const QString& body, Callback on_accept,
                  const QString& confirm_label = QStringLiteral("Confirm"),
                  const QString& severity = QStringLiteral("danger"), Callback on_cancel = {}) {
        _dialogs.set_confirm(std::move(on_accept), std::move(on_cancel));
        emit confirmRequested(title, body, confirm_label, severity);
    }
    void _input(const QString& title, const QString& label, const QString& placeholder,
                const QString& current_value, InputCallback on_accept) {
        _dialogs.set_input(std::move(on_accept));
        emit inputRequested(title, label, placeholder, current_value);
    }
    // An input whose callback may refuse the text (false), which keeps the dialog open.
    void _checked_input(const QString& title, const QString& label, const QString& placeholder,
                        const QString& current_value, CheckedInputCallback on_accept) {
        _dialogs.set_checked_input(std::move(on_accept));
        emit inputRequested(title, label, placeholder, current_value);
    }

    // Which confirmation _confirm asked last, for _withdraw_confirm.
    std::uint64_t _confirm_generation() const { return _dialogs.confirm_generation(); }
    // Takes the confirmation of `generation` back while it waits: its callbacks are dropped uncalled
    // and the QML is told. Nothing when it was answered or a newer one took its place.
    void _withdraw_confirm(std::uint64_t generation) {
        if (_dialogs.withdraw_confirm(generation)) emit confirmWithdrawn();
    }

protected:
    bool _confirm_pending() const { return _dialogs.confirm_pending(); }
    bool _input_pending() const { return _dialogs.input_pending(); }
    // Answers a pending confirmation with its cancel callback, as the operator's Cancel would.
    void _cancel_pending_confirm() { _dialogs.reject_confirm(); }

private:
    DialogRequests _dialogs;
};

}  // namespace spotwright::ui::qml_shell
