// The zone list and the receivers' life on the video feed page: loading and flushing zones, the
// zone names, when the warm pool (video_feed_warm_pool.h) follows them, the edit session
// ("dialog"), and the releases when the page is left, closed or shut down.
#include "core/log/log.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

namespace {

// Moves zone records into the page's drafts and back, and ties the manager's edit session to the
// current zone. Loading fills the drafts, keeps a snapshot of them in _loaded_cfg and refreshes
// the preview; flushing writes them back when they differ from that snapshot. Leaving a zone
// either cancels its session or commits it, and both read the zone id from the list, so they must
// run before the list or its current entry changes.
auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_runtime");

}  // namespace

void VideoFeedBridge::_load_current_zone() {
    _edit_session_active = false;
    _active_section = QStringLiteral("video");
    const core::Json cfg = stored_feed_of(_zones->current());
    _loading = true;
    // _loading must fall even when reading the record throws; left true, it would make
    // _refresh_preview return at once from then on.
    try {
        _apply_config(cfg);
    } catch (...) {
        _loading = false;
        throw;
    }
    _loading = false;
    // The snapshot comes from the drafts, not from cfg, so a value that changes form merely by
    // being read does not count as an edit.
    _loaded_cfg = _current_cfg();
    _clear_source_error();
    _ptz->clear_error();
    _refresh_preview();
    emit _zoneChanged();
}

bool VideoFeedBridge::_current_zone_edited() const {
    return _zones->current() != nullptr && !(_current_cfg() == _loaded_cfg);
}

void VideoFeedBridge::_flush_current_zone() {
    core::Json* zone = _zones->current();
    if (!zone || !zone->is_object() || !_current_zone_edited()) return;
    (*zone)["video_feed"] = _current_cfg();
    _loaded_cfg = _current_cfg();
}

core::Json VideoFeedBridge::flush_zones() {
    _flush_current_zone();
    return _zones->zones();
}

void VideoFeedBridge::load_zones(const core::Json& zones) {
    const QSet<QString> new_ids = VideoFeedZoneList::ids_of(zones);
    // Both releases come before the new list is loaded, because release_runtime looks up the old
    // current zone to cancel its session.
    release_warm_pool();
    release_runtime();
    if (_manager) {
        _manager->prune_zones(new_ids);
        _manager->reset_removed_zones();
    }
    _zones->load(zones);
    _stored_zones = _zones->zones();
    _load_current_zone();
    _warm_pool.sync(_zones->zones());
}

void VideoFeedBridge::set_manager(video::FeedManagerPort* manager) {
    if (manager == _manager.data()) return;
    release_warm_pool();
    if (_manager)
        disconnect(_manager, &video::FeedManagerPort::receiver_replaced, this,
                   &VideoFeedBridge::_on_manager_receiver_replaced);
    _manager = manager;
    _warm_pool.set_manager(manager);
    if (manager)
        connect(manager, &video::FeedManagerPort::receiver_replaced, this,
                &VideoFeedBridge::_on_manager_receiver_replaced);
    // An unchanged draft would otherwise match the old signature and leave the previous manager's
    // receiver on show.
    _last_preview_signature.clear();
    _refresh_preview();
    _warm_pool.sync(_zones->zones());
}

void VideoFeedBridge::_on_manager_receiver_replaced(const QString& zone_id, video::VideoReceiver* receiver) {
    if (zone_id != _current_zone_id()) return;
    if (!preview_requested_for_cfg(_draft_preview_cfg())) return;
    _preview->attach(receiver);
}

void VideoFeedBridge::_ensure_edit_session() {
    if (_edit_session_active) return;
    const QString zone_id = _current_zone_id();
    if (!_manager || zone_id.isEmpty()) return;
    // The session starts from the record in the zone list, not from the drafts, which follow
    // through preview_draft.
    _manager->begin_edit(zone_id, stored_feed_of(_zones->current()), FEED_OWNER_DIALOG);
    _edit_session_active = true;
}

void VideoFeedBridge::release_runtime() {
    _edit_session_active = false;
    _last_preview_signature.clear();
    _ptz->drop_connection();
    const QString zone_id = _current_zone_id();
    if (_manager && !zone_id.isEmpty()) {
        _manager->cancel_edit(zone_id, FEED_OWNER_DIALOG);
        _manager->detach(zone_id, FEED_OWNER_DIALOG);
    }
    _preview->attach(nullptr);
}

// Unlike release_runtime, this keeps the draft: one that asks for a preview is committed before
// the page detaches, and any other is cancelled.
void VideoFeedBridge::park_runtime() {
    _ptz->park();
    _last_preview_signature.clear();
    const QString zone_id = _current_zone_id();
    if (_manager && !zone_id.isEmpty()) {
        const core::Json draft = _draft_preview_cfg();
        if (preview_requested_for_cfg(draft))
            _manager->commit_edit(zone_id, draft, FEED_OWNER_DIALOG);
        else
            _manager->cancel_edit(zone_id, FEED_OWNER_DIALOG);
        _manager->detach(zone_id, FEED_OWNER_DIALOG);
    }
    _edit_session_active = false;
    _preview->attach(nullptr);
}

void VideoFeedBridge::release_all() {
    _ndi->close();
    release_warm_pool();
    release_runtime();
    _ndi->stop_discovery();
    try {
        _ptz->controller()->close();
    } catch (const std::exception& error) {
        LOG.debug("Error closing PTZ controller: {}", error.what());
    }
}

}  // namespace spotwright::ui::qml_shell
