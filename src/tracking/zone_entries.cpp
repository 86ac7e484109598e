#include "tracking/zone_entries.h"

#include <fmt/format.h>

#include <set>
#include <span>
#include <utility>

#include "core/calibration_record.h"
#include "core/loose_values.h"
#include "core/video_source_kinds.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas/zone_record_rules.h"

namespace spotwright::tracking {

using core::EntryProblem;
using core::EntryProblems;
using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

// What is wrong with a zone's placement: the value with its key, and why.
struct Unreadable {
    std::string value;
    std::string why;
};

template <typename Rule>
std::optional<Unreadable> member_problem(const JsonObject& record, std::string_view key,
                                         std::string_view label, Rule rule) {
    const Json* value = record.find(key);
    if (value == nullptr) return std::nullopt;
    std::string why;
    if (rule(*value, why)) return std::nullopt;
    return Unreadable{std::string(label) + core::entry_value_text(key, *value), std::move(why)};
}

// The first value of the zone's rectangle, stacking number, rotation or crop that does not read.
std::optional<Unreadable> placement_problem(const JsonObject& zone) {
    for (const char* key : {"canvas_rect", "crop"}) {
        const Json* sub = zone.find(key);
        if (sub == nullptr || !core::truthy(*sub)) continue;
        if (!sub->is_object()) return Unreadable{core::entry_value_text(key, *sub), core::WHY_NOT_A_RECORD};
        const bool rect = std::string_view(key) == "canvas_rect";
        for (std::string_view side : rect ? std::span<const std::string_view>(canvas::RECT_KEYS)
                                          : std::span<const std::string_view>(canvas::CROP_KEYS)) {
            const auto problem = member_problem(
                sub->as_object(), side, std::string(key) + " ", [&](const Json& v, std::string& why) {
                    return rect ? canvas::read_rect_value(side, v, why).has_value()
                                : canvas::read_crop_side(v, why).has_value();
                });
            if (problem) return problem;
        }
    }
    if (auto p = member_problem(zone, "canvas_z", "", [](const Json& v, std::string& why) {
            return canvas::read_z_order(v, why).has_value();
        }))
        return p;
    return member_problem(zone, "rotation_deg", "", [](const Json& v, std::string& why) {
        return canvas::read_rotation(v, why).has_value();
    });
}

// A value of a video source's record as its readers take it: a text or a number (numbers are read as
// their text), or nothing; the RTSP low-latency switch true or false.
bool source_value(const std::string& key, const Json& value, std::string& why) {
    if (key == "low_latency") return value.is_null() || core::read_flag(value, why).has_value();
    if (value.is_null() || value.is_string()) return true;
    if (value.is_number()) return core::read_finite(value, why).has_value();
    why = core::WHY_NOT_A_TEXT;
    return false;
}

void check_video_feed(JsonObject& zone, const std::string& entry, EntryProblems& problems) {
    JsonObject* feed = core::record_member(zone, "video_feed", entry, problems);
    if (feed == nullptr) return;
    const std::string feed_entry = entry + " video_feed";
    core::leave_out_members(*feed, feed_entry, problems,
                            [](const std::string& key, const Json& value, std::string& why) {
                                if (key == "protocol") return core::read_text(value, why).has_value();
                                if (key == "flip_horizontal" || key == "flip_vertical")
                                    return core::read_flag(value, why).has_value();
                                return true;
                            });
    const Json* protocol = feed->find("protocol");
    const core::VideoSourceKind* kind =
        protocol != nullptr ? core::find_video_source_kind(std::string_view(protocol->as_string())) : nullptr;
    if (kind == nullptr) return;
    if (JsonObject* source = core::record_member(*feed, kind->protocol, feed_entry, problems))
        core::leave_out_members(*source, core::entry_of(feed_entry, kind->protocol), problems, source_value);
}

}  // namespace

core::EntryProblems leave_out_unreadable_zones(core::Json& zones) {
    EntryProblems problems;
    if (!zones.is_array()) return problems;
    JsonArray kept;
    std::set<std::string> ids;
    JsonArray& list = zones.as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Json& zone = list[i];
        JsonObject& record = zone.as_object();
        std::string entry = fmt::format("zones[{}]", i);
        std::string why;
        const Json* name = record.find("name");
        if (name != nullptr && !core::read_text(*name, why)) {
            problems.push_back(EntryProblem{entry, core::entry_value_text("name", *name), why});
            record.erase("name");
            name = nullptr;
        }
        if (name != nullptr) entry += " " + core::dump_json(*name);
        const Json* id = record.find("id");
        std::optional<std::string> id_text = id != nullptr ? core::read_text(*id, why) : std::string();
        std::optional<Unreadable> whole;
        if (!id_text) {
            whole = Unreadable{core::entry_value_text("id", *id), why};
        } else if (ids.count(*id_text)) {
            whole = Unreadable{core::entry_value_text("id", *id), "the id of an earlier zone"};
        } else {
            whole = placement_problem(record);
        }
        if (whole) {
            problems.push_back(EntryProblem{entry, std::move(whole->value), std::move(whole->why)});
            continue;
        }
        ids.insert(*id_text);
        if (const Json* aspect = record.find(canvas::SOURCE_ASPECT_KEY);
            aspect != nullptr && !canvas::read_source_aspect(*aspect, why)) {
            problems.push_back(
                EntryProblem{entry, core::entry_value_text(canvas::SOURCE_ASPECT_KEY, *aspect), why});
            record.erase(canvas::SOURCE_ASPECT_KEY);
        }
        check_video_feed(record, entry, problems);
        if (Json* calibration = record.find("calibration"))
            core::leave_out_unreadable_calibration(*calibration, entry + " calibration", problems);
        kept.push_back(std::move(zone));
    }
    list = std::move(kept);
    return problems;
}

core::SectionProblems check_home_canvas(const core::Json& section) {
    core::SectionProblems found;
    if (!section.is_object()) {
        if (core::truthy(section))
            found.refusal = EntryProblem{"", core::dump_json(section), core::WHY_NOT_A_RECORD};
        return found;
    }
    const Json* mode = section.find("layout_mode");
    std::string why;
    if (mode != nullptr && !canvas::read_layout_mode(*mode, why))
        found.refusal = EntryProblem{"layout_mode", core::dump_json(*mode), why};
    return found;
}

}  // namespace spotwright::tracking
