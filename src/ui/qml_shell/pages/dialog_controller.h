// The object a window page closes its own window through ("dialogController"): its two slots run
// the dialog's guard hook and then its accept or reject, the same path the program takes, so every
// window closes one way. GUI thread only.
#pragma once

#include <QObject>
#include <functional>

namespace spotwright::ui::qml_shell {

// What the controller drives; an empty function is an operation the dialog does not offer.
struct DialogTargets {
    std::function<void()> prepare_direct_close;
    std::function<void()> accept;
    std::function<void()> reject;
    std::function<void()> close;
};

class DialogController : public QObject {
    Q_OBJECT
public:
    // With every target empty the controller has no dialog and both slots do nothing.
    explicit DialogController(DialogTargets dialog, QObject* parent = nullptr);

public slots:
    // prepare_direct_close when offered, then accept, or close when accept is not offered.
    void acceptDialog();
    // The same with reject.
    void rejectDialog();

private:
    void _finish(const std::function<void()>& primary);

    DialogTargets _dialog;
};

}  // namespace spotwright::ui::qml_shell
