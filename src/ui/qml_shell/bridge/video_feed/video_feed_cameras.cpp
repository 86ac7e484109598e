// The local capture devices on the video feed page (video_feed_cameras.h).
#include "ui/qml_shell/bridge/video_feed/video_feed_cameras.h"

#include <QVariantMap>
#include <exception>
#include <utility>

#include "core/log/log.h"
#include "core/video_source_kinds.h"

namespace spotwright::ui::qml_shell {

namespace {

// Keeps the list of local capture devices and copies the operator's pick into the shared source
// drafts. A refresh passes through the availability check and the permission check before it reads
// the devices; when either says no, the list ends up empty. An interactive refresh may start a
// permission request, whose answer comes back later through the result handler, which refreshes
// again or empties the list. The drafts hold the selection, so the current index is worked out
// from them at each call.
auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_sources");

const QString REQUEST_MESSAGE = QStringLiteral("Allow camera access to list local video devices.");

bool protocol_is_camera(const SourceDrafts& src) {
    return src.protocol == core::video_kind_text(core::VIDEO_KIND_CAMERA);
}

}  // namespace

VideoFeedCameras::VideoFeedCameras(
    VideoFeedSourceParts parts, std::function<bool()> local_video_is_available,
    std::function<std::vector<video::LocalVideoDeviceInfo>()> list_local_video_devices,
    std::shared_ptr<CameraPermissionPort> permission, QObject* parent)
    : QObject(parent),
      _parts(std::move(parts)),
      _local_video_is_available(std::move(local_video_is_available)),
      _list_local_video_devices(std::move(list_local_video_devices)),
      _permission(std::move(permission)) {}

// The pick is searched for by content instead of being stored as a position, so it follows its
// device when a refresh changes the order. With no matching record, or an empty list, the result
// is -1.
int VideoFeedCameras::current_index() const {
    for (int i = 0; i < _devices.size(); ++i) {
        const QVariantMap device = _devices[i].toMap();
        if (device.value(QStringLiteral("device_id")).toString() == _parts.drafts.camera_device_id ||
            device.value(QStringLiteral("name")).toString() == _parts.drafts.camera_device_name)
            return i;
    }
    return -1;
}

QString VideoFeedCameras::permission_denied_message() {
    return QStringLiteral(
        "Camera access is disabled for Spotwright.\n\nAllow it in System Settings > Privacy & Security > "
        "Camera, then refresh.");
}

std::optional<CameraPermissionStatus> VideoFeedCameras::permission_status() const {
    try {
        return _permission->status();
    } catch (const std::exception& error) {
        LOG.debug("Camera permission status check failed: {}", error.what());
        return std::nullopt;
    }
}

bool VideoFeedCameras::ensure_permission(bool interactive) {
    if (!_local_video_is_available()) return false;
    const auto status = permission_status();
    // An unreadable status does not block the list: only a status that was read and is not Granted
    // does.
    if (!status) return true;
    if (*status == CameraPermissionStatus::Granted) {
        _request_pending = false;
        return true;
    }
    if (*status == CameraPermissionStatus::Denied) {
        _request_pending = false;
        if (interactive && protocol_is_camera(_parts.drafts))
            _parts.set_source_error(permission_denied_message());
        return false;
    }
    // False here means "not yet": the caller lists nothing now, and handle_permission_result fills
    // the list once access is granted.
    if (!interactive || _request_pending) return false;
    _request_pending = true;
    if (protocol_is_camera(_parts.drafts)) _parts.set_source_error(REQUEST_MESSAGE);
    try {
        _permission->request(this, [this] { handle_permission_result(); });
    } catch (const std::exception& error) {
        // Without this reset, later interactive calls would stop at the pending check and never
        // ask again.
        _request_pending = false;
        LOG.debug("Camera permission request failed: {}", error.what());
    }
    return false;
}

void VideoFeedCameras::handle_permission_result() {
    _request_pending = false;
    const auto status = permission_status();
    LOG.info("Camera permission result: {}", camera_permission_status_text(status).toStdString());
    if (status == CameraPermissionStatus::Granted) {
        _parts.set_source_error(QString());
        // Not interactive, so an answer cannot lead straight to another request.
        refresh(false);
        _parts.refresh_preview();
        return;
    }
    _devices.clear();
    _names.clear();
    if (protocol_is_camera(_parts.drafts)) _parts.set_source_error(permission_denied_message());
    emit changed();
    _parts.refresh_preview();
}

void VideoFeedCameras::refresh(bool interactive) {
    std::vector<video::LocalVideoDeviceInfo> devices;
    if (_local_video_is_available() && ensure_permission(interactive)) devices = _list_local_video_devices();
    LOG.info("Local video devices discovered: {}", devices.size());
    // Both lists are rebuilt together in the same order, so a position in the names shown also
    // finds its record in _devices.
    _devices.clear();
    _names.clear();
    for (const auto& device : devices) {
        _devices.append(QVariantMap{{QStringLiteral("device_id"), device.device_id},
                                    {QStringLiteral("name"), device.name}});
        // The mark goes into the shown name only. A default device "Cam" is shown as "Cam
        // (default)" while its record keeps "Cam", the name the draft stores and current_index
        // compares.
        _names.append(device.is_default ? device.name + QStringLiteral(" (default)") : device.name);
    }
    emit changed();
}

void VideoFeedCameras::refresh_devices() {
    // Cleared before the refresh, because the refresh may set a permission message that has to
    // stay visible.
    _parts.set_source_error(QString());
    refresh(true);
    _parts.refresh_preview();
}

void VideoFeedCameras::set_current_index(int index) {
    if (index < 0 || index >= _devices.size()) return;
    const QVariantMap device = _devices[index].toMap();
    _parts.drafts.camera_device_id = device.value(QStringLiteral("device_id")).toString();
    _parts.drafts.camera_device_name = device.value(QStringLiteral("name")).toString();
    _parts.set_source_error(QString());
    // Emitted after both draft fields are written, so a listener that reads current_index sees the
    // new pick.
    emit changed();
    _parts.refresh_preview();
}

}  // namespace spotwright::ui::qml_shell
