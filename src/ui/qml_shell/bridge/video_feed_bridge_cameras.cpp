// The local capture devices on the video feed page: the list (default first, marked), read only
// when camera use is permitted or no permission can be read, the permission request on an operator
// action, and the pick that becomes the camera draft.
#include <QVariantMap>
#include <exception>

#include "core/log.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_sources");

const QString REQUEST_MESSAGE = QStringLiteral("Allow camera access to list local video devices.");

bool protocol_is_camera(const SourceDrafts& src) {
    return src.protocol == QLatin1String("camera");
}

}  // namespace

QString VideoFeedBridge::_camera_permission_denied_message() {
    return QStringLiteral(
        "Camera access is disabled for Spotwright.\n\nAllow it in System Settings > Privacy & Security > "
        "Camera, then refresh.");
}

std::optional<CameraPermissionStatus> VideoFeedBridge::_camera_permission_status() const {
    try {
        return _services.camera_permission->status();
    } catch (const std::exception& error) {
        LOG.debug("Camera permission status check failed: {}", error.what());
        return std::nullopt;
    }
}

bool VideoFeedBridge::_ensure_camera_permission(bool interactive) {
    if (!_services.local_video_is_available()) return false;
    const auto status = _camera_permission_status();
    // A status that could not be read does not block the list; only one that was read and is not a
    // grant can.
    if (!status) return true;
    if (*status == CameraPermissionStatus::Granted) {
        // Dropping the pending mark here and in the denied case means a settled status ends the
        // wait even if the request's callback has not run.
        _camera_permission_request_pending = false;
        return true;
    }
    if (*status == CameraPermissionStatus::Denied) {
        _camera_permission_request_pending = false;
        if (interactive && protocol_is_camera(_src)) _set_source_error(_camera_permission_denied_message());
        return false;
    }
    if (!interactive || _camera_permission_request_pending) return false;
    // Marked before the call: if the callback ran inside request(), marking afterwards would leave
    // the flag set, and later refreshes would return at the check above without asking.
    _camera_permission_request_pending = true;
    if (protocol_is_camera(_src)) _set_source_error(REQUEST_MESSAGE);
    try {
        _services.camera_permission->request(this, [this] { _handle_camera_permission_result(); });
    } catch (const std::exception& error) {
        // After a throw the callback can't be counted on to clear the mark, so it is taken back
        // here and the next operator refresh can ask again.
        _camera_permission_request_pending = false;
        LOG.debug("Camera permission request failed: {}", error.what());
    }
    // False even when the request went out: the caller goes on with an empty list, and
    // _handle_camera_permission_result reads the devices once the answer is in.
    return false;
}

void VideoFeedBridge::_handle_camera_permission_result() {
    _camera_permission_request_pending = false;
    const auto status = _camera_permission_status();
    LOG.info("Camera permission result: {}", camera_permission_status_text(status).toStdString());
    if (status == CameraPermissionStatus::Granted) {
        _clear_source_error();
        // Not interactive, so handling an answer can't start another request.
        _refresh_camera_devices(false);
        _refresh_preview();
        return;
    }
    _camera_devices.clear();
    _camera_names.clear();
    if (protocol_is_camera(_src)) _set_source_error(_camera_permission_denied_message());
    emit _stateChanged();
    _refresh_preview();
}

void VideoFeedBridge::_refresh_camera_devices(bool interactive) {
    std::vector<video::LocalVideoDeviceInfo> devices;
    if (_services.local_video_is_available() && _ensure_camera_permission(interactive))
        devices = _services.list_local_video_devices();
    LOG.info("Local video devices discovered: {}", devices.size());
    // Both lists are rebuilt together in one order, because a row picked from the names is used as
    // the index into the records. Without permission both end up empty.
    _camera_devices.clear();
    _camera_names.clear();
    for (const auto& device : devices) {
        _camera_devices.append(QVariantMap{{QStringLiteral("device_id"), device.device_id},
                                           {QStringLiteral("name"), device.name}});
        // The mark goes into the shown name only. A default device "Cam A" is listed as "Cam A
        // (default)", while picking it stores "Cam A" in the draft.
        _camera_names.append(device.is_default ? device.name + QStringLiteral(" (default)") : device.name);
    }
    emit _stateChanged();
}

void VideoFeedBridge::refreshDevices() {
    // Cleared first, since the refresh below may set a permission message that a later clear would
    // wipe.
    _clear_source_error();
    _refresh_camera_devices(true);
    _refresh_preview();
}

void VideoFeedBridge::setCurrentDeviceIndex(int index) {
    // With two devices, 0 and 1 are taken; -1 or 2 leaves the draft and the preview untouched.
    if (index < 0 || index >= _camera_devices.size()) return;
    const QVariantMap device = _camera_devices[index].toMap();
    _src.camera_device_id = device.value(QStringLiteral("device_id")).toString();
    _src.camera_device_name = device.value(QStringLiteral("name")).toString();
    _clear_source_error();
    emit _stateChanged();
    _refresh_preview();
}

}  // namespace spotwright::ui::qml_shell
