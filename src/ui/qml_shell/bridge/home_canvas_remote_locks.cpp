// The trackers remote clients hold, as the workspace hears them from the remote server: published
// for the canvas and the tracker list, whether or not the remote settings page was ever opened.
#include "ui/qml_shell/bridge/home_canvas_bridge.h"

namespace spotwright::ui::qml_shell {

void HomeCanvasBridge::set_remote_locks(const std::vector<home::RemoteTrackerLock>& locks) {
    if (locks == _remote_locks.locks) return;
    QVariantMap published;
    for (const home::RemoteTrackerLock& lock : locks) {
        const QString shown = lock.operator_name.isEmpty() ? lock.address : lock.operator_name;
        published.insert(lock.tracker, QVariantMap{{QStringLiteral("operator"), shown},
                                                   {QStringLiteral("address"), lock.address},
                                                   {QStringLiteral("client"), lock.client_id}});
    }
    _remote_locks.locks = locks;
    _remote_locks.published = std::move(published);
    emit _remoteLocksChanged();
}

}  // namespace spotwright::ui::qml_shell
