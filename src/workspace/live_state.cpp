#include "workspace/live_state.h"

#include <algorithm>
#include <array>

#include "project_io/project.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonObject;

namespace {

constexpr std::array<std::string_view, 2> LIVE_TRACKING_KEYS = {"fixture_controls", "mask_attenuation"};
constexpr std::string_view LIVE_CALIBRATION_KEY = "tracker_positions";
constexpr std::string_view LIVE_SHOW_MODE_KEY = "enabled";
// What a zone's camera told of its picture: learnt from the frames, no edit of the operator's.
constexpr std::string_view LIVE_ZONE_KEY = "source_aspect";
// The aspect the canvas was first laid out at for the show.
constexpr std::string_view LIVE_CANVAS_KEY = "canvas_aspect";

bool is_live(std::string_view section, std::string_view member) {
    if (section == "tracking") return member == LIVE_TRACKING_KEYS[0] || member == LIVE_TRACKING_KEYS[1];
    if (section == "calibration") return member == LIVE_CALIBRATION_KEY;
    if (section == "show_mode") return member == LIVE_SHOW_MODE_KEY;
    if (section == "zone") return member == LIVE_ZONE_KEY;
    if (section == "home_canvas") return member == LIVE_CANVAS_KEY;
    return false;
}

// The members of two records compared, those `is_live` names for `section` left out; the
// "calibration" member of the tracking section and of a zone compared the same way one level down.
bool same_records_apart_from_live(std::string_view section, const JsonObject& a, const JsonObject& b) {
    const auto covered = [&](const JsonObject& x, const JsonObject& y) {
        for (const auto& [member, value] : x) {
            if (is_live(section, member)) continue;
            const Json* other = y.find(member);
            if (other == nullptr) return false;
            if ((section == "tracking" || section == "zone") && member == "calibration" &&
                value.is_object() && other->is_object()) {
                if (!same_records_apart_from_live("calibration", value.as_object(), other->as_object()))
                    return false;
            } else if (!project_io::same_content(value, *other)) {
                return false;
            }
        }
        return true;
    };
    // Every member of each found in the other: the second pass only looks for members `a` lacks.
    if (!covered(a, b)) return false;
    for (const auto& [member, value] : b) {
        if (!is_live(section, member) && !a.contains(member)) return false;
    }
    return true;
}

// The current live record with what it lacks taken from the restored one.
Json merged_live(const Json* current, Json restored) {
    if (current == nullptr) return restored;
    if (!current->is_object() || !restored.is_object()) return *current;
    Json merged = *current;
    for (auto& [member, value] : restored.as_object()) {
        if (!merged.as_object().contains(member)) merged.as_object().set(member, std::move(value));
    }
    return merged;
}

// The tracker positions in the "calibration" record of `now` put into that of `record` (the
// tracking section, a zone), when both have one.
void keep_live_positions(Json& record, const Json& now) {
    Json* calibration = record.is_object() ? record.find("calibration") : nullptr;
    const Json* current_calibration = now.is_object() ? now.find("calibration") : nullptr;
    if (calibration == nullptr || !calibration->is_object() || current_calibration == nullptr ||
        !current_calibration->is_object())
        return;
    const Json* live = current_calibration->find(LIVE_CALIBRATION_KEY);
    Json* kept = calibration->find(LIVE_CALIBRATION_KEY);
    // An empty live record adds nothing to a record that had none.
    if (live == nullptr || (kept == nullptr && live->is_object() && live->as_object().empty())) return;
    calibration->as_object().set(LIVE_CALIBRATION_KEY,
                                 merged_live(live, kept != nullptr ? std::move(*kept) : Json::object()));
}

// Runs `take(zone, now)` for each zone record of `zones` with the record of `current` of the same id.
template <class Take>
void for_each_matching_zone(Json& zones, const Json& current, const Take& take) {
    if (!zones.is_array() || !current.is_array()) return;
    for (Json& zone : zones.as_array()) {
        const Json* id = zone.is_object() ? zone.find("id") : nullptr;
        if (id == nullptr) continue;
        for (const Json& now : current.as_array()) {
            const Json* now_id = now.is_object() ? now.find("id") : nullptr;
            if (now_id == nullptr || !project_io::same_content(*id, *now_id)) continue;
            take(zone, now);
            break;
        }
    }
}

}  // namespace

bool same_apart_from_live(std::string_view key, const Json* a, const Json* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if ((key == "tracking" || key == "show_mode" || key == "home_canvas") && a->is_object() && b->is_object())
        return same_records_apart_from_live(key, a->as_object(), b->as_object());
    if (key == "zones" && a->is_array() && b->is_array()) {
        const core::JsonArray& x = a->as_array();
        const core::JsonArray& y = b->as_array();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const Json& p, const Json& q) {
            return p.is_object() && q.is_object()
                       ? same_records_apart_from_live("zone", p.as_object(), q.as_object())
                       : project_io::same_content(p, q);
        });
    }
    return project_io::same_content(*a, *b);
}

Json with_live_parts(std::string_view key, Json restored, const Json* current) {
    if (current == nullptr || !current->is_object() || !restored.is_object()) return restored;
    JsonObject& out = restored.as_object();
    if (key == "show_mode") {
        if (const Json* enabled = current->find(LIVE_SHOW_MODE_KEY)) out.set(LIVE_SHOW_MODE_KEY, *enabled);
        return restored;
    }
    if (key == "zones") {
        for_each_matching_zone(restored, *current, [](Json& zone, const Json& now) {
            keep_live_positions(zone, now);
            if (const Json* aspect = now.find(LIVE_ZONE_KEY)) zone.as_object().set(LIVE_ZONE_KEY, *aspect);
        });
        return restored;
    }
    if (key != "tracking") return restored;
    for (std::string_view member : LIVE_TRACKING_KEYS) {
        const Json* live = current->find(member);
        if (live == nullptr) continue;
        Json* kept = out.find(member);
        // An empty live record adds nothing to a section that had none: it stays as it was.
        if (kept == nullptr && live->is_object() && live->as_object().empty()) continue;
        out.set(member, merged_live(live, kept != nullptr ? std::move(*kept) : Json::object()));
    }
    keep_live_positions(restored, *current);
    return restored;
}

Json with_zone_aspects(Json stored, const Json& current, std::vector<LearntAspect>& learnt) {
    for_each_matching_zone(stored, current, [&learnt](Json& zone, const Json& now) {
        const Json* aspect = now.find(LIVE_ZONE_KEY);
        if (aspect == nullptr || !aspect->is_number()) return;
        const Json* kept = zone.find(LIVE_ZONE_KEY);
        if (kept != nullptr && project_io::same_content(*kept, *aspect)) return;
        const Json* name = zone.find("name");
        learnt.push_back(
            {name != nullptr && name->is_string() ? name->as_string() : core::dump_json(zone.at("id")),
             aspect->as_double()});
        zone.as_object().set(LIVE_ZONE_KEY, *aspect);
    });
    return stored;
}

}  // namespace spotwright::workspace
