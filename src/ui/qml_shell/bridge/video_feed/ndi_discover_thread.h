// One NDI discovery of the video feed page, off the GUI thread: run asks the runtime once and emits
// done with what it found (empty without a runtime or after an interruption request), then QThread
// emits finished. It touches no state of the page; done and finished reach the page queued.
#pragma once

#include <QList>
#include <QThread>
#include <functional>
#include <vector>

#include "video/ndi/ndi_discovery.h"

namespace spotwright::ui::qml_shell {

inline constexpr int NDI_DISCOVERY_TIMEOUT_MS = 1400;

// discover_ndi_sources's shape: a time-out and a cancel check asked before every poll.
using NdiDiscovery = std::function<std::vector<video::ndi::NDISourceInfo>(
    int timeout_ms, const std::function<bool()>& cancel_cb)>;

class NdiDiscoverThread : public QThread {
    Q_OBJECT
public:
    // Both callables run on the new thread. Registers QList<NDISourceInfo> for queued delivery.
    NdiDiscoverThread(std::function<bool()> ndi_available, NdiDiscovery discover, QObject* parent = nullptr);

signals:
    void done(const QList<spotwright::video::ndi::NDISourceInfo>& sources);

protected:
    // An error of the discovery ends the thread without done.
    void run() override;

private:
    std::function<bool()> _ndi_available;
    NdiDiscovery _discover;
};

}  // namespace spotwright::ui::qml_shell
