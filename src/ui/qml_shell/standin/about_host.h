// Stand-in about window host: counts its show requests; no window is built.
#pragma once

#include <QObject>
#include <QWindow>
#include <functional>

namespace spotwright::ui::qml_shell {

using ParentWindowGetter = std::function<QWindow*()>;

class QmlAboutHost : public QObject {
    Q_OBJECT
public:
    QmlAboutHost(QObject* parent, ParentWindowGetter parent_window_getter)
        : QObject(parent), _parent_window_getter(std::move(parent_window_getter)) {}
    void show_about() { ++_shown; }
    int shown() const { return _shown; }

private:
    ParentWindowGetter _parent_window_getter;
    int _shown = 0;
};

}  // namespace spotwright::ui::qml_shell
