/*
 * Turns the backend's inputs into sorted records for display, and finds an input again from a
 * saved id or name. Both go through detail::device_id_text, so an id taken from the listing finds
 * its input again as long as the platform reports the same identifier bytes.
 */
#include "video/local_device.h"

#include <algorithm>

namespace spotwright::video {

namespace {

QString key_of(const QString& text) {
    return text.trimmed().toLower();
}

}  // namespace

bool local_video_is_available() {
    return true;
}

QString detail::device_id_text(const QByteArray& raw_id) {
    // Hex digits are plain ASCII, so the Latin-1 step loses nothing: the bytes 2F 76 become
    // "2f76".
    return QString::fromLatin1(raw_id.toHex());
}

std::vector<LocalVideoDeviceInfo> list_local_video_devices(const LocalVideoBackend& backend) {
    const std::vector<VideoInput> inputs = backend.video_inputs();
    const std::optional<VideoInput> fallback = backend.default_input();
    const QString default_key = fallback ? key_of(detail::device_id_text(fallback->id)) : QString();

    std::vector<LocalVideoDeviceInfo> devices;
    devices.reserve(inputs.size());
    for (const VideoInput& input : inputs) {
        LocalVideoDeviceInfo info;
        info.device_id = detail::device_id_text(input.id);
        info.name = input.description.trimmed();
        if (info.name.isEmpty()) info.name = info.device_id;
        if (info.name.isEmpty()) info.name = QString::fromLatin1(UNKNOWN_VIDEO_INPUT);
        // Without the emptiness test, inputs lacking an identifier would all be marked as default
        // whenever the platform names no default.
        info.is_default = !default_key.isEmpty() && key_of(info.device_id) == default_key;
        devices.push_back(std::move(info));
    }
    std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        // The default flag outranks the name: "Webcam" as default comes before "alpha", and
        // "alpha" before "Beta".
        if (a.is_default != b.is_default) return a.is_default;
        return a.name.toLower() < b.name.toLower();
    });
    return devices;
}

std::optional<VideoInput> find_local_video_device(const QString& device_id, const QString& name,
                                                  const LocalVideoBackend& backend) {
    const QString wanted_id = key_of(device_id);
    const QString wanted_name = key_of(name);
    const std::vector<VideoInput> inputs = backend.video_inputs();
    if (!wanted_id.isEmpty()) {
        for (const VideoInput& input : inputs) {
            if (key_of(detail::device_id_text(input.id)) == wanted_id) return input;
        }
    }
    if (!wanted_name.isEmpty()) {
        for (const VideoInput& input : inputs) {
            if (key_of(input.description) == wanted_name) return input;
        }
    }
    if (inputs.empty()) return std::nullopt;
    return backend.default_input();
}

}  // namespace spotwright::video
