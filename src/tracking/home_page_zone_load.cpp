// Loading a zone list into the page and the canvas, the flush before a save, the priming of every
// feed's mesh and the return of the last calibrated mesh.
#include <QScopedValueRollback>

#include "core/loose_values.h"
#include "core/text.h"
#include "tracking/home_page.h"

namespace spotwright::tracking {

void HomePage::set_zones(const core::Json& zones, ProjectLoad load) {
    HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    // Another project's zone of the same id is another zone: the calibration zone of the loaded
    // project is let go of unsaved (that project is being closed).
    if (load == ProjectLoad::OtherProject) ctrl.prepare_for_zone_reload({});
    const QString last_id = ctrl.last_calib_zone_id();
    if (!last_id.isEmpty()) _sessions->save(last_id);
    _canvas_surface->set_mesh_edit_active(false);
    _canvas_surface->deselect_all();

    std::set<QString> new_ids;
    if (zones.is_array()) {
        for (const core::Json& zone : zones.as_array()) {
            if (zone.is_object()) new_ids.insert(zone_id_text(zone));
        }
    }
    ctrl.prepare_for_zone_reload(new_ids);
    _zones.load(zones);
    if (load == ProjectLoad::OtherProject)
        _canvas_surface->replace_zones(_zones.records());
    else
        _canvas_surface->set_zones(_zones.records());
    // A feed keeps the aspect its frames gave across a reload; its record takes it again.
    _keep_zone_aspects();
    _prime_canvas_meshes_from_zones();
    _restore_persistent_mesh_context(last_id, new_ids);

    const QString selected = _canvas_surface->selected_zone_id();
    if (!selected.isEmpty()) {
        ctrl.select_feed(selected);
    } else if (!last_id.isEmpty() && new_ids.count(last_id) && _calib_dialog->isVisible()) {
        _canvas_surface->select_feed(last_id);
    }
}

core::Json HomePage::flush_zones_to_project() {
    {
        const QScopedValueRollback flushing(_flushing_zones, true);
        _sessions->save(_calibration._canvas_ctrl->last_calib_zone_id());
    }
    _zones.canonicalize();
    return _zones.records();
}

void HomePage::_restore_persistent_mesh_context(const QString& last_id, const std::set<QString>& new_ids) {
    const QString chosen = _zones.mesh_context_zone(last_id, new_ids);
    if (chosen.isEmpty()) return;
    _canvas_surface->set_selection_highlight_suppressed(false);
    if (_canvas_surface->selected_zone_id() != chosen) _canvas_surface->select_feed(chosen);
    _calibration._canvas_ctrl->select_feed(chosen);
    _canvas_surface->set_selection_highlight_suppressed(true);
    emit _canvas_surface->canvas_view_changed();
}

void HomePage::_prime_canvas_meshes_from_zones() {
    for (const core::Json& zone : _zones.list()) {
        const core::Json* id = zone.is_object() ? zone.find("id") : nullptr;
        if (!id || !core::truthy(*id)) continue;
        canvas::HomeFeedItem* item =
            _canvas_surface->get_feed_item(QString::fromStdString(display_text(*id)));
        if (!item) continue;
        const QList<QPointF> points = ZoneCalibrations::mesh_points(zone);
        if (points.isEmpty()) {
            item->mesh().clear_points();
        } else {
            item->mesh().set_points(points);
        }
    }
}

}  // namespace spotwright::tracking
