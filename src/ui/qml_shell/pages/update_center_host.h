// The update centre window's host: "UpdateCenterWindow.qml" with the host as "updateCenterHost" and
// the update checker as "updateManager". The host only publishes the checker; the page binds to it.
// GUI thread only.
#pragma once

#include <QString>

#include "ui/qml_shell/pages/quick_window_host.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* UPDATE_CENTER_PAGE = "UpdateCenterWindow.qml";

class QmlUpdateCenterHost : public QmlQuickWindowHost {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
public:
    // `manager` is the update checker (not owned). Loads the page; its errors leave the constructor.
    explicit QmlUpdateCenterHost(QObject* manager, QObject* parent = nullptr,
                                 ParentWindowGetter parent_window_getter = {});

    QString windowTitle() const { return QStringLiteral("Check for Updates"); }
    QObject* manager() const { return _manager; }
    // show, raise_ and activateWindow.
    void show_center();

public slots:
    void closeWindow() { reject(); }

private:
    QObject* _manager;
};

}  // namespace spotwright::ui::qml_shell
