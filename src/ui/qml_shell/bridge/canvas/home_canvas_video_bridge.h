// The home canvas's video (published as "homeCanvasVideoBridge"): the zones' receivers, taken from
// the feed manager as its consumer "home_canvas", the frame forwarders that carry their frames onto
// the GUI thread, the registry of the QML tiles per zone with each zone's last frame, the canvas
// aspect (locked to the one the show keeps, else to the first shown zone's kept aspect, else to the
// first frame's, and then kept by the show; the canvas model lays the canvas out at it until its
// pane reports a size), the zones' source aspects with what a zone whose pictures no longer fit its
// frame says, and the feeds' health.
//
// Failures: the QML-facing slots and the forwarders catch everything (slot_guard.h).
// GUI thread only; a Qt child of the canvas bridge, which runs the consumer sync on every refresh.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/qml_shell/bridge/canvas/feed_health.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "video/base.h"

class QTimer;

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::tracking::canvas {
class HomeCanvasModel;
}

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge;
class HomeCanvasVideoBridge;

// The consumer id the home canvas attaches the zones' receivers under.
inline constexpr const char* HOME_CANVAS_CONSUMER = "home_canvas";

// Relays one receiver's frames, queued, to one zone of the video bridge; a Qt child of it. Once the
// zone has another forwarder, what this one still carries (queued before it was let go of) is
// dropped: a receiver the zone no longer shows never reaches its state.
class FrameForwarder : public QObject {
    Q_OBJECT
public:
    // `receiver`: the one whose frames it relays (for how late each came).
    FrameForwarder(QString zone_id, HomeCanvasVideoBridge* bridge, video::VideoReceiver* receiver,
                   QObject* parent = nullptr);

public slots:
    void on_frame(int seq, const QImage& image);
    void on_status(const QString& text);
    void on_event(const spotwright::core::Json& event);

private:
    QString _zone_id;
    HomeCanvasVideoBridge* _bridge;
    QPointer<video::VideoReceiver> _receiver;
};

class HomeCanvasVideoBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(double canvasAspectRatio READ canvasAspectRatio NOTIFY _canvasAspectRatioChanged)
    // Zone id -> {"state", "fps", "text", "down"} of the zone's camera feed (feed_health.h), and
    // how many of the zones show a live picture.
    Q_PROPERTY(QVariantMap feedStatus READ feedStatus NOTIFY _feedStatusChanged)
    Q_PROPERTY(int liveFeedCount READ liveFeedCount NOTIFY _feedStatusChanged)
    Q_PROPERTY(int feedCount READ feedCount NOTIFY _feedStatusChanged)

public:
    // A new array of the current zone records on every call.
    using ZonesProvider = std::function<core::Json()>;

    // All must outlive the bridge; the canvas bridge is its Qt parent.
    HomeCanvasVideoBridge(tracking::canvas::HomeCanvasModel* canvas, HomeCanvasBridge* host,
                          ZonesProvider zones_provider);

    // The canvas aspect before any frame has fixed it.
    static constexpr double DEFAULT_CANVAS_AR = 16.0 / 9.0;

    double canvasAspectRatio() const { return _video.canvas_ar; }
    QVariantMap feedStatus() const { return _feed_health.health.published(); }
    int liveFeedCount() const { return _feed_health.health.live_count(); }
    int feedCount() const;
    const FeedHealth& feed_health() const { return _feed_health.health; }
    video::VideoFeedManager* video_manager() const { return _video.video_manager; }

    // Takes the feed manager once (the same one again, or null while none is held, does nothing),
    // connects its receiver_replaced (queued) and source_changed (direct) and synchronises.
    void set_video_manager(video::VideoFeedManager* manager);
    // A copy of every zone's last frame, in the order the zones got their state.
    std::vector<std::pair<QString, QImage>> latest_video_frames() const;
    // Brings the consumers in line with the canvas's zones (without a feed manager only the feed
    // health), as every refresh of the canvas bridge does.
    void sync();
    // Another project's zones: every zone's last frame, source aspect and tile picture go, the canvas
    // aspect is 16/9 and unlocked again, and each zone takes the receiver the feed manager runs for
    // it now and shows its newest frame, as on the first start with that project. The tiles stay
    // registered. Without a feed manager only the pictures and aspects go.
    void restart();
    // Mirrors a zone's flips onto its tile.
    void _on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v);
    // Ends the video runtime: every zone detached, in the order the zones got their state, then the
    // feed manager let go of, without notify signals.
    void shutdown();

    // One decoded frame of a zone (GUI thread); a zone without a state drops it.
    // `age_s`: how long ago the picture came in from the camera (0: not known).
    void _on_frame_ready(const QString& zone_id, const QImage& image, double age_s = 0.0);
    // Whether `forwarder` is the one the zone's state holds now.
    bool _is_current_forwarder(const QString& zone_id, const FrameForwarder* forwarder) const;
    // A zone receiver's status text and runtime event, for the feed's health.
    void _on_feed_status(const QString& zone_id, const QString& text);
    void _on_feed_event(const QString& zone_id, const core::Json& event);
    // Brings the feed health in line with the zones and their receivers and publishes a change.
    void _sync_feed_health();
    void _publish_feed_health();

public slots:
    // `item` must be a HomeVideoTile; anything else is ignored.
    void registerVideoTile(const QVariant& item, const QString& zone_id);
    void unregisterVideoTile(const QString& zone_id);

signals:
    void _canvasAspectRatioChanged();
    void _feedStatusChanged();

private:
    friend class HomeCanvasBridgeTestPeer;

    // Per-zone video consumer state. The tile and the receiver are guarded references (the QML
    // engine and the feed manager own them).
    struct ZoneVideoState {
        QPointer<video::VideoReceiver> receiver;
        QPointer<FrameForwarder> forwarder;
        QPointer<HomeVideoTile> tile;
        QImage last_frame;  // null for none
        std::optional<double> source_aspect;
    };
    using ZoneVideoStatePtr = std::shared_ptr<ZoneVideoState>;
    struct VideoState {
        video::VideoFeedManager* video_manager = nullptr;
        // In the order the zones got their state.
        std::vector<std::pair<QString, ZoneVideoStatePtr>> video_state;
        double canvas_ar = DEFAULT_CANVAS_AR;
        bool canvas_ar_locked = false;
    };
    struct FeedHealthState {
        FeedHealth health;
        QTimer* timer = nullptr;  // runs while the canvas has zones
    };

    ZoneVideoStatePtr _find_video_state(const QString& zone_id) const;
    // The canvas aspect fixed at `ratio` (a change of more than 0.01 is told to the model and QML).
    // `exact`: taken as it is, rather than only when it differs from the one in use by more than the
    // tolerance.
    void _lock_canvas_aspect(double ratio, bool exact = false);
    // While no aspect is fixed: the one the show keeps, else the first shown zone's kept source
    // aspect, where one has one.
    void _lock_canvas_aspect_from_zones();
    // The zone's tile says whether its pictures fit its frame.
    void _show_frame_note(const QString& zone_id);
    void _push_cached_frame(const QString& zone_id, ZoneVideoState& state);
    void _sync_video_consumers();
    void _attach_receiver_to_state(const QString& zone_id, ZoneVideoState& state,
                                   video::VideoReceiver* receiver);
    void _detach_zone(const QString& zone_id);
    void _on_receiver_replaced(const QString& zone_id, video::VideoReceiver* new_receiver);
    void _on_source_changed(const QString& zone_id, int generation);
    core::Json _video_cfg_for(const QString& zone_id) const;

    tracking::canvas::HomeCanvasModel* _canvas;
    HomeCanvasBridge* _host;
    ZonesProvider _zones_provider;
    VideoState _video;
    FeedHealthState _feed_health;
};

}  // namespace spotwright::ui::qml_shell
