// Beam compensation of the shown fixture: the modes it offers, the mode list and status line, the
// calibrate button, and the calls the home page makes of the beam window through the panel.
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge_log.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

// The status's `mode`, "off" when missing.
QString status_mode(const core::Json& status) {
    // Null and missing modes both read as BEAM_OFF, so callers always get a key to look up.
    const core::Json* mode = status.is_object() ? status.find("mode") : nullptr;
    if (!mode || mode->is_null()) return BEAM_OFF;
    // Whatever text comes out is checked against the offered keys only in _sync_beam_mode_combo;
    // _refresh_beam_summary labels it as it is.
    return QString::fromStdString(core::display_text(*mode));
}

// Judged by truthiness, so a missing key or a status that is no object reads as false.
bool status_flag(const core::Json& status, std::string_view key) {
    const core::Json* value = status.is_object() ? status.find(key) : nullptr;
    return value && core::truthy(*value);
}

// A count that is missing or does not read as a whole number gives 0, so the status line can be
// built from a partial status.
std::int64_t status_count(const core::Json& status, std::string_view key) {
    const core::Json* value = status.is_object() ? status.find(key) : nullptr;
    return value ? core::loose_int(*value).value_or(0) : 0;
}

}  // namespace

// BEAM_OFF is always there and always first. Zoom alone gives BEAM_ZOOM, zoom with focus gives
// BEAM_ZOOM_FOCUS instead, and focus alone adds nothing: iris, zoom and focus together give off,
// iris and zoom-focus. Presence of a key is enough, because set_current_fixture keeps only
// capabilities above 0, under lower-case names.
QStringList TrackingSettingsBridge::_beam_available_modes() const {
    QStringList modes{BEAM_OFF};
    const bool zoom = _current_attr_caps.contains("zoom");
    const bool focus = _current_attr_caps.contains("focus");
    if (_current_attr_caps.contains("iris")) modes << BEAM_IRIS;
    if (zoom && !focus) modes << BEAM_ZOOM;
    if (zoom && focus) modes << BEAM_ZOOM_FOCUS;
    return modes;
}

// Needs _current_fixture_id and _current_attr_caps to be up to date, and the window to know the
// fixture, since the current mode is read back from the window's status.
void TrackingSettingsBridge::_sync_beam_mode_combo() {
    const QStringList keys = _current_fixture_id.isEmpty() ? QStringList{BEAM_OFF} : _beam_available_modes();
    QString current = status_mode(_beam_dlg->get_beam_status(_current_fixture_id));
    if (!keys.contains(current)) {
        // A mode the fixture no longer offers is switched off in the window too.
        current = BEAM_OFF;
        _beam_dlg->set_mode(current);
    }
    // Keys and labels run in parallel: the position picked in the label list is the index
    // onBeamModeActivated uses on the keys. Keys, labels and index are all set before the first
    // signal, so a slot never sees a mix of old and new.
    _beam_mode_keys = keys;
    _beam_mode_labels.clear();
    for (const QString& key : keys) _beam_mode_labels << beam_mode_label(key);
    _beam_mode_index = static_cast<int>(std::max<qsizetype>(0, keys.indexOf(current)));
    emit _beamModesChanged();
    emit _beamModeIndexChanged();
}

// The text is rebuilt from the window's status each time, so this has to run after a change to the
// mode, mesh or beam data, not before it.
void TrackingSettingsBridge::_refresh_beam_summary() {
    if (_current_fixture_id.isEmpty()) {
        _beam_button_enabled = false;
        _beam_status_text.clear();
        emit _beamButtonEnabledChanged();
        emit _beamStatusTextChanged();
        return;
    }
    const core::Json status = _beam_dlg->get_beam_status(_current_fixture_id);
    _beam_button_enabled = status_flag(status, "enabled");
    emit _beamButtonEnabledChanged();
    if (!_beam_button_enabled) {
        _beam_status_text = QStringLiteral("Disabled");
    } else {
        const QString sep = QStringLiteral(" \u00b7 ");
        // With done 3, total 9 and completed set, the text is the mode's label followed by " · 3/9
        // points · calibrated".
        QString text = beam_mode_label(status_mode(status)) + sep +
                       QString::number(status_count(status, "done")) + u'/' +
                       QString::number(status_count(status, "total")) + QStringLiteral(" points");
        if (status_flag(status, "completed")) text += sep + QStringLiteral("calibrated");
        if (status_flag(status, "computed")) text += sep + QStringLiteral("computed");
        _beam_status_text = text;
    }
    emit _beamStatusTextChanged();
}

void TrackingSettingsBridge::onBeamModeActivated(int index) {
    // at() needs an index in range, and the list may have been rebuilt since the view last read
    // it.
    if (_current_fixture_id.isEmpty() || index < 0 || index >= _beam_mode_keys.size()) return;
    guarded([&] {
        // The window takes the mode first: if this throws, the index keeps its old value, and the
        // summary below has to read the new mode back.
        _beam_dlg->set_mode(_beam_mode_keys.at(index));
        _beam_mode_index = index;
        emit _beamModeIndexChanged();
        _refresh_beam_summary();
        emit offsetsChanged();
    });
}

void TrackingSettingsBridge::openBeamDialog() {
    if (_current_fixture_id.isEmpty()) return;
    guarded([&] {
        // The window gets its fixture, mode and mesh points before it opens, so it does not come
        // up with another fixture's data.
        _beam_dlg->set_active_fixture(_current_fixture_id, _current_fixture_name, _current_attr_caps);
        if (_beam_mode_index >= 0 && _beam_mode_index < _beam_mode_keys.size())
            _beam_dlg->set_mode(_beam_mode_keys.at(_beam_mode_index));
        _beam_dlg->set_mesh_points(_mesh_points);
        _beam_dlg->open_for_fixture();
        _refresh_beam_summary();
    });
}

void TrackingSettingsBridge::on_fixture_values_changed(const core::Json& state_map) {
    _beam_dlg->on_fixture_values_changed(state_map);
}

void TrackingSettingsBridge::on_beam_point_clicked(int index) {
    _beam_dlg->on_point_clicked(index);
}

bool TrackingSettingsBridge::is_beam_calibrating() const {
    return _beam_dlg->is_beam_calibrating();
}

bool TrackingSettingsBridge::is_beam_dialog_visible() const {
    return _beam_dlg->isVisible();
}

// Always the status of the shown fixture; with none shown, the empty id is passed on.
core::Json TrackingSettingsBridge::beam_status() const {
    return _beam_dlg->get_beam_status(_current_fixture_id);
}

quint64 TrackingSettingsBridge::beam_dialog_activation_order() const {
    return _beam_dlg->activation_order();
}

void TrackingSettingsBridge::abort_beam_calibration() {
    _beam_dlg->abort_calibration();
}

std::optional<QString> TrackingSettingsBridge::beam_abort_question_text() const {
    return _beam_dlg->abort_question_text();
}

bool TrackingSettingsBridge::request_beam_feed_switch_guard(const QString& zone_id,
                                                            std::function<void()> on_accept,
                                                            std::function<void()> on_cancel) {
    return _beam_dlg->request_feed_switch_guard(zone_id, std::move(on_accept), std::move(on_cancel));
}

// Takes the fixture by id, so it is not tied to the one shown in the panel.
tracking::BeamValues TrackingSettingsBridge::evaluate_beam_values(const QString& fixture_id, double nx,
                                                                  double ny) const {
    return _beam_dlg->evaluate_beam_values(fixture_id, nx, ny);
}

}  // namespace spotwright::ui::qml_shell
