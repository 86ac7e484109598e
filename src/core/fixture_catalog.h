// The fixture catalog: one map from fixture type id to fixture definition record, merged from the
// built-in fixture files beside the program, the user's fixture folder and the fixture types
// embedded in the open project (the session overlay), a later layer winning. Also seeds the built-in
// files into the user folder at start-up and copies a session type into the user library.
//
// Records are carried as read (the dictionary form of core/fixture_builder.h), unchecked apart from
// their `fixture_type_id`. Everything here runs on the GUI thread; the session overlay is plain
// process-wide state without a lock. Logs as "core.fixture_catalog".
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace spotwright::core::fixture_catalog {

inline constexpr const char* LOGGER_NAME = "core.fixture_catalog";

// A catalog entry. Entries that come from the session overlay are shared with it, so a change made
// through the catalog is seen by get_session_fixture.
using FixtureRecord = std::shared_ptr<Json>;

// Fixture type id to record, in first-insertion order; setting an id again replaces its record in
// place. Ids are compared exactly (case and surrounding blanks count).
class FixtureCatalog {
public:
    using Entry = std::pair<std::string, FixtureRecord>;

    void set(const std::string& fixture_type_id, FixtureRecord record);
    // Null when the id is absent.
    FixtureRecord find(std::string_view fixture_type_id) const;
    bool contains(std::string_view fixture_type_id) const { return find(fixture_type_id) != nullptr; }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }
    std::vector<std::string> ids() const;
    // A copy of every record by id, for holders that keep a snapshot of their own (the DMX engine).
    std::map<std::string, Json> records() const;

private:
    std::vector<Entry> _entries;
};

namespace detail {
// The built-in fixture folder: assets/fixtures_builtin beside the executable, absolute, with
// symbolic links resolved.
std::filesystem::path builtin_fixtures_dir();

// The ".json" entries directly in the folder (letter case ignored, dot files included), sorted by
// their lower-cased names. Nothing for a folder that is missing or cannot be listed.
std::vector<std::filesystem::path> list_fixture_folder(const std::filesystem::path& folder);
}  // namespace detail

// A user fixture file the last load could not read, and why (the reader's message).
struct UnreadableFixtureFile {
    std::filesystem::path path;
    std::string error;
    friend bool operator==(const UnreadableFixtureFile&, const UnreadableFixtureFile&) = default;
};
// The files the last load of a user fixture folder skipped, in file order. Any thread.
std::vector<UnreadableFixtureFile> unreadable_user_fixture_files();

// Built-in, then user, then session overlay types. Throws only when the user fixture folder cannot
// be provided at all.
FixtureCatalog build_fixture_catalog();
FixtureCatalog build_fixture_catalog(const std::filesystem::path& builtin_dir,
                                     const std::filesystem::path& user_dir);

// Copies every built-in file into the user folder as "<first type id>.json" unless a file of that
// name exists. Write failures and ids that cannot be file names are logged and skipped.
void seed_builtin_fixtures();
void seed_builtin_fixtures(const std::filesystem::path& builtin_dir, const std::filesystem::path& user_dir);

// Replaces the session overlay with the records of `defs` (the project's fixture_library section,
// a list; anything else counts as empty) that have a non-empty text `fixture_type_id`.
void set_session_fixtures(const Json& defs);
void clear_session_fixtures();
// Null when the overlay has no record of that id.
FixtureRecord get_session_fixture(std::string_view fixture_type_id);

// Writes the overlay's record of that id into the user folder as "<id>.json" (replacing a file of
// that name) and returns the path; nothing when the overlay lacks the id or the id cannot be a file
// name. File-system failures are passed on.
std::optional<std::filesystem::path> save_session_fixture_to_library(std::string_view fixture_type_id);
std::optional<std::filesystem::path> save_session_fixture_to_library(std::string_view fixture_type_id,
                                                                     const std::filesystem::path& user_dir);

// "<manufacturer> — <model>" (trimmed), or the id itself when the catalog lacks the type or the
// type has neither.
std::string fixture_label(const FixtureCatalog& catalog, std::string_view fixture_type_id);

// The mode a patch row of fixture type `type` uses: the first record in its `modes` whose `name`
// ("Default" when it has none) equals `mode_name` exactly, else the first element when it is a
// record; null when `type` is no record or has no such mode. The pointer lives as long as `type`.
const Json* select_mode(const Json& type, std::string_view mode_name);

}  // namespace spotwright::core::fixture_catalog
