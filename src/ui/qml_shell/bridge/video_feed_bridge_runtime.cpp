// The zone list and the receivers' life on the video feed page: loading and flushing zones, the
// zone names, the warm pool ("feed_setup") and the edit session ("dialog"), and the releases when
// the page is left, closed or shut down.
#include <QStringListModel>
#include <QThread>

#include "core/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_runtime");

// How long shutdown waits for an NDI discovery before it lets the thread end on its own.
constexpr unsigned long DISCOVER_STOP_WAIT_MS = 2000;

QString id_text(const core::Json& zone) {
    return record_text(zone.is_object() ? zone.find("id") : nullptr);
}

core::Json stored_feed(const core::Json* zone) {
    return zone ? sub_record(*zone, "video_feed") : core::Json::object();
}

}  // namespace

// The pointer leads into _zones, so it holds only until the list is replaced. An empty list has
// index -1 and gives null, as does an index past the end.
core::Json* VideoFeedBridge::_current_zone() {
    auto& list = _zones.as_array();
    if (_current_idx < 0 || _current_idx >= static_cast<int>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(_current_idx)];
}

const core::Json* VideoFeedBridge::_current_zone() const {
    return const_cast<VideoFeedBridge*>(this)->_current_zone();
}

QString VideoFeedBridge::_current_zone_id() const {
    const core::Json* zone = _current_zone();
    return zone ? id_text(*zone) : QString();
}

void VideoFeedBridge::_reload_zone_names() {
    QStringList names;
    int i = 0;
    for (const core::Json& zone : _zones.as_array()) names.append(zone_tab_text(zone, i++));
    _zone_names->setStringList(names);
    emit _zoneChanged();
}

// With no current zone an empty record goes through the same path. The edit flag is lowered first,
// so the next _ensure_edit_session opens a session for this zone.
void VideoFeedBridge::_load_current_zone() {
    _edit_session_active = false;
    _active_section = QStringLiteral("video");
    const core::Json cfg = stored_feed(_current_zone());
    // _loading marks drafts that change through a load and not through the operator; setProtocol,
    // for one, starts no NDI refresh while it is set. It has to fall after an exception too, or
    // that refresh would stay off.
    _loading = true;
    try {
        _apply_config(cfg);
    } catch (...) {
        _loading = false;
        throw;
    }
    _loading = false;
    // The baseline is what the drafts give back after the read, not the stored record: a field
    // that the read fills in or normalises then does not count as an edit.
    _loaded_cfg = _current_cfg();
    _clear_source_error();
    _clear_ptz_error();
    _refresh_preview();
    emit _zoneChanged();
}

bool VideoFeedBridge::_current_zone_edited() const {
    return _current_zone() != nullptr && !(_current_cfg() == _loaded_cfg);
}

// Writes only when the drafts differ from the baseline, so a zone that was merely looked at keeps
// its stored record. The new baseline makes a second flush without further edits do nothing.
void VideoFeedBridge::_flush_current_zone() {
    core::Json* zone = _current_zone();
    if (!zone || !zone->is_object() || !_current_zone_edited()) return;
    (*zone)["video_feed"] = _current_cfg();
    _loaded_cfg = _current_cfg();
}

core::Json VideoFeedBridge::flush_zones() {
    _flush_current_zone();
    return _zones;
}

void VideoFeedBridge::load_zones(const core::Json& zones) {
    const core::Json list = zones.is_array() ? zones : core::Json::array();
    QSet<QString> new_ids;
    for (const core::Json& zone : list.as_array()) {
        const QString id = id_text(zone);
        if (!id.isEmpty()) new_ids.insert(id);
    }
    // Both releases come before _zones changes: release_runtime finds the zone to cancel and
    // detach through _current_zone_id(), which would otherwise already name a zone of the new
    // list.
    release_warm_pool();
    release_runtime();
    if (_manager) {
        _manager->prune_zones(new_ids);
        _manager->reset_removed_zones();
    }
    _removed_zone_ids.clear();
    _zones = list;
    _current_idx = _zones.as_array().empty() ? -1 : 0;
    _reload_zone_names();
    _load_current_zone();
    _sync_warm_pool();
}

// The warm pool is released while _manager is still the old one, because _unwarm_zone detaches
// through it; the sync at the end attaches the zones at the new manager.
void VideoFeedBridge::set_manager(video::FeedManagerPort* manager) {
    if (manager == _manager.data()) return;
    release_warm_pool();
    if (_manager)
        disconnect(_manager, &video::FeedManagerPort::receiver_replaced, this,
                   &VideoFeedBridge::_on_manager_receiver_replaced);
    _manager = manager;
    if (manager)
        connect(manager, &video::FeedManagerPort::receiver_replaced, this,
                &VideoFeedBridge::_on_manager_receiver_replaced);
    _last_preview_signature.clear();
    _refresh_preview();
    _sync_warm_pool();
}

void VideoFeedBridge::_on_manager_receiver_replaced(const QString& zone_id, video::VideoReceiver* receiver) {
    if (zone_id != _current_zone_id()) return;
    if (!preview_requested_for_cfg(_draft_preview_cfg())) return;
    _attach_receiver(receiver);
}

void VideoFeedBridge::_warm_zone(const core::Json* zone, bool connected) {
    if (!_manager || !zone || !zone->is_object()) return;
    const QString zone_id = id_text(*zone);
    if (zone_id.isEmpty() || _warm_zone_ids.contains(zone_id)) return;
    const core::Json cfg = stored_feed(zone);
    if (!should_warm(cfg, connected)) return;
    _manager->attach(zone_id, cfg, FEED_CONSUMER_SETUP);
    _warm_zone_ids.insert(zone_id);
}

// The id is forgotten even when the manager is gone, so a later manager gets a new attach.
void VideoFeedBridge::_unwarm_zone(const QString& zone_id) {
    if (zone_id.isEmpty()) return;
    if (_warm_zone_ids.contains(zone_id) && _manager) _manager->detach(zone_id, FEED_CONSUMER_SETUP);
    _warm_zone_ids.remove(zone_id);
}

// Brings the warm set in line with the stored records. With A and B warm and B and C wanted, C is
// attached, B is left as it is and A is detached.
void VideoFeedBridge::_sync_warm_pool() {
    if (!_manager) return;
    QSet<QString> keep;
    for (const core::Json& zone : _zones.as_array()) {
        if (!zone.is_object()) continue;
        const QString zone_id = id_text(zone);
        if (zone_id.isEmpty()) continue;
        const core::Json* stored = zone.find("video_feed");
        if (stored && !stored->is_object() && core::truthy(*stored))
            LOG.log_once(
                core::log::Level::Warning, "video_feed:" + zone_id.toStdString(),
                "Zone " + zone_id.toStdString() + " has video settings that are no record; read as empty");
        const core::Json cfg = stored_feed(&zone);
        if (!should_warm(cfg, false)) continue;
        keep.insert(zone_id);
        if (!_warm_zone_ids.contains(zone_id)) {
            _manager->attach(zone_id, cfg, FEED_CONSUMER_SETUP);
            _warm_zone_ids.insert(zone_id);
        }
    }
    // The difference is a set of its own, so _unwarm_zone can remove ids from _warm_zone_ids
    // during the loop.
    for (const QString& zone_id : _warm_zone_ids - keep) _unwarm_zone(zone_id);
}

void VideoFeedBridge::release_warm_pool() {
    for (const QString& zone_id : QSet<QString>(_warm_zone_ids)) _unwarm_zone(zone_id);
}

// Opens the edit from the stored record, not from the drafts. Without a manager or a zone id the
// flag stays down, so a later call tries again.
void VideoFeedBridge::_ensure_edit_session() {
    if (_edit_session_active) return;
    const QString zone_id = _current_zone_id();
    if (!_manager || zone_id.isEmpty()) return;
    _manager->begin_edit(zone_id, stored_feed(_current_zone()), FEED_OWNER_DIALOG);
    _edit_session_active = true;
}

// Ends what the page holds for the zone, the live camera connection included; park_runtime instead
// keeps a PTZ connection warm and can commit the drafts.
void VideoFeedBridge::release_runtime() {
    _edit_session_active = false;
    _last_preview_signature.clear();
    _clear_warm_ptz_session();
    _set_ptz_visible_state(false);
    _ptz_controller->disconnect_backend();
    const QString zone_id = _current_zone_id();
    if (_manager && !zone_id.isEmpty()) {
        _manager->cancel_edit(zone_id, FEED_OWNER_DIALOG);
        _manager->detach(zone_id, FEED_OWNER_DIALOG);
    }
    _attach_receiver(nullptr);
}

void VideoFeedBridge::park_runtime() {
    // Has to come first: caching does nothing unless _ptz_connected is still set, and the next
    // call takes the connection off the page.
    _cache_ptz_session();
    _set_ptz_visible_state(false);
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
    _attach_receiver(nullptr);
}

void VideoFeedBridge::release_all() {
    // Set first, so a discovery result that arrives during or after the shutdown no longer touches
    // the model.
    _ptz_closed = true;
    release_warm_pool();
    release_runtime();
    _stop_discover_thread();
    try {
        _ptz_controller->close();
    } catch (const std::exception& error) {
        LOG.debug("Error closing PTZ controller: {}", error.what());
    }
}

void VideoFeedBridge::_stop_discover_thread() {
    // Taking the pointer out first makes a finished still queued from this thread miss in
    // _on_ndi_discovery_finished, which compares its sender with _discover_thread.
    QThread* thread = std::exchange(_discover_thread, nullptr);
    if (!thread) return;
    _set_ndi_searching(false);
    if (thread->isRunning()) {
        thread->requestInterruption();
        if (!thread->wait(DISCOVER_STOP_WAIT_MS)) {
            // Deleting a running thread aborts the program: it goes when it ends.
            LOG.warning("NDI discovery still running after {} ms; it is left to finish",
                        DISCOVER_STOP_WAIT_MS);
            // The bridge is the thread's parent and would delete it with itself, running or not.
            thread->setParent(nullptr);
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            // The thread may have ended between the wait and the connect; its finished was then
            // emitted too early to trigger the deletion. A second deleteLater does no harm.
            if (!thread->isRunning()) thread->deleteLater();
            return;
        }
    }
    thread->deleteLater();
}

void VideoFeedBridge::auto_refresh_ndi() {
    _maybe_refresh_ndi();
}

}  // namespace spotwright::ui::qml_shell
