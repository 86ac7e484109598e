// The local capture devices on the video feed page: the list (default first, marked), read only
// when camera use is permitted or no permission can be read, the permission request on an operator
// action, and the pick that becomes the page's camera draft. The page (VideoFeedBridge) owns it,
// forwards its QML slots here and re-emits `changed` as its own _stateChanged.
//
// GUI thread only: the permission's answer comes back on it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/qml_shell/bridge/video_feed/camera_permission.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_source_parts.h"
#include "video/local_device.h"

namespace spotwright::ui::qml_shell {

class VideoFeedCameras : public QObject {
    Q_OBJECT

public:
    // Whether local capture can be used, the inputs (default first) and the permission.
    VideoFeedCameras(VideoFeedSourceParts parts, std::function<bool()> local_video_is_available,
                     std::function<std::vector<video::LocalVideoDeviceInfo>()> list_local_video_devices,
                     std::shared_ptr<CameraPermissionPort> permission, QObject* parent = nullptr);

    // The names as listed, the default one marked " (default)".
    const QStringList& names() const { return _names; }
    // The listed input the camera draft names (by id, else by name); -1 for none.
    int current_index() const;

    // Reads the list again (empty without permission); asks for it when `interactive`.
    void refresh(bool interactive = false);
    // The operator's refresh: the error cleared, the list read (asking when needed), the preview.
    void refresh_devices();
    // An index out of the list is ignored.
    void set_current_index(int index);

    // Whether the list may be read now; asks the user only when `interactive` and no request is
    // pending, showing its messages only under protocol "camera".
    bool ensure_permission(bool interactive = false);
    // The port's status; a failing check reads as no status.
    std::optional<CameraPermissionStatus> permission_status() const;
    static QString permission_denied_message();
    bool request_pending() const { return _request_pending; }

signals:
    void changed();

private:
    void handle_permission_result();

    VideoFeedSourceParts _parts;
    std::function<bool()> _local_video_is_available;
    std::function<std::vector<video::LocalVideoDeviceInfo>()> _list_local_video_devices;
    std::shared_ptr<CameraPermissionPort> _permission;
    QVariantList _devices;  // records {device_id, name}
    QStringList _names;
    bool _request_pending = false;
};

}  // namespace spotwright::ui::qml_shell
