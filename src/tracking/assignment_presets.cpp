// Assignment presets: ids, lookup, snapshot, recall and delete, then rename, update, numbers and
// order as the presets list reports its rows, and the load of a stored list.
#include "tracking/assignment_presets.h"

#include <QUuid>
#include <set>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "tracking/tracking_section_entries.h"

namespace spotwright::tracking {

namespace {

std::string trimmed_id(const core::Json& record) {
    return core::trimmed_text(core::record_text(record, "preset_id"));
}

// A stored value that is set but is no list stops the maintenance operations; a missing, null or
// empty value counts as an empty list.
bool unusable(const core::Json* presets) {
    return presets && core::truthy(*presets) && !presets->is_array();
}

QString lower(const std::string& text) {
    return QString::fromStdString(text).toLower();
}

}  // namespace

QString AssignmentPresets::new_preset_id() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool AssignmentPresets::ensure_preset_ids(core::Json& presets) {
    if (!presets.is_array()) return false;
    std::set<std::string> used;
    bool changed = false;
    for (core::Json& record : presets.as_array()) {
        if (!record.is_object()) continue;
        std::string id = trimmed_id(record);
        if (id.empty() || used.count(id)) {
            do {
                id = new_preset_id().toStdString();
            } while (used.count(id));
            record.as_object().set("preset_id", id);
            changed = true;
        }
        used.insert(id);
    }
    return changed;
}

core::Json* AssignmentPresets::find_by_id(const QString& preset_id) {
    const std::string wanted = core::trimmed_text(preset_id.toStdString());
    if (wanted.empty()) return nullptr;
    core::Json* presets = _links.tracking->record.find("presets");
    if (!presets || !presets->is_array()) return nullptr;
    for (core::Json& record : presets->as_array()) {
        if (record.is_object() && trimmed_id(record) == wanted) return &record;
    }
    return nullptr;
}

bool AssignmentPresets::apply(const core::Json& preset) {
    if (!preset.is_object()) return false;
    core::JsonObject new_assignments;
    if (const core::Json* mapping = preset.find("mapping"); mapping && mapping->is_object()) {
        for (const auto& [fx_id, tracker] : mapping->as_object())
            new_assignments.set(fx_id, display_text(tracker));
    }
    _links.recall(core::Json(std::move(new_assignments)));
    if (_links.panel)
        _links.panel->show_recalled(QString::fromStdString(core::record_text(preset, "preset_id")));
    return true;
}

const core::Json* AssignmentPresets::find_by_name(const std::string& name) const {
    const core::Json* presets = _links.tracking->record.find("presets");
    if (!presets || !presets->is_array()) return nullptr;
    for (const core::Json& candidate : presets->as_array()) {
        if (candidate.is_object() && core::trimmed_text(core::record_text(candidate, "name")) == name)
            return &candidate;
    }
    return nullptr;
}

void AssignmentPresets::snapshot(const QString& name) {
    const std::string clean = core::trimmed_text(name.toStdString());
    if (clean.empty()) return;
    core::JsonObject& record = section();
    const core::Json* stored = record.find("presets");
    core::Json presets = stored && stored->is_array() ? *stored : core::Json::array();
    std::set<QString> names;
    std::set<std::string> ids;
    for (const core::Json& preset : presets.as_array()) {
        if (!preset.is_object()) continue;
        names.insert(lower(core::record_text(preset, "name")));
        if (const std::string id = trimmed_id(preset); !id.empty()) ids.insert(id);
    }
    if (names.count(lower(clean))) {
        _links.panel->show_duplicate_preset_warning();
        return;
    }
    core::Json mapping = _links.topology->assignments();
    if (!mapping.is_object()) mapping = core::Json::object();
    std::string id;
    do {
        id = new_preset_id().toStdString();
    } while (ids.count(id));
    presets.push_back(core::JsonObject{{"preset_id", id}, {"name", clean}, {"mapping", std::move(mapping)}});
    record.set("presets", presets);
    _links.panel->set_presets(record.at("presets"));
    sync_numbers_from_panel();
    _links.publish();
}

void AssignmentPresets::recall(const QString& name, const QString& preset_id) {
    if (const core::Json* by_id = find_by_id(preset_id)) {
        const core::Json chosen = *by_id;  // the recall publishes, and a receiver may edit the list
        apply(chosen);
        return;
    }
    const std::string clean = core::trimmed_text(name.toStdString());
    const core::Json* presets = _links.tracking->record.find("presets");
    if (!presets || !presets->is_array()) return;
    for (const core::Json& preset : presets->as_array()) {
        if (!preset.is_object() || core::record_text(preset, "name") != clean) continue;
        const core::Json chosen = preset;
        apply(chosen);
        return;
    }
}

void AssignmentPresets::remove(const QString& name, const QString& preset_id) {
    const std::string clean = core::trimmed_text(name.toStdString());
    core::JsonObject& record = section();
    const core::Json* stored = record.find("presets");
    if (unusable(stored)) return;
    const core::Json* by_id = find_by_id(preset_id);
    core::JsonArray kept;
    if (stored && stored->is_array()) {
        for (const core::Json& preset : stored->as_array()) {
            if (by_id ? &preset == by_id : preset.is_object() && core::record_text(preset, "name") == clean)
                continue;
            kept.push_back(preset);
        }
    }
    record.set("presets", std::move(kept));
    _links.panel->set_presets(record.at("presets"));
    sync_numbers_from_panel();
    _links.publish();
}

void AssignmentPresets::rename(const QString& old_name, const QString& new_name, const QString& preset_id) {
    const std::string old_clean = core::trimmed_text(old_name.toStdString());
    const std::string new_clean = core::trimmed_text(new_name.toStdString());
    if (old_clean.empty() || new_clean.empty() || old_clean == new_clean) return;
    core::JsonObject& record = section();
    core::Json* presets = record.find("presets");
    if (unusable(presets)) return;
    if (!presets || !presets->is_array()) presets = &record.set("presets", core::Json::array());
    core::Json* by_id = find_by_id(preset_id);
    // The record renamed: the one of the id, else the first bearing the old name.
    core::Json* target = by_id;
    if (!target) {
        for (core::Json& preset : presets->as_array()) {
            if (preset.is_object() && core::record_text(preset, "name") == old_clean) {
                target = &preset;
                break;
            }
        }
    }
    std::set<QString> others;
    for (const core::Json& preset : presets->as_array()) {
        if (!preset.is_object()) continue;
        const std::string stored_name = core::record_text(preset, "name");
        if (stored_name.empty()) continue;
        if (by_id ? &preset == by_id : lower(stored_name) == lower(old_clean)) continue;
        others.insert(lower(stored_name));
    }
    if (others.count(lower(new_clean))) {
        _links.panel->show_duplicate_preset_warning();
        return;
    }
    if (target) target->as_object().set("name", new_clean);
    _links.panel->set_presets(*presets);
    sync_numbers_from_panel();
    _links.publish();
}

void AssignmentPresets::update(const QString& name, const QString& preset_id) {
    const std::string clean = core::trimmed_text(name.toStdString());
    core::Json* presets = _links.tracking->record.find("presets");
    if (!presets || !presets->is_array()) return;
    core::Json* target = find_by_id(preset_id);
    if (!target) {
        if (clean.empty()) return;
        for (core::Json& preset : presets->as_array()) {
            if (preset.is_object() && core::record_text(preset, "name") == clean) {
                target = &preset;
                break;
            }
        }
    }
    if (!target) return;
    core::Json current = _links.topology->assignments();
    core::JsonObject mapping;
    if (current.is_object()) {
        for (const auto& [fx_id, tracker] : current.as_object()) mapping.set(fx_id, display_text(tracker));
    }
    target->as_object().set("mapping", std::move(mapping));
    _links.publish();
}

void AssignmentPresets::numbers_changed() {
    sync_numbers_from_panel();
    _links.publish();
}

void AssignmentPresets::order_changed(const QStringList& preset_ids) {
    if (!reorder_by_ids(preset_ids)) return;
    sync_numbers_from_panel();
    _links.publish();
}

bool AssignmentPresets::reorder_by_ids(const QStringList& preset_ids) {
    core::Json* presets = _links.tracking->record.find("presets");
    if (unusable(presets)) return false;
    const core::JsonArray stored = presets && presets->is_array() ? presets->as_array() : core::JsonArray{};
    OrderedMap<std::string, const core::Json*> index;
    std::size_t record_count = 0;
    for (const core::Json& preset : stored) {
        if (!preset.is_object()) continue;
        ++record_count;
        if (const std::string id = trimmed_id(preset); !id.empty()) index.set(id, &preset);
    }
    std::set<std::string> placed;
    core::JsonArray ordered;
    for (const QString& entry : preset_ids) {
        const std::string id = core::trimmed_text(entry.toStdString());
        if (id.empty() || placed.count(id)) continue;
        const core::Json* const* found = index.find(id);
        if (!found) continue;
        placed.insert(id);
        ordered.push_back(**found);
    }
    for (const core::Json& preset : stored) {
        if (!preset.is_object()) continue;
        const std::string id = trimmed_id(preset);
        if (id.empty() || placed.count(id)) continue;
        placed.insert(id);
        ordered.push_back(preset);
    }
    if (ordered.size() != record_count) return false;
    section().set("presets", std::move(ordered));
    return true;
}

void AssignmentPresets::sync_numbers_from_panel() {
    core::JsonObject& record = section();
    core::Json* presets = record.find("presets");
    if (!presets || !presets->is_array()) presets = &record.set("presets", core::Json::array());
    ensure_preset_ids(*presets);
    OrderedMap<std::string, std::int64_t> numbers;
    for (const auto& [name, number] : _links.panel->get_numbers()) numbers.set(name.toStdString(), number);
    for (core::Json& preset : presets->as_array()) {
        if (!preset.is_object()) continue;
        const std::string name = core::record_text(preset, "name");
        if (core::trimmed_text(name).empty()) continue;
        if (const std::int64_t* row = numbers.find(name)) {
            preset.as_object().set("number", *row);
            continue;
        }
        const core::Json* stored = preset.find("number");
        if (!stored || !core::truthy(*stored)) {
            preset.as_object().set("number", std::int64_t{0});
            continue;
        }
        // A stored number that is no whole number stays as it is: the next load orders it last.
        if (const std::optional<std::int64_t> number = core::loose_int(*stored); number && !stored->is_bool())
            preset.as_object().set("number", *number);
    }
}

core::JsonArray AssignmentPresets::ordered_presets(const core::JsonArray& presets,
                                                   const OrderedMap<std::string, core::Json>& by_id) {
    struct Numbered {
        std::int64_t number;
        const core::Json* record;
    };
    std::vector<Numbered> numbered;
    std::vector<const core::Json*> unnumbered;
    for (const core::Json& preset : presets) {
        if (!preset.is_object()) continue;
        const core::Json* stored = preset.find("number");
        std::string why;
        const std::optional<std::int64_t> number = stored ? read_preset_number(*stored, why) : std::nullopt;
        if (number && *number > 0) {
            numbered.push_back({*number, &preset});
        } else {
            unnumbered.push_back(&preset);
        }
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
    std::vector<const core::Json*> sequence;
    for (const Numbered& entry : numbered) sequence.push_back(entry.record);
    sequence.insert(sequence.end(), unnumbered.begin(), unnumbered.end());

    std::set<std::string> taken;
    core::JsonArray out;
    for (const core::Json* preset : sequence) {
        const std::string id = trimmed_id(*preset);
        if (id.empty() || taken.count(id)) continue;
        taken.insert(id);
        const core::Json* found = by_id.find(id);
        if (found && found->is_object()) out.push_back(*found);
    }
    return out;
}

void AssignmentPresets::load() {
    core::JsonObject& record = section();
    core::Json presets = core::Json::array();
    if (const core::Json* stored = record.find("presets"); stored && stored->is_array()) {
        for (const core::Json& entry : stored->as_array()) {
            if (entry.is_object()) presets.push_back(entry);
        }
    }
    ensure_preset_ids(presets);
    OrderedMap<std::string, core::Json> by_id;
    for (const core::Json& preset : presets.as_array()) {
        const core::Json* id = preset.find("preset_id");
        by_id.set(core::trimmed_text(id ? display_text(*id) : std::string()), preset);
    }
    record.set("presets", ordered_presets(presets.as_array(), by_id));
}

}  // namespace spotwright::tracking
