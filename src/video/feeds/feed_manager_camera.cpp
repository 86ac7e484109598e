// Local cameras opened once and shared by every zone that shows the same device.
#include <utility>

#include "video/feeds/feed_manager.h"
#include "video/feeds/feed_manager_internal.h"

namespace spotwright::video {

using namespace feed_manager_detail;

// Puts the zone on the shared receiver of its camera, keyed by source_signature. An unchanged key
// keeps the handle and emits nothing; otherwise the zone leaves its old runtime, then joins or
// opens the one for the new key. The carried argument counts only when the zone has no handle of
// its own here.
VideoFeedManager::HandlePtr VideoFeedManager::_ensure_camera_runtime(
    const QString& zone_id, const core::Json& cfg, const QString& signature, const QString& source_signature,
    const core::Json* committed_cfg, Carried carried) {
    const core::Json runtime_cfg = camera_runtime_cfg(cfg);
    const QString runtime_signature = cfg_signature(runtime_cfg);

    if (HandlePtr handle = _handle(zone_id)) {
        if (handle->shared_runtime_key == source_signature) {
            // Same device: the shared receiver never sees the zone's other settings.
            handle->cfg_signature = signature;
            handle->active_cfg = cfg;
            if (committed_cfg != nullptr) handle->committed_cfg = *committed_cfg;
            return handle;
        }
        // Copied before the release, so the consumers and the warm flag survive the change of
        // handle.
        carried = {handle->receiver, handle->consumers, handle->keep_warm};
        // No idle state is announced, because the zone goes straight on to another receiver.
        _release_zone_handle(zone_id, handle, false);
    }

    std::shared_ptr<SharedCameraRuntime> runtime;
    if (const auto found = _shared_camera_runtimes.find(source_signature);
        found != _shared_camera_runtimes.end()) {
        runtime = found->second;
        runtime->zones.insert(zone_id);
        log().debug("Reusing shared local camera runtime zone={} generation={} source={}", utf8(zone_id),
                    runtime->generation, utf8(source_signature));
    } else {
        runtime = std::make_shared<SharedCameraRuntime>();
        runtime->receiver = _build_receiver(PROTOCOL_CAMERA, runtime_cfg);
        runtime->source_signature = source_signature;
        runtime->cfg_signature = runtime_signature;
        runtime->generation = _allocate_generation();
        runtime->zones = {zone_id};
        // Stored only once _build_receiver has returned: if it throws, no entry without a receiver
        // stays behind.
        _shared_camera_runtimes[source_signature] = runtime;
        log().info("Created shared local camera runtime zone={} generation={} source={}", utf8(zone_id),
                   runtime->generation, utf8(source_signature));
    }

    auto handle = std::make_shared<ReceiverHandle>();
    handle->receiver = runtime->receiver;
    handle->protocol = PROTOCOL_CAMERA;
    handle->cfg_signature = signature;
    handle->source_signature = source_signature;
    // Zones on one camera share its generation: when the runtime was built as 7, a second zone
    // joining it reports 7 too.
    handle->generation = runtime->generation;
    handle->committed_cfg = committed_cfg != nullptr ? *committed_cfg : cfg;
    handle->active_cfg = cfg;
    handle->consumers = std::move(carried.consumers);
    handle->keep_warm = carried.keep_warm;
    handle->shared_runtime_key = source_signature;
    return _announce(zone_id, handle, carried.receiver);
}

// Takes the zone off its shared camera. With zones {a, b}, releasing a leaves {b} and the camera
// runs on; releasing b leaves none and the receiver is stopped.
void VideoFeedManager::_release_shared_camera_runtime(const QString& zone_id, const ReceiverHandle& handle) {
    const auto found = _shared_camera_runtimes.find(handle.shared_runtime_key);
    if (found == _shared_camera_runtimes.end()) return;
    // This copy keeps the runtime alive past the erase below; its receiver is still needed for the
    // stop.
    const std::shared_ptr<SharedCameraRuntime> runtime = found->second;
    runtime->zones.erase(zone_id);
    log().debug("Released shared local camera runtime zone={} generation={} remaining_zones={}",
                utf8(zone_id), runtime->generation, runtime->zones.size());
    if (!runtime->zones.empty()) return;
    log().info("Stopping shared local camera runtime generation={} source={}", runtime->generation,
               utf8(runtime->source_signature));
    // Leaves the table before the stop, so a zone that asks for this camera from now on builds a
    // new receiver instead of joining one that is ending.
    _shared_camera_runtimes.erase(found);
    _deferred_stop(runtime->receiver);
}

}  // namespace spotwright::video
