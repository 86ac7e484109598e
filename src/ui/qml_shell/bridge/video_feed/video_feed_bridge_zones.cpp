// Zone list editing on the video feed page: add, rename, delete and switch through the page's
// dialog requests, Save, Cancel, and the answers to the dialogs.
#include <QUuid>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/video_source_kinds.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_bridge");

QString text_of(const core::Json& zone, std::string_view key) {
    const core::Json* value = zone.is_object() ? zone.find(key) : nullptr;
    return record_text(value);
}

bool non_empty_list(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value && core::truthy(*value);
}

QString new_zone_id() {
    return QStringLiteral("zone_") + QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
}

}  // namespace

void VideoFeedBridge::setPreviewItem(const QVariant& item) {
    _set_preview_item(item.value<QObject*>());
}

void VideoFeedBridge::openVideoSection() {
    _active_section = _active_section == QLatin1String("video") ? QString() : QStringLiteral("video");
    emit _ptzChanged();
}

void VideoFeedBridge::openPtzSection() {
    _active_section = _active_section == QLatin1String("ptz") ? QString() : QStringLiteral("ptz");
    emit _ptzChanged();
}

bool VideoFeedBridge::_zone_name_exists(const QString& name, const QString& exclude_zone_id) const {
    const QString needle = name.trimmed().toLower();
    if (needle.isEmpty()) return false;
    for (const core::Json& zone : _zones.as_array()) {
        if (!zone.is_object()) continue;
        if (!exclude_zone_id.isEmpty() && text_of(zone, "id") == exclude_zone_id) continue;
        if (text_of(zone, "name").trimmed().toLower() == needle) return true;
    }
    return false;
}

void VideoFeedBridge::addZone() {
    // The suggestion is the field's value, selected, so Enter takes it and typing replaces it: the
    // first "Feed <n>" from the count of zones plus one that no zone has yet.
    std::size_t number = _zones.as_array().size() + 1;
    while (_zone_name_exists(QStringLiteral("Feed %1").arg(number))) ++number;
    const QString suggestion = QStringLiteral("Feed %1").arg(number);
    _checked_input(QStringLiteral("New Feed"), QStringLiteral("Feed name"), suggestion, suggestion,
                   [this](const QString& name) { return _do_add_zone(name); });
}

void VideoFeedBridge::_leave_current_zone() {
    _flush_current_zone();
    const bool keep = is_source_connected();
    const core::Json* outgoing = _current_zone();
    if (keep && outgoing) {
        _warm_pool.warm(outgoing, true);
        park_runtime();
    } else {
        release_runtime();
    }
}

bool VideoFeedBridge::_do_add_zone(const QString& name) {
    const QString clean = name.trimmed();
    if (clean.isEmpty()) {
        _alert(QStringLiteral("Invalid Feed Name"), QStringLiteral("Feed name cannot be empty."));
        return false;
    }
    if (_zone_name_exists(clean)) {
        _alert(QStringLiteral("Duplicate Feed"), QStringLiteral("Feed name must be unique."));
        return false;
    }
    _leave_current_zone();
    // A new feed starts as NDI where the NDI runtime is installed, else as an RTSP camera.
    _zones.push_back(core::JsonObject{
        {"id", new_zone_id().toStdString()},
        {"name", clean.toStdString()},
        {"video_feed", core::JsonObject{{"protocol", std::string(_ndi_installed ? core::VIDEO_KIND_NDI
                                                                                : core::VIDEO_KIND_RTSP)}}},
        {"calibration", core::Json::object()}});
    _current_idx = static_cast<int>(_zones.as_array().size()) - 1;
    _reload_zone_names();
    _load_current_zone();
    // A zone made here has no stored record to keep: its settings are written as the page has them.
    _loaded_cfg = core::Json();
    _ndi->maybe_refresh();
    return true;
}

void VideoFeedBridge::renameCurrentZone() {
    const core::Json* zone = _current_zone();
    if (!zone) return;
    _checked_input(QStringLiteral("Rename Feed"), QStringLiteral("Feed name"), QString(),
                   text_of(*zone, "name"), [this](const QString& name) { return _do_rename_zone(name); });
}

bool VideoFeedBridge::_do_rename_zone(const QString& name) {
    core::Json* zone = _current_zone();
    if (!zone) return true;
    const QString clean = name.trimmed();
    if (clean.isEmpty()) {
        _alert(QStringLiteral("Invalid Feed Name"), QStringLiteral("Feed name cannot be empty."));
        return false;
    }
    if (_zone_name_exists(clean, text_of(*zone, "id"))) {
        _alert(QStringLiteral("Duplicate Feed"), QStringLiteral("Feed name must be unique."));
        return false;
    }
    (*zone)["name"] = clean.toStdString();
    _reload_zone_names();
    return true;
}

std::pair<QString, QString> VideoFeedBridge::_delete_zone_confirm_payload(const core::Json& zone) const {
    const core::Json* name_value = zone.is_object() ? zone.find("name") : nullptr;
    const QString name =
        name_value
            ? (name_value->is_null() ? QString() : QString::fromStdString(core::display_text(*name_value)))
            : QStringLiteral("this feed");
    const core::Json calibration = sub_record(zone, "calibration");
    if (non_empty_list(calibration, "completed_fixtures"))
        return {
            QStringLiteral("Delete Feed?"),
            QLatin1Char('\'') + name +
                QStringLiteral("' has fixture calibration.\nDeleting this feed will also remove its mesh and "
                               "fixture calibration.\n\nContinue?")};
    if (non_empty_list(calibration, "mesh_points"))
        return {QStringLiteral("Delete Feed?"),
                QLatin1Char('\'') + name +
                    QStringLiteral("' has a calibration mesh.\nDeleting this feed will also remove its "
                                   "mesh.\n\nContinue?")};
    return {QStringLiteral("Delete Feed"),
            QStringLiteral("Delete feed '") + name + QStringLiteral("'? This cannot be undone.")};
}

void VideoFeedBridge::deleteCurrentZone() {
    const core::Json* zone = _current_zone();
    if (!zone) return;
    const auto [title, body] = _delete_zone_confirm_payload(*zone);
    const QString zone_id = text_of(*zone, "id");
    const int idx = _current_idx;
    _confirm(
        title, body, [this, zone_id, idx] { _do_delete_zone(zone_id, idx); }, QStringLiteral("Delete"));
}

void VideoFeedBridge::_do_delete_zone(const QString& zone_id, int idx) {
    // The answer may come after the list changed: the zone is found by its id, or not at all.
    auto& list = _zones.as_array();
    int position = -1;
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        if (list[static_cast<std::size_t>(i)].is_object() &&
            text_of(list[static_cast<std::size_t>(i)], "id") == zone_id) {
            position = i;
            break;
        }
    }
    if (zone_id.isEmpty() && idx >= 0 && idx < static_cast<int>(list.size()) &&
        text_of(list[static_cast<std::size_t>(idx)], "id").isEmpty())
        position = idx;
    if (position < 0) return;
    _warm_pool.unwarm(zone_id);
    release_runtime();
    if (!zone_id.isEmpty() && !_removed_zone_ids.contains(zone_id)) _removed_zone_ids.append(zone_id);
    list.erase(list.begin() + position);
    const int count = static_cast<int>(list.size());
    _current_idx = count == 0 ? -1 : std::max(0, std::min(position, count - 1));
    _reload_zone_names();
    _load_current_zone();
}

void VideoFeedBridge::switchZone(int index) {
    if (index == _current_idx || index < 0 || index >= static_cast<int>(_zones.as_array().size())) return;
    _leave_current_zone();
    _current_idx = index;
    _load_current_zone();
}

bool VideoFeedBridge::save() {
    core::Json cfg;
    const bool has_zone = _current_zone() != nullptr;
    // A zone the operator did not edit keeps its stored record as it is, readable or not.
    const bool edited = _current_zone_edited();
    if (has_zone && !edited) cfg = sub_record(*_current_zone(), "video_feed");
    if (edited) {
        try {
            cfg = _validate_current_config();
        } catch (const std::exception& error) {
            const QString msg = QString::fromUtf8(error.what());
            LOG.info("VideoFeedBridge.save: validation failed: {}", mask_source_secrets(msg).toStdString());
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
        (*_current_zone())["video_feed"] = cfg;
        _loaded_cfg = _current_cfg();
    }
    const QString zone_id = _current_zone_id();
    LOG.debug("VideoFeedBridge.save: emitting {} zone(s)", _zones.as_array().size());
    if (_manager && !zone_id.isEmpty()) {
        _manager->commit_edit(zone_id, cfg, FEED_OWNER_DIALOG);
        _manager->detach(zone_id, FEED_OWNER_DIALOG);
    }
    _edit_session_active = false;
    _last_preview_signature.clear();
    _attach_receiver(nullptr);
    _ptz->drop_connection();
    emit zones_saved(_zones);
    // Deleted zones stop everywhere only once their deletion is stored.
    apply_zone_removals();
    release_warm_pool();
    return true;
}

void VideoFeedBridge::apply_zone_removals() {
    const QStringList removed = std::exchange(_removed_zone_ids, {});
    if (!_manager) return;
    for (const QString& zone_id : removed) _manager->zone_removed(zone_id);
}

void VideoFeedBridge::prepare_close() {
    release_runtime();
    release_warm_pool();
}

void VideoFeedBridge::cancel() {
    prepare_close();
    _removed_zone_ids.clear();
    emit cancelled();
}

}  // namespace spotwright::ui::qml_shell
