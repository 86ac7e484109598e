// Loading the project's zones into feed items.
#include <algorithm>
#include <cmath>

#include "core/entry_values.h"
#include "core/loose_values.h"
#include "tracking/canvas/layout_defaults.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas/zone_record_rules.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::tracking::canvas {

namespace {

// A value its rule (zone_record_rules.h) cannot take stops the load with the rule's words; an
// opened project holds none.
template <typename T>
T readable(const std::optional<T>& read, std::string_view key, const core::Json& value,
           const std::string& why) {
    if (!read) throw core::ConversionError(std::string(key) + ": " + core::dump_json(value) + " is " + why);
    return *read;
}

double rect_value(const core::JsonObject* rect, std::string_view key, double fallback) {
    const core::Json* value = rect == nullptr ? nullptr : rect->find(key);
    if (value == nullptr) return fallback;
    std::string why;
    return readable(read_rect_value(key, *value, why), key, *value, why);
}

double crop_side(const core::JsonObject* crop, std::string_view key) {
    const core::Json* value = crop == nullptr ? nullptr : crop->find(key);
    if (value == nullptr) return 0.0;
    std::string why;
    return readable(read_crop_side(*value, why), key, *value, why);
}

// The zone's stored picture aspect by its rule, else none (an older file has none).
std::optional<double> stored_aspect(const core::Json& zone) {
    const core::Json* value = zone.find(SOURCE_ASPECT_KEY);
    std::string why;
    return value == nullptr ? std::nullopt : read_source_aspect(*value, why);
}

bool flag_of(const core::JsonObject* record, std::string_view key) {
    if (record == nullptr) return false;
    const core::Json* value = record->find(key);
    std::string why;
    return value != nullptr && core::read_flag(*value, why).value_or(false);
}

}  // namespace

// For each zone in order: keep or create its item (new ones go last in the load order), copy the
// zone's placement, flips and source readiness into it, give it the zone's stored aspect when it has
// none of its own (frames since the last load, or the same record before) and decide its pending
// aspect snap. Then drop the items of zones no longer listed, rebuild the stacking order (stable by z
// order, so equal values keep the load order), lay out in "auto", clear a selection that is no longer
// renderable, end layout editing when nothing is renderable, and announce the new state once (and the
// frames, when one changed).
void HomeCanvasModel::set_zones(const core::Json& zones) {
    if (!zones.is_array()) {
        throw core::ConversionError(std::string("zones must be a list, not '") +
                                    std::string(zones.type_name()) + "'");
    }
    static const core::Json NEW_FEED_RECT = centered_new_feed_rect().to_json();
    static const core::Json EMPTY_RECORD = core::Json::object();
    const bool custom = _layout_mode == QLatin1String("custom");
    const std::vector<FrameKey> before = _frame_keys();
    bool aspects_changed = false;

    std::set<QString> new_ids;
    for (const core::Json& zone : zones.as_array()) {
        if (!zone.is_object()) {
            throw core::ConversionError(std::string("a zone must be a record, not '") +
                                        std::string(zone.type_name()) + "'");
        }
        const core::Json* id_value = zone.find("id");
        const QString zone_id = id_value == nullptr ? QString() : written_text(*id_value);
        new_ids.insert(zone_id);
        const core::Json* name_value = zone.find("name");
        const QString name = name_value == nullptr ? zone_id : written_text(*name_value);

        const core::JsonObject* rect_record = nested_record(zone, "canvas_rect");
        const QRectF rect(rect_value(rect_record, "x", 0.0), rect_value(rect_record, "y", 0.0),
                          rect_value(rect_record, "w", 1.0), rect_value(rect_record, "h", 1.0));
        const core::Json* z_value = zone.find("canvas_z");
        std::string why;
        const std::int64_t z_order =
            z_value == nullptr ? 0 : readable(read_z_order(*z_value, why), "canvas_z", *z_value, why);

        HomeFeedItem* item = get_feed_item(zone_id);
        if (item == nullptr) {
            _feeds.push_back(std::make_unique<HomeFeedItem>(zone_id, name));
            item = _feeds.back().get();
            // Only after replace_zones can the selected zone be new; its item carries the mark.
            if (zone_id == _selected_zone_id && !zone_id.isEmpty()) item->set_selected(true);
        }
        item->name = name;
        item->set_canvas_rect_frac(rect);
        item->z_order = z_order;
        const core::JsonObject* crop_record = nested_record(zone, "crop");
        item->crop = CropMap{{"left", crop_side(crop_record, "left")},
                             {"top", crop_side(crop_record, "top")},
                             {"right", crop_side(crop_record, "right")},
                             {"bottom", crop_side(crop_record, "bottom")}};
        const core::Json* rotation_value = zone.find("rotation_deg");
        item->rotation_deg = rotation_value == nullptr ? 0.0
                                                       : readable(read_rotation(*rotation_value, why),
                                                                  "rotation_deg", *rotation_value, why);
        const core::JsonObject* video_feed = nested_record(zone, "video_feed");
        item->flip_h = flag_of(video_feed, "flip_horizontal");
        item->flip_v = flag_of(video_feed, "flip_vertical");
        item->source_ready =
            video::source_ready(video_feed == nullptr ? EMPTY_RECORD : core::Json(*video_feed));
        if (!item->source_aspect()) {
            if (const std::optional<double> aspect = stored_aspect(zone))
                aspects_changed = item->set_source_aspect(aspect) || aspects_changed;
        }

        if (custom && _rect_matches(rect, NEW_FEED_RECT)) {
            _pending_custom_aspect_snap.insert(zone_id);
        } else {
            _pending_custom_aspect_snap.erase(zone_id);
        }
    }

    std::vector<QString> gone;
    for (const auto& item : _feeds) {
        if (new_ids.count(item->zone_id) == 0) gone.push_back(item->zone_id);
    }
    for (const QString& zone_id : gone) _remove_feed(zone_id);

    std::vector<const HomeFeedItem*> sorted;
    for (const auto& item : _feeds) sorted.push_back(item.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HomeFeedItem* a, const HomeFeedItem* b) { return a->z_order < b->z_order; });
    _feed_order.clear();
    for (const HomeFeedItem* item : sorted) _feed_order.append(item->zone_id);

    if (_layout_mode == QLatin1String("auto")) _apply_auto_layout();

    const QStringList renderable_ids = _renderable_feed_ids();
    if (!_selected_zone_id.isEmpty() && !renderable_ids.contains(_selected_zone_id)) {
        const QString old_id = _selected_zone_id;
        _selected_zone_id.clear();
        if (HomeFeedItem* old_item = get_feed_item(old_id)) old_item->set_selected(false);
        emit feed_selected(QString());
    }
    if (renderable_ids.isEmpty() && _layout_editing) _layout_editing = false;
    emit canvas_view_changed();
    _announce_frames(before, aspects_changed, true);
}

void HomeCanvasModel::replace_zones(const core::Json& zones) {
    // Another show's zones: the canvas aspect the show before kept goes with it.
    _kept_canvas_aspect.reset();
    _feeds.clear();
    _feed_order.clear();
    _pre_drag_snapshot.clear();
    _pending_custom_aspect_snap.clear();
    set_zones(zones);
}

}  // namespace spotwright::tracking::canvas
