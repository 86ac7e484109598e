// The video feed manager module: one managed receiver per zone, and the readiness test of a zone's
// source settings.
#pragma once

#include <stdexcept>

#include "core/json.h"

namespace spotwright::video {

// The shared feed manager; the canvas model only keeps a reference to it.
class VideoFeedManager;

// Thrown by source_ready when the sub-record its protocol reads is not a record.
class SourceSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a zone's `video_feed` record names a usable source for its protocol (lower-cased):
// "ndi" needs ndi.source_name, "rtsp" needs rtsp.url, "srt" needs srt.port and, unless srt.mode
// (default "caller") is "listener", srt.host; "camera" needs camera.device_id or camera.name. Values
// count when their text, trimmed, is not empty. Any other protocol, or a `cfg` that is not a record,
// gives false. Throws SourceSettingsError when the sub-record the protocol reads is present, not
// empty and not a record. No side effects.
bool source_ready(const core::Json& cfg);

}  // namespace spotwright::video
