#include "project_io/project.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "core/file_io.h"
#include "core/product_identity.h"
#include "project_io/container.h"

namespace spotwright::project_io {

using core::Json;
using core::JsonObject;

namespace {

UtcClock& clock_override() {
    static UtcClock clock;
    return clock;
}

JsonObject default_external_mappings_section() {
    return JsonObject{
        {"midi", JsonObject{{"enabled", false}, {"device_name", ""}, {"bindings", Json::array()}}},
        {"dmx_in", JsonObject{{"enabled", false}}},
    };
}

}  // namespace

void refuse_entry(std::string_view section, const core::EntryProblem& problem) {
    throw ProjectLoadError(core::refusal_text(section, problem));
}

// Sections go out as copies, so without NaN matching NaN a section holding NaN would count as
// changed every time it comes back unchanged.
bool same_content(const Json& a, const Json& b) {
    if (a.is_double() && b.is_double() && std::isnan(a.as_double()) && std::isnan(b.as_double())) return true;
    if (a.is_array() && b.is_array()) {
        const core::JsonArray& x = a.as_array();
        const core::JsonArray& y = b.as_array();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), same_content);
    }
    if (a.is_object() && b.is_object()) {
        const JsonObject& x = a.as_object();
        const JsonObject& y = b.as_object();
        if (x.size() != y.size()) return false;
        return std::all_of(x.begin(), x.end(), [&](const JsonObject::Member& member) {
            const Json* other = y.find(member.first);
            return other != nullptr && same_content(member.second, *other);
        });
    }
    return a == b;
}

JsonObject default_show_mode_section() {
    return JsonObject{
        {"enabled", false},
        {"mode", "standalone"},
        {"allowed_attrs", Json::array()},
    };
}

JsonObject default_remote_section() {
    return JsonObject{
        {"enabled", false},       {"name", core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME},
        {"bind_host", "0.0.0.0"}, {"control_port", 43992},
        {"max_clients", 4},       {"password", ""},
        {"video_preset", "mid"},
    };
}

std::string detail::format_utc_iso(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string detail::utc_iso() {
    const UtcClock& clock = clock_override();
    return detail::format_utc_iso(clock ? clock() : std::chrono::system_clock::now());
}

void detail::set_utc_clock_for_tests(UtcClock clock) {
    clock_override() = std::move(clock);
}

JsonObject default_tracking_section() {
    return JsonObject{
        {"trackers", Json::array()},         {"tracker_colors", Json::object()},
        {"tracker_numbers", Json::object()}, {"tracker_visibility", Json::object()},
        {"assignments", Json::object()},     {"topology_layout", Json::object()},
        {"presets", Json::array()},          {"fixture_controls", Json::object()},
        {"calibration", Json::object()},
    };
}

JsonObject detail::default_home_canvas_section() {
    return JsonObject{{"layout_mode", "auto"}};
}

Project Project::new_empty() {
    Project project;
    const std::string created_at = detail::utc_iso();
    const std::string updated_at = detail::utc_iso();
    project._data = JsonObject{
        {"app", PROJECT_APP_ID},
        {"schema_version", PROJECT_SCHEMA_VERSION},
        {"created_at", created_at},
        {"updated_at", updated_at},
        {"network", nullptr},
        {"show_mode", default_show_mode_section()},
        {"external_mappings", default_external_mappings_section()},
        {"remote", default_remote_section()},
        {"tracking", default_tracking_section()},
        {"home_canvas", detail::default_home_canvas_section()},
        {"zones", Json::array()},
        {"fixture_library", Json::array()},
    };
    project._dirty = false;
    project._path.reset();
    return project;
}

Json Project::get_section(std::string_view key, const Json& default_value) const {
    const Json* stored = _data.find(key);
    return stored != nullptr ? *stored : default_value;
}

void Project::set_section(std::string_view key, Json value) {
    const Json* stored = _data.find(key);
    if (stored != nullptr ? same_content(*stored, value) : value.is_null()) return;
    JsonObject& doc = _data.as_object();
    doc.set(key, std::move(value));
    doc.set("updated_at", detail::utc_iso());
    _dirty = true;
}

void Project::set_equivalent_section(std::string_view key, Json value) {
    _data.as_object().set(key, std::move(value));
}

void Project::restore_section(std::string_view key, const std::optional<Json>& value) {
    if (value) {
        set_section(key, *value);
        // set_section leaves an absent key absent for null; a restored null is stored as it was.
        if (value->is_null() && !_data.contains(key)) _data.as_object().set(key, nullptr);
        return;
    }
    JsonObject& doc = _data.as_object();
    if (!doc.erase(key)) return;
    doc.set("updated_at", detail::utc_iso());
    _dirty = true;
}

void Project::save(const std::optional<std::filesystem::path>& path) {
    // A new path is the project's only once its file holds the document: after a failed Save As, the
    // title and the next Save still mean the file the project came from.
    const std::optional<std::filesystem::path> target = path ? path : _path;
    if (!target) throw std::runtime_error("No project path set (use Save As).");

    JsonObject& doc = _data.as_object();
    // A failed save puts the timestamps back, so a clean project's document keeps matching its file.
    std::optional<Json> previous_created;
    std::optional<Json> previous_updated;
    if (const Json* v = doc.find("created_at")) previous_created = *v;
    if (const Json* v = doc.find("updated_at")) previous_updated = *v;
    try {
        if (!previous_created) doc.set("created_at", detail::utc_iso());
        doc.set("updated_at", detail::utc_iso());

        std::filesystem::path tmp_path = *target;
        tmp_path += ".tmp";

        core::JsonWriteOptions options;
        options.indent = 2;
        options.ensure_ascii = false;
        const std::string text = core::dump_json(_data, options);
        core::file_io::write_then_replace(tmp_path, *target, container::encode(text));
    } catch (...) {
        if (previous_created) {
            doc.set("created_at", std::move(*previous_created));
        } else {
            doc.erase("created_at");
        }
        if (previous_updated) {
            doc.set("updated_at", std::move(*previous_updated));
        } else {
            doc.erase("updated_at");
        }
        throw;
    }
    // The file now holds the document; a failure to sync the folder is still reported.
    _path = target;
    _dirty = false;
    core::file_io::sync_folder_of(*target);
}

}  // namespace spotwright::project_io
