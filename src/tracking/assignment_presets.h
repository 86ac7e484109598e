// Assignment presets: the tracking section's "presets" list (each {"preset_id", "name", "mapping",
// "number"}), kept in step with the presets list host: ids, lookup, snapshot, recall and delete,
// then rename, update, numbers and order as the list reports its rows, and the cleaning of a loaded
// list. Names from the list are trimmed; a preset is found by its exact stored name, and duplicates
// are refused ignoring letter case. Stored ids, names and mapping entries that are not text are
// compared and stored in their printed form.
//
// GUI thread only. The collaborators must outlive the object.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

class AssignmentPresets {
public:
    struct Links {
        // The live tracking section, whose "presets" this object writes.
        TrackingSection* tracking = nullptr;
        HomePresetsLink* panel = nullptr;
        // The plan, whose current assignments a snapshot or an update stores.
        HomeTopologyLink* topology = nullptr;
        // Puts a recalled preset's assignments (fixture id -> tracker name) into effect.
        std::function<void(const core::Json& assignments)> recall;
        // Publishes the tracking section.
        std::function<void()> publish;
    };

    explicit AssignmentPresets(Links links) : _links(std::move(links)) {}

    static QString new_preset_id();
    // Gives every record a non-blank id that no earlier record has; true when any id changed.
    static bool ensure_preset_ids(core::Json& presets);
    // The loaded list by number (then file order), unnumbered after, one record per trimmed id.
    static core::JsonArray ordered_presets(const core::JsonArray& presets,
                                           const OrderedMap<std::string, core::Json>& by_id);

    // The stored record (not a copy); null when none has that trimmed id.
    core::Json* find_by_id(const QString& preset_id);
    // The first stored record of that exact trimmed name; null when none.
    const core::Json* find_by_name(const std::string& name) const;
    // Recalls a preset record's mapping and has the list mark it as recalled last; false for a
    // record that is not one.
    bool apply(const core::Json& preset);

    void snapshot(const QString& name);
    // These four act on the record of `preset_id` when one bears it, so two presets of one name stay
    // apart; with an empty or unknown id, on the record(s) of the exact name.
    void recall(const QString& name, const QString& preset_id = QString());
    void remove(const QString& name, const QString& preset_id = QString());
    void rename(const QString& old_name, const QString& new_name, const QString& preset_id = QString());
    void update(const QString& name, const QString& preset_id = QString());
    void numbers_changed();
    void order_changed(const QStringList& preset_ids);
    bool reorder_by_ids(const QStringList& preset_ids);
    // Every record's "number" from the list's rows (a record the list does not show keeps a whole
    // number it has, else 0).
    void sync_numbers_from_panel();
    // The section's list as loaded: records only, ids given, in stored order by number.
    void load();

private:
    core::JsonObject& section() { return _links.tracking->record.as_object(); }

    Links _links;
};

}  // namespace spotwright::tracking
