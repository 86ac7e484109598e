// The PTZ half of the video feed page: the PTZ drafts' setters, Connect and Disconnect, the one warm
// session that lets a live camera connection outlive a zone switch, the controller's answers (which
// may belong to a zone the operator has left), presets, moves and the PTZ error text.
//
// The controller works on a thread of its own and answers queued. A request records its zone and
// settings as pending; the connected answer turns them into the warm session. Every status text is
// masked before it is logged or shown.
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "core/json_qvariant.h"
#include "core/log.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "ui/qml_shell/bridge/video_feed_bridge.h"
#include "ui/qml_shell/models/ptz_presets_model.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.video_feed_ptz");

QVariantList records_only(const QVariantList& list) {
    QVariantList out;
    for (const QVariant& entry : list)
        if (entry.typeId() == QMetaType::QVariantMap) out.append(entry);
    return out;
}

bool is_empty_record(const core::Json& record) {
    return !record.is_object() || record.as_object().size() == 0;
}

// An int as Python's int() makes it: fractions cut toward zero, a text that is no integer gives 0.
int port_value(const QVariant& value) {
    bool ok = false;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        return std::isfinite(d) ? static_cast<int>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0))
                                : 0;
    }
    const int n = value.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

}  // namespace

void VideoFeedBridge::_configure_ptz(const core::Json& cfg) {
    _ptz_controller->configure(core::json_to_qvariant(cfg).toMap());
}

void VideoFeedBridge::_request_ptz_connection() {
    _ptz_pending_zone_id = _current_zone_id();
    _ptz_pending_cfg = _current_ptz_cfg();
    _ptz_controller->connect_backend();
}

void VideoFeedBridge::openVideoSection() {
    _active_section = _active_section == QLatin1String("video") ? QString() : QStringLiteral("video");
    emit _ptzChanged();
}

void VideoFeedBridge::openPtzSection() {
    _active_section = _active_section == QLatin1String("ptz") ? QString() : QStringLiteral("ptz");
    emit _ptzChanged();
}

void VideoFeedBridge::_ptz_setter_tail(bool configure) {
    _clear_ptz_error();
    // A shown or warm connection is left alone: the edit takes effect at the next Connect.
    if (configure && !_ptz_connected && _warm_ptz_zone_id.isEmpty()) _configure_ptz(_current_ptz_cfg());
    emit _ptzChanged();
}

void VideoFeedBridge::setPtzHost(const QString& value) {
    _ptz.host = value;
    _ptz_setter_tail();
}

void VideoFeedBridge::setPtzUser(const QString& value) {
    _ptz.user = value;
    _ptz_setter_tail();
}

void VideoFeedBridge::setPtzPassword(const QString& value) {
    _ptz.password = value;
    _ptz_setter_tail();
}

void VideoFeedBridge::setPtzPort(const QVariant& value) {
    _ptz.port = std::max(0, port_value(value));
    _ptz_setter_tail();
}

void VideoFeedBridge::setPtzSpeed(double value) {
    _ptz.speed = clamp_ptz_speed(value);
    // The worker never reads the speed, and a configure while a connection attempt is in flight
    // would drop the fresh connection: the slider only changes the draft.
    _ptz_setter_tail(false);
}

void VideoFeedBridge::connectPtz() {
    if (_ptz.host.trimmed().isEmpty()) {
        _set_ptz_error(QStringLiteral("Enter the PTZ camera IP first."));
        return;
    }
    _clear_ptz_error();
    if (!_warm_ptz_zone_id.isEmpty() && !_current_ptz_is_warm()) {
        _clear_warm_ptz_session();
        _ptz_controller->disconnect_backend();
    }
    _configure_ptz(_current_ptz_cfg());
    _request_ptz_connection();
}

void VideoFeedBridge::disconnectPtz() {
    _clear_ptz_error();
    _clear_warm_ptz_session();
    _set_ptz_visible_state(false);
    _ptz_controller->disconnect_backend();
}

void VideoFeedBridge::_apply_ptz_config(const core::Json&) {
    // The drafts were read with the rest of the record; what is left is whether to connect.
    _ptz_preset_name.clear();
    _set_ptz_visible_state(false);
    if (_restore_warm_ptz_session()) return;
    // Another zone's (or other settings') live connection stays untouched.
    if (!_warm_ptz_zone_id.isEmpty()) return;
    const core::Json draft = _current_ptz_cfg();
    _configure_ptz(draft);
    if (ptz_backend_configured(draft)) _request_ptz_connection();
}

bool VideoFeedBridge::_current_ptz_is_warm() const {
    return !_warm_ptz_zone_id.isEmpty() && _warm_ptz_zone_id == _current_zone_id() &&
           _warm_ptz_cfg == _current_ptz_cfg();
}

bool VideoFeedBridge::_restore_warm_ptz_session() {
    if (!_current_ptz_is_warm()) return false;
    _clear_ptz_error();
    _set_ptz_visible_state(true, _warm_ptz_presets);
    return true;
}

void VideoFeedBridge::_cache_ptz_session() {
    const core::Json draft = _current_ptz_cfg();
    if (!_ptz_connected || !ptz_backend_configured(draft)) return;
    const QString zone_id = _current_zone_id();
    // When this zone's connection is the warm one, its settings are the ones it was made with, not
    // the drafts edited since: else coming back would show "connected" while moves go to the old
    // camera.
    if (_warm_ptz_zone_id.isEmpty() || _warm_ptz_zone_id != zone_id) {
        _warm_ptz_zone_id = zone_id;
        _warm_ptz_cfg = draft;
    }
    _warm_ptz_presets = _ptz_presets;
}

void VideoFeedBridge::_on_ptz_connected_changed(bool connected) {
    const QString current = _current_zone_id();
    if (connected) {
        const QString target = _ptz_pending_zone_id.isEmpty() ? current : _ptz_pending_zone_id;
        const core::Json target_cfg =
            is_empty_record(_ptz_pending_cfg) ? _current_ptz_cfg() : _ptz_pending_cfg;
        _warm_ptz_zone_id = target;
        _warm_ptz_cfg = target_cfg;
        _ptz_pending_zone_id.clear();
        _ptz_pending_cfg = core::Json::object();
        if (target == current) {
            _clear_ptz_error();
            _set_ptz_visible_state(true, _warm_ptz_presets);
        } else {
            _set_ptz_visible_state(false);
        }
        return;
    }
    const QString pending_zone = _ptz_pending_zone_id;
    const core::Json pending_cfg = _ptz_pending_cfg;
    const QString warm_zone = _warm_ptz_zone_id;
    _clear_warm_ptz_session();
    // The report that comes before every attempt, and that of a failed one, keep the request.
    if (!pending_zone.isEmpty()) {
        _ptz_pending_zone_id = pending_zone;
        _ptz_pending_cfg = pending_cfg;
    }
    if (warm_zone == current) {
        _set_ptz_visible_state(false);
    } else {
        _ptz_connected = false;
        emit _ptzChanged();
    }
}

void VideoFeedBridge::_on_ptz_status_changed(const QString& text) {
    const QString msg = mask_source_secrets(format_ptz_error(text));
    if (msg.isEmpty()) return;
    const QString current = _current_zone_id();
    // The error of a zone not on screen is dropped, not kept for later.
    if (_ptz_pending_zone_id != current && _warm_ptz_zone_id != current) return;
    LOG.info("PTZ status for zone {}: {}", current.toStdString(), msg.toStdString());
    _set_ptz_error(msg);
}

void VideoFeedBridge::_on_ptz_presets_changed(const QVariantList& presets) {
    const QVariantList items = records_only(presets);
    const QString current = _current_zone_id();
    const QString target = !_warm_ptz_zone_id.isEmpty()      ? _warm_ptz_zone_id
                           : !_ptz_pending_zone_id.isEmpty() ? _ptz_pending_zone_id
                                                             : current;
    if (!target.isEmpty()) _warm_ptz_presets = items;
    if (target == current && (_ptz_connected || _ptz_pending_zone_id == target))
        _set_ptz_visible_state(_ptz_connected, items);
}

void VideoFeedBridge::setPtzPresetName(const QString& value) {
    _ptz_preset_name = value;
    _clear_ptz_error();
    emit _ptzChanged();
}

void VideoFeedBridge::setCurrentPtzPresetIndex(int index) {
    _current_ptz_preset_index = index >= 0 && index < _ptz_presets.size() ? index : -1;
    _clear_ptz_error();
    emit _ptzChanged();
}

void VideoFeedBridge::refreshPtzPresets() {
    _clear_ptz_error();
    _ptz_controller->refresh_presets();
}

void VideoFeedBridge::recallPreset(int index) {
    _clear_ptz_error();
    _ptz_controller->goto_preset(_ptz_presets_model->token_at(index));
}

void VideoFeedBridge::storePreset() {
    _clear_ptz_error();
    _ptz_controller->store_preset(_ptz_preset_name, QString(), false);
}

void VideoFeedBridge::overwritePreset(int index) {
    const QString token = _ptz_presets_model->token_at(index);
    QString name = _ptz_preset_name.trimmed();
    // An empty name field keeps the preset's own name; a typed one renames it.
    if (name.isEmpty() && index >= 0 && index < _ptz_presets.size())
        name = _ptz_presets[index].toMap().value(QStringLiteral("name")).toString().trimmed();
    _clear_ptz_error();
    _ptz_controller->store_preset(name, token, true);
}

void VideoFeedBridge::startPtzMove(double pan, double tilt, double zoom) {
    const double speed = _ptz.speed;
    _ptz_controller->continuous_move(pan * speed, tilt * speed, zoom * speed);
}

void VideoFeedBridge::stopPtzMove() {
    _ptz_controller->stop();
}

}  // namespace spotwright::ui::qml_shell
