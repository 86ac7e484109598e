// What the video feed page (VideoFeedBridge) and the objects it forwards to are built with: the
// machine's NDI runtime, local cameras and their permission, the PTZ camera backends and a clock,
// each replaceable by a test. GUI thread only (the NDI members run on the discovery thread).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/qml_shell/bridge/video_feed/camera_permission.h"
#include "ui/qml_shell/bridge/video_feed/ndi_discover_thread.h"
#include "video/local_device.h"
#include "video/ptz/ptz_controller.h"

namespace spotwright::ui::qml_shell {

// What the bridge is built with besides its parent. An empty member takes the program's own.
struct VideoFeedBridgeServices {
    // Makes the PTZ controller's camera backends; empty for the ONVIF ones.
    video::ptz::PtzWorker::BackendFactory ptz_backend_factory;
    // The NDI runtime's presence and its discovery; both run on the discovery thread, and the
    // presence once more on the GUI thread when the page is made (what a new feed starts as).
    std::function<bool()> ndi_is_available;
    NdiDiscovery discover_ndi_sources;
    // Whether local capture can be used, and the inputs (default first).
    std::function<bool()> local_video_is_available;
    std::function<std::vector<video::LocalVideoDeviceInfo>()> list_local_video_devices;
    std::shared_ptr<CameraPermissionPort> camera_permission;
    // Seconds on a clock that never goes back; the NDI list's age is counted on it.
    std::function<double()> monotonic_clock;
};

// The services with every empty member filled with the program's own.
VideoFeedBridgeServices with_program_services(VideoFeedBridgeServices services);

}  // namespace spotwright::ui::qml_shell
