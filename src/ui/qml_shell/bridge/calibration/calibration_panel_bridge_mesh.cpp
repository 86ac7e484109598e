// Mesh editing: opening, following, locking, discarding and resetting an edit, committing the
// canvas mesh's points, and carrying the recorded values over to the new point indexes.
#include <QSet>
#include <cmath>
#include <map>

#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

// Two points are the same point when x and y each differ by less than this.
constexpr double TOLERANCE = 1e-06;

const QString NEEDS_ATTENTION_TITLE = QStringLiteral("Calibration Needs Attention");
const QString NEEDS_ATTENTION_PREFIX = QStringLiteral(
    "Mesh changes were saved, but tracking could not be prepared.\n\n"
    "Tracking will not work until the calibration is corrected. Adjust the mesh or calibration points "
    "and try again.\n\n");

}  // namespace

int CalibrationPanelBridge::fixtures_recorded_at(const QPointF& point) const {
    for (int i = 0; i < _mesh_points.size(); ++i) {
        const QPointF& p = _mesh_points[i];
        // The negation of the match test in _reconcile_after_mesh_edit; the first committed point
        // that passes decides the count.
        if (std::abs(p.x() - point.x()) >= TOLERANCE || std::abs(p.y() - point.y()) >= TOLERANCE) continue;
        int count = 0;
        // Aims are keyed by committed point index, so `i` must come from _mesh_points and not from
        // the canvas list being edited.
        for (const auto& [fixture, values] : _calib_data) count += values.count(i) > 0 ? 1 : 0;
        return count;
    }
    return 0;
}

// The snapshot serves twice: discarding puts it back, and the commit matches new points against it
// to move the recorded aims.
void CalibrationPanelBridge::startMeshEdit() {
    _mesh_mutated_in_edit = false;
    _mesh_discarded_on_close = false;
    _mesh_points_before_edit = _mesh_points;
    _set_state(CalibState::MESH_EDIT);
    emit mesh_edit_started();
}

// Takes over only the count; the points themselves are committed by set_mesh_points. Changes
// reported outside an edit do not mark the mesh as mutated.
void CalibrationPanelBridge::on_mesh_changed(const QList<QPointF>& points) {
    _point_count = static_cast<int>(points.size());
    if (_state == CalibState::MESH_EDIT) _mesh_mutated_in_edit = true;
    _refresh_ui();
}

void CalibrationPanelBridge::finishMeshEdit_qml() {
    if (_state != CalibState::MESH_EDIT) return;
    // An empty mesh passes and ends the edit in IDLE; only 1 or 2 points are refused, and the edit
    // then stays open.
    if (_point_count > 0 && _point_count < 3) {
        _alert(QStringLiteral("Not Enough Points"),
               QStringLiteral("You have ") + QString::number(_point_count) + QStringLiteral(" point") +
                   (_point_count == 1 ? QString() : QStringLiteral("s")) +
                   QStringLiteral(", but at least 3 are required for calibration.\n\n"
                                  "Add more points or clear the mesh."));
        return;
    }
    _lock_mesh();
}

void CalibrationPanelBridge::finish_mesh_edit() {
    if (_state != CalibState::MESH_EDIT) return;
    _lock_mesh();
}

// Decides by the canvas count, since _mesh_points may still hold the mesh from before the edit.
// The mutated flag stays set, for set_mesh_points to act on.
void CalibrationPanelBridge::_lock_mesh() {
    _set_state(_point_count <= 0 ? CalibState::IDLE : CalibState::MESH_LOCKED);
    emit mesh_edit_stopped();
}

void CalibrationPanelBridge::set_mesh_points(const QList<QPointF>& pts) {
    // Kept in a local because the flag is cleared below, while the refit decision further down
    // still needs it.
    const bool mesh_was_mutated = _mesh_mutated_in_edit;
    if (mesh_was_mutated) {
        _reconcile_after_mesh_edit(pts);
        _mesh_mutated_in_edit = false;
    }
    _mesh_points = pts;
    _point_count = static_cast<int>(_mesh_points.size());
    if (_state != CalibState::MESH_EDIT) {
        // A running session keeps its state even when the committed mesh is empty.
        if (_point_count <= 0 && _state != CalibState::CALIBRATING) {
            _current_point_idx = -1;
            _state = CalibState::IDLE;
            emit selected_point_changed(-1);
        } else if (_point_count > 0 && _state == CalibState::IDLE) {
            _state = _transforms.empty() ? CalibState::MESH_LOCKED : CalibState::COMPUTED;
        }
    }
    // Reconciling has dropped the maps, so a locked mesh needs a new fit. The alert is requested
    // only if a completed fixture is left to fit.
    if (mesh_was_mutated && _state == CalibState::MESH_LOCKED) {
        _auto_recompute_after_calibration_change(!_completed_fixtures.empty(), NEEDS_ATTENTION_TITLE,
                                                 NEEDS_ATTENTION_PREFIX);
        return;
    }
    _refresh_ui();
}

// Moves aims from old to new point indexes. With old points A, B, C and A deleted, B goes from 1
// to 0 and C from 2 to 1, and the aim recorded at A is dropped.
void CalibrationPanelBridge::_reconcile_after_mesh_edit(const QList<QPointF>& new_points) {
    const QList<QPointF> old = _mesh_points_before_edit;
    if (old.isEmpty() && _calib_data.empty()) return;

    // Greedy and first-come: each new point takes the first unmatched old point within the
    // tolerance, never the nearest.
    std::map<int, int> old_to_new;
    QSet<int> matched_old;
    for (int new_idx = 0; new_idx < new_points.size(); ++new_idx) {
        const QPointF& n = new_points[new_idx];
        for (int old_idx = 0; old_idx < old.size(); ++old_idx) {
            // Each old point is matched at most once, so two new points on the same spot cannot
            // both inherit its aims.
            if (matched_old.contains(old_idx)) continue;
            const QPointF& o = old[old_idx];
            if (std::abs(n.x() - o.x()) < TOLERANCE && std::abs(n.y() - o.y()) < TOLERANCE) {
                old_to_new[old_idx] = new_idx;
                matched_old.insert(old_idx);
                break;
            }
        }
    }

    CalibData new_calib;
    for (const auto& [fixture_id, values] : _calib_data) {
        PointValues remapped;
        for (const auto& [old_idx, value] : values) {
            const auto moved = old_to_new.find(old_idx);
            if (moved != old_to_new.end()) remapped[moved->second] = value;
        }
        // A fixture left without any aim loses its entry altogether.
        if (!remapped.empty()) new_calib[fixture_id] = std::move(remapped);
    }
    _calib_data = std::move(new_calib);

    // A fixture stays completed only with a value at every new point. An emptied mesh leaves no
    // fixture completed: "complete on no points" would only fail the next mesh's fit.
    const std::size_t n_new = static_cast<std::size_t>(new_points.size());
    std::set<QString> still_completed;
    if (n_new > 0) {
        for (const QString& fixture_id : _completed_fixtures) {
            const auto found = _calib_data.find(fixture_id);
            // Comparing sizes suffices because matching is one to one and the remapped keys are
            // all valid new indexes. Four aims on a mesh grown to five points end the completion;
            // deleting one of four fully recorded points keeps it, with 3 of 3.
            if (found != _calib_data.end() && found->second.size() >= n_new)
                still_completed.insert(fixture_id);
        }
    }
    _completed_fixtures = std::move(still_completed);
    // The maps were fitted to the old points, and the visited set and selected index count in old
    // indexes, so none of them may carry over.
    _transforms.clear();
    _session_visited.clear();
    _current_point_idx = -1;
    _emit_calibrated_points();
}

void CalibrationPanelBridge::discard_mesh_edit() {
    if (_state != CalibState::MESH_EDIT) return;
    _mesh_discarded_on_close = true;
    _mesh_points = _mesh_points_before_edit;
    _point_count = static_cast<int>(_mesh_points.size());
    // Cleared so that the next set_mesh_points does not remap aims for an edit that was undone.
    // The aims need no restoring, as they move only on commit.
    _mesh_mutated_in_edit = false;
    _set_state(_point_count > 0 ? CalibState::MESH_LOCKED : CalibState::IDLE);
    emit mesh_edit_stopped();
}

bool CalibrationPanelBridge::consume_mesh_discarded_on_close() {
    return std::exchange(_mesh_discarded_on_close, false);
}

void CalibrationPanelBridge::clearMesh() {
    _confirm(
        QStringLiteral("Reset Mesh"),
        QStringLiteral("This will delete all mesh points, calibration data and tracking maps.\n\n"
                       "This action cannot be undone."),
        [this] { _do_clear_mesh(); }, QStringLiteral("Reset"));
}

void CalibrationPanelBridge::_do_clear_mesh() {
    _point_count = 0;
    _mesh_points.clear();
    _calib_data.clear();
    _completed_fixtures.clear();
    _session_visited.clear();
    _current_point_idx = -1;
    _transforms.clear();
    emit mesh_cleared();
    emit calibration_data_changed();
    // Reset after the two signals: a listener that reports the emptied canvas through
    // on_mesh_changed during an edit sets the flag again, and the next commit would then reconcile
    // needlessly.
    _mesh_mutated_in_edit = false;
    _set_state(CalibState::IDLE);
    emit mesh_edit_stopped();
    _emit_calibrated_points();
}

}  // namespace spotwright::ui::qml_shell
