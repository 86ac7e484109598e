// The tracker list: its storage and published names, its order by number, the load of the list
// panel and the plan, the overlay sync, and the edits from the list panel.
#include "tracking/tracker_roster.h"

#include <QVariantMap>
#include <algorithm>

#include "core/entry_values.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/canvas/layout_defaults.h"
#include "tracking/tracking_section_entries.h"

namespace spotwright::tracking {

namespace {

// The value under the key when it is a record, else an empty record.
core::Json record_or_empty(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value && value->is_object() ? *value : core::Json::object();
}

// The entry under `from` moves to `to`; an entry already under `to` is overwritten in its place.
void rename_key(core::Json* map, const std::string& from, const std::string& to) {
    // A null map is accepted so callers can pass the result of find directly, whether the key
    // exists or not.
    if (!map || !map->is_object()) return;
    core::JsonObject& object = map->as_object();
    const core::Json* value = object.find(from);
    if (!value) return;
    // Copied before the erase, because the pointer refers to the entry about to be removed.
    core::Json moved = *value;
    object.erase(from);
    object.set(to, std::move(moved));
}

// Every preset's "mapping" entry naming `name` gets `renamed`, or is removed when that is empty.
void edit_preset_mappings(core::Json* presets, const std::string& name, const std::string& renamed) {
    if (!presets || !presets->is_array()) return;
    for (core::Json& preset : presets->as_array()) {
        core::Json* mapping = preset.is_object() ? preset.find("mapping") : nullptr;
        if (!mapping || !mapping->is_object()) continue;
        // The mapping is rebuilt beside the original and assigned after the loop, so the object
        // being read is not changed on the way. With f1 on A and f2 on B, renaming A to C gives f1
        // on C and f2 on B; an empty new name leaves only f2.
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

// Only the pointer is copied under the lock. The list behind it is const and gets replaced as a
// whole, so it can be copied afterwards without holding up a writer.
QStringList TrackerRoster::names() const {
    std::shared_ptr<const QStringList> names;
    {
        std::lock_guard<std::mutex> lock(_names_mutex);
        names = _names;
    }
    return *names;
}

// Changes to the tracker list go through here so that the published names follow; a direct write
// to the section would leave names() returning the old list.
void TrackerRoster::set_list(core::JsonArray trackers) {
    _section().set("trackers", std::move(trackers));
    _publish_names();
}

void TrackerRoster::_publish_names() {
    auto names = std::make_shared<QStringList>();
    const core::Json* trackers = _links.tracking->record.find("trackers");
    if (trackers && trackers->is_array()) {
        for (const core::Json& entry : trackers->as_array()) {
            const QString text = QString::fromStdString(display_text(entry));
            // Trimming only decides whether the name is blank; the name is published with its
            // spaces as stored.
            if (!text.trimmed().isEmpty()) names->append(text);
        }
    }
    // Declared before the lock and therefore destroyed after it: the swap puts the old list in
    // this variable, and its release happens once the mutex is free again.
    std::shared_ptr<const QStringList> published = std::move(names);
    std::lock_guard<std::mutex> lock(_names_mutex);
    _names.swap(published);
}

// Puts trackers with a readable number first, in ascending order, and the others after them in
// list order. A, B, C, D with B numbered 2 and D numbered 1 becomes D, B, A, C.
QStringList TrackerRoster::ordered(const QStringList& trackers, const core::Json& tracker_numbers) {
    struct Numbered {
        std::int64_t number;
        qsizetype position;
    };
    std::vector<Numbered> numbered;
    QStringList plain;
    for (qsizetype idx = 0; idx < trackers.size(); ++idx) {
        const core::Json* found =
            tracker_numbers.is_object() ? tracker_numbers.find(trackers[idx].toStdString()) : nullptr;
        std::string why;
        // An unreadable number is treated like a missing one, and the reason is dropped.
        const std::optional<std::int64_t> number = found ? read_tracker_number(*found, why) : std::nullopt;
        if (number) {
            numbered.push_back({*number, idx});
        } else {
            plain.push_back(trackers[idx]);
        }
    }
    // The stable sort keeps trackers that share a number in the order of the list.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    QStringList out;
    for (const Numbered& entry : numbered) out.push_back(trackers[entry.position]);
    out.append(plain);
    return out;
}

// Derives the numbers from the panel's row order, starting at 1, and replaces the whole map, so
// names no longer in the panel lose theirs. The panel must hold the new list before this is
// called.
void TrackerRoster::sync_numbers() {
    const QStringList names = _links.panel->trackers();
    core::JsonObject numbers;
    for (qsizetype i = 0; i < names.size(); ++i) numbers.set(names[i].toStdString(), std::int64_t{i + 1});
    _section().set("tracker_numbers", std::move(numbers));
}

QStringList TrackerRoster::load_list(const core::Json& section_record) const {
    QStringList names;
    const core::Json* stored = section_record.find("trackers");
    if (stored && stored->is_array()) {
        for (const core::Json& entry : stored->as_array()) {
            std::string why;
            // An entry that cannot be read as text becomes an empty name and is left out by the
            // check below.
            const QString name = QString::fromStdString(core::read_text(entry, why).value_or(std::string()));
            if (!core::trimmed_text(name).isEmpty()) names.push_back(name);
        }
    }
    const core::Json* numbers = section_record.find("tracker_numbers");
    return ordered(names, numbers && numbers->is_object() ? *numbers : core::Json::object());
}

// Fills the panel from the record first and then writes the panel's own colours, visibility and
// numbers back, so the record ends up with what the panel holds. The plan and the overlay are
// loaded after that.
void TrackerRoster::load_panels(const QStringList& trackers, const core::Json& tracker_numbers,
                                const core::Json& fixtures, const core::Json& layout) {
    core::JsonObject& record = _section();
    // The stored colours and visibility are passed in here, before the writes below replace them;
    // a missing or malformed map is passed as an empty one.
    _links.panel->set_trackers(trackers, record_or_empty(_links.tracking->record, "tracker_colors"),
                               tracker_numbers,
                               record_or_empty(_links.tracking->record, "tracker_visibility"));
    const auto colors = _links.panel->get_colors();
    core::JsonObject colors_record;
    for (const auto& [name, rgb] : colors)
        colors_record.set(name.toStdString(), core::JsonArray{rgb[0], rgb[1], rgb[2]});
    record.set("tracker_colors", std::move(colors_record));
    core::JsonObject visibility_record;
    for (const auto& [name, visible] : _links.panel->get_visibility())
        visibility_record.set(name.toStdString(), visible);
    record.set("tracker_visibility", std::move(visibility_record));
    sync_numbers();

    _links.topology->set_data(fixtures, trackers, record.at("assignments"));
    _links.topology->set_tracker_colors(colors);
    // The record names every node of its own project; nodes it does not name start at their default
    // places, never where the previous project had them.
    _links.topology->clear_layout_positions();
    _links.topology->set_layout_positions(layout);
    // Read back after the layout was applied, so the record keeps the positions the plan now uses
    // and not just the ones it was given.
    record.set("topology_layout", _links.topology->layout_positions());
    sync_overlay(trackers);
}

// Sends the tracker list to the canvas first and then the colours and visibility that refer to it
// by name. An empty list switches the live state off.
void TrackerRoster::sync_overlay(const QStringList& trackers) {
    _links.canvas->set_trackers(trackers);
    _links.canvas->set_trackers_live(!trackers.isEmpty());
    for (const auto& [name, rgb] : _links.panel->get_colors()) _links.canvas->set_tracker_color(name, rgb);
    QVariantMap visibility;
    for (const auto& [name, visible] : _links.panel->get_visibility()) visibility.insert(name, visible);
    _links.canvas->set_tracker_visibility_map(visibility);
}

// Visibility and numbers are copied on each call, colours only on request. The maps are built anew
// from the panel, so entries for names the panel no longer has disappear.
void TrackerRoster::_copy_panel_maps(bool colors) {
    core::JsonObject& record = _section();
    if (colors) {
        core::JsonObject colour_map;
        for (const auto& [name, rgb] : _links.panel->get_colors())
            colour_map.set(name.toStdString(), core::JsonArray{rgb[0], rgb[1], rgb[2]});
        record.set("tracker_colors", std::move(colour_map));
    }
    core::JsonObject visibility;
    for (const auto& [name, shown] : _links.panel->get_visibility())
        visibility.set(name.toStdString(), shown);
    record.set("tracker_visibility", std::move(visibility));
    sync_numbers();
}

void TrackerRoster::list_changed(const QStringList& trackers) {
    // Taken before the overlay gets the new list, because a name without a position here is how
    // _place_new_trackers recognises an added tracker.
    const canvas::TrackerPositions before = _links.canvas->get_tracker_positions();
    core::JsonArray list;
    for (const QString& name : trackers) list.push_back(name.toStdString());
    set_list(std::move(list));
    _copy_panel_maps(true);
    _links.topology->set_trackers_only(trackers);
    _links.topology->set_tracker_colors(_links.panel->get_colors());
    _section().set("topology_layout", _links.topology->layout_positions());
    _links.publish();
    sync_overlay(trackers);
    // Runs after the overlay sync, since it reads the canvas positions of the new list and then
    // moves the added trackers.
    _place_new_trackers(trackers, before);
}

void TrackerRoster::_place_new_trackers(const QStringList& trackers, const canvas::TrackerPositions& before) {
    // A tracker the operator adds goes where no other one is, not under the one added before it.
    std::vector<QPointF> taken;
    std::vector<QString> added;
    const canvas::TrackerPositions now = _links.canvas->get_tracker_positions();
    for (const QString& name : trackers) {
        // A tracker that had a position before is not moved here; its present position only marks
        // a place as taken.
        if (canvas::find_tracker_position(before, name)) {
            if (const auto at = canvas::find_tracker_position(now, name)) taken.push_back(*at);
        } else if (std::find(added.begin(), added.end(), name) == added.end()) {
            added.push_back(name);
        }
    }
    for (const QString& name : added) {
        const QPointF spot = canvas::free_tracker_spot(taken);
        // Each spot handed out counts as taken for the next one, so trackers added in one go do
        // not share a place.
        taken.push_back(spot);
        _links.canvas->set_tracker_position(name, spot.x(), spot.y());
    }
}

void TrackerRoster::numbers_changed() {
    sync_numbers();
    _links.publish();
}

// Carries a tracker's data to its new name: assignments, calibrated position, drive state,
// presets, plan layout and list. The canvas position and rise are read before the overlay is
// rebuilt and put back after it.
void TrackerRoster::renamed(const QString& old_name, const QString& new_name) {
    const QString from = core::trimmed_text(old_name);
    const QString to = core::trimmed_text(new_name);
    // Both names are compared trimmed, so a rename that only adds or removes outer spaces does
    // nothing.
    if (from.isEmpty() || to.isEmpty() || from == to) return;
    const std::string from_text = from.toStdString();
    const std::string to_text = to.toStdString();
    // The positions carried to the new name include those of the moves since the last write.
    _links.drive->commit_positions();
    core::JsonObject& record = _section();

    core::JsonObject assignments;
    if (const core::Json* stored = record.find("assignments"); stored && stored->is_object()) {
        // Each fixture keeps its entry; only the tracker it points to changes.
        for (const auto& [fx_id, tracker] : stored->as_object())
            assignments.set(fx_id, display_text(tracker) == from_text ? core::Json(to_text) : tracker);
    }
    const core::Json new_assignments(assignments);
    _links.tracking->set_assignments(new_assignments);

    // Creating the record first means the find below has something to return; a calibration that
    // is not an object is left untouched.
    if (!record.contains("calibration")) record.set("calibration", core::Json::object());
    if (core::Json* calibration = record.find("calibration"); calibration->is_object())
        rename_key(calibration->find("tracker_positions"), from_text, to_text);
    _links.drive->rename_tracker(from, to);

    // Looked up under the old name, which the canvas still uses until the overlay sync replaces
    // its list.
    const std::optional<QPointF> position =
        canvas::find_tracker_position(_links.canvas->get_tracker_positions(), from);
    // Read under the new name because the drive has already moved the offset. The number is copied
    // now, so later calls cannot affect it.
    const std::int64_t* offset = _links.drive->rise_offsets().find(to);
    const std::int64_t rise = offset ? *offset : 0;

    edit_preset_mappings(record.find("presets"), from_text, to_text);

    const core::Json* stored_layout = record.find("topology_layout");
    // A separate copy of the layout carries the renamed node to the plan further down. The
    // record's own layout is renamed as well and is then replaced by the positions the plan
    // reports.
    core::Json layout = stored_layout && stored_layout->is_object() ? *stored_layout : core::Json::object();
    rename_key(layout.find("trackers"), from_text, to_text);
    if (core::Json* kept = record.find("topology_layout"); kept && kept->is_object())
        rename_key(kept->find("trackers"), from_text, to_text);

    core::JsonArray list;
    QStringList names;
    if (const core::Json* trackers = record.find("trackers"); trackers && trackers->is_array()) {
        for (const core::Json& entry : trackers->as_array()) {
            // Only a string entry equal to the trimmed old name is replaced; all other entries go
            // back as they were stored.
            const bool renamed = entry.is_string() && entry.as_string() == from_text;
            list.push_back(renamed ? core::Json(to_text) : entry);
            names.append(QString::fromStdString(display_text(list.back())));
        }
    }
    set_list(std::move(list));
    _copy_panel_maps(true);

    // The plan gets the new name before the layout that places it, and its positions are read back
    // only after both.
    _links.topology->set_trackers_only(names);
    _links.topology->set_layout_positions(layout);
    _links.topology->set_tracker_colors(_links.panel->get_colors());
    _links.topology->apply_assignments(new_assignments);
    _section().set("topology_layout", _links.topology->layout_positions());
    _links.publish();
    sync_overlay(names);
    // Comes after the overlay sync, which hands the canvas the new list; only then can the saved
    // position be set under the new name.
    if (position) _links.canvas->set_tracker_position(to, position->x(), position->y());
    if (rise != 0) _links.canvas->set_tracker_rise(to, static_cast<int>(rise));
}

// Removes the tracker from assignments, presets, drive state and calibration, then refreshes the
// plan and the overlay. A blank name does nothing.
void TrackerRoster::deleted(const QString& name) {
    const QString tracker = core::trimmed_text(name);
    if (tracker.isEmpty()) return;
    const std::string tracker_text = tracker.toStdString();
    // Pending moves are written first, so the position erased further down is the latest one.
    _links.drive->commit_positions();
    core::JsonObject& record = _section();

    // Fixtures of the deleted tracker are left out altogether, so they have no entry instead of an
    // empty one.
    core::JsonObject assignments;
    if (const core::Json* stored = record.find("assignments"); stored && stored->is_object()) {
        for (const auto& [fx_id, value] : stored->as_object()) {
            if (display_text(value) != tracker_text) assignments.set(fx_id, value);
        }
    }
    const core::Json new_assignments(assignments);
    _links.tracking->set_assignments(new_assignments);
    // Called after the new assignments are in place, so that it works from them.
    _links.rebuild_ownership();

    core::JsonObject& section = _section();
    // The empty new name makes the helper remove the matching entries instead of renaming them.
    edit_preset_mappings(section.find("presets"), tracker_text, std::string());
    // A new tracker of this name starts without the old one's rise, dead-zone reference and position.
    _links.drive->forget_tracker(tracker);
    if (core::Json* calibration = section.find("calibration"); calibration && calibration->is_object()) {
        if (core::Json* positions = calibration->find("tracker_positions");
            positions && positions->is_object())
            positions->as_object().erase(tracker_text);
    }

    _links.topology->apply_assignments(new_assignments);
    _links.topology->set_tracker_colors(_links.panel->get_colors());
    section.set("topology_layout", _links.topology->layout_positions());
    _copy_panel_maps(true);
    _links.publish();

    // This list only feeds the overlay; the stored tracker list is not written here. Leaving the
    // name out keeps the deleted tracker off the canvas even while the stored list still has it.
    QStringList remaining;
    if (const core::Json* trackers = section.find("trackers"); trackers && trackers->is_array()) {
        for (const core::Json& entry : trackers->as_array()) {
            const QString text = QString::fromStdString(display_text(entry));
            if (text != tracker) remaining.append(text);
        }
    }
    sync_overlay(remaining);
}

// The canvas takes the one colour directly, while the plan and the record take the full set from
// the panel, which therefore has to hold the new colour already.
void TrackerRoster::color_changed(const QString& name, const std::array<int, 3>& rgb) {
    _links.canvas->set_tracker_color(name, rgb);
    _links.topology->set_tracker_colors(_links.panel->get_colors());
    _copy_panel_maps(true);
    _links.publish();
}

void TrackerRoster::visibility_changed(const QString& name, bool visible) {
    _links.canvas->set_tracker_visibility(name, visible);
    // Passing false leaves the stored colours alone, since only visibility has changed.
    _copy_panel_maps(false);
    _links.publish();
}

}  // namespace spotwright::tracking
