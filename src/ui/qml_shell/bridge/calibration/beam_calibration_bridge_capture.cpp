// Beam modes, the fixture being calibrated, and the capture of its live beam values into the
// selected mesh point.
#include "core/fixtures/attr_vocabulary.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge_log.h"

namespace spotwright::ui::qml_shell {

using beam_detail::logger;
using beam_detail::quoted;

// The same id again keeps the session and the live values, but still deselects the point and reads
// the limits afresh.
void BeamCalibrationBridge::set_active_fixture(const QString& fixture_id, const QString& fixture_name,
                                               const core::Json& attr_caps) {
    if (fixture_id != _current_fixture_id) {
        // The session and the live values belong to the fixture being left: end the session while
        // that fixture is still current, so an abort restores its own entry.
        _stop_beam_calibration(true);
        _beam_current_values.clear();
    }
    _current_fixture_id = fixture_id;
    _current_fixture_name = fixture_name.isEmpty() ? _current_fixture_id : fixture_name;
    _beam_current_point_idx = -1;
    emit selected_point_changed(-1);
    _current_attr_caps.clear();
    if (attr_caps.is_object()) {
        for (const auto& [key, value] : attr_caps.as_object()) {
            const auto cap = core::loose_int(value);
            if (!cap) {
                logger().debug("Cannot parse attr cap for '{}': {}", key, quoted(value));
                continue;
            }
            // Without a positive limit here, _sync_beam_attr_max falls back to the stored maximum
            // or 255.
            if (*cap <= 0) continue;
            // Names are trimmed and lower-cased to match the mode's attribute names, so " Zoom "
            // is stored as "zoom".
            _current_attr_caps[QString::fromStdString(key).trimmed().toLower()] = *cap;
        }
    }
    _refresh_ui();
}

void BeamCalibrationBridge::set_active_zone(const QString& zone_name) {
    _current_zone_name = zone_name;
    _refresh_ui();
}

QString BeamCalibrationBridge::current_mode() const {
    return _current_mode_of(_current_entry());
}

void BeamCalibrationBridge::set_mode(const QString& mode) {
    BeamEntry* entry = _beam_entry(QString(), true);
    if (!entry) return;
    const QString new_mode = normalise_beam_mode(mode);
    const QString old_mode = entry->mode;
    if (new_mode == old_mode) {
        _refresh_ui();
        return;
    }
    const bool between_active = new_mode != BEAM_OFF && old_mode != BEAM_OFF;
    // Points recorded for one mode's attributes do not fit another's, so they go together with the
    // completion and the map. A switch to or from off clears none of the three here.
    if (between_active) {
        entry->calib_data.clear();
        entry->completed = false;
        _drop_fit(_current_fixture_id);
    }
    entry->mode = new_mode;
    // With no point selected, live values that arrive while listeners run are not recorded into an
    // entry whose mode has just changed.
    _beam_current_point_idx = -1;
    emit selected_point_changed(-1);
    // A listener may have loaded another record meanwhile: the maxima go only to an entry that
    // still has the new mode.
    entry = _beam_entry();
    if (entry && entry->mode == new_mode && new_mode != BEAM_OFF) _sync_beam_attr_max(*entry, new_mode);
    if (_beam_calibrating) {
        // To off: back to the session's start. Between two active modes the emptied points stay
        // empty: the snapshot holds the other mode's values.
        _stop_beam_calibration(new_mode == BEAM_OFF);
    }
    _refresh_ui();
}

// The fixture's own limit wins, then the maximum already stored, then 255. With a stored 65535 and
// no limit reported, 65535 stays; a reported 255 replaces it.
void BeamCalibrationBridge::_sync_beam_attr_max(BeamEntry& entry, const QString& mode) {
    for (const QString& attr : beam_mode_attrs(mode)) {
        const auto cap = _current_attr_caps.find(attr);
        if (cap != _current_attr_caps.end() && cap->second > 0) {
            entry.attr_max[attr] = cap->second;
        } else if (!entry.attr_max.contains(attr)) {
            entry.attr_max[attr] = 255;
        }
    }
}

void BeamCalibrationBridge::on_fixture_values_changed(const core::Json& state_map) {
    if (_current_fixture_id.isEmpty()) return;
    // Stands in for a missing or empty record, which leaves the live values as they were. It is
    // static so that the pointers to it stay valid.
    static const core::Json empty = core::Json::object();
    const core::Json* record = state_map.find(_current_fixture_id.toStdString());
    if (!record || !core::truthy(*record)) record = &empty;
    const core::Json* attrs = record->find("attrs");
    if (!attrs || !core::truthy(*attrs)) attrs = &empty;
    if (!attrs->is_object()) return;
    // Attributes missing from this update keep their last value, so partial updates add up to the
    // full set a mode needs.
    for (const std::string_view name : core::attrs_with_role(core::AttrRole::Beam)) {
        const core::Json* item = attrs->find(name);
        if (!item || !item->is_object()) continue;
        const core::Json* value = item->find("value");
        if (!value) continue;
        const auto number = core::loose_int(*value);
        if (!number) {
            logger().debug("Cannot parse beam attr value for '{}'", name);
            continue;
        }
        _beam_current_values[QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))] = *number;
    }
    // During a session an update goes straight into the selected point; the refresh follows only
    // if there was a full set to save.
    if (_beam_calibrating && _beam_current_point_idx >= 0 && _save_current_beam_point()) _refresh_ui();
}

// All or nothing: if a mode needs zoom and focus and only zoom has been reported, there is no
// result. That keeps half-filled points out of the entry.
std::optional<BeamPoint> BeamCalibrationBridge::_capture_beam_current_values(const QString& mode) const {
    BeamPoint values;
    for (const QString& attr : beam_mode_attrs(mode)) {
        const auto it = _beam_current_values.find(attr);
        if (it == _beam_current_values.end()) return std::nullopt;
        values[attr] = it->second;
    }
    if (values.empty()) return std::nullopt;
    return values;
}

// Overwrites what the point held and marks it visited, but only with a running session, a selected
// point and a full set of values.
bool BeamCalibrationBridge::_save_current_beam_point() {
    if (!_beam_calibrating || _beam_current_point_idx < 0) return false;
    BeamEntry* entry = _beam_entry(QString(), true);
    if (!entry) return false;
    auto values = _capture_beam_current_values(entry->mode);
    if (!values) return false;
    entry->calib_data[_beam_current_point_idx] = std::move(*values);
    _beam_session_visited.insert(_beam_current_point_idx);
    return true;
}

// Gives a stored row only if it has each attribute of the mode, and leaves out those the mode does
// not use.
std::optional<BeamPoint> BeamCalibrationBridge::_beam_point_values(const BeamEntry* entry, int idx,
                                                                   const QString& mode) {
    if (!entry) return std::nullopt;
    const auto row = entry->calib_data.find(idx);
    if (row == entry->calib_data.end()) return std::nullopt;
    BeamPoint values;
    for (const QString& attr : beam_mode_attrs(mode)) {
        const auto it = row->second.find(attr);
        if (it == row->second.end()) return std::nullopt;
        values[attr] = it->second;
    }
    return values;
}

void BeamCalibrationBridge::on_point_clicked(int index) {
    if (!_beam_calibrating || index < 0 || index >= _mesh_points.size()) return;
    emit point_picked(index);
    // Leaving a point records the live values into it even if the operator changed nothing there.
    // This must come before the index moves on: going from 2 to 5, the values belong to 2.
    if (_beam_current_point_idx >= 0 && _beam_current_point_idx != index) _save_current_beam_point();
    _beam_current_point_idx = index;
    emit selected_point_changed(index);
    BeamEntry* entry = _beam_entry(QString(), true);
    if (!entry) return;
    // A point with stored values counts as visited at once, and they are sent out to be restored.
    // One without is marked only when values are saved into it.
    if (const auto stored = _beam_point_values(entry, index, entry->mode)) {
        _beam_session_visited.insert(index);
        QVariantMap restore;
        for (const auto& [attr, value] : *stored) restore.insert(attr, QVariant::fromValue<qlonglong>(value));
        emit beam_restore_values_requested(restore);
    }
    _refresh_ui();
}

// Outside a session only the selection moves: nothing is recorded and no stored values are sent
// out.
void BeamCalibrationBridge::onRowClicked(int idx) {
    if (idx < 0 || idx >= _mesh_points.size()) return;
    if (_beam_calibrating) {
        on_point_clicked(idx);
        return;
    }
    _beam_current_point_idx = idx;
    emit selected_point_changed(idx);
    emit _currentRowChanged();
}

}  // namespace spotwright::ui::qml_shell
