// The project: the show's whole configuration as one order-keeping JSON document of named sections,
// the file it belongs to and an unsaved-changes flag.
//
// On disk a project is the container "SPW" 0x01, a format version byte 1 and one zlib stream (level 6)
// of the document's JSON text (two-space indentation, UTF-8 as is). Saving goes through
// "<path>.tmp", flushed to stable storage and renamed over the target, so a crash or a power loss
// mid-save leaves either the old or the new file whole.
//
// Everything here runs on the GUI thread; the class has no locks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::project_io {

inline constexpr std::array<std::uint8_t, 4> FILE_MAGIC = {'S', 'P', 'W', 0x01};
inline constexpr std::uint8_t FILE_FORMAT_VERSION = 1;
inline constexpr int PROJECT_SCHEMA_VERSION = 2;
inline constexpr const char* PROJECT_APP_ID = "spotwright";

// A load refuses a file whose stream inflates past this size as corrupted: nothing the program writes
// comes near it, and it keeps a small crafted file from taking all memory.
inline constexpr std::size_t MAX_INFLATED_SIZE = std::size_t{256} * 1024 * 1024;

// A load's refusal of a file, carrying the message shown to the user. For a damaged zlib stream the
// inflater's error is nested inside (std::rethrow_if_nested).
class ProjectLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Refuses a file for one entry it cannot be opened without (a section or a list of the wrong shape):
// throws ProjectLoadError with core::refusal_text of it, so that every refusal names the section,
// the entry and its value as the load warnings do. The load and the entry check both refuse
// through here.
[[noreturn]] void refuse_entry(std::string_view section, const core::EntryProblem& problem);

class Project {
public:
    // No path, clean, an empty document. Use new_empty() for a project with its default sections.
    Project() = default;

    // A project with the default document: app, schema_version, created_at, updated_at, network,
    // show_mode, external_mappings, remote, tracking, home_canvas, zones, fixture_library.
    static Project new_empty();

    // Reads, checks, migrates and completes a project file; returns a clean project bound to `path`
    // as given. Throws ProjectLoadError with a user-facing message for a file it refuses (a file
    // that ends after the magic counts as corrupted or truncated; a stream that inflates past
    // MAX_INFLATED_SIZE is refused naming that limit; a schema_version that is no whole number, and a
    // section of the wrong shape, are named as refuse_entry names them); errors of reading the file
    // (std::filesystem::filesystem_error), of the JSON reader (core::JsonParseError, which also
    // covers invalid UTF-8) and of a document that is not an object (core::JsonTypeError) pass
    // through. Never writes.
    static Project load(const std::filesystem::path& path);

    const std::optional<std::filesystem::path>& path() const { return _path; }
    bool dirty() const { return _dirty; }
    const core::JsonObject& data() const { return _data.as_object(); }

    // A copy of the section stored under `key`, or `default_value` when the key is absent (a key
    // holding null gives null). Changing the copy changes nothing until it is passed to set_section.
    core::Json get_section(std::string_view key, const core::Json& default_value = nullptr) const;

    // Stores the section and marks the project dirty with a fresh updated_at, unless the stored value
    // (null when absent) already equals it by content (NaN matching NaN), in which case nothing
    // changes.
    void set_section(std::string_view key, core::Json value);

    // Stores the section as set_section does but leaves dirty and updated_at as they are: for a
    // value that means the same as the stored one, such as a settings page's normalised form of it.
    // The next save writes it.
    void set_equivalent_section(std::string_view key, core::Json value);

    // Puts a section back as an undo or redo found it: stores `value`, or removes the key when there
    // is none, marking the project dirty with a fresh updated_at unless nothing changes.
    void restore_section(std::string_view key, const std::optional<core::Json>& value);

    // Clears dirty without writing: for an undo that brought the document back to what its file
    // holds.
    void mark_clean() { _dirty = false; }

    // Writes the project file, to `path` when given, else to the project's own. Throws
    // std::runtime_error("No project path set (use Save As).") when there is none; any failure of
    // writing propagates with its own message, leaves the file at the target untouched and leaves
    // path, dirty, created_at and updated_at as they were, and removes the temporary file it made
    // (whatever stood at its name beforehand, a FIFO or a link among them, is never followed). Success
    // makes a given path the project's and clears dirty. Should syncing the folder fail after the
    // file is in place, that error is thrown with both already done, since the file holds the
    // document.
    void save(const std::optional<std::filesystem::path>& path = std::nullopt);

private:
    std::optional<std::filesystem::path> _path;
    bool _dirty = false;
    core::Json _data = core::Json::object();  // always an object
};

// Whether two section values hold the same content, as set_section compares them: Json's == (key
// order ignored, 1 equal to 1.0), except that NaN matches NaN.
bool same_content(const core::Json& a, const core::Json& b);

namespace detail {
// The current UTC time as "YYYY-MM-DDTHH:MM:SS+00:00", fractions of a second dropped.
std::string utc_iso();
// The same form for a given time.
std::string format_utc_iso(std::chrono::system_clock::time_point when);
}  // namespace detail

// Fresh default sections (nothing shared between calls).
// New records on every call: the "show_mode" and "remote" sections of a new project.
core::JsonObject default_show_mode_section();
core::JsonObject default_remote_section();
core::JsonObject default_tracking_section();
namespace detail {
core::JsonObject default_home_canvas_section();
}  // namespace detail

// Replaces the clock that utc_iso reads (an empty function restores the system clock). For tests.
using UtcClock = std::function<std::chrono::system_clock::time_point()>;
namespace detail {
void set_utc_clock_for_tests(UtcClock clock);
}  // namespace detail

}  // namespace spotwright::project_io
