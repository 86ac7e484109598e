// Tracker list edits from the list panel: the tracking section, the page's maps keyed by tracker
// name, the topology plan and the canvas follow every list change, rename, delete, colour and
// visibility change.
#include "core/text.h"
#include "core/trimmed_text.h"
#include "ui/home/canvas/layout_defaults.h"
#include "ui/home/canvas/model.h"
#include "ui/home/home_page.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

namespace {

// The entry under `from` moves to `to`; an entry already under `to` is overwritten in its place.
void rename_key(core::Json* map, const std::string& from, const std::string& to) {
    if (!map || !map->is_object()) return;
    core::JsonObject& object = map->as_object();
    const core::Json* value = object.find(from);
    if (!value) return;
    core::Json moved = *value;
    object.erase(from);
    object.set(to, std::move(moved));
}

template <typename Value>
void rename_key(OrderedMap<QString, Value>& map, const QString& from, const QString& to) {
    const Value* value = map.find(from);
    if (!value) return;
    Value moved = *value;
    map.erase(from);
    map.set(to, std::move(moved));
}

// Every preset's "mapping" entry naming `name` gets `renamed`, or is removed when that is empty.
void edit_preset_mappings(core::Json* presets, const std::string& name, const std::string& renamed) {
    if (!presets || !presets->is_array()) return;
    for (core::Json& preset : presets->as_array()) {
        core::Json* mapping = preset.is_object() ? preset.find("mapping") : nullptr;
        if (!mapping || !mapping->is_object()) continue;
        core::JsonObject edited;
        for (const auto& [fx_id, tracker] : mapping->as_object()) {
            if (display_text(tracker) != name) {
                edited.set(fx_id, tracker);
            } else if (!renamed.empty()) {
                edited.set(fx_id, renamed);
            }
        }
        *mapping = core::Json(std::move(edited));
    }
}

}  // namespace

void HomePage::_copy_tracker_panel_maps(bool colors) {
    core::JsonObject& record = _tracking_state._tracking.record.as_object();
    if (colors) {
        core::JsonObject colour_map;
        for (const auto& [name, rgb] : trackers_panel->get_colors())
            colour_map.set(name.toStdString(), core::JsonArray{rgb[0], rgb[1], rgb[2]});
        record.set("tracker_colors", std::move(colour_map));
    }
    core::JsonObject visibility;
    for (const auto& [name, shown] : trackers_panel->get_visibility())
        visibility.set(name.toStdString(), shown);
    record.set("tracker_visibility", std::move(visibility));
    _sync_tracker_numbers_compat();
}

void HomePage::_on_trackers_changed(const QStringList& trackers) {
    const canvas::TrackerPositions before = _canvas_surface->get_tracker_positions();
    core::JsonArray list;
    for (const QString& name : trackers) list.push_back(name.toStdString());
    _set_tracker_list(std::move(list));
    _copy_tracker_panel_maps(true);
    topology_panel->set_trackers_only(trackers);
    topology_panel->set_tracker_colors(trackers_panel->get_colors());
    _tracking_state._tracking.record.as_object().set("topology_layout", topology_panel->layout_positions());
    _emit_tracking();
    _sync_overlay_trackers(trackers);
    _place_new_trackers(trackers, before);
}

void HomePage::_place_new_trackers(const QStringList& trackers, const canvas::TrackerPositions& before) {
    // A tracker the operator adds goes where no other one is, not under the one added before it.
    std::vector<QPointF> taken;
    std::vector<QString> added;
    const canvas::TrackerPositions now = _canvas_surface->get_tracker_positions();
    for (const QString& name : trackers) {
        if (canvas::find_tracker_position(before, name)) {
            if (const auto at = canvas::find_tracker_position(now, name)) taken.push_back(*at);
        } else if (std::find(added.begin(), added.end(), name) == added.end()) {
            added.push_back(name);
        }
    }
    for (const QString& name : added) {
        const QPointF spot = canvas::free_tracker_spot(taken);
        taken.push_back(spot);
        _canvas_surface->set_tracker_position(name, spot.x(), spot.y());
    }
}

void HomePage::_on_tracker_numbers_changed() {
    _sync_tracker_numbers_compat();
    _emit_tracking();
}

void HomePage::_on_tracker_renamed(const QString& old_name, const QString& new_name) {
    const QString from = core::trimmed_text(old_name);
    const QString to = core::trimmed_text(new_name);
    if (from.isEmpty() || to.isEmpty() || from == to) return;
    const std::string from_text = from.toStdString();
    const std::string to_text = to.toStdString();
    core::JsonObject& record = _tracking_state._tracking.record.as_object();

    core::JsonObject assignments;
    if (const core::Json* stored = record.find("assignments"); stored && stored->is_object()) {
        for (const auto& [fx_id, tracker] : stored->as_object())
            assignments.set(fx_id, display_text(tracker) == from_text ? core::Json(to_text) : tracker);
    }
    const core::Json new_assignments(assignments);
    record.set("assignments", new_assignments);

    if (!record.contains("calibration")) record.set("calibration", core::Json::object());
    if (core::Json* calibration = record.find("calibration"); calibration->is_object())
        rename_key(calibration->find("tracker_positions"), from_text, to_text);
    rename_key(_drive._tracker_rise_offsets, from, to);
    rename_key(_drive._last_committed_pos, from, to);

    const std::optional<QPointF> position =
        canvas::find_tracker_position(_canvas_surface->get_tracker_positions(), from);
    const std::int64_t* offset = _drive._tracker_rise_offsets.find(to);
    const std::int64_t rise = offset ? *offset : 0;

    edit_preset_mappings(record.find("presets"), from_text, to_text);

    const core::Json* stored_layout = record.find("topology_layout");
    core::Json layout = stored_layout && stored_layout->is_object() ? *stored_layout : core::Json::object();
    rename_key(layout.find("trackers"), from_text, to_text);
    if (core::Json* kept = record.find("topology_layout"); kept && kept->is_object())
        rename_key(kept->find("trackers"), from_text, to_text);

    core::JsonArray list;
    QStringList names;
    if (const core::Json* trackers = record.find("trackers"); trackers && trackers->is_array()) {
        for (const core::Json& entry : trackers->as_array()) {
            const bool renamed = entry.is_string() && entry.as_string() == from_text;
            list.push_back(renamed ? core::Json(to_text) : entry);
            names.append(QString::fromStdString(display_text(list.back())));
        }
    }
    _set_tracker_list(std::move(list));
    _copy_tracker_panel_maps(true);

    topology_panel->set_trackers_only(names);
    topology_panel->set_layout_positions(layout);
    topology_panel->set_tracker_colors(trackers_panel->get_colors());
    topology_panel->apply_assignments(new_assignments);
    _tracking_state._tracking.record.as_object().set("topology_layout", topology_panel->layout_positions());
    _emit_tracking();
    _sync_overlay_trackers(names);
    if (position) _canvas_surface->set_tracker_position(to, position->x(), position->y());
    if (rise != 0) _canvas_surface->set_tracker_rise(to, static_cast<int>(rise));
}

void HomePage::_on_tracker_deleted(const QString& name) {
    const QString tracker = core::trimmed_text(name);
    if (tracker.isEmpty()) return;
    const std::string tracker_text = tracker.toStdString();
    core::JsonObject& record = _tracking_state._tracking.record.as_object();

    core::JsonObject assignments;
    if (const core::Json* stored = record.find("assignments"); stored && stored->is_object()) {
        for (const auto& [fx_id, value] : stored->as_object()) {
            if (display_text(value) != tracker_text) assignments.set(fx_id, value);
        }
    }
    const core::Json new_assignments(assignments);
    record.set("assignments", new_assignments);
    _rebuild_fixture_ownership();

    core::JsonObject& section = _tracking_state._tracking.record.as_object();
    edit_preset_mappings(section.find("presets"), tracker_text, std::string());
    // A new tracker of this name starts without the old one's rise, dead-zone reference and position.
    _drive._tracker_rise_offsets.erase(tracker);
    _drive._last_committed_pos.erase(tracker);
    if (core::Json* calibration = section.find("calibration"); calibration && calibration->is_object()) {
        if (core::Json* positions = calibration->find("tracker_positions");
            positions && positions->is_object())
            positions->as_object().erase(tracker_text);
    }

    topology_panel->apply_assignments(new_assignments);
    topology_panel->set_tracker_colors(trackers_panel->get_colors());
    section.set("topology_layout", topology_panel->layout_positions());
    _copy_tracker_panel_maps(true);
    _emit_tracking();

    QStringList remaining;
    if (const core::Json* trackers = section.find("trackers"); trackers && trackers->is_array()) {
        for (const core::Json& entry : trackers->as_array()) {
            const QString text = QString::fromStdString(display_text(entry));
            if (text != tracker) remaining.append(text);
        }
    }
    _sync_overlay_trackers(remaining);
}

void HomePage::_on_tracker_color_changed(const QString& name, const std::array<int, 3>& rgb) {
    _canvas_surface->set_tracker_color(name, rgb);
    topology_panel->set_tracker_colors(trackers_panel->get_colors());
    _copy_tracker_panel_maps(true);
    _emit_tracking();
}

void HomePage::_on_tracker_visibility_changed(const QString& name, bool visible) {
    _canvas_surface->set_tracker_visibility(name, visible);
    _copy_tracker_panel_maps(false);
    _emit_tracking();
}

}  // namespace spotwright::ui::home
