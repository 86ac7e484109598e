// The discovery interface list of the remote settings page: the entries shown, the chosen one and
// the background fetch that refreshes them.
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"

namespace spotwright::ui::qml_shell {

void RemoteSettingsBridge::refreshNics() {
    _start_nic_fetch();
}

void RemoteSettingsBridge::_start_nic_fetch() {
    // One fetch at a time: a request while one runs is dropped, not queued.
    if (_nic_fetcher && _nic_fetcher->isRunning()) return;
    auto* fetcher = new qml_shell::NicFetcher();
    _nic_fetcher = fetcher;
    // Queued onto this bridge: a result that arrives after the bridge is gone is dropped with it.
    connect(fetcher, &qml_shell::NicFetcher::result_ready, this, &RemoteSettingsBridge::_on_nics_fetched,
            Qt::QueuedConnection);
    fetcher->start();
}

void RemoteSettingsBridge::_on_nics_fetched(const std::vector<qml_shell::NicInfo>& nics) {
    QString remembered;
    if (_selected_nic_index >= 0 && _selected_nic_index < static_cast<int>(_nics.size()))
        remembered = _nics[static_cast<std::size_t>(_selected_nic_index)].ip;
    _nics = nics;
    _rebuild_nic_names();
    _selected_nic_index = remembered.isEmpty() ? -1 : qml_shell::nic_index_of(_nics, remembered);
    emit _nicListChanged();
    emit _selectedNicChanged();
}

void RemoteSettingsBridge::_rebuild_nic_names() {
    _nic_names = qml_shell::nic_display_names(_nics);
}

void RemoteSettingsBridge::selectNic(int index) {
    if (index == _selected_nic_index || index < -1 || index >= static_cast<int>(_nics.size())) return;
    _selected_nic_index = index;
    emit _selectedNicChanged();
    // Where the server can be found follows the choice at once.
    _refresh_diagnostics();
}

}  // namespace spotwright::ui::qml_shell
