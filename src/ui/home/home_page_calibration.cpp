// Position calibration on the home page: the canvas controller, the start and stop of a session
// (during which the session, not a tracker, owns the fixture), the calibration save into the zone,
// the clearing of a zone's calibration, the window's end and mesh handlers, and the writer of pan
// and tilt into the fixture controls.
#include <cmath>
#include <memory>

#include "core/calibration_math.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "ui/home/home_page.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

// Runs a position calibration from start to save: the start claims the fixture, the stop saves,
// gives ownership back and re-aims. _save_calib_state is the meeting point of most handlers here;
// it merges what the panels and the canvas hold into one record, stores that in the tracking
// section and in one zone, and recomputes the zone's transforms, which the tracker drive then
// reads. The canvas controller built here is dereferenced unchecked by the other handlers, so it
// must exist before any of them runs.
void HomePage::_build_canvas_ctrl() {
    _calibration._canvas_ctrl = new canvas::HomeCanvasController(
        _canvas_surface, calibration_panel, _calib_dialog, tracking_settings,
        [this](std::optional<QString> zone_id) { _save_calib_state(std::move(zone_id)); },
        [this]() -> const core::Json& { return _hub._zones; }, this);
    connect(_calibration._canvas_ctrl, &canvas::HomeCanvasController::calibration_mode_changed, this,
            [this](const canvas::CalibrationMode& mode) {
                _guarded("_on_calibration_mode_changed", [&] { _on_calibration_mode_changed(mode); });
            });
    connect(_calibration._canvas_ctrl, &canvas::HomeCanvasController::mesh_point_selected, this,
            [this](const canvas::MeshPointSelection& selection) {
                _guarded("_on_mesh_point_selected", [&] { _on_mesh_point_selected(selection.index); });
            });
}

// Selection in the mesh is cleared so that the session starts with no point chosen; -1 stands for
// none, as _on_mesh_point_selected also assumes.
void HomePage::_on_position_calibration_started() {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.set_position_calibration_active(true);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _claim_fixture_for_session(calibration_panel->current_fixture_id());
}

// The order matters. The save renews the zone's transforms, the rebuild lifts ManualCalibration,
// and only then can the snap aim the fixture: run earlier, it would refuse the fixture and drop
// its targets.
void HomePage::_on_position_calibration_stopped() {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.set_position_calibration_active(false);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _save_calib_state();
    _rebuild_fixture_ownership();
    const std::string fx_id = calibration_panel->current_fixture_id();
    if (!fx_id.empty()) _drive._smoothed_values.erase(fx_id);
    // The deadzone is ignored because the tracker has probably not moved during the session; its
    // distance from the last committed position would be 0 and the snap would be rejected.
    _snap_fixtures_to_trackers(true);
}

// Both steps are needed. The ownership mark stops the tracker drive from making new targets, and
// the suspension removes those already stored, which the smoothing timer could still glide
// towards.
void HomePage::_claim_fixture_for_session(const std::string& fx_id) {
    if (fx_id.empty()) return;
    _override_single_fixture_ownership(fx_id, FixtureOwnership::ManualCalibration);
    _suspend_tracker_drive_for_fixture(fx_id);
}

void HomePage::_suspend_tracker_drive_for_fixture(const std::string& fx_id) {
    if (fx_id.empty()) return;
    _drive._target_values.erase(fx_id);
    _drive._smoothed_values.erase(fx_id);
    _drive._target_beam_values.erase(fx_id);
    _drive._smoothed_beam_values.erase(fx_id);
    // A leftover record would keep _fade_state non-empty, and the tracker drive publishes directly
    // only while that map is empty.
    _drive._fade_state.erase(fx_id);
    // The smoothing timer keeps running: other fixtures may still be gliding towards their targets,
    // and the tick stops it once they have all converged.
}

// Builds the record from the calibration panel, the tracking settings and the canvas, puts it in
// the tracking section and copies it to the target zone. The mesh points are handed to the panels
// first, so that the data gathered afterwards can include them.
void HomePage::_save_calib_state(std::optional<QString> target_zone_id) {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) {
        const QList<QPointF> points = mesh->get_points();
        tracking_settings->set_mesh_points(points);
        // A panel that already holds a mesh keeps its own.
        if (!points.isEmpty() && calibration_panel->mesh_points().isEmpty())
            calibration_panel->set_mesh_points(points);
    }

    core::Json record = calibration_panel->get_save_data();
    if (!record.is_object()) record = core::Json::object();
    const core::Json settings_data = tracking_settings->get_save_data();
    if (settings_data.is_object()) {
        // Where both sources have the same key, the tracking settings win over the calibration
        // panel.
        for (const auto& [key, value] : settings_data.as_object()) record.as_object().set(key, value);
    }
    core::JsonObject positions;
    for (const auto& [name, point] : _canvas_surface->get_tracker_positions())
        positions.set(name.toStdString(), core::JsonArray{point.x(), point.y()});
    // Set last, so the canvas positions replace any "tracker_positions" that came with the merged
    // data.
    record.as_object().set("tracker_positions", std::move(positions));

    core::Json& stored = _tracking_state._tracking.record["calibration"];
    stored = std::move(record);

    // The target is the argument if given, then the selected zone, then the last calibrated one,
    // and finally the sole zone of a one-zone project. With two zones and none of the earlier
    // choices, target stays empty instead of being guessed.
    QString target = target_zone_id.value_or(QString());
    if (target.isEmpty()) target = _canvas_surface->selected_zone_id();
    if (target.isEmpty()) target = ctrl.last_calib_zone_id();
    const core::JsonArray& zones = _hub._zones.as_array();
    if (target.isEmpty() && zones.size() == 1) target = zone_id_text(zones.front());

    for (core::Json& zone : _hub._zones.as_array()) {
        if (!zone.is_object() || zone_id_text(zone) != target) continue;
        zone.as_object().set("calibration", stored);  // a deep copy: the zone shares nothing
        // A new object is stored instead of changing the old one, so code that still holds the
        // previous shared pointer goes on reading consistent transforms.
        _hub._zone_transforms.set(target, std::make_shared<const FixtureTransforms>(
                                              core::compute_transforms_from_calib_data(stored)));
        break;
    }
    // Reached whether or not a zone matched: the tracking section has changed in either case.
    _commit_tracking_maps();
    _emit_tracking();
}

// An unknown zone id changes nothing. Otherwise the zone's record and transforms are emptied, and
// the panels too if they show this zone.
void HomePage::_clear_zone_calibration(const QString& zone_id) {
    core::Json* zone = nullptr;
    for (core::Json& candidate : _hub._zones.as_array()) {
        if (candidate.is_object() && zone_id_text(candidate) == zone_id) {
            zone = &candidate;
            break;
        }
    }
    if (!zone) return;
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    const bool panels_hold_zone = ctrl.last_calib_zone_id() == zone_id;
    if (panels_hold_zone) {
        // The mesh and both panels are emptied before the save below, which gathers its record
        // from them and would otherwise write the old calibration straight back.
        if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->clear_points();
        calibration_panel->load_save_data(core::Json::object());
        tracking_settings->load_save_data(core::Json::object());
    }
    zone->as_object().set("calibration", core::Json::object());
    // While a zone has no entry here, a tracker over it aims no fixture, since the drive does not
    // fall back to the panel's transforms inside a zone.
    _hub._zone_transforms.erase(zone_id);
    if (panels_hold_zone) {
        // The zone is named explicitly because the canvas may have another one selected, and that
        // one would be preferred to the last calibrated zone.
        _save_calib_state(zone_id);
    } else {
        // The panels hold another zone's calibration: a save would store it in this zone. The
        // emptied record is what this zone keeps; the tracking section is published as it stands.
        _commit_tracking_maps();
        _emit_tracking();
    }
    emit _canvas_surface->canvas_view_changed();
}

void HomePage::_on_calib_dialog_finished() {
    _save_calib_state();
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.refresh_overlay_mode();
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    canvas->deselect_all();
}

// The points are held in three places and all are set here. The panel needs its own call because
// _save_calib_state fills it only when it is empty.
void HomePage::_restore_mesh_points_before_close(const QList<QPointF>& points) {
    if (canvas::HomeMeshProxy* mesh = _calibration._canvas_ctrl->active_mesh()) mesh->set_points(points);
    calibration_panel->set_mesh_points(points);
    tracking_settings->set_mesh_points(points);
}

void HomePage::_on_mesh_reset() {
    // The mesh is cleared before the save, which copies the active mesh's points into the tracking
    // settings and would bring the old ones back.
    if (canvas::HomeMeshProxy* mesh = _calibration._canvas_ctrl->active_mesh()) mesh->clear_points();
    tracking_settings->set_mesh_points({});
    tracking_settings->clear_all_offsets();
    _save_calib_state();
}

// Fractions are cut toward zero, so 32767.9 is restored as 32767.
void HomePage::_on_restore_calib_values(double pan, double tilt) {
    core::JsonObject values;
    values.set("pan", static_cast<std::int64_t>(std::trunc(pan)));
    values.set("tilt", static_cast<std::int64_t>(std::trunc(tilt)));
    fixture_info_panel->set_attr_values(core::Json(std::move(values)));
}

// Brings back the pan and tilt recorded for the shown fixture at the selected point, in beam mode
// only. Without recorded values the panel stays as it is.
void HomePage::_on_mesh_point_selected(int index) {
    if (!_calibration._canvas_ctrl->calibration_mode().beam_active) return;
    // Clearing the selection with set_selected_index(-1) has no point to restore.
    if (index < 0) return;
    const core::Json fixture = fixture_info_panel->shown_fixture();
    if (!fixture.is_object()) return;
    const core::Json* id = fixture.find("fixture_id");
    const std::string fx_id = id ? display_text(*id) : std::string();
    if (fx_id.empty()) return;
    const auto values = calibration_panel->get_fixture_point_values(fx_id, index);
    if (!values) return;
    _on_restore_calib_values(values->first, values->second);
}

void HomePage::_on_calibration_mode_changed(const canvas::CalibrationMode&) {}

// Stores both values whether or not the fixture is on display, then refreshes the panel if it is.
// Nothing is published here; _on_tracker_moved and the snap do that after their last fixture.
void HomePage::_apply_fixture_values(const std::string& fx_id, int pan_val, int tilt_val) {
    FixtureControls& controls = _hub._selected_fixture_controls;
    ensure_attr_control(controls, fx_id, "pan").value = pan_val;
    ensure_attr_control(controls, fx_id, "tilt").value = tilt_val;
    if (fixture_info_panel->shown_fixture_id() == fx_id) {
        fixture_info_panel->update_attr_display("pan", pan_val);
        fixture_info_panel->update_attr_display("tilt", tilt_val);
    }
}

}  // namespace spotwright::ui::home
