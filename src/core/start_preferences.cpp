/*
 * Keeps a small JSON record of per-user settings in step with the disk. Each setter hands one key
 * to store(), which rereads the file, changes that key and replaces the file as a whole, so the
 * other keys survive. load_start_preferences() reads through the same read_record() and then
 * judges every key by itself, so one bad value costs that preference alone. Nothing is cached
 * between calls: the file is the shared state, and the read-change-write sequence holds no lock,
 * so it depends on the callers staying on one thread.
 */
#include "core/start_preferences.h"

#include <algorithm>
#include <system_error>

#include "core/app_paths.h"
#include "core/file_io.h"
#include "core/file_names.h"
#include "core/json.h"
#include "core/log/log.h"
#include "core/log/log_sinks.h"
#include "core/text.h"

namespace spotwright::core::start_preferences {

namespace fs = std::filesystem;

namespace {

auto& LOG = log::get_logger("core.start_preferences");

// What is wrong with the file, in words; none when it is missing or holds a JSON object.
struct Read {
    // Empty whenever `fault` is set, so store() then starts from a blank object.
    JsonObject record;
    std::optional<std::string> fault;
};

// A missing file gives an empty record without a fault, so a first start passes silently. File
// system and JSON parse errors become a fault in words; any other exception goes on to the caller,
// and both callers catch it.
Read read_record(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return {};
    if (!fs::is_regular_file(status)) return {{}, "not a regular file"};
    std::string text;
    try {
        text = file_io::read_file(path);
    } catch (const fs::filesystem_error& error) {
        return {{}, "cannot be read (" + error.code().message() + ")"};
    }
    // Tested before parsing so that an empty file is named as such instead of as a syntax error.
    if (text.empty()) return {{}, "the file is empty"};
    try {
        Json value = parse_json(text);
        if (!value.is_object()) return {{}, "not a JSON object"};
        return {std::move(value.as_object()), std::nullopt};
    } catch (const JsonParseError& error) {
        return {{}, std::string("not valid JSON (") + error.what() + ")"};
    }
}

// Called inside the catch block of a failed write: logs it with the error and says what failed.
std::string write_failed(const fs::path& path, const std::string& fault) {
    LOG.log_caught(log::Level::Warning, "Could not write the start preferences {}", path.string());
    return path.string() + ": " + fault;
}

// Returns none on success and otherwise "path: fault". `path` is declared outside the try block so
// that the handlers can name the file.
WriteFailure store(std::string_view key, Json value) {
    fs::path path;
    try {
        path = get_start_preferences_path();
        // A record that cannot be read is replaced: the key written now is worth more than nothing.
        JsonObject record = read_record(path).record;
        // Only this key changes: setting "ui_scale" on a record that holds "last_project" writes
        // both back.
        record.set(key, std::move(value));
        file_io::replace_file_contents(path, dump_json_pretty(Json(record), false));
        return std::nullopt;
    } catch (const fs::filesystem_error& error) {
        // Every later write meets the same disk: said once, in plain words.
        if (error.code() == std::errc::read_only_file_system) {
            // This handler has to stand before the one for std::exception, the base class of
            // filesystem_error, which would otherwise take the error and lose its code.
            LOG.log_once(log::Level::Warning, "read-only " + path.string(),
                         "Cannot write the start preferences " + path.string() + ": the disk is read-only");
            // Returned on each failed call, even though the log line is written once, so the
            // caller can still show it.
            return path.string() + ": the disk is read-only";
        }
        return write_failed(path, error.code().message());
    } catch (const std::exception& error) {
        return write_failed(path, error.what());
    }
}

}  // namespace

std::filesystem::path get_start_preferences_path() {
    return app_paths::get_user_data_dir() / START_PREFERENCES_FILE;
}

// Begins with the defaults and overwrites a field only when its key holds the right type and an
// acceptable value. A damaged file therefore gives the defaults plus the text in `unreadable`.
StartPreferences load_start_preferences() {
    StartPreferences prefs;
    JsonObject record;
    try {
        const fs::path path = get_start_preferences_path();
        Read read = read_record(path);
        if (read.fault) {
            // Set before the log is consulted, so the caller learns of the fault even while no
            // sink is attached.
            prefs.unreadable = path.string() + ": " + *read.fault;
            // Read at every start step, the first time before the log exists: one warning per
            // fault, once there is a log to take it.
            if (!log::attached_sinks().empty())
                LOG.log_once(log::Level::Warning, *prefs.unreadable,
                             "Cannot use the start preferences " + path.string() + " (" + *read.fault +
                                 "); no last show is reopened and the start settings are the defaults");
        }
        record = std::move(read.record);
    } catch (...) {
        // Whatever was thrown above, no usable record came out of it, so the settings stay at
        // their defaults.
        return prefs;
    }
    if (const Json* last = record.find(LAST_PROJECT_KEY); last != nullptr && last->is_string()) {
        // A name that is no UTF-8 is kept as a file URL of its bytes: JSON holds only UTF-8 text.
        const std::string& text = last->as_string();
        // The prefix tells the two stored forms apart: an absolute path never begins with "file:",
        // so a plain path is not mistaken for a URL.
        const std::optional<std::filesystem::path> path =
            text.rfind("file:", 0) == 0 ? file_names::path_of_file_url(text) : std::filesystem::path(text);
        // A relative path is ignored, because it would mean another file whenever the working
        // directory changes.
        if (path && !path->empty() && path->is_absolute()) prefs.last_project = path;
    }
    if (const Json* reopen = record.find(REOPEN_AT_START_KEY); reopen != nullptr && reopen->is_bool())
        prefs.reopen_last_show_at_start = reopen->as_bool();
    if (const Json* g = record.find(WINDOW_GEOMETRY_KEY); g != nullptr && g->is_object()) {
        const auto number = [&](const char* key) -> std::optional<int> {
            const Json* value = g->find(key);
            if (value == nullptr || !value->is_number()) return std::nullopt;
            const double v = value->as_double();
            // Written as a negated range so that NaN fails too. The bounds also keep the cast to
            // int defined, which it is not for a double beyond int's range.
            if (!(v > -100000.0 && v < 100000.0)) return std::nullopt;
            // The cast cuts towards zero: 40.9 reads as 40, and a width of 0.5 becomes 0, which
            // the size test below rejects.
            return static_cast<int>(v);
        };
        const auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
        const Json* maximized = g->find("maximized");
        const Json* scale = g->find("scale");
        // Place and size count only together: one missing or bad number drops the whole geometry.
        // x and y may be negative, as on a monitor left of the main one. A bad "maximized" or
        // "scale" merely falls back to false or 1.0.
        if (x && y && w && h && *w > 0 && *h > 0)
            prefs.window_geometry =
                WindowGeometry{*x,
                               *y,
                               *w,
                               *h,
                               maximized != nullptr && maximized->is_bool() && maximized->as_bool(),
                               scale != nullptr && scale->is_number() && scale->as_double() >= UI_SCALE_MIN &&
                                       scale->as_double() <= UI_SCALE_MAX
                                   ? scale->as_double()
                                   : 1.0};
    }
    if (const Json* scale = record.find(UI_SCALE_KEY); scale != nullptr && scale->is_number()) {
        const double value = scale->as_double();
        // An outside value is ignored here, not clamped as in set_ui_scale(): a file holding 3.0
        // reads as 1.0 with `ui_scale_stored` false, while set_ui_scale(3.0) stores 2.0.
        if (value >= UI_SCALE_MIN && value <= UI_SCALE_MAX) {
            prefs.ui_scale = value;
            prefs.ui_scale_stored = true;
        }
    }
    return prefs;
}

WriteFailure remember_last_project(const std::filesystem::path& project) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(project, error);
    // Without a current directory the path is stored as given; if it is relative, the next load
    // ignores it.
    if (error) absolute = project;
    // Works on the text alone, without touching the disk: "/shows/a/../b.spw" becomes
    // "/shows/b.spw".
    absolute = absolute.lexically_normal();
    const std::string bytes = absolute.string();
    // The bytes equal their filtered copy exactly when they are valid UTF-8. In "caf\xE9.spw" the
    // filter drops one of 8 bytes, the comparison fails and the URL form is stored.
    return store(LAST_PROJECT_KEY,
                 Json(decode_utf8_dropping_invalid(bytes) == bytes ? bytes : file_names::file_url(absolute)));
}

WriteFailure set_reopen_last_show_at_start(bool enabled) {
    return store(REOPEN_AT_START_KEY, Json(enabled));
}

// Values are written unchecked; the checks are made on loading, so a width of 0 would be stored
// and then read back as no geometry.
WriteFailure remember_window_geometry(const WindowGeometry& geometry) {
    return store(WINDOW_GEOMETRY_KEY, Json(JsonObject{{"x", geometry.x},
                                                      {"y", geometry.y},
                                                      {"width", geometry.width},
                                                      {"height", geometry.height},
                                                      {"maximized", geometry.maximized},
                                                      {"scale", geometry.scale}}));
}

WriteFailure set_ui_scale(double scale) {
    // 0.5 is stored as 0.75, so an out-of-range request still reads back as a chosen size.
    return store(UI_SCALE_KEY, Json(std::clamp(scale, UI_SCALE_MIN, UI_SCALE_MAX)));
}

}  // namespace spotwright::core::start_preferences
