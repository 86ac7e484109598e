// Beam calibration sessions (start, finish, stop), Compute, mesh changes and clearing.
#include <cmath>

#include "core/loose_values.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {
// Largest difference per axis at which a mesh point counts as unmoved: a shift of 0.0000005 keeps
// the recorded values, one of 0.000002 clears them.
constexpr double MESH_TOLERANCE = 1e-06;
}  // namespace

// One button drives the whole session. While one runs, the press finishes it if every point has
// been visited and otherwise aborts it, which puts the old values back.
void BeamCalibrationBridge::startStopCalibration() {
    if (!_beam_calibrating) {
        _start_beam_calibration();
        return;
    }
    if (allVisited()) {
        _finish_beam_calibration();
    } else {
        _stop_beam_calibration(true);
    }
}

// Opens a session for the current fixture. Each refusal returns before any session state is
// touched, so a failed start leaves nothing to undo.
void BeamCalibrationBridge::_start_beam_calibration() {
    if (_current_fixture_id.isEmpty()) return;
    if (_mesh_points.isEmpty()) {
        _alert(QStringLiteral("No Mesh"), QStringLiteral("Create and lock a mesh before beam calibration."));
        return;
    }
    BeamEntry* entry = _beam_entry(QString(), true);
    if (!entry) return;
    const QString mode = entry->mode;
    const QStringList& attrs = beam_mode_attrs(mode);
    if (attrs.isEmpty()) return;
    // All missing attributes are gathered first, so that one alert names them together.
    QStringList missing;
    for (const QString& attr : attrs) {
        if (!_current_attr_caps.contains(attr)) missing.append(attr);
    }
    if (!missing.isEmpty()) {
        _alert(QStringLiteral("Unavailable Attributes"),
               QStringLiteral("This fixture does not expose the required attributes: ") +
                   missing.join(QStringLiteral(", ")) + QStringLiteral("."));
        return;
    }
    // The maxima are brought up to date before the snapshot is taken and are not part of it, so
    // they stay updated after an abort.
    _sync_beam_attr_max(*entry, mode);
    // These copies of the points and the flag are what an abort restores, what saving writes
    // during the session and what sessionChanged compares with.
    _beam_session_snapshot = entry->calib_data;
    _beam_session_was_completed = entry->completed;
    _beam_session_visited.clear();
    // Points that already have values for this mode start out as visited. With four mesh points
    // and values for the first three, the set begins as 0, 1, 2 and only the last is left.
    for (int i = 0; i < _mesh_points.size(); ++i) {
        if (_beam_point_values(entry, i, mode)) _beam_session_visited.insert(i);
    }
    _beam_current_point_idx = -1;
    // Set before the signal, so that a listener asking about the session finds it running.
    _beam_calibrating = true;
    emit beam_calibration_started();
    _refresh_ui();
}

// Stores the selected point first, then checks that all were visited. If the check fails, the
// session stays open and the user can go on.
void BeamCalibrationBridge::_finish_beam_calibration() {
    if (!_beam_calibrating) return;
    _save_current_beam_point();
    if (_mesh_points.isEmpty()) return;
    if (!allVisited()) {
        _alert(QStringLiteral("Incomplete"), QStringLiteral("Visit all mesh points before finishing."));
        return;
    }
    // Finishing only marks the fixture as completed. The map comes from Compute, or from
    // evaluate_beam_values when it finds none.
    if (BeamEntry* entry = _beam_entry(QString(), true)) entry->completed = true;
    _end_session();
}

// Ends a running session and does nothing without one, so callers need not ask first. With
// force_abort the snapshot goes back into the entry; without it the entry keeps what it holds now.
void BeamCalibrationBridge::_stop_beam_calibration(bool force_abort) {
    if (!_beam_calibrating) return;
    BeamEntry* entry = _beam_entry(QString(), true);
    if (force_abort && entry) {
        entry->calib_data = _beam_session_snapshot;
        entry->completed = _beam_session_was_completed;
    }
    _end_session();
}

// Resets the session state before emitting, so listeners see the session as over. The snapshot is
// left behind, but its readers look at _beam_calibrating first.
void BeamCalibrationBridge::_end_session() {
    _beam_calibrating = false;
    _beam_current_point_idx = -1;
    _beam_session_visited.clear();
    emit selected_point_changed(-1);
    emit beam_calibration_stopped();
    _refresh_ui();
}

bool BeamCalibrationBridge::sessionChanged() const {
    if (!_beam_calibrating) return false;
    const BeamEntry* entry = _beam_entry_const(_current_fixture_id);
    // Compares contents, so a value changed and then set back counts as unchanged. If the entry is
    // gone, the session counts as changed only when there were points to lose.
    return entry ? entry->calib_data != _beam_session_snapshot : !_beam_session_snapshot.empty();
}

void BeamCalibrationBridge::computeCalibration() {
    if (_current_fixture_id.isEmpty()) return;
    const auto [ok, message] = _compute_beam_for_fixture(_current_fixture_id, false);
    if (!ok) _alert(QStringLiteral("Beam Compute"), message);
    _refresh_ui();
}

// Drops every map and fits the completed fixtures again. Failures are not reported here; such a
// fixture simply has no map, and evaluation tries again.
void BeamCalibrationBridge::_recompute_all_beam() {
    for (const auto& slot : _beam_cfg) slot->fit.reset();
    QStringList completed_ids;
    for (const auto& slot : _beam_cfg) {
        if (slot->entry.completed) completed_ids.append(slot->id);
    }
    for (const QString& id : completed_ids) _compute_beam_for_fixture(id, true);
}

// Removes what depends on the mesh: points, completed flag and map. The mode and the attribute
// maxima stay.
void BeamCalibrationBridge::_clear_all_points() {
    for (const auto& slot : _beam_cfg) {
        slot->entry.calib_data.clear();
        slot->entry.completed = false;
        slot->fit.reset();
    }
}

void BeamCalibrationBridge::set_mesh_points(const QList<QPointF>& points) {
    // The sizes are compared first, and a difference stops the loop from starting, so both lists
    // can be read at the same index.
    bool changed = points.size() != _mesh_points.size();
    for (int i = 0; !changed && i < points.size(); ++i) {
        changed = std::abs(points[i].x() - _mesh_points[i].x()) > MESH_TOLERANCE ||
                  std::abs(points[i].y() - _mesh_points[i].y()) > MESH_TOLERANCE;
    }
    _mesh_points = points;
    if (changed) {
        // Point indexes of the old mesh mean nothing for the new one: empty every entry first, so
        // a listener saving on beam_calibration_stopped reads the emptied data.
        _clear_all_points();
        // The stop must not be an abort, which would put the snapshot with the old mesh's indexes
        // back into the entry just emptied.
        _stop_beam_calibration(false);
    }
    _refresh_ui();
}

// Elements that are not arrays of at least two values are left out, and the points after them move
// down an index. Anything but an array gives an empty mesh, which clears the recorded data if
// there were points before.
void BeamCalibrationBridge::set_mesh_points(const core::Json& points) {
    QList<QPointF> parsed;
    if (points.is_array()) {
        for (const core::Json& element : points.as_array()) {
            if (!element.is_array() || element.size() < 2) continue;
            parsed.append(QPointF(core::to_float(element.at(0)), core::to_float(element.at(1))));
        }
    }
    set_mesh_points(parsed);
}

void BeamCalibrationBridge::clear_beam_data() {
    _clear_all_points();
    _stop_beam_calibration(false);
    _refresh_ui();
}

void BeamCalibrationBridge::reset_calibration_data_only() {
    _clear_all_points();
    _stop_beam_calibration(false);
    _recompute_all_beam();
    _refresh_ui();
}

// Reports progress without starting a fit. The done count covers points with values for the
// fixture's present mode, so it can change with the mode. A fixture without a slot reads as off
// with zero counts.
core::Json BeamCalibrationBridge::get_beam_status(const QString& fixture_id) const {
    core::JsonObject status;
    const Slot* slot = fixture_id.isEmpty() ? nullptr : _slot(fixture_id);
    if (!slot) {
        status.set("mode", "off");
        status.set("enabled", false);
        status.set("done", 0);
        status.set("total", 0);
        status.set("completed", false);
        status.set("computed", false);
        return core::Json(std::move(status));
    }
    const BeamEntry& entry = slot->entry;
    int done = 0;
    for (int i = 0; i < _mesh_points.size(); ++i) {
        if (_beam_point_values(&entry, i, entry.mode)) ++done;
    }
    status.set("mode", entry.mode.toStdString());
    status.set("enabled", entry.mode != BEAM_OFF);
    status.set("done", done);
    status.set("total", static_cast<int>(_mesh_points.size()));
    status.set("completed", entry.completed);
    status.set("computed", slot->fit.has_value());
    return core::Json(std::move(status));
}

}  // namespace spotwright::ui::qml_shell
