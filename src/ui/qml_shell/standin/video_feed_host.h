// Stand-in video feed settings host: keeps the zone list it is given and the feed manager, and
// relays its bridge's zones_saved. The page itself is not built yet.
#pragma once

#include <QObject>

#include "core/json.h"

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::ui::qml_shell {

// The video page's bridge, as far as the workspace sees it.
class VideoFeedBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void set_manager(video::VideoFeedManager* manager) { _manager = manager; }
    video::VideoFeedManager* manager() const { return _manager; }
    // Emits zones_saved with the page's zone list.
    void save() { emit zones_saved(zones); }
    void release_all() {}
    void resume_preview() {}
    void release_runtime() {}
    void release_warm_pool() {}

    core::Json zones = core::Json::array();

signals:
    void zones_saved(const spotwright::core::Json& zones);

private:
    video::VideoFeedManager* _manager = nullptr;
};

class QmlVideoFeedHost : public QObject {
    Q_OBJECT
public:
    explicit QmlVideoFeedHost(QObject* parent = nullptr)
        : QObject(parent), _bridge(new VideoFeedBridge(this)) {
        connect(_bridge, &VideoFeedBridge::zones_saved, this, &QmlVideoFeedHost::zones_saved);
    }
    VideoFeedBridge* bridge() const { return _bridge; }
    void set_feed_manager(video::VideoFeedManager* manager) { _bridge->set_manager(manager); }
    // Replaces the page's zone list with a copy (a null list counts as empty).
    void set_zones(const core::Json& zones) {
        _bridge->zones = zones.is_array() ? zones : core::Json::array();
        ++_set_zones_calls;
    }
    int set_zones_calls() const { return _set_zones_calls; }
    void auto_refresh_ndi() {}
    // The first call releases the page's runtime; later calls do nothing.
    void shutdown() {
        if (_shut_down) return;
        _shut_down = true;
        _bridge->release_all();
    }
    bool is_shut_down() const { return _shut_down; }

signals:
    void zones_saved(const spotwright::core::Json& zones);

private:
    VideoFeedBridge* _bridge;
    int _set_zones_calls = 0;
    bool _shut_down = false;
};

}  // namespace spotwright::ui::qml_shell
