// The workspace's handle on the video feed settings page: owns the page's bridge (published as
// "videoFeedBridge"), passes the workspace's zones, feed manager, NDI refresh and shutdown on at
// once, and re-emits the bridge's zones_saved and cancelled directly, so a listener runs inside the
// bridge's emission. The shutdown runs once, also when it fails. GUI thread only.
#pragma once

#include <QObject>

#include "core/json.h"

namespace spotwright::video {
class FeedManagerPort;
}

namespace spotwright::ui::qml_shell {

class VideoFeedBridge;
struct VideoFeedBridgeServices;

class QmlVideoFeedHost : public QObject {
    Q_OBJECT
public:
    explicit QmlVideoFeedHost(QObject* parent = nullptr);
    QmlVideoFeedHost(QObject* parent, VideoFeedBridgeServices services);

    VideoFeedBridge* bridge() const { return _bridge; }

    void set_zones(const core::Json& zones);
    // Ends the page's edit session and preview of its current zone (as set_zones does first), so a
    // zone list loaded meanwhile reaches the feed manager instead of the session's record.
    void release_preview();
    core::Json get_zones();
    void auto_refresh_ndi();
    void set_feed_manager(video::FeedManagerPort* manager);
    // The settings view closes: saves as the page's Save does. When the current source does not
    // validate, the zone list is stored all the same, the current source as it stands (as a zone
    // switch stores it), so the zones added, renamed or deleted on the page are not lost.
    void save_on_close();
    // Releases everything the page holds, the first time only; errors reach the caller.
    void shutdown();
    bool is_shut_down() const { return _shutting_down; }

signals:
    void zones_saved(const spotwright::core::Json& zones);
    void cancelled();

private:
    void _shutdown_once();

    bool _shutting_down = false;
    VideoFeedBridge* _bridge;
};

}  // namespace spotwright::ui::qml_shell
