// The canvas's feed selection reaches the calibration target; the operator's layout, flip and reset
// edits on the canvas go back into the zone records and are announced with zones_changed; a change of
// a feed's frame re-aims the fixtures.
#include "tracking/home_page.h"

namespace spotwright::tracking {

// The empty id too: the controller then saves the last calibration zone and unwires.
void HomePage::_on_canvas_feed_selected(const QString& zone_id) {
    _calibration._canvas_ctrl->select_feed(zone_id);
}

void HomePage::_on_feed_layout_changed() {
    _zones.write_layout(_canvas_surface->get_canvas_transforms());
    _emit_tracking();
    emit zones_changed(_zones.records());
}

void HomePage::_on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v) {
    _zones.write_flips(zone_id, flip_h, flip_v);
    _emit_tracking();
    emit zones_changed(_zones.records());
}

void HomePage::_on_feed_reset_transform(const QString& zone_id) {
    if (_zones.reset_layout(zone_id)) {
        if (canvas::HomeFeedItem* item = _canvas_surface->get_feed_item(zone_id)) {
            item->flip_h = false;
            item->flip_v = false;
            item->crop = canvas::CropMap::zero();
            item->rotation_deg = 0.0;
        }
    }
    _canvas_surface->set_zones(_zones.records());
    _emit_tracking();
    emit zones_changed(_zones.records());
}

void HomePage::_on_feed_frames_changed() {
    _keep_zone_aspects();
    if (!_loading_project) _drive->snap(true);
}

void HomePage::_keep_zone_aspects() {
    bool learnt = false;
    for (const core::Json& zone : _zones.list()) {
        const QString zone_id = zone_id_text(zone);
        const canvas::HomeFeedItem* item = _canvas_surface->get_feed_item(zone_id);
        if (!item || !item->source_aspect()) continue;
        const core::Json* stored = zone.find(canvas::SOURCE_ASPECT_KEY);
        if (stored && stored->is_number() && stored->as_double() == *item->source_aspect()) continue;
        _zones.write_source_aspect(zone_id, *item->source_aspect());
        learnt = true;
    }
    if (learnt) emit zone_aspects_learnt();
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

}  // namespace spotwright::tracking
