// The home canvas controller's feed selection and zone loading, the two calibration-session flags,
// the canvas calibration flag derived from them, the zone reload and the teardown.
#include <QList>
#include <QPointF>

#include "core/loose_values.h"
#include "tracking/canvas_controller.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

void HomeCanvasController::select_feed(const QString& zone_id) {
    if (!zone_id.isEmpty() && zone_id == _last_calib_zone_id && _active_mesh) {
        emit active_feed_changed(canvas::FeedSelection{zone_id});
        return;
    }
    // The previous zone is saved before anything in the panels changes.
    if (!_last_calib_zone_id.isEmpty() && _last_calib_zone_id != zone_id)
        _save_calib_state_cb(_last_calib_zone_id);
    _rewire_to_feed(zone_id);
    _load_for_feed(zone_id);
    if (!zone_id.isEmpty()) _last_calib_zone_id = zone_id;
    emit active_feed_changed(canvas::FeedSelection{zone_id});
}

void HomeCanvasController::_load_for_feed(const QString& zone_id) {
    const core::Json& zones = _zones_getter();
    if (!zones.is_array()) return;
    const core::Json* zone = nullptr;
    for (const core::Json& candidate : zones.as_array()) {
        if (zone_id_text(candidate) == zone_id) {
            zone = &candidate;
            break;
        }
    }
    if (!zone) return;

    // The stored record itself goes to the panels; they copy what they keep.
    static const core::Json empty_record = core::Json::object();
    const core::Json* stored = zone->is_object() ? zone->find("calibration") : nullptr;
    const core::Json& record = stored && core::truthy(*stored) ? *stored : empty_record;

    QList<QPointF> points;
    if (const core::Json* mesh_points = record.is_object() ? record.find("mesh_points") : nullptr;
        mesh_points && mesh_points->is_array()) {
        for (const core::Json& entry : mesh_points->as_array()) {
            if (!entry.is_array() || entry.size() < 2) continue;
            points.push_back(QPointF(core::to_float(entry.at(0)), core::to_float(entry.at(1))));
        }
    }
    if (canvas::HomeMeshProxy* mesh = _active_mesh.data()) {
        if (!points.isEmpty()) {
            mesh->set_points(points);
        } else {
            mesh->clear_points();
        }
    }

    const core::Json* name = zone->find("name");
    const QString display_name = name ? QString::fromStdString(display_text(*name)) : zone_id;
    if (_calibration_panel) _calibration_panel->set_active_zone(display_name);
    if (_tracking_settings) _tracking_settings->set_active_zone(display_name);
    if (_calibration_panel) _calibration_panel->load_zone(record);
    // During a beam session the tracking settings (and the beam window behind them) keep their data.
    if (_tracking_settings && !_calibration_mode->beam_active) _tracking_settings->load_zone(record);
}

void HomeCanvasController::set_position_calibration_active(bool active) {
    _calibration_mode.emplace(canvas::CalibrationMode{active, _calibration_mode->beam_active});
    _apply_overlay_mode();
    emit calibration_mode_changed(*_calibration_mode);
}

void HomeCanvasController::set_beam_calibration_active(bool active) {
    _calibration_mode.emplace(canvas::CalibrationMode{_calibration_mode->position_active, active});
    if (active && _canvas->selected_zone_id().isEmpty() && !_last_calib_zone_id.isEmpty()) {
        const QString zone_id = _last_calib_zone_id;
        _save_calib_state_cb(zone_id);
        // When the canvas accepts, its feed_selected comes back into select_feed with the same id,
        // which then saves nothing again.
        _canvas->select_feed(zone_id);
    }
    _apply_overlay_mode();
    emit calibration_mode_changed(*_calibration_mode);
}

void HomeCanvasController::_apply_overlay_mode() {
    const bool session_active = _calibration_mode->position_active || _calibration_mode->beam_active;
    const bool mesh_edit_active = _calibration_panel && _calibration_panel->is_mesh_editing();
    bool beam_dialog_visible = false;
    try {
        beam_dialog_visible = _tracking_settings && _tracking_settings->is_beam_dialog_visible();
    } catch (...) {
        // A beam window that cannot answer counts as closed.
        beam_dialog_visible = false;
    }
    const bool dialog_select_mode = (_calib_dialog && _calib_dialog->isVisible()) || beam_dialog_visible;
    if (canvas::HomeMeshProxy* mesh = _active_mesh.data()) mesh->set_calibrating(session_active);
    _canvas->set_calibration_mode(dialog_select_mode || session_active || mesh_edit_active);
}

void HomeCanvasController::prepare_for_zone_reload(const std::set<QString>& surviving_zone_ids) {
    if (_last_calib_zone_id.isEmpty() || surviving_zone_ids.count(_last_calib_zone_id)) return;
    _disconnect_all(_calib_connections);
    _active_mesh = nullptr;
    _last_calib_zone_id.clear();
}

void HomeCanvasController::shutdown() {
    _disconnect_all(_calib_connections);
    _disconnect_all(_permanent_connections);
    _active_mesh = nullptr;
}

}  // namespace spotwright::tracking
