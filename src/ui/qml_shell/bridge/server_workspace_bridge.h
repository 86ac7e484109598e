// Which top-level view the main window shows ("home", "setup", "fixture_builder") and which settings
// page is current ("network", "patch", "video", "remote", "midi", "dmx"). Keys are not validated.
// The QML navigates through the slots; the workspace listens to the change signals. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace spotwright::ui::qml_shell {

inline constexpr const char* VIEW_HOME = "home";
inline constexpr const char* VIEW_SETUP = "setup";
inline constexpr const char* VIEW_FIXTURE_BUILDER = "fixture_builder";
inline constexpr const char* DEFAULT_SETUP_PAGE = "network";

class ServerWorkspaceBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentView READ currentView NOTIFY stateChanged)
    Q_PROPERTY(QString currentSetupPage READ currentSetupPage NOTIFY stateChanged)
public:
    explicit ServerWorkspaceBridge(
        const QString& initial_view = QString::fromLatin1(VIEW_HOME),
        const QString& initial_setup_page = QString::fromLatin1(DEFAULT_SETUP_PAGE),
        QObject* parent = nullptr);

    QString currentView() const { return _current_view; }
    QString currentSetupPage() const { return _current_setup_page; }

    // An empty view means "home"; an empty page keeps the current one. The view is stored and
    // announced (viewChanged) before the page is touched, so a viewChanged handler still reads the
    // previous page; then setupPageChanged; then one stateChanged when anything changed.
    void set_workspace(const QString& view, const QString& setup_page = QString());
    // Asked before openSetup or openFixtureBuilder leaves the home view: it runs `go_on` at once
    // (true), later once the operator agreed, or never. Without one the view changes at once.
    using LeaveHomeGuard = std::function<bool(std::function<void()> go_on)>;
    void set_leave_home_guard(LeaveHomeGuard guard) { _leave_home_guard = std::move(guard); }

public slots:
    // A handler of the change signals that throws is reported as an unhandled error, not passed on.
    void goHome();
    void openSetup(const QString& page = QString::fromLatin1(DEFAULT_SETUP_PAGE));
    void openFixtureBuilder();
    void closeCurrentView();

signals:
    void stateChanged();
    void viewChanged(const QString& previous, const QString& current);
    void setupPageChanged(const QString& previous, const QString& current);

private:
    // Changes to the view, through the leave-home guard when it leaves home.
    void _go_to(const QString& view, const QString& setup_page = QString());

    LeaveHomeGuard _leave_home_guard;
    QString _current_view;
    QString _current_setup_page;
};

}  // namespace spotwright::ui::qml_shell
