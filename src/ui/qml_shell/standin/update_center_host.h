// Stand-in update-centre window host over the update checker: counts its show requests; no window
// is built.
#pragma once

#include <QObject>

#include "ui/qml_shell/standin/about_host.h"

namespace spotwright::core {
class UpdateManager;
}

namespace spotwright::ui::qml_shell {

class QmlUpdateCenterHost : public QObject {
    Q_OBJECT
public:
    QmlUpdateCenterHost(core::UpdateManager* manager, QObject* parent,
                        ParentWindowGetter parent_window_getter)
        : QObject(parent), _manager(manager), _parent_window_getter(std::move(parent_window_getter)) {}
    void show_center() { ++_shown; }
    int shown() const { return _shown; }

private:
    core::UpdateManager* _manager;
    ParentWindowGetter _parent_window_getter;
    int _shown = 0;
};

}  // namespace spotwright::ui::qml_shell
