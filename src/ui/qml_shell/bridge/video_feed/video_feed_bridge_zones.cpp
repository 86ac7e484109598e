// Zone list editing on the video feed page: add, rename, delete and switch through the page's
// dialog requests, Save, Cancel, and the answers to the dialogs.
#include <QUuid>

#include "core/log/log.h"
#include "core/video_source_kinds.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

namespace {

// Edits the zone list and decides what happens to the current zone's drafts and receiver each
// time. Adding and switching share one order: flush and leave the old zone while it is still
// current, change the list, then load the new current zone. Deleting releases without flushing.
// Saving validates edited drafts, ends the edit session, publishes the list and then reports
// deletions to the manager, while cancelling drops those pending deletions.
auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_bridge");

// Id128 text has no braces or hyphens, so the first eight characters are plain hex digits, as in
// "zone_1a2b3c4d".
QString new_zone_id() {
    return QStringLiteral("zone_") + QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
}

}  // namespace

void VideoFeedBridge::setPreviewItem(const QVariant& item) {
    _preview->set_item(item.value<QObject*>());
}

void VideoFeedBridge::openVideoSection() {
    // Both sections share one string, so opening one closes the other; pressing the open one
    // empties the string and leaves none open.
    _active_section = _active_section == QLatin1String("video") ? QString() : QStringLiteral("video");
    emit _ptzChanged();
}

void VideoFeedBridge::openPtzSection() {
    _active_section = _active_section == QLatin1String("ptz") ? QString() : QStringLiteral("ptz");
    emit _ptzChanged();
}

void VideoFeedBridge::addZone() {
    // The suggestion is the field's value, selected, so Enter takes it and typing replaces it.
    const QString suggestion = _zones->suggested_name();
    _checked_input(QStringLiteral("New Feed"), QStringLiteral("Feed name"), suggestion, suggestion,
                   [this](const QString& name) { return _do_add_zone(name); });
}

// The flush comes first so that the record given to the warm pool already holds the drafts. A
// connected source is warmed before park_runtime detaches the page from it; an unconnected one is
// released and its session cancelled.
void VideoFeedBridge::_leave_current_zone() {
    _flush_current_zone();
    const bool keep = is_source_connected();
    const core::Json* outgoing = _zones->current();
    if (keep && outgoing) {
        _warm_pool.warm(outgoing, true);
        park_runtime();
    } else {
        release_runtime();
    }
}

bool VideoFeedBridge::_do_add_zone(const QString& name) {
    // The name is checked before the current zone is left, so a refusal does not disturb its
    // preview.
    if (const auto refusal = _zones->name_refusal(name)) {
        _alert(refusal->first, refusal->second);
        return false;
    }
    _leave_current_zone();
    // A new feed starts as NDI where the NDI runtime is installed, else as an RTSP camera.
    _zones->add(core::JsonObject{
        {"id", new_zone_id().toStdString()},
        {"name", name.trimmed().toStdString()},
        {"video_feed", core::JsonObject{{"protocol", std::string(_ndi_installed ? core::VIDEO_KIND_NDI
                                                                                : core::VIDEO_KIND_RTSP)}}},
        {"calibration", core::Json::object()}});
    _load_current_zone();
    // A zone made here has no stored record to keep: its settings are written as the page has them.
    _loaded_cfg = core::Json();
    _ndi->maybe_refresh();
    return true;
}

void VideoFeedBridge::renameCurrentZone() {
    const core::Json* zone = _zones->current();
    if (!zone) return;
    _checked_input(QStringLiteral("Rename Feed"), QStringLiteral("Feed name"), QString(),
                   record_text(zone->is_object() ? zone->find("name") : nullptr),
                   [this](const QString& name) { return _do_rename_zone(name); });
}

bool VideoFeedBridge::_do_rename_zone(const QString& name) {
    if (!_zones->current()) return true;
    if (const auto refusal = _zones->name_refusal(name, _zones->current_id())) {
        _alert(refusal->first, refusal->second);
        return false;
    }
    _zones->rename_current(name);
    return true;
}

void VideoFeedBridge::deleteCurrentZone() {
    const core::Json* zone = _zones->current();
    if (!zone) return;
    const auto [title, body] = VideoFeedZoneList::delete_confirmation(*zone);
    const QString zone_id = zone_id_of(*zone);
    const int idx = _zones->current_index();
    // The answer arrives later, so the zone's id and index are captured now and looked up again in
    // _do_delete_zone, which does nothing if the zone is no longer found.
    _confirm(
        title, body, [this, zone_id, idx] { _do_delete_zone(zone_id, idx); }, QStringLiteral("Delete"));
}

void VideoFeedBridge::_do_delete_zone(const QString& zone_id, int idx) {
    const int position = _zones->find(zone_id, idx);
    if (position < 0) return;
    _warm_pool.unwarm(zone_id);
    // Must precede remove_at, after which the current zone id may belong to another zone. The
    // manager hears of the deletion through apply_zone_removals, not here.
    release_runtime();
    _zones->remove_at(position);
    _load_current_zone();
}

void VideoFeedBridge::switchZone(int index) {
    // Choosing the current zone again is ignored, so its receiver is not released and reloaded for
    // nothing.
    if (index == _zones->current_index() || index < 0 || index >= _zones->size()) return;
    _leave_current_zone();
    _zones->set_current(index);
    _load_current_zone();
}

// Returns false when validation fails, before the zone record, the edit session or the stored list
// has been touched, so the operator can correct the drafts and save again.
bool VideoFeedBridge::save() {
    core::Json cfg;
    const bool has_zone = _zones->current() != nullptr;
    // A zone the operator did not edit keeps its stored record as it is, readable or not.
    const bool edited = _current_zone_edited();
    if (has_zone && !edited) cfg = sub_record(*_zones->current(), "video_feed");
    if (edited) {
        try {
            cfg = _validate_current_config();
        } catch (const std::exception& error) {
            const QString msg = QString::fromUtf8(error.what());
            LOG.info("VideoFeedBridge.save: validation failed: {}", mask_source_secrets(msg).toStdString());
            // The message text picks where the error is shown: "PTZ" in capitals or "preset" in
            // any case goes to the PTZ section, everything else to the source fields.
            if (msg.contains(QLatin1String("PTZ")) || msg.toLower().contains(QLatin1String("preset")))
                _ptz->set_error(msg);
            else
                _set_source_error(msg);
            return false;
        }
    }
    _clear_source_error();
    _ptz->clear_error();
    if (edited) {
        (*_zones->current())["video_feed"] = cfg;
        // The snapshot is taken from the drafts, not from the validated cfg, because
        // _current_zone_edited compares drafts; a difference in form would otherwise keep the zone
        // marked as edited.
        _loaded_cfg = _current_cfg();
    }
    const QString zone_id = _current_zone_id();
    LOG.debug("VideoFeedBridge.save: emitting {} zone(s)", _zones->size());
    if (_manager && !zone_id.isEmpty()) {
        _manager->commit_edit(zone_id, cfg, FEED_OWNER_DIALOG);
        _manager->detach(zone_id, FEED_OWNER_DIALOG);
    }
    _edit_session_active = false;
    _last_preview_signature.clear();
    _preview->attach(nullptr);
    _ptz->drop_connection();
    // Updated before the signals go out, so a slot that asks about unsaved changes compares
    // against the list just saved.
    _stored_zones = _zones->zones();
    emit zones_saved(_stored_zones);
    emit _hasChangesChanged();
    // Deleted zones stop everywhere only once their deletion is stored.
    apply_zone_removals();
    release_warm_pool();
    return true;
}

void VideoFeedBridge::apply_zone_removals() {
    // The removed ids are taken even when there is no manager to tell.
    const QStringList removed = _zones->take_removed();
    if (!_manager) return;
    for (const QString& zone_id : removed) _manager->zone_removed(zone_id);
}

void VideoFeedBridge::prepare_close() {
    release_runtime();
    release_warm_pool();
}

// Nothing is flushed, so the current drafts do not enter the list. Forgetting the removals keeps a
// later save from reporting these abandoned deletions to the manager.
void VideoFeedBridge::cancel() {
    prepare_close();
    _zones->forget_removed();
    emit cancelled();
}

}  // namespace spotwright::ui::qml_shell
