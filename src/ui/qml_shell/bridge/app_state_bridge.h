// The top bar's application state: the project's file name, whether it has unsaved changes and the
// show mode ("standalone" or "merge" while on, empty while off). The workspace sets the values as it
// has them; the QML only reads them. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

namespace spotwright::ui::qml_shell {

class AppStateBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString projectName READ projectName NOTIFY stateChanged)
    Q_PROPERTY(bool projectDirty READ projectDirty NOTIFY stateChanged)
    Q_PROPERTY(QString showMode READ showMode NOTIFY stateChanged)
public:
    explicit AppStateBridge(QObject* parent = nullptr);

    QString projectName() const { return _project_name; }
    bool projectDirty() const { return _project_dirty; }
    QString showMode() const { return _show_mode; }

    // Each setter stores a different value and emits stateChanged once; an equal value changes nothing.
    void set_project_name(const QString& name);
    void set_project_dirty(bool dirty);
    void set_show_mode(const QString& mode);

signals:
    void stateChanged();

private:
    QString _project_name;
    bool _project_dirty = false;
    QString _show_mode;
};

}  // namespace spotwright::ui::qml_shell
