// The warm pool of the video feed page (video_feed_warm_pool.h).
#include "ui/qml_shell/bridge/video_feed/video_feed_warm_pool.h"

#include "core/log/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_runtime");

}  // namespace

void VideoFeedWarmPool::warm(const core::Json* zone, bool connected) {
    if (!_manager || !zone || !zone->is_object()) return;
    const QString zone_id = zone_id_of(*zone);
    // A held zone is not attached again even when its record has changed; unwarm it first to have
    // the new record taken.
    if (zone_id.isEmpty() || _zone_ids.contains(zone_id)) return;
    const core::Json cfg = stored_feed_of(zone);
    if (!should_warm(cfg, connected)) return;
    _manager->attach(zone_id, cfg, FEED_CONSUMER_SETUP);
    _zone_ids.insert(zone_id);
}

void VideoFeedWarmPool::unwarm(const QString& zone_id) {
    if (zone_id.isEmpty()) return;
    // The manager may be gone already, as the QPointer goes null with it; the id is still
    // forgotten below.
    if (_zone_ids.contains(zone_id) && _manager) _manager->detach(zone_id, FEED_CONSUMER_SETUP);
    _zone_ids.remove(zone_id);
}

void VideoFeedWarmPool::sync(const core::Json& zones) {
    if (!_manager) return;
    QSet<QString> keep;
    for (const core::Json& zone : zones.as_array()) {
        if (!zone.is_object()) continue;
        const QString zone_id = zone_id_of(zone);
        if (zone_id.isEmpty()) continue;
        const core::Json* stored = zone.find("video_feed");
        // Only a truthy value that is no record is worth a warning; a null is passed over
        // silently.
        if (stored && !stored->is_object() && core::truthy(*stored))
            LOG.log_once(
                core::log::Level::Warning, "video_feed:" + zone_id.toStdString(),
                "Zone " + zone_id.toStdString() + " has video settings that are no record; read as empty");
        const core::Json cfg = stored_feed_of(&zone);
        // Judged as unconnected, so a zone that warm() took only because its stream was connected
        // is missing from `keep` and is let go below.
        if (!should_warm(cfg, false)) continue;
        keep.insert(zone_id);
        if (!_zone_ids.contains(zone_id)) {
            _manager->attach(zone_id, cfg, FEED_CONSUMER_SETUP);
            _zone_ids.insert(zone_id);
        }
    }
    // The difference is a set of its own, so unwarm can remove ids from _zone_ids during the loop.
    for (const QString& zone_id : _zone_ids - keep) unwarm(zone_id);
}

void VideoFeedWarmPool::release() {
    // Runs over a copy because unwarm removes each id from _zone_ids.
    for (const QString& zone_id : QSet<QString>(_zone_ids)) unwarm(zone_id);
}

}  // namespace spotwright::ui::qml_shell
