// The canvas's feed selection reaches the calibration target; the operator's layout, flip and reset
// edits on the canvas go back into the zone records and are announced with zones_changed.
#include "core/text.h"
#include "ui/home/canvas/layout_defaults.h"
#include "ui/home/home_page.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

namespace {

core::Json zero_crop() {
    return canvas::CropMap::zero().to_json();
}

void store_flips(core::JsonObject& zone, bool flip_h, bool flip_v) {
    core::Json* feed = zone.find("video_feed");
    if (!feed || !feed->is_object()) feed = &zone.set("video_feed", core::Json::object());
    feed->as_object().set("flip_horizontal", flip_h);
    feed->as_object().set("flip_vertical", flip_v);
}

}  // namespace

// The empty id too: the controller then saves the last calibration zone and unwires.
void HomePage::_on_canvas_feed_selected(const QString& zone_id) {
    _calibration._canvas_ctrl->select_feed(zone_id);
}

core::Json* HomePage::_find_zone(const QString& zone_id) {
    for (core::Json& zone : _hub._zones.as_array()) {
        if (zone.is_object() && zone_id_text(zone) == zone_id) return &zone;
    }
    return nullptr;
}

void HomePage::_on_feed_layout_changed() {
    const canvas::CanvasTransforms transforms = _canvas_surface->get_canvas_transforms();
    for (core::Json& zone : _hub._zones.as_array()) {
        const QString id = zone_id_text(zone);
        const auto found = std::find_if(transforms.begin(), transforms.end(),
                                        [&](const auto& entry) { return entry.first == id; });
        if (found == transforms.end()) continue;
        const canvas::CanvasTransform& t = found->second;
        core::JsonObject& record = zone.as_object();
        record.set("canvas_rect", core::JsonObject{{"x", t.x}, {"y", t.y}, {"w", t.w}, {"h", t.h}});
        record.set("crop", t.crop.size() ? t.crop.to_json() : zero_crop());
        record.set("rotation_deg", t.rotation_deg);
        record.set("canvas_z", t.z_order);
    }
    _emit_tracking();
    emit zones_changed(_hub._zones);
}

void HomePage::_on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v) {
    if (core::Json* zone = _find_zone(zone_id)) store_flips(zone->as_object(), flip_h, flip_v);
    _emit_tracking();
    emit zones_changed(_hub._zones);
}

void HomePage::_on_feed_reset_transform(const QString& zone_id) {
    const int count = static_cast<int>(_hub._zones.as_array().size());
    if (core::Json* zone = _find_zone(zone_id)) {
        const int index = static_cast<int>(zone - _hub._zones.as_array().data());
        const canvas::LayoutRect rect = canvas::default_canvas_rect(index, count);
        core::JsonObject& record = zone->as_object();
        record.set("canvas_rect",
                   core::JsonObject{{"x", rect.x}, {"y", rect.y}, {"w", rect.w}, {"h", rect.h}});
        store_flips(record, false, false);
        record.set("crop", zero_crop());
        record.set("rotation_deg", 0.0);
        if (canvas::HomeFeedItem* item = _canvas_surface->get_feed_item(zone_id)) {
            item->flip_h = false;
            item->flip_v = false;
            item->crop = canvas::CropMap::zero();
            item->rotation_deg = 0.0;
        }
    }
    _canvas_surface->set_zones(_hub._zones);
    _emit_tracking();
    emit zones_changed(_hub._zones);
}

bool HomePage::has_renderable_feeds() const {
    try {
        return !_canvas_surface->export_feed_views().empty();
    } catch (...) {
        return false;
    }
}

void HomePage::enter_layout_edit() {
    if (!has_renderable_feeds()) return;
    _canvas_surface->set_layout_editing(true);
}

void HomePage::exit_layout_edit() {
    _canvas_surface->set_layout_editing(false);
}

}  // namespace spotwright::ui::home
