/*
 * Loads the page during construction, with the host and the manager published to it, and later
 * brings the window forward on request.
 */
#include "ui/qml_shell/pages/update_center_host.h"

namespace spotwright::ui::qml_shell {

QmlUpdateCenterHost::QmlUpdateCenterHost(QObject* manager, QObject* parent,
                                         ParentWindowGetter parent_window_getter)
    : QmlQuickWindowHost(parent, std::move(parent_window_getter)), _manager(manager) {
    load_window(QString::fromLatin1(UPDATE_CENTER_PAGE),
                {{QStringLiteral("updateCenterHost"), context_object(this)},
                 {QStringLiteral("updateManager"), context_object(_manager)}});
}

void QmlUpdateCenterHost::show_center() {
    show();
    // show() does nothing to a window already visible behind others, hence the two further calls.
    raise_();
    activateWindow();
}

}  // namespace spotwright::ui::qml_shell
