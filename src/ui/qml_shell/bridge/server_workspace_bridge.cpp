/*
 * Holds the current view and setup page and moves between them. set_workspace does every change
 * and emits the signals for what really changed; goHome calls it directly, while openSetup and
 * openFixtureBuilder pass through _go_to, where a guard can take over a move away from home.
 */
#include "ui/qml_shell/bridge/server_workspace_bridge.h"

#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

QString or_default(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

}  // namespace

ServerWorkspaceBridge::ServerWorkspaceBridge(const QString& initial_view, const QString& initial_setup_page,
                                             QObject* parent)
    : QObject(parent) {
    set_workspace(initial_view, initial_setup_page);
}

void ServerWorkspaceBridge::set_workspace(const QString& view, const QString& setup_page) {
    const QString new_view = or_default(view, VIEW_HOME);
    // An empty page keeps the current one; the default serves only while none is set.
    const QString new_page =
        !setup_page.isEmpty() ? setup_page : or_default(_current_setup_page, DEFAULT_SETUP_PAGE);
    const QString previous_view = or_default(_current_view, VIEW_HOME);
    const QString previous_page = or_default(_current_setup_page, DEFAULT_SETUP_PAGE);

    bool changed = false;
    if (new_view != _current_view) {
        _current_view = new_view;
        changed = true;
        // Emitted before the page is updated, so a handler still reads the old page here;
        // stateChanged comes once both are set.
        emit viewChanged(previous_view, new_view);
    }
    if (new_page != _current_setup_page) {
        _current_setup_page = new_page;
        changed = true;
        emit setupPageChanged(previous_page, new_page);
    }
    if (changed) emit stateChanged();
}

// The slots run the owner's handlers of the change signals, so a failure there is kept from the QML.
void ServerWorkspaceBridge::goHome() {
    guarded([&] { set_workspace(QString::fromLatin1(VIEW_HOME)); });
}

void ServerWorkspaceBridge::openSetup(const QString& page) {
    _go_to(QString::fromLatin1(VIEW_SETUP), page);
}

void ServerWorkspaceBridge::openFixtureBuilder() {
    _go_to(QString::fromLatin1(VIEW_FIXTURE_BUILDER));
}

void ServerWorkspaceBridge::_go_to(const QString& view, const QString& setup_page) {
    // Captures by value, so the guard may keep it and call it later.
    const auto go = [this, view, setup_page] { guarded([&] { set_workspace(view, setup_page); }); };
    if (!_leave_home_guard || or_default(_current_view, VIEW_HOME) != QLatin1String(VIEW_HOME)) {
        go();
        return;
    }
    // With a guard set, leaving home happens only if the guard calls `go`.
    guarded([&] { _leave_home_guard(go); });
}

void ServerWorkspaceBridge::closeCurrentView() {
    goHome();
}

}  // namespace spotwright::ui::qml_shell
