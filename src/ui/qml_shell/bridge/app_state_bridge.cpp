/*
 * Keeps the values pushed into the bridge and announces them through one shared signal, so a
 * change to one makes QML read the three properties again.
 */
#include "ui/qml_shell/bridge/app_state_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

// Stores before the caller emits, so listeners already read the new value.
template <typename T>
bool store_if_changed(T& member, const T& value) {
    if (member == value) return false;
    member = value;
    return true;
}

}  // namespace

AppStateBridge::AppStateBridge(QObject* parent) : QObject(parent) {}

void AppStateBridge::set_project_name(const QString& name) {
    if (store_if_changed(_project_name, name)) emit stateChanged();
}

void AppStateBridge::set_project_dirty(bool dirty) {
    if (store_if_changed(_project_dirty, dirty)) emit stateChanged();
}

void AppStateBridge::set_show_mode(const QString& mode) {
    if (store_if_changed(_show_mode, mode)) emit stateChanged();
}

}  // namespace spotwright::ui::qml_shell
