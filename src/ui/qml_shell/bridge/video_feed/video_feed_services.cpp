// The program's own services of the video feed page (video_feed_services.h).
#include "ui/qml_shell/bridge/video_feed/video_feed_services.h"

#include <chrono>

#include "video/ndi/ndi_discovery.h"

namespace spotwright::ui::qml_shell {

// Only empty members are filled, so a test can replace one service and keep the rest.
// ptz_backend_factory is passed on as it came, since empty already stands for the ONVIF backends.
VideoFeedBridgeServices with_program_services(VideoFeedBridgeServices s) {
    if (!s.ndi_is_available) s.ndi_is_available = [] { return video::ndi::ndi_is_available(); };
    if (!s.discover_ndi_sources)
        s.discover_ndi_sources = [](int timeout_ms, const std::function<bool()>& cancel_cb) {
            return video::ndi::discover_ndi_sources(timeout_ms, cancel_cb);
        };
    if (!s.local_video_is_available)
        s.local_video_is_available = [] { return video::local_video_is_available(); };
    if (!s.list_local_video_devices)
        s.list_local_video_devices = [] { return video::list_local_video_devices(); };
    if (!s.camera_permission) s.camera_permission = make_program_camera_permission_port();
    if (!s.monotonic_clock)
        s.monotonic_clock = [] {
            // Changes to the system time do not move steady_clock. Its starting point is
            // arbitrary, so only differences between two readings mean anything.
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    return s;
}

}  // namespace spotwright::ui::qml_shell
