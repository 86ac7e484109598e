// Stand-in home canvas bridge: keeps the feed manager the home page hands on and knows whether it
// was shut down.
#pragma once

#include <QObject>

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void set_video_manager(video::VideoFeedManager* manager) { _manager = manager; }
    video::VideoFeedManager* video_manager() const { return _manager; }
    void shutdown() { _shut_down = true; }
    bool is_shut_down() const { return _shut_down; }

private:
    video::VideoFeedManager* _manager = nullptr;
    bool _shut_down = false;
};

}  // namespace spotwright::ui::qml_shell
