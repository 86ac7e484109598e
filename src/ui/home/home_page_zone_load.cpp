// Loading a zone list into the page and the canvas, the canonical form projects store, the flush
// before a save, the priming of every feed's mesh and the return of the last calibrated mesh.
#include <memory>

#include "core/calibration_math.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "ui/home/canvas/layout_defaults.h"
#include "ui/home/home_page.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

namespace {

bool has_rect(const core::Json& zone) {
    const core::Json* rect = zone.find("canvas_rect");
    return rect && core::truthy(*rect);
}

const core::Json* mesh_points_of(const core::Json& zone) {
    const core::Json* calibration = zone.is_object() ? zone.find("calibration") : nullptr;
    if (!calibration || !calibration->is_object()) return nullptr;
    return calibration->find("mesh_points");
}

bool is_calibrated(const core::Json& zone) {
    const core::Json* points = mesh_points_of(zone);
    return points && points->is_array() && !points->as_array().empty();
}

}  // namespace

void HomePage::set_zones(const core::Json& zones) {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    const QString last_id = ctrl.last_calib_zone_id();
    if (!last_id.isEmpty()) _save_calib_state(last_id);
    _canvas_surface->set_mesh_edit_active(false);
    _canvas_surface->deselect_all();

    std::set<QString> new_ids;
    core::JsonArray copied;
    if (zones.is_array()) {
        for (const core::Json& zone : zones.as_array()) {
            // Entries that are not zone records are dropped with the copy.
            if (!zone.is_object()) continue;
            new_ids.insert(zone_id_text(zone));
            copied.push_back(zone);
        }
    }
    ctrl.prepare_for_zone_reload(new_ids);
    _hub._zones = core::Json(std::move(copied));
    _canonicalize_zones_for_project();

    _hub._zone_transforms.clear();
    for (const core::Json& zone : _hub._zones.as_array()) {
        const core::Json* calibration = zone.find("calibration");
        if (!calibration || !calibration->is_object() || calibration->as_object().empty()) continue;
        _hub._zone_transforms.set(zone_id_text(zone),
                                  std::make_shared<const FixtureTransforms>(
                                      core::compute_transforms_from_calib_data(*calibration)));
    }
    _canvas_surface->set_zones(_hub._zones);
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
    _save_calib_state(_calibration._canvas_ctrl->last_calib_zone_id());
    _canonicalize_zones_for_project();
    return _hub._zones;
}

void HomePage::_canonicalize_zones_for_project() {
    core::JsonArray& zones = _hub._zones.as_array();
    const int total = static_cast<int>(zones.size());
    bool missing_rect = false;
    bool has_calibrated = false;
    for (const core::Json& zone : zones) {
        if (!zone.is_object()) continue;
        if (!has_rect(zone)) missing_rect = true;
        if (has_rect(zone) && is_calibrated(zone)) has_calibrated = true;
    }
    for (int i = 0; i < total; ++i) {
        core::Json& zone = zones[static_cast<std::size_t>(i)];
        if (!zone.is_object()) continue;
        core::JsonObject& record = zone.as_object();
        // Calibrated zones never move: once one exists only the zones without a rect get a cell.
        if (missing_rect && (!has_calibrated || !has_rect(zone)))
            record.set("canvas_rect", canvas::default_canvas_rect(i, total).to_json());
        if (!record.contains("canvas_z")) record.set("canvas_z", std::int64_t{i});
        if (!record.contains("crop")) {
            record.set("crop",
                       core::JsonObject{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}});
        }
        if (!record.contains("rotation_deg")) record.set("rotation_deg", 0.0);
    }
}

void HomePage::_restore_persistent_mesh_context(const QString& last_id, const std::set<QString>& new_ids) {
    QString chosen;
    bool found = false;
    const core::JsonArray& zones = _hub._zones.as_array();
    if (!last_id.isEmpty() && new_ids.count(last_id)) {
        for (const core::Json& zone : zones) {
            if (zone_id_text(zone) != last_id) continue;
            if (is_calibrated(zone)) {
                chosen = last_id;
                found = true;
            }
            break;
        }
    }
    if (!found) {
        for (const core::Json& zone : zones) {
            if (!is_calibrated(zone)) continue;
            chosen = zone_id_text(zone);
            break;
        }
    }
    if (chosen.isEmpty()) return;
    _canvas_surface->set_selection_highlight_suppressed(false);
    if (_canvas_surface->selected_zone_id() != chosen) _canvas_surface->select_feed(chosen);
    _calibration._canvas_ctrl->select_feed(chosen);
    _canvas_surface->set_selection_highlight_suppressed(true);
    emit _canvas_surface->canvas_view_changed();
}

void HomePage::_prime_canvas_meshes_from_zones() {
    for (const core::Json& zone : _hub._zones.as_array()) {
        const core::Json* id = zone.is_object() ? zone.find("id") : nullptr;
        if (!id || !core::truthy(*id)) continue;
        canvas::HomeFeedItem* item =
            _canvas_surface->get_feed_item(QString::fromStdString(display_text(*id)));
        if (!item) continue;
        QList<QPointF> points;
        const core::Json* raw = mesh_points_of(zone);
        if (raw && raw->is_array()) {
            for (const core::Json& point : raw->as_array()) {
                if (!point.is_array() || point.as_array().size() < 2) continue;
                const std::optional<double> x = core::loose_float(point.as_array()[0]);
                const std::optional<double> y = core::loose_float(point.as_array()[1]);
                // A point whose coordinates are no numbers is left out like a malformed one.
                if (x && y && !point.as_array()[0].is_bool() && !point.as_array()[1].is_bool())
                    points.push_back({*x, *y});
            }
        }
        if (points.isEmpty()) {
            item->mesh().clear_points();
        } else {
            item->mesh().set_points(points);
        }
    }
}

}  // namespace spotwright::ui::home
