// The pending answers of a bridge's dialog requests: at most one confirmation (accept and cancel
// callbacks) and one text input (accept callback) wait at a time; a newer request of a kind drops
// the older one's callbacks uncalled. Each answer takes its callback and clears the pending fields
// before it calls, so the callback may raise a new request of the same kind, which then stays
// pending. An answer with nothing pending calls nothing. GUI thread only.
#pragma once

#include <QString>
#include <functional>
#include <utility>

namespace spotwright::ui::qml_shell {

class DialogRequests {
public:
    using Callback = std::function<void()>;
    using InputCallback = std::function<void(const QString&)>;

    void set_confirm(Callback on_accept, Callback on_cancel = {}) {
        _confirm = std::move(on_accept);
        _confirm_cancel = std::move(on_cancel);
    }
    void set_input(InputCallback on_accept) { _input = std::move(on_accept); }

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
    void accept_input(const QString& text) {
        InputCallback taken = std::exchange(_input, nullptr);
        if (taken) taken(text);
    }
    void reject_input() { _input = nullptr; }

    bool confirm_pending() const { return static_cast<bool>(_confirm) || static_cast<bool>(_confirm_cancel); }
    bool input_pending() const { return static_cast<bool>(_input); }

private:
    Callback _confirm;
    Callback _confirm_cancel;
    InputCallback _input;
};

}  // namespace spotwright::ui::qml_shell
