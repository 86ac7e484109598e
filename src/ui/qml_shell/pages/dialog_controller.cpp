/*
 * Closes a window through the functions it was given, with the plain close standing in for a
 * missing accept or reject.
 */
#include "ui/qml_shell/pages/dialog_controller.h"

namespace spotwright::ui::qml_shell {

DialogController::DialogController(DialogTargets dialog, QObject* parent)
    : QObject(parent), _dialog(std::move(dialog)) {}

void DialogController::acceptDialog() {
    _finish(_dialog.accept);
}

void DialogController::rejectDialog() {
    _finish(_dialog.reject);
}

void DialogController::_finish(const std::function<void()>& primary) {
    // Must run first: a mark set by this hook is meant for the accept or reject that follows.
    if (_dialog.prepare_direct_close) _dialog.prepare_direct_close();
    if (primary)
        primary();
    else if (_dialog.close)
        _dialog.close();
}

}  // namespace spotwright::ui::qml_shell
