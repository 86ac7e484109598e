// The capture session: the zone and fixture it is about, start and stop, abort, point selection
// and the live recording of the fixture's pan and tilt into the selected point.
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::ui::qml_shell {

// An empty name means that no zone is active: the listeners are told to drop their highlighted
// point before the panel refreshes.
void CalibrationPanelBridge::set_active_zone(const QString& name) {
    _active_zone = name;
    if (_active_zone.isEmpty()) emit selected_point_changed(-1);
    _refresh_ui();
}

// Returns false in one case: a session is running and force_abort is not set. The running session
// and its fixture are then untouched. The id already in use returns true at once, without an abort
// or a signal.
bool CalibrationPanelBridge::set_current_fixture(const QString& fixture_id, const QString& fixture_name,
                                                 bool force_abort) {
    if (fixture_id == _current_fixture_id) return true;
    if (_state == CalibState::CALIBRATING) {
        if (!force_abort) return false;
        // Must come before the new id is stored: the abort puts the snapshot back under
        // _current_fixture_id, which here still names the fixture of the session.
        abort_calibration();
    }
    _current_fixture_id = fixture_id;
    _current_fixture_name = fixture_name.isEmpty() ? fixture_id : fixture_name;
    _live_values_fresh = false;
    _current_point_idx = -1;
    emit selected_point_changed(-1);
    _emit_calibrated_points();
    _refresh_ui();
    return true;
}

// Compares the whole recorded map with the copy taken at the start. A fixture without an entry
// counts as empty, so recording its first point gives true, while recording a point again with the
// same pair gives false.
bool CalibrationPanelBridge::sessionChanged() const {
    if (_state != CalibState::CALIBRATING) return false;
    const PointValues* values = _current_values();
    return values ? *values != _session_calib_snapshot : !_session_calib_snapshot.empty();
}

// Looks at the maps of all fixtures: a session that ends without a map for its own fixture still
// leads to COMPUTED when another fixture has one.
CalibrationPanelBridge::CalibState CalibrationPanelBridge::_state_after_session() const {
    return _transforms.empty() ? CalibState::MESH_LOCKED : CalibState::COMPUTED;
}

// One action for both directions: with a locked mesh it opens a session, in a session it closes
// it, and in IDLE or MESH_EDIT it does nothing.
void CalibrationPanelBridge::startStopCalibration() {
    if (_state == CalibState::MESH_LOCKED || _state == CalibState::COMPUTED) {
        const PointValues* values = _current_values();
        // A copy, since the live recording writes into the fixture's entry while the session runs;
        // an abort and sessionChanged() need the values as they were.
        _session_calib_snapshot = values ? *values : PointValues();
        _session_was_completed = completed();
        _session_visited.clear();
        // Points recorded earlier count as visited. Indices outside the mesh are left out, because
        // the stop compares this set's size with _point_count: with 4 points and values at 0, 1
        // and 5 the set starts as {0, 1}, and two points are left to do.
        for (const auto& entry : _session_calib_snapshot) {
            if (entry.first >= 0 && entry.first < _point_count) _session_visited.insert(entry.first);
        }
        _current_point_idx = -1;
        _set_state(CalibState::CALIBRATING);
        emit calibration_started();
        return;
    }
    if (_state != CalibState::CALIBRATING) return;

    // Before the count below, as this save may be what marks the last selected point as visited.
    _save_current_point();
    // A stop with points left is an abort: with 5 of 6 visited the values from before the session
    // come back.
    if (static_cast<int>(_session_visited.size()) < _point_count) {
        abort_calibration();
        return;
    }
    _completed_fixtures.insert(_current_fixture_id);
    // Finished: what the session recorded is the fixture's calibration from here, also for the
    // saves the signals below make while the state still reads CALIBRATING.
    const PointValues* recorded = _current_values();
    _session_calib_snapshot = recorded ? *recorded : PointValues();
    _session_was_completed = true;
    _current_point_idx = -1;
    emit selected_point_changed(-1);
    // The fit runs before the next state is chosen, because _state_after_session() reads
    // _transforms.
    _do_compute();
    emit calibration_data_changed();
    _set_state(_state_after_session());
    emit calibration_stopped();
    if (_transforms.empty()) {
        const QString status =
            _compute_status_text.isEmpty() ? QStringLiteral("Unknown error.") : _compute_status_text;
        _alert(QStringLiteral("Calibration Not Ready"),
               QStringLiteral("Calibration points were saved, but tracking could not be prepared.\n\n") +
                   status +
                   QStringLiteral("\n\nTracking will not work until the calibration is corrected. Adjust the "
                                  "mesh or add more calibration points and try again."));
    }
}

// Works on the containers it is given and leaves the bridge's fields alone; abort_calibration()
// passes the fields themselves. An empty snapshot erases the entry, so a fixture that had no
// values before has no entry afterwards.
void CalibrationPanelBridge::_put_back_session_fixture(CalibData& data, std::set<QString>& completed) const {
    if (!_session_calib_snapshot.empty()) {
        data[_current_fixture_id] = _session_calib_snapshot;
    } else {
        data.erase(_current_fixture_id);
    }
    if (_session_was_completed) {
        completed.insert(_current_fixture_id);
    } else {
        completed.erase(_current_fixture_id);
    }
}

// The old values are back before the first signal, so listeners that read them see the restored
// ones. The state still reads CALIBRATING until _set_state(), and calibration_stopped comes after
// it.
bool CalibrationPanelBridge::abort_calibration() {
    if (_state != CalibState::CALIBRATING) return false;
    _put_back_session_fixture(_calib_data, _completed_fixtures);
    _session_visited.clear();
    _current_point_idx = -1;
    emit selected_point_changed(-1);
    _emit_calibrated_points();
    _set_state(_state_after_session());
    emit calibration_stopped();
    return true;
}

void CalibrationPanelBridge::on_point_clicked(int index) {
    if (_state != CalibState::CALIBRATING) return;
    const int prev = _current_point_idx;
    // The save writes to _current_point_idx, so it must run before the index moves on. A second
    // click on the same point skips it.
    if (prev >= 0 && prev != index) _save_current_point();
    _current_point_idx = index;
    emit selected_point_changed(index);
    // Looked up after the emission: its listeners may have changed the recorded values.
    if (const PointValues* values = _current_values()) {
        const auto found = values->find(index);
        if (found != values->end()) {
            // Copied out of the map, as a listener that answers with on_fixture_values_changed()
            // writes to the same map during the emission.
            const PanTiltValue value = found->second;
            _session_visited.insert(index);
            emit restore_fixture_values(static_cast<int>(value.first), static_cast<int>(value.second));
        }
    }
    _emit_calibrated_points();
    _refresh_ui();
}

// Outside a session a row is just highlighted: nothing is saved and no values are sent to the
// fixture.
void CalibrationPanelBridge::onRowClicked(int row) {
    if (row < 0 || row >= _point_count) return;
    if (_state == CalibState::CALIBRATING) {
        on_point_clicked(row);
        return;
    }
    _current_point_idx = row;
    emit selected_point_changed(row);
    emit _currentRowChanged();
}

// The pair is kept outside a session too, so that a later save has it. With a point selected in a
// session, each report overwrites that point, and the last one stands.
void CalibrationPanelBridge::on_fixture_values_changed(int pan, int tilt) {
    _current_pan = pan;
    _current_tilt = tilt;
    _live_values_fresh = true;
    if (_state != CalibState::CALIBRATING || _current_point_idx < 0) return;
    const int point = _current_point_idx;
    const bool was_visited = _session_visited.count(point) > 0;
    _calib_data[_current_fixture_id][point] = {_current_pan, _current_tilt};
    _session_visited.insert(point);
    if (!was_visited) _emit_calibrated_points();
    emit _pointStatusChanged();
    emit _allVisitedChanged();
    emit _rowsChanged();
}

// Records the last reported pair even if the fixture has not moved since the point was selected:
// with 100/50 reported, clicking an unrecorded point 3 and then point 4 stores 100/50 for point 3.
void CalibrationPanelBridge::_save_current_point() {
    if (_current_point_idx < 0 || _current_fixture_id.isEmpty()) return;
    // Without a pair reported since this fixture was chosen, the live values are another fixture's
    // (or nobody's): recording them would put a wrong aim into the map.
    if (!_live_values_fresh) return;
    _calib_data[_current_fixture_id][_current_point_idx] = {_current_pan, _current_tilt};
    _session_visited.insert(_current_point_idx);
    _emit_calibrated_points();
}

// An empty fixture_id asks for the current fixture. The lookups use find, so asking about an
// unknown fixture or point creates no entry.
std::optional<PanTiltValue> CalibrationPanelBridge::get_fixture_point_values(const QString& fixture_id,
                                                                             int point_index) const {
    const QString fx = fixture_id.isEmpty() ? _current_fixture_id : fixture_id;
    if (fx.isEmpty() || point_index < 0) return std::nullopt;
    const auto entry = _calib_data.find(fx);
    if (entry == _calib_data.end()) return std::nullopt;
    const auto value = entry->second.find(point_index);
    if (value == entry->second.end()) return std::nullopt;
    return value->second;
}

}  // namespace spotwright::ui::qml_shell
