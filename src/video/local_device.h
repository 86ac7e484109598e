// The local video inputs as plain records for the video source settings: each with the text form of
// its platform identifier (which the zone's settings and so project files keep), its name and
// whether it is the platform's default; and the search for a device from a stored id or name.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "video/local_video_backend.h"

namespace spotwright::video {

struct LocalVideoDeviceInfo {
    QString device_id;  // lower-case hex of the identifier's bytes; empty without an identifier
    QString name;       // trimmed description, else device_id, else "Unknown video input"
    bool is_default = false;

    friend bool operator==(const LocalVideoDeviceInfo&, const LocalVideoDeviceInfo&) = default;
};

inline constexpr const char* UNKNOWN_VIDEO_INPUT = "Unknown video input";

// Qt Multimedia is linked into the program, so local capture is always available.
bool local_video_is_available();

namespace detail {
// Two lower-case hex digits per byte, in byte order, no separators; the empty text for a null or
// empty identifier. Neither trimmed nor case-folded.
QString device_id_text(const QByteArray& raw_id);
}  // namespace detail

// Default input first, then by name ignoring case; inputs equal under that key keep the platform's
// order. Empty when there are no inputs. Any thread.
std::vector<LocalVideoDeviceInfo> list_local_video_devices(
    const LocalVideoBackend& backend = qt_video_backend());

// The first input whose id text matches `device_id`, else the first whose description matches
// `name` (both compared trimmed and ignoring case; the listing's fall-back names take no part), else
// the platform's default input while any input exists. Nothing without inputs.
std::optional<VideoInput> find_local_video_device(const QString& device_id = {}, const QString& name = {},
                                                  const LocalVideoBackend& backend = qt_video_backend());

}  // namespace spotwright::video
