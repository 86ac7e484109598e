// The home canvas controller's construction, its permanent connections and the per-feed wiring of
// the selected feed's mesh to the calibration panels.
#include "tracking/canvas_controller.h"

#include <utility>

namespace spotwright::tracking {

HomeCanvasController::HomeCanvasController(canvas::HomeCanvasModel* canvas,
                                           HomeCalibrationLink* calibration_panel,
                                           HomeCalibrationLink* calib_dialog,
                                           HomeTrackingSettingsLink* tracking_settings,
                                           SaveCallback save_calib_state_cb, ZonesGetter zones_getter,
                                           QObject* parent)
    : QObject(parent),
      _canvas(canvas),
      _calibration_panel(calibration_panel),
      _calib_dialog(calib_dialog),
      _tracking_settings(tracking_settings),
      _save_calib_state_cb(std::move(save_calib_state_cb)),
      _zones_getter(std::move(zones_getter)) {
    // The canvas's mesh-edit flag follows the window whether or not a feed is wired.
    if (_calibration_panel) {
        // Connected before any feed is wired, so on each mesh-edit signal the canvas flag changes
        // before the per-feed slots run.
        _permanent_connections.push_back(connect(_calibration_panel, &HomeCalibrationLink::mesh_edit_started,
                                                 this, [canvas] { canvas->set_mesh_edit_active(true); }));
        _permanent_connections.push_back(connect(_calibration_panel, &HomeCalibrationLink::mesh_edit_stopped,
                                                 this, [canvas] { canvas->set_mesh_edit_active(false); }));
        // The slot looks up the active mesh when it is called, so this connection serves whichever
        // feed is wired and need not be remade on a selection.
        _permanent_connections.push_back(connect(_calibration_panel,
                                                 &HomeCalibrationLink::selected_point_changed, this,
                                                 &HomeCanvasController::_on_cp_point_selected));
    }
    if (_tracking_settings) {
        _permanent_connections.push_back(connect(_tracking_settings,
                                                 &HomeTrackingSettingsLink::beam_point_selection_requested,
                                                 this, &HomeCanvasController::_on_cp_point_selected));
    }
}

// Disconnects while the members still exist; QObject's own destructor would do so only after they
// are gone. An earlier shutdown is harmless, as its lists are already empty.
HomeCanvasController::~HomeCanvasController() {
    shutdown();
}

void HomeCanvasController::_disconnect_all(std::vector<QMetaObject::Connection>& connections) {
    std::vector<QMetaObject::Connection> taken;
    taken.swap(connections);
    for (const QMetaObject::Connection& connection : taken) QObject::disconnect(connection);
}

// Moves the wiring from the old mesh to the one of the canvas's active feed. `zone_id` only tells
// whether a feed is wanted; the mesh itself comes from the canvas, so the canvas must have made
// its selection first.
void HomeCanvasController::_rewire_to_feed(const QString& zone_id) {
    // The old mesh leaves its edit and calibration states here, while the pointer still leads to
    // it. The pointer is null if the feed has been deleted meanwhile.
    if (canvas::HomeMeshProxy* old_mesh = _active_mesh.data()) {
        old_mesh->set_mesh_edit(false);
        old_mesh->set_calibrating(false);
    }
    // Without this the connections would pile up: after three selections, one mesh-edit stop would
    // save three times.
    _disconnect_all(_calib_connections);

    if (zone_id.isEmpty()) {
        // The panel answers with selected_point_changed(-1), which still reaches the old mesh.
        if (_calibration_panel) _calibration_panel->set_active_zone(QString());
        _active_mesh = nullptr;
        return;
    }
    canvas::HomeFeedItem* item = _canvas->active_feed_item();
    _active_mesh = item ? &item->mesh() : nullptr;
    if (!_active_mesh) return;

    canvas::HomeMeshProxy* mesh = _active_mesh.data();
    // The slots below have the controller as their context, so they outlive a deleted mesh; the
    // guarded pointer then turns null and they do nothing with it.
    const QPointer<canvas::HomeMeshProxy> guarded(mesh);
    HomeCalibrationLink* panel = _calibration_panel;
    HomeTrackingSettingsLink* settings = _tracking_settings;
    const SaveCallback save = _save_calib_state_cb;

    std::vector<QMetaObject::Connection> wired;
    if (panel) {
        wired.push_back(connect(panel, &HomeCalibrationLink::mesh_edit_started, this, [guarded] {
            if (guarded) guarded->set_mesh_edit(true);
        }));
        // The edited points reach the panel and the settings here, before the save connected next.
        // Swapping the two connections would save before the panels had received the new points.
        wired.push_back(
            connect(panel, &HomeCalibrationLink::mesh_edit_stopped, this, [guarded, panel, settings] {
                if (!guarded) return;
                guarded->set_mesh_edit(false);
                const QList<QPointF> points = guarded->get_points();
                panel->set_mesh_points(points);
                if (settings) settings->set_mesh_points(points);
            }));
        // A connection of its own, so the save still runs when the slot above returns early for a
        // deleted mesh. Passing no id means the zone selected on the canvas.
        wired.push_back(
            connect(panel, &HomeCalibrationLink::mesh_edit_stopped, this, [save] { save(std::nullopt); }));
        wired.push_back(connect(mesh, &canvas::HomeMeshProxy::mesh_changed, panel,
                                &HomeCalibrationLink::on_mesh_changed));
        wired.push_back(connect(mesh, &canvas::HomeMeshProxy::point_selected, panel,
                                &HomeCalibrationLink::on_point_clicked));
        wired.push_back(connect(panel, &HomeCalibrationLink::calibrated_points_changed, this,
                                [guarded](const QList<int>& indices) {
                                    if (guarded) guarded->set_calibrated_points(indices);
                                }));
    }
    // Connected between the panel and the settings, so a click on a point reaches the panel first,
    // then the listeners of this signal, then the settings.
    wired.push_back(connect(mesh, &canvas::HomeMeshProxy::point_selected, this, [this](int index) {
        emit mesh_point_selected(canvas::MeshPointSelection{index});
    }));
    if (settings) {
        wired.push_back(connect(mesh, &canvas::HomeMeshProxy::point_selected, settings,
                                &HomeTrackingSettingsLink::on_beam_point_clicked));
    }
    // Kept so that the next selection, a zone reload or the shutdown can drop exactly these
    // connections.
    _calib_connections = std::move(wired);
    // The new mesh has not yet been told about a running session; this passes it the calibrating
    // flag that was cleared on the old one.
    _apply_overlay_mode();
}

// Serves both the panel and the tracking settings. The index is handed on unchanged, -1 included,
// and is dropped when no mesh is wired.
void HomeCanvasController::_on_cp_point_selected(int idx) {
    if (canvas::HomeMeshProxy* mesh = _active_mesh.data()) mesh->set_selected_index(idx);
}

// Lets a caller have the canvas flag derived again after a change that no connection here reports,
// such as the calibration dialog being shown or hidden.
void HomeCanvasController::refresh_overlay_mode() {
    _apply_overlay_mode();
}

}  // namespace spotwright::tracking
