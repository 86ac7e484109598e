// Loading a project file: the container checks, inflating and parsing, the document checks in their
// fixed order, the schema 1 -> 2 migration and the completion of zones, home canvas and tracking.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/entry_values.h"
#include "core/file_io.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "project_io/container.h"
#include "project_io/project.h"

namespace spotwright::project_io {

using core::Json;
using core::JsonObject;

namespace {

auto& LOG = core::log::get_logger("project_io");

// The first text is for bytes without the magic, the second for a file that has it but is cut
// short or cannot be inflated, so a wrong file and a damaged one read differently to the user.
constexpr const char* MSG_NOT_A_PROJECT = "This file does not look like a Spotwright project.";
constexpr const char* MSG_CORRUPTED = "Project file is corrupted or truncated.";
constexpr const char* MSG_UNEXPECTED_APP =
    "This file does not look like a Spotwright project (unexpected 'app' field).";
constexpr const char* MSG_MISSING_SCHEMA = "Project file is missing a valid schema_version.";

// schema_version read as an integer: the value clamped into int64 for the comparisons, and its exact
// decimal text for the message (a file may hold a number past the int64 range).
struct SchemaNumber {
    // Holds INT64_MIN or INT64_MAX for a number beyond that end of the range, which is enough to
    // sort it as below 1 or above the current schema.
    std::int64_t clamped;
    std::string decimal;
};

// A number past the int64 range, as a float or as a text of decimal digits; none for anything else.
std::optional<SchemaNumber> beyond_int64(const Json& value) {
    // To be called only after core::loose_int has found nothing: the shape of the value is tested,
    // not its size, so the text "12" would come back as INT64_MAX with the decimal "12".
    constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
    constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
    if (value.is_double()) {
        const double d = value.as_double();
        if (!std::isfinite(d)) return std::nullopt;
        return SchemaNumber{d < 0 ? MIN : MAX, fmt::format("{:.0f}", std::trunc(d))};
    }
    if (!value.is_string()) return std::nullopt;
    std::string digits;
    bool negative = false;
    std::string_view text = value.as_string();
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // An underscore is skipped only with a digit on both sides, so "1_0" passes while "_1", "1_"
    // and "1__0" give nothing. Leading zeros are left out: "-00_99999999999999999999" ends as
    // INT64_MIN with the decimal "-99999999999999999999".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool between_digits = c == '_' && i > 0 && i + 1 < text.size() &&
                                    std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                                    std::isdigit(static_cast<unsigned char>(text[i + 1]));
        if (between_digits) continue;
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        if (!digits.empty() || c != '0') digits.push_back(c);
    }
    // Also reached by an empty text or a lone sign, for which the loop collects no digit.
    if (digits.empty()) return std::nullopt;  // loose_int took every form of zero already
    return SchemaNumber{negative ? MIN : MAX, (negative ? "-" : "") + digits};
}

// Tries the int64 reading first, then the one for larger numbers, and refuses whatever is left. An
// absent field reads as 0, which load tells apart from a written 0 by testing the pointer itself.
SchemaNumber schema_as_integer(const Json* value) {
    if (value == nullptr) return {0, "0"};
    if (const std::optional<std::int64_t> n = core::loose_int(*value)) return {*n, std::to_string(*n)};
    if (std::optional<SchemaNumber> big = beyond_int64(*value)) return *big;
    std::string why = core::WHY_NOT_A_WHOLE_NUMBER;
    // Called for the reason it may put into why; its result is not used.
    core::read_whole_in(*value, std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max(), why);
    refuse_entry("", {"", core::entry_value_text("schema_version", *value), why});
}

JsonObject zero_crop() {
    return JsonObject{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}};
}

// Goes through the zones in file order and stops at the first it refuses; defaults are written
// straight into the document. Of canvas_rect and canvas_z only the presence is tested here, not
// what they hold.
void check_zones(JsonObject& doc) {
    Json* zones = doc.find("zones");
    if (zones == nullptr || zones->is_null()) {
        doc.set("zones", Json::array());
        return;
    }
    if (!zones->is_array()) refuse_entry("zones", {"", core::printed_value(*zones), core::WHY_NOT_A_LIST});
    std::size_t index = 0;
    for (Json& zone_value : zones->as_array()) {
        const std::string entry = core::list_entry("zones", index, zone_value);
        if (!zone_value.is_object())
            refuse_entry("zones", {entry, core::printed_value(zone_value), core::WHY_NOT_A_RECORD});
        JsonObject& zone = zone_value.as_object();
        const bool has_rect = zone.contains("canvas_rect"), has_z = zone.contains("canvas_z");
        if (!has_rect || !has_z) {
            // Names just what is absent: a zone with only canvas_z is refused as "a zone without
            // canvas_rect".
            const char* missing = !has_rect && !has_z ? "canvas_rect or canvas_z"
                                  : has_rect          ? "canvas_z"
                                                      : "canvas_rect";
            refuse_entry("zones",
                         {entry, core::printed_value(zone_value), fmt::format("a zone without {}", missing)});
        }
        // Only an absent key gets the default; a crop written as null stays and is refused by the
        // object test below.
        if (!zone.contains("crop")) zone.set("crop", zero_crop());
        if (!zone.contains("rotation_deg")) zone.set("rotation_deg", 0.0);
        if (!zone.at("crop").is_object())
            refuse_entry("zones",
                         {entry, core::entry_value_text("crop", zone.at("crop")), core::WHY_NOT_A_RECORD});
        ++index;
    }
}

// An absent or empty section, or one without a layout mode, is the default; a mode written in any
// letter case is written in lower case. Anything else stays as the file has it, for the entry check
// to name (it reads no layout it could run).
void repair_home_canvas(JsonObject& doc) {
    const Json* section = doc.find("home_canvas");
    if (section == nullptr || !core::truthy(*section))
        doc.set("home_canvas", detail::default_home_canvas_section());
    // Looked up anew because section may be null, or may no longer point at the stored value after
    // the set.
    Json& stored = doc.at("home_canvas");
    if (!stored.is_object()) return;
    JsonObject& home_canvas = stored.as_object();
    const Json* mode = home_canvas.find("layout_mode");
    if (mode == nullptr || mode->is_null()) {
        home_canvas.set("layout_mode", "auto");
        return;
    }
    if (!mode->is_string()) return;
    std::string lowered = mode->as_string();
    // Changes ASCII letters alone, whatever the locale: "Custom" is stored as "custom", while a
    // text such as "Grid" matches neither mode below and keeps its spelling.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered == "custom" || lowered == "auto") home_canvas.set("layout_mode", lowered);
}

// Works on the section as a whole: an object is kept as it is, even an empty one, without filling
// in single keys.
void complete_tracking(JsonObject& doc) {
    const Json* tracking = doc.find("tracking");
    if (tracking == nullptr || tracking->is_null()) {
        doc.set("tracking", default_tracking_section());
    } else if (!tracking->is_object()) {
        refuse_entry("tracking", {"", core::printed_value(*tracking), core::WHY_NOT_A_RECORD});
    }
}

std::string inflate_document(std::string_view bytes) {
    // The size test must come first, as the comparison reads FILE_MAGIC.size() bytes from the
    // data.
    if (bytes.size() < FILE_MAGIC.size() ||
        !std::equal(FILE_MAGIC.begin(), FILE_MAGIC.end(),
                    reinterpret_cast<const std::uint8_t*>(bytes.data()))) {
        throw ProjectLoadError(MSG_NOT_A_PROJECT);
    }
    // A file that ends right after the magic has no version byte: it is cut short.
    if (bytes.size() <= container::OFFSET_FORMAT_VERSION) throw ProjectLoadError(MSG_CORRUPTED);
    const auto version = static_cast<std::uint8_t>(bytes[container::OFFSET_FORMAT_VERSION]);
    if (version != FILE_FORMAT_VERSION) {
        throw ProjectLoadError(fmt::format("Unsupported project file format version: {}.", version));
    }
    // The size limit keeps a small file from growing without bound in memory. Both failures become
    // a ProjectLoadError with the cause nested inside, which keeps the lower-level reason for
    // whoever unwraps it.
    try {
        return container::inflate(bytes.substr(container::OFFSET_STREAM), MAX_INFLATED_SIZE);
    } catch (const container::InflatedTooLarge&) {
        std::throw_with_nested(ProjectLoadError(fmt::format(
            "Project file is too large: its content inflates past {} MiB, the most a project may hold.",
            MAX_INFLATED_SIZE / (1024 * 1024))));
    } catch (const container::ZlibError&) {
        std::throw_with_nested(ProjectLoadError(MSG_CORRUPTED));
    }
}

}  // namespace

// Checks run from the outside in: container, JSON syntax, app, schema, then the sections. The
// Project is built only after the last of them, so a caller gets a complete project or an
// exception.
Project Project::load(const std::filesystem::path& path) {
    const std::string bytes = core::file_io::read_file(path);
    Json parsed = core::parse_json(inflate_document(bytes));
    if (!parsed.is_object()) {
        throw core::JsonTypeError(
            fmt::format("A project document must be a JSON object, not {}", parsed.type_name()));
    }
    JsonObject& doc = parsed.as_object();

    const Json* app = doc.find("app");
    if (app == nullptr || !app->is_string() || app->as_string() != PROJECT_APP_ID) {
        throw ProjectLoadError(MSG_UNEXPECTED_APP);
    }

    const Json* schema_value = doc.find("schema_version");
    const SchemaNumber schema = schema_as_integer(schema_value);
    if (schema_value == nullptr) throw ProjectLoadError(MSG_MISSING_SCHEMA);
    // A number below the int64 range was clamped to INT64_MIN and is refused here; one above it
    // was clamped to INT64_MAX and counts as a newer schema below, where the message shows its
    // exact digits.
    if (schema.clamped <= 0)
        refuse_entry(
            "", {"", core::entry_value_text("schema_version", *schema_value), "not a valid schema version"});
    if (schema.clamped > PROJECT_SCHEMA_VERSION) {
        throw ProjectLoadError(fmt::format(
            "Project was saved by a newer version of Spotwright (schema {}). Please update the app.",
            schema.decimal));
    }
    // Only schemas from 1 up to the one before the current get here. A fixture_library already in
    // the file is kept.
    if (schema.clamped < PROJECT_SCHEMA_VERSION) {
        if (!doc.contains("fixture_library")) doc.set("fixture_library", Json::array());
        doc.set("schema_version", PROJECT_SCHEMA_VERSION);
        LOG.info("Migrated project from schema v1 → v2 (fixture_library added).");
    }

    check_zones(doc);
    repair_home_canvas(doc);
    complete_tracking(doc);

    Project project;
    // doc refers into parsed, so this move has to follow the last use of doc. The project starts
    // as unmodified even when the steps above migrated or completed the document.
    project._data = std::move(parsed);
    project._path = path;
    project._dirty = false;
    return project;
}

}  // namespace spotwright::project_io
