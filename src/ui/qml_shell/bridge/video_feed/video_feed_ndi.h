// NDI on the video feed page: one discovery at a time on its own thread (NdiDiscoverThread), the
// automatic refresh of a list that is empty or old, the sources found, and the client, stream and
// bandwidth choices by list position, written into the page's source drafts. The page
// (VideoFeedBridge) owns it, forwards its QML slots here and re-emits `changed` as its own
// _ndiChanged and `searching_changed` as ndiSearchingChanged.
//
// GUI thread only: the discovery's done and finished arrive queued, and act only for the
// discovery the page holds.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

#include "ui/qml_shell/bridge/video_feed/ndi_discover_thread.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_source_parts.h"

class QThread;

namespace spotwright::ui::qml_shell {

class NdiSourcesModel;

class VideoFeedNdi : public QObject {
    Q_OBJECT

public:
    // The runtime's presence and the discovery run on the discovery thread; `monotonic_clock`
    // (seconds, never going back) counts the list's age.
    VideoFeedNdi(VideoFeedSourceParts parts, std::function<bool()> ndi_is_available, NdiDiscovery discover,
                 std::function<double()> monotonic_clock, QObject* parent = nullptr);
    // A discovery still running is stopped first (a bounded wait).
    ~VideoFeedNdi() override;

    NdiSourcesModel* model() const { return _model; }
    QVariant clients() const;
    // The streams of the chosen client.
    QVariant streams() const;
    int current_client_index() const;
    int current_stream_index() const;
    // A discovery the page started has not ended yet.
    bool searching() const { return _searching; }
    bool discovery_running() const;

    // A new discovery unless one runs.
    void refresh();
    // A discovery when the protocol is "ndi", none runs, and the list is empty or at least
    // `max_age_s` old (counted from the last discovery's start).
    void maybe_refresh(double max_age_s = 8.0);
    void set_client_index(int index);
    void set_stream_index(int index);
    void set_bandwidth_index(int index);
    // Shutdown: from now on a discovery's result is dropped.
    void close() { _closed = true; }
    // Lets go of the discovery: a running one is asked to stop and waited for (a bounded wait),
    // then left to end on its own.
    void stop_discovery();

signals:
    void changed();
    void searching_changed();

private slots:
    void on_discovery_done(const QList<spotwright::video::ndi::NDISourceInfo>& sources);
    // Acts only for the worker the page holds, and never deletes one still running.
    void on_discovery_finished();

private:
    friend struct VideoFeedBridgeTestPeer;

    void set_searching(bool searching);

    VideoFeedSourceParts _parts;
    std::function<bool()> _ndi_is_available;
    NdiDiscovery _discover;
    std::function<double()> _monotonic_clock;
    NdiSourcesModel* _model;
    QThread* _discover_thread = nullptr;
    bool _searching = false;
    bool _closed = false;
    double _last_refresh_ts = 0.0;
};

}  // namespace spotwright::ui::qml_shell
