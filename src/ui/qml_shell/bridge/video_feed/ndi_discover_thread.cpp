/*
 * Runs one NDI lookup on its own thread and hands the list over by signal; a missing runtime gives
 * an empty list, a failed lookup no list.
 */
#include "ui/qml_shell/bridge/video_feed/ndi_discover_thread.h"

#include <QMetaType>
#include <exception>

#include "core/log/log.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_sources");

}  // namespace

NdiDiscoverThread::NdiDiscoverThread(std::function<bool()> ndi_available, NdiDiscovery discover,
                                     QObject* parent)
    : QThread(parent), _ndi_available(std::move(ndi_available)), _discover(std::move(discover)) {
    // Queued delivery copies the list into an event and needs its type registered; the constructor
    // does so before the thread can start.
    qRegisterMetaType<QList<video::ndi::NDISourceInfo>>();
}

void NdiDiscoverThread::run() {
    if (!_ndi_available()) {
        emit done({});
        return;
    }
    std::vector<video::ndi::NDISourceInfo> found;
    try {
        // requestInterruption only sets a flag, so the lookup can stop early only by asking this
        // callback.
        found = _discover(NDI_DISCOVERY_TIMEOUT_MS, [this] { return isInterruptionRequested(); });
    } catch (const std::exception& error) {
        // The page keeps its previous list; an exception leaving run would end the program.
        LOG.warning("NDI discovery failed: {}", error.what());
        return;
    }
    emit done(QList<video::ndi::NDISourceInfo>(found.begin(), found.end()));
}

}  // namespace spotwright::ui::qml_shell
