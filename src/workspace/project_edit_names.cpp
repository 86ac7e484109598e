/*
 * Words an undo step by choosing one changed section in a fixed priority and comparing its JSON
 * before and after. Lists are matched by id into added, removed and changed elements, and records
 * are reduced to the keys that differ. Each section's namer tries its most telling finding first
 * and falls back to a general phrase, so the order of its tests decides the wording. The helpers
 * pass around pointers into the before and after values, which must therefore outlive the naming.
 */
#include "workspace/project_edit_names.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "core/loose_values.h"
#include "workspace/live_state.h"

namespace spotwright::workspace {

using core::Json;

namespace {

// Null stands for a missing section, a section that is no record and a missing key alike, so
// callers can chain lookups without testing each step. The result points into `record`.
const Json* member(const std::optional<Json>& record, std::string_view key) {
    return record && record->is_object() ? record->find(key) : nullptr;
}

const Json* member(const Json* record, std::string_view key) {
    return record != nullptr && record->is_object() ? record->find(key) : nullptr;
}

// The one comparison of JSON values used here. Either side may be a null pointer, which is how an
// absent member arrives from `member` or `find`.
bool same(const Json* a, const Json* b) {
    return same_apart_from_live({}, a, b);
}

// Absent and null values give an empty string, and so does a string of blanks once trimmed.
// Callers use emptiness to mean that there is no name, id or assigned tracker.
QString text(const Json* value) {
    if (value == nullptr || value->is_null()) return {};
    return QString::fromStdString(value->is_string() ? value->as_string() : core::display_text(*value))
        .trimmed();
}

// "2 fixtures", "fixture Spot 1" for one with a name, "fixture" for one without.
QString counted(std::size_t count, const QString& one, const QString& many, const QString& name = {}) {
    if (count == 1) return name.isEmpty() ? one : one + QLatin1Char(' ') + name;
    return QStringLiteral("%1 %2").arg(count).arg(many);
}

// The elements of two lists matched by an id member (or, for plain values, by the value itself).
struct ListDiff {
    // These point at elements inside the compared lists and own nothing; each `changed` pair holds
    // the old element first and the new one second.
    std::vector<const Json*> added;    // in the after list
    std::vector<const Json*> removed;  // in the before list
    std::vector<std::pair<const Json*, const Json*>> changed;
    // Concerns the elements present on both sides, so an insertion or a removal alone does not set
    // it.
    bool reordered = false;
};

// Records without the id member all get the empty id, and so match one another in diff_lists.
QString id_of(const Json& element, std::string_view id_key) {
    if (id_key.empty() || !element.is_object()) return text(&element);
    return text(element.find(id_key));
}

// Compares by id, not by position. Before [A, B, C] and after [B, A, D] give removed C and added
// D; the kept ids are A, B on the old side and B, A on the new, so the list also counts as
// reordered. Anything that is not a list, null included, is treated as an empty one.
ListDiff diff_lists(const Json* before, const Json* after, std::string_view id_key) {
    ListDiff diff;
    const auto elements = [](const Json* list) {
        std::vector<const Json*> out;
        if (list != nullptr && list->is_array())
            for (const Json& element : list->as_array()) out.push_back(&element);
        return out;
    };
    const std::vector<const Json*> old_list = elements(before);
    const std::vector<const Json*> new_list = elements(after);
    // Returns the first element with the id, so when an id occurs twice each of its holders is
    // compared with the other list's first holder.
    const auto find = [&](const std::vector<const Json*>& list, const QString& id) -> const Json* {
        for (const Json* element : list)
            if (id_of(*element, id_key) == id) return element;
        return nullptr;
    };
    std::vector<QString> kept_old, kept_new;
    for (const Json* element : old_list) {
        const QString id = id_of(*element, id_key);
        const Json* now = find(new_list, id);
        if (now == nullptr) {
            diff.removed.push_back(element);
            continue;
        }
        kept_old.push_back(id);
        if (!same(element, now)) diff.changed.emplace_back(element, now);
    }
    for (const Json* element : new_list) {
        const QString id = id_of(*element, id_key);
        if (find(old_list, id) == nullptr)
            diff.added.push_back(element);
        else
            kept_new.push_back(id);
    }
    diff.reordered = kept_old != kept_new;
    return diff;
}

// Which keys of a record map differ between before and after.
std::vector<std::string> changed_keys(const Json* before, const Json* after) {
    // Goes over both sides because a key may exist on one of them only. Before {a: 1, b: 2} and
    // after {a: 1, b: 3} meet b in both passes, and the lookup before push_back keeps it to one
    // entry. Callers depend on that, since they test for a size of exactly 1.
    std::vector<std::string> keys;
    const auto visit = [&](const Json* a, const Json* b) {
        if (a == nullptr || !a->is_object()) return;
        for (const auto& [key, value] : a->as_object()) {
            // When the other side is no record nothing can match, and every key of this side is
            // reported.
            if (b != nullptr && b->is_object() && same(&value, b->find(key))) continue;
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        }
    };
    visit(before, after);
    visit(after, before);
    return keys;
}

// The one record member whose value differs, when exactly one does.
QString single_changed_member(const Json* before, const Json* after) {
    const std::vector<std::string> keys = changed_keys(before, after);
    // No difference and several differences both give an empty string, which equals none of the
    // member names the callers test for.
    return keys.size() == 1 ? QString::fromStdString(keys.front()) : QString();
}

// The step of a list that only gained or only lost elements: "Add fixture Spot 4", "Remove 2
// fixtures", the one element named by its `name_key` member (or, without a key, by itself); none
// when the list did both or neither.
struct ListWords {
    // The noun and verbs of one kind of list. Presets replace the verbs with "Store" and "Delete";
    // trackers also pass an empty `name_key`, because their elements are plain names rather than
    // records.
    const char* one;
    const char* many;
    const char* add = "Add";
    const char* remove = "Remove";
    std::string_view name_key = "name";
};

std::optional<QString> added_or_removed(const ListDiff& diff, const ListWords& words) {
    // Requires the other side to be empty: three elements added and one removed give nullopt, and
    // the caller picks a broader phrase.
    const bool adds = !diff.added.empty() && diff.removed.empty();
    const bool removes = !diff.removed.empty() && diff.added.empty();
    if (!adds && !removes) return std::nullopt;
    const std::vector<const Json*>& elements = adds ? diff.added : diff.removed;
    QString name;
    // A name is looked up for a single element only; with more, `counted` prints the number and
    // has no use for one.
    if (elements.size() == 1)
        name =
            words.name_key.empty() ? text(elements.front()) : text(member(elements.front(), words.name_key));
    return QString::fromUtf8(adds ? words.add : words.remove) + QLatin1Char(' ') +
           counted(elements.size(), QString::fromUtf8(words.one), QString::fromUtf8(words.many), name);
}

QString patch_name(const SectionChange& change) {
    const ListDiff diff =
        diff_lists(member(change.before, "fixtures"), member(change.after, "fixtures"), "fixture_id");
    // Fixtures added or removed name the step, whatever else the page rewrote beside them.
    if (const auto name = added_or_removed(diff, {"fixture", "fixtures"})) return *name;
    // Added and removed can both be filled here, since added_or_removed answers only for one of
    // them. Such a mix, like a pure reordering, ends at "Edit patch".
    if (diff.added.empty() && diff.removed.empty() && !diff.changed.empty()) {
        if (diff.changed.size() == 1) {
            const auto& [old_row, new_row] = diff.changed.front();
            // Empty when more than one member differs. A fixture whose channel and universe both
            // changed is therefore "Edit fixture", while a change of the channel alone is
            // "Readdress fixture".
            const QString field = single_changed_member(old_row, new_row);
            // Taken from the new row, so a rename shows the name the fixture has after the step.
            const QString name = text(member(new_row, "name"));
            if (field == QLatin1String("name")) return QStringLiteral("Rename fixture ") + name;
            if (field == QLatin1String("patch_channel") || field == QLatin1String("patch_universe"))
                return QStringLiteral("Readdress fixture ") + name;
            return QStringLiteral("Edit fixture ") + name;
        }
        return QStringLiteral("Edit %1 fixtures").arg(diff.changed.size());
    }
    return QStringLiteral("Edit patch");
}

// Whether a change of a calibration record (the tracking section's or a zone's) touches only the
// tracking settings kept in it; the tracker positions in it are live state.
bool only_settings_changed(const Json* before, const Json* after) {
    constexpr std::array<std::string_view, 3> SETTINGS = {"fixture_offsets", "global_settings",
                                                          "beam_compensation"};
    const auto without_positions = [](const Json* calibration) {
        // Works on a copy, because the erase below must not touch the recorded section. A missing
        // calibration becomes an empty record, so the members of the other side count as changed.
        Json out = calibration != nullptr ? *calibration : Json::object();
        if (out.is_object()) out.as_object().erase("tracker_positions");
        return out;
    };
    const Json a = without_positions(before);
    const Json b = without_positions(after);
    const std::vector<std::string> keys = changed_keys(&a, &b);
    // The emptiness test is needed because all_of is true for an empty range: a change in the
    // positions alone would otherwise pass as a change of settings.
    return !keys.empty() && std::all_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return std::find(SETTINGS.begin(), SETTINGS.end(), key) != SETTINGS.end();
    });
}

QString calibration_name(const Json* before, const Json* after) {
    return only_settings_changed(before, after) ? QStringLiteral("Change tracking settings")
                                                : QStringLiteral("Change calibration");
}

QString zones_name(const SectionChange& change) {
    // The zones section is itself the list, so the whole value goes to diff_lists, not a member of
    // it.
    const Json* before = change.before ? &*change.before : nullptr;
    const Json* after = change.after ? &*change.after : nullptr;
    const ListDiff diff = diff_lists(before, after, "id");
    if (const auto name = added_or_removed(diff, {"video feed", "video feeds"})) return *name;
    // A nonempty `added` at this point means feeds were removed as well, since additions alone
    // have already been named.
    if (!diff.added.empty()) return QStringLiteral("Edit video feeds");
    if (diff.changed.empty()) return QStringLiteral("Reorder video feeds");
    // The flags gather over all changed zones and say which kinds of change occurred, not how many
    // zones had them.
    bool layout = false, feed = false, calibration = false, renamed = false, flipped = false;
    for (const auto& [old_zone, new_zone] : diff.changed) {
        for (const std::string& key : changed_keys(old_zone, new_zone)) {
            if (key == "name") {
                renamed = true;
            } else if (key == "video_feed") {
                // A picture flipped on the canvas changes only the source's mirror flags.
                const std::vector<std::string> fields =
                    changed_keys(member(old_zone, "video_feed"), member(new_zone, "video_feed"));
                // An empty field list must not count as a flip, which all_of alone would allow. A
                // flip together with any other source change counts as a feed edit.
                const bool flips =
                    !fields.empty() && std::all_of(fields.begin(), fields.end(), [](const auto& f) {
                        return f == "flip_horizontal" || f == "flip_vertical";
                    });
                (flips ? flipped : feed) = true;
            } else if (key == "calibration") {
                calibration = true;
            } else {
                // Any zone member not named above counts as layout, so a newly added member falls
                // here until it gets its own branch.
                layout = true;
            }
        }
    }
    // Stays empty when several zones changed, which selects the plural wording below.
    const QString zone =
        diff.changed.size() == 1 ? text(member(diff.changed.front().second, "name")) : QString();
    // Counts kinds, not zones: three flipped zones give 1 and "Flip video feeds", while one zone
    // flipped and another renamed give 2 and the general name at the end.
    const int kinds = int(layout) + int(feed) + int(calibration) + int(renamed) + int(flipped);
    if (kinds == 1 && flipped)
        return zone.isEmpty() ? QStringLiteral("Flip video feeds")
                              : QStringLiteral("Flip video feed ") + zone;
    // Several renamed zones, or one whose new name is empty, match none of the later tests either
    // and end at "Edit video feeds".
    if (kinds == 1 && renamed && !zone.isEmpty()) return QStringLiteral("Rename video feed ") + zone;
    if (kinds == 1 && feed)
        return zone.isEmpty() ? QStringLiteral("Edit video feeds")
                              : QStringLiteral("Edit video feed ") + zone;
    if (kinds == 1 && calibration) {
        // An offset or a setting saved with the zone's calibration is named as in the tracking
        // section's copy of it.
        const auto& [old_zone, new_zone] = diff.changed.front();
        // The pair above may be read before this size check because `changed` is known to be
        // nonempty here; the check limits the settings wording to a change in a single zone.
        if (diff.changed.size() == 1 &&
            only_settings_changed(member(old_zone, "calibration"), member(new_zone, "calibration")))
            return QStringLiteral("Change tracking settings");
        return zone.isEmpty() ? QStringLiteral("Change calibration")
                              : QStringLiteral("Change calibration of ") + zone;
    }
    if (kinds == 1 && layout) return QStringLiteral("Edit zone layout");
    return QStringLiteral("Edit video feeds");
}

QString external_name(const SectionChange& change) {
    // Each half is compared by itself; the last name serves both when the two differ and when
    // neither does.
    const bool midi = !same(member(change.before, "midi"), member(change.after, "midi"));
    const bool dmx = !same(member(change.before, "dmx_in"), member(change.after, "dmx_in"));
    if (midi && !dmx) return QStringLiteral("Change MIDI remotes");
    if (dmx && !midi) return QStringLiteral("Change DMX remotes");
    return QStringLiteral("Change MIDI and DMX remotes");
}

QString masks_name(const SectionChange& change) {
    const auto count = [](const Json* list) {
        return list != nullptr && list->is_array() ? list->size() : 0;
    };
    // Only the counts are compared. From 2 masks to 4 gives "Add 2 intensity masks" and from 3 to
    // 2 gives "Remove intensity mask", while exchanging one mask for another keeps the count and
    // reads as an edit.
    const std::size_t old_count = count(member(change.before, "masks"));
    const std::size_t new_count = count(member(change.after, "masks"));
    if (new_count > old_count)
        return QStringLiteral("Add ") + counted(new_count - old_count, QStringLiteral("intensity mask"),
                                                QStringLiteral("intensity masks"));
    if (new_count < old_count)
        return QStringLiteral("Remove ") + counted(old_count - new_count, QStringLiteral("intensity mask"),
                                                   QStringLiteral("intensity masks"));
    return QStringLiteral("Edit intensity masks");
}

QString trackers_name(const Json* before, const Json* after) {
    // With no id key a tracker is its own id, so `changed` says nothing about renames. Before
    // [Lead, Bass] and after [Solo, Bass] give Lead removed and Solo added, which the next test
    // reads as "Rename tracker Lead to Solo".
    const ListDiff diff = diff_lists(before, after, "");
    if (diff.added.size() == 1 && diff.removed.size() == 1)
        return QStringLiteral("Rename tracker %1 to %2")
            .arg(text(diff.removed.front()), text(diff.added.front()));
    // Has to follow the rename test only in meaning: one removed plus one added is a mix, for
    // which this returns nothing.
    if (const auto name = added_or_removed(diff, {"tracker", "trackers", "Add", "Delete", ""})) return *name;
    // `added` being empty implies here that `removed` is empty too, since removals alone were
    // named just above.
    if (diff.reordered && diff.added.empty()) return QStringLiteral("Reorder trackers");
    return QStringLiteral("Edit trackers");
}

QString presets_name(const Json* before, const Json* after) {
    const ListDiff diff = diff_lists(before, after, "preset_id");
    if (const auto name = added_or_removed(diff, {"preset", "presets", "Store", "Delete"})) return *name;
    // Exactly one preset differs and none came or went. If its name is the sole difference this is
    // a rename; a new name along with new content counts as an update.
    if (diff.added.empty() && diff.changed.size() == 1) {
        const auto& [old_preset, new_preset] = diff.changed.front();
        const QString name = text(member(new_preset, "name"));
        if (single_changed_member(old_preset, new_preset) == QLatin1String("name"))
            return QStringLiteral("Rename preset ") + name;
        return QStringLiteral("Update preset ") + name;
    }
    if (diff.added.empty() && diff.changed.empty() && diff.reordered)
        return QStringLiteral("Reorder presets");
    return QStringLiteral("Edit presets");
}

QString assignments_name(const Json* before, const Json* after) {
    const std::vector<std::string> keys = changed_keys(before, after);
    // The map goes from fixture key to tracker, so a step that touches two fixtures, such as a
    // swap of their trackers, has no single pair to name.
    if (keys.size() != 1) return QStringLiteral("Change assignments");
    const QString fixture = QString::fromStdString(keys.front());
    const QString tracker = text(member(after, keys.front()));
    // A removed key, a null and a blank string all come out as empty text, and each reads as
    // unassigned.
    if (tracker.isEmpty()) return QStringLiteral("Unassign fixture ") + fixture;
    // The two-argument form of arg fills both places in one pass, so a fixture key that itself
    // contains "%2" is not filled in again.
    return QStringLiteral("Assign fixture %1 to %2").arg(fixture, tracker);
}

QString tracking_name(const SectionChange& change) {
    // The tests below run in order of priority and the first member that differs names the step.
    // If a step changes both `trackers` and `tracker_colors`, the name comes from the tracker
    // list.
    const auto differs = [&](std::string_view key) {
        return !same(member(change.before, key), member(change.after, key));
    };
    const auto pair = [&](std::string_view key) {
        return std::pair{member(change.before, key), member(change.after, key)};
    };
    if (differs("trackers")) {
        const auto [a, b] = pair("trackers");
        return trackers_name(a, b);
    }
    if (differs("presets")) {
        const auto [a, b] = pair("presets");
        return presets_name(a, b);
    }
    if (differs("tracker_colors")) {
        const auto [a, b] = pair("tracker_colors");
        const std::vector<std::string> keys = changed_keys(a, b);
        return keys.size() == 1 ? QStringLiteral("Recolour tracker ") + QString::fromStdString(keys.front())
                                : QStringLiteral("Recolour trackers");
    }
    if (differs("tracker_visibility")) {
        const auto [a, b] = pair("tracker_visibility");
        const std::vector<std::string> keys = changed_keys(a, b);
        if (keys.size() != 1) return QStringLiteral("Show or hide trackers");
        const Json* shown = member(b, keys.front());
        // A tracker without an entry counts as visible, so dropping its entry reads as "Show
        // tracker".
        const bool visible = shown == nullptr || core::truthy(*shown);
        return (visible ? QStringLiteral("Show tracker ") : QStringLiteral("Hide tracker ")) +
               QString::fromStdString(keys.front());
    }
    if (differs("assignments")) {
        const auto [a, b] = pair("assignments");
        return assignments_name(a, b);
    }
    if (differs("tracker_numbers")) return QStringLiteral("Renumber trackers");
    if (differs("topology_layout")) return QStringLiteral("Move items on the plan");
    // The calibration record less the tracker positions.
    const Json* old_calibration = member(change.before, "calibration");
    const Json* new_calibration = member(change.after, "calibration");
    // Copies let the positions be erased without altering the recorded sections, and a missing
    // record compares as an empty one. A step whose calibration differs in the tracker positions
    // alone thus gets past this test to "Edit tracking".
    Json a = old_calibration != nullptr ? *old_calibration : Json::object();
    Json b = new_calibration != nullptr ? *new_calibration : Json::object();
    if (a.is_object()) a.as_object().erase("tracker_positions");
    if (b.is_object()) b.as_object().erase("tracker_positions");
    if (!same(&a, &b)) return calibration_name(&a, &b);
    return QStringLiteral("Edit tracking");
}

QString canvas_name(const SectionChange& change) {
    // Looks at the state after the step, not at what differs; a missing or unknown mode gets the
    // general name.
    const QString mode = text(member(change.after, "layout_mode"));
    if (mode == QLatin1String("custom")) return QStringLiteral("Use a custom canvas layout");
    if (mode == QLatin1String("auto")) return QStringLiteral("Use the automatic canvas layout");
    return QStringLiteral("Change canvas layout");
}

}  // namespace

// Returns the name from the first table entry that has a matching change, so exactly one namer
// runs.
QString describe_edit(const std::vector<SectionChange>& changes) {
    struct Namer {
        std::string_view key;
        QString (*name)(const SectionChange&);
    };
    // The order of this table is the priority. The outer loop runs over it and the inner one over
    // the changes, so changes listed as tracking, patch are still named by patch_name. Moving a
    // row changes which section names a mixed step. The lambdas capture nothing, which lets them
    // convert to the plain function pointer.
    static const Namer NAMERS[] = {
        {"patch", patch_name},
        {"zones", zones_name},
        {"network", [](const SectionChange&) { return QStringLiteral("Change DMX network"); }},
        {"remote", [](const SectionChange&) { return QStringLiteral("Change remote settings"); }},
        {"external_mappings", external_name},
        {"intensity_masks", masks_name},
        {"tracking", tracking_name},
        {"home_canvas", canvas_name},
        {"show_mode", [](const SectionChange&) { return QStringLiteral("Change show mode settings"); }},
    };
    for (const Namer& namer : NAMERS) {
        for (const SectionChange& change : changes) {
            if (change.key != namer.key) continue;
            if (!change.named_before) return namer.name(change);
            // `named_before` stands in for `before` when the change carries one, and the namers
            // need not know, as they read just `before` and `after`. The temporary lives until the
            // namer has returned its QString by value, so the pointers taken into it do not
            // outlast it.
            return namer.name({change.key, change.named_before, change.after});
        }
    }
    // Reached when no change has a key in the table, an empty list of changes included.
    return QStringLiteral("Edit project");
}

}  // namespace spotwright::workspace
