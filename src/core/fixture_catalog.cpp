/*
 * Builds an ordered catalog of fixture type records, keyed by id, from three layers: built-in
 * files, then user files, then an in-memory session overlay, where a later layer replaces a record
 * of the same id. Records stay raw JSON throughout and are not converted to the builder's structs.
 * A file that fails to read is logged and skipped, so one bad file does not stop the rest;
 * failures in the user folder are also kept in a mutex-guarded list for callers. The rest copies
 * built-in files into the user folder, saves overlay records there, and picks labels and modes
 * from records. The overlay has to be set before a build for its records to appear in that
 * catalog.
 */
#include "core/fixture_catalog.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include "core/app_paths.h"
#include "core/fixture_builder.h"
#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::core::fixture_catalog {

namespace {

// The `fixtures` list of a built-in file, every element as it stands; empty (with the warning
// "Failed to read fixture file <path>") for a file that cannot be read, is not JSON or not an object.
JsonArray read_fixture_file(const std::filesystem::path& p);

// The records of all built-in files joined in folder-list order, which decides the winner when two
// files share an id: the later one.
JsonArray load_builtin_fixtures(const std::filesystem::path& builtin_dir);

// The `fixtures` elements of every user file. A bad file is skipped with the warning "Failed to
// load custom fixture file <path>: <why>", given once per file in a session however often the
// catalog is read again, and is listed by unreadable_user_fixture_files until a load reads it.
JsonArray load_custom_fixture_files(const std::filesystem::path& user_dir);

}  // namespace

namespace fs = std::filesystem;
using fixture_builder::path_from_utf8;
using fixture_builder::path_to_utf8;

namespace {

log::Logger& LOG() {
    static log::Logger& logger = log::get_logger(LOGGER_NAME);
    return logger;
}

// The overlay that builds, lookups and library saves read. Setting and clearing replace it as a
// whole, so records of an earlier session do not linger.
FixtureCatalog& session_fixtures() {
    static FixtureCatalog overlay;
    return overlay;
}

// Guards unreadable_files and warned_files: the engine may build its catalog off the GUI thread.
std::mutex& unreadable_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The result of the latest user-folder load, not a history: each load replaces the list.
std::vector<UnreadableFixtureFile>& unreadable_files() {  // requires unreadable_mutex()
    static std::vector<UnreadableFixtureFile> files;
    return files;
}

// The user files warned about in this session.
std::set<fs::path>& warned_files() {  // requires unreadable_mutex()
    static std::set<fs::path> files;
    return files;
}

// The id under which a record takes part in the catalog: non-empty text, untrimmed.
const std::string* record_id(const Json& record) {
    // Returns a pointer into the record, valid only as long as the record is. Null means the
    // record is left out of the catalog, which happens to numeric ids too.
    if (!record.is_object()) return nullptr;
    const Json* id = record.find("fixture_type_id");
    if (!id || !id->is_string() || id->as_string().empty()) return nullptr;
    return &id->as_string();
}

// Each record is copied into its own shared object, so the catalog does not depend on the parsed
// file. With a repeated id the last record wins.
void add_records(FixtureCatalog& catalog, const JsonArray& records) {
    for (const auto& record : records) {
        if (const std::string* id = record_id(record)) catalog.set(*id, std::make_shared<Json>(record));
    }
}

// Unreadable, malformed and non-object files all end in an exception, so callers need a single
// handler for them.
Json parse_object_file(const fs::path& p) {
    Json doc = parse_json(fixture_builder::read_text_file(p));
    if (!doc.is_object())
        throw std::runtime_error(fmt::format("top-level value is {}, not an object", doc.type_name()));
    return doc;
}

// The file name a seeded copy gets: the first record's id (text trimmed, a number in decimal), or
// the built-in file's stem when there is none.
std::string seed_target_id(const JsonArray& records, const fs::path& source) {
    std::string id;
    // Requires a non-empty list; the seeding loop skips empty ones before it calls this.
    const Json& first = records.front();
    if (first.is_object()) {
        if (const Json* raw = first.find("fixture_type_id")) {
            if (raw->is_string()) {
                // An id of white space only becomes empty here and falls through to the file stem,
                // as do the numbers 0 and 0.0.
                id = strip_text(raw->as_string());
            } else if (raw->is_int() && raw->as_int() != 0) {
                id = std::to_string(raw->as_int());
            } else if (raw->is_double() && raw->as_double() != 0.0) {
                id = format_json_double(raw->as_double());
            }
        }
    }
    if (id.empty()) id = path_to_utf8(source.stem());
    return id;
}

// Missing and null values give empty text, so a label does not show the word "null". Values that
// are neither text nor integer appear as their JSON text.
std::string text_of(const Json* v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return v->as_string();
    if (v->is_int()) return std::to_string(v->as_int());
    return dump_json(*v);
}

}  // namespace

// --- FixtureCatalog ------------------------------------------------------------------------------

void FixtureCatalog::set(const std::string& fixture_type_id, FixtureRecord record) {
    // Replacing keeps the entry's place: setting a, b and then a again leaves the order a, b with
    // the new record for a. The linear search is what keeps ids unique.
    for (auto& entry : _entries) {
        if (entry.first == fixture_type_id) {
            entry.second = std::move(record);
            return;
        }
    }
    _entries.emplace_back(fixture_type_id, std::move(record));
}

// The returned pointer shares ownership, so the record stays alive after the catalog is replaced
// or destroyed. Null means the id is unknown.
FixtureRecord FixtureCatalog::find(std::string_view fixture_type_id) const {
    for (const auto& entry : _entries) {
        if (entry.first == fixture_type_id) return entry.second;
    }
    return nullptr;
}

std::vector<std::string> FixtureCatalog::ids() const {
    std::vector<std::string> out;
    out.reserve(_entries.size());
    for (const auto& entry : _entries) out.push_back(entry.first);
    return out;
}

std::map<std::string, Json> FixtureCatalog::records() const {
    std::map<std::string, Json> out;
    // Copies each record and orders by id instead of by insertion. The pointers are dereferenced
    // unchecked, so entries must not hold null.
    for (const auto& [id, record] : _entries) out.emplace(id, *record);
    return out;
}

// --- Folders and files -----------------------------------------------------------------------------

fs::path detail::builtin_fixtures_dir() {
    const fs::path app_dir = path_from_utf8(QCoreApplication::applicationDirPath().toStdString());
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist, so a missing folder
    // still gives a usable path. If resolving fails, the plain absolute path is returned instead.
    fs::path dir = fs::weakly_canonical(fs::absolute(app_dir / "assets" / "fixtures_builtin"), ec);
    return ec ? fs::absolute(app_dir / "assets" / "fixtures_builtin") : dir;
}

std::vector<fs::path> detail::list_fixture_folder(const fs::path& folder) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code ec;
    // A folder that is missing or cannot be opened counts as empty.
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return {};
        const std::string name = path_to_utf8(it->path().filename());
        // The lower-cased name lets "PAR.JSON" match the extension and serves as the sort key
        // below. Entry types are not checked here: a folder named "x.json" is listed and is
        // refused when it is read.
        const std::string lowered = QString::fromStdString(name).toLower().toStdString();
        if (lowered.size() >= 5 && lowered.ends_with(".json")) found.emplace_back(lowered, it->path());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops before its
    // own check can run. Without this test a partial listing would pass for a full one.
    if (ec) return {};
    // Directory iteration has no defined order, yet the order decides which duplicate id wins.
    // Sorting makes it repeatable; names that differ only in case are ordered by their exact
    // spelling.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.filename() < b.second.filename();
    });
    std::vector<fs::path> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
}

namespace {

JsonArray read_fixture_file(const fs::path& p) {
    Json doc;
    try {
        doc = parse_object_file(p);
    } catch (const std::exception&) {
        LOG().log_caught(log::Level::Warning, "Failed to read fixture file {}", path_to_utf8(p));
        return {};
    }
    const Json* fixtures = doc.find("fixtures");
    // An object without a "fixtures" list is no read failure: it gives no records and no warning.
    if (!fixtures || !fixtures->is_array()) return {};
    return fixtures->as_array();
}

JsonArray load_builtin_fixtures(const fs::path& builtin_dir) {
    JsonArray all;
    for (const auto& p : detail::list_fixture_folder(builtin_dir)) {
        JsonArray records = read_fixture_file(p);
        all.insert(all.end(), std::make_move_iterator(records.begin()),
                   std::make_move_iterator(records.end()));
    }
    return all;
}

JsonArray load_custom_fixture_files(const fs::path& user_dir) {
    JsonArray all;
    // Collected locally and published in one step at the end, so a reader on another thread sees
    // the result of a complete load, not a half-filled list.
    std::vector<UnreadableFixtureFile> unreadable;
    for (const auto& p : detail::list_fixture_folder(user_dir)) {
        try {
            const Json doc = parse_object_file(p);
            const Json* fixtures = doc.find("fixtures");
            if (fixtures && fixtures->is_array()) {
                const JsonArray& records = fixtures->as_array();
                // Reached only after the whole file has parsed, so a broken file adds none of its
                // records.
                all.insert(all.end(), records.begin(), records.end());
            }
        } catch (const std::exception& error) {
            unreadable.push_back({p, error.what()});
            // The catalog is read again on every reload; the log hears of a bad file once a session.
            bool first = false;
            {
                // insert reports true only for a path not yet in the set. The inner scope releases
                // the lock before the logging call, so the mutex is not held while the log writes.
                std::lock_guard lock(unreadable_mutex());
                first = warned_files().insert(p).second;
            }
            if (first)
                LOG().log_with_error(log::Level::Warning,
                                     "Failed to load custom fixture file " + path_to_utf8(p),
                                     std::current_exception());
        }
    }
    std::lock_guard lock(unreadable_mutex());
    // Replaces the previous list even when the new one is empty, which is how a repaired file
    // disappears from it.
    unreadable_files() = std::move(unreadable);
    return all;
}

}  // namespace

std::vector<UnreadableFixtureFile> unreadable_user_fixture_files() {
    // The return value is copied while the lock is held, so callers can use it freely during a
    // later load.
    std::lock_guard lock(unreadable_mutex());
    return unreadable_files();
}

// --- Catalog ---------------------------------------------------------------------------------------

FixtureCatalog build_fixture_catalog() {
    const fs::path builtin_dir = detail::builtin_fixtures_dir();
    return build_fixture_catalog(builtin_dir, app_paths::get_user_fixtures_dir());
}

FixtureCatalog build_fixture_catalog(const fs::path& builtin_dir, const fs::path& user_dir) {
    FixtureCatalog catalog;
    // The order of these steps is the precedence. If "x_par" exists in all three layers, the
    // session record ends up in the catalog, at the position the built-in one took first.
    add_records(catalog, load_builtin_fixtures(builtin_dir));
    add_records(catalog, load_custom_fixture_files(user_dir));
    // The catalog shares the overlay's record objects instead of copying them. Clearing the
    // overlay later does not take them out of a catalog already built.
    for (const auto& [id, record] : session_fixtures()) catalog.set(id, record);
    return catalog;
}

// --- Seeding ---------------------------------------------------------------------------------------

void seed_builtin_fixtures() {
    const fs::path user_dir = app_paths::get_user_fixtures_dir();
    seed_builtin_fixtures(detail::builtin_fixtures_dir(), user_dir);
}

void seed_builtin_fixtures(const fs::path& builtin_dir, const fs::path& user_dir) {
    for (const auto& source : detail::list_fixture_folder(builtin_dir)) {
        JsonArray records = read_fixture_file(source);
        // Covers unreadable files as well as files without records, and guarantees the first
        // element that the id lookup needs.
        if (records.empty()) continue;
        // Only the first record names the copy, although all records are written into it. The id
        // must be taken before the records are moved into the document below.
        const std::string id = seed_target_id(records, source);
        const auto target = fixture_builder::fixture_file_path(user_dir, id);
        if (!target) {
            // Only a plain file name may be joined to the user folder; anything else could write
            // outside it.
            LOG().log_with_error(log::Level::Warning,
                                 fmt::format("Failed to seed built-in fixture {}",
                                             path_to_utf8(user_dir) + "/" + id + ".json"),
                                 std::make_exception_ptr(std::runtime_error(
                                     fmt::format("fixture type id '{}' cannot be used as a file name", id))));
            continue;
        }
        std::error_code ec;
        // An existing entry is left alone, so edits by the user survive each start. symlink_status
        // looks at the link itself, so a link with a missing target also counts as existing. A
        // copy the user has deleted is written again by the next call.
        if (fs::exists(fs::symlink_status(*target, ec))) continue;
        try {
            const Json doc(JsonObject{{"fixtures", std::move(records)}});
            // A failed write is logged and the loop goes on with the next built-in file.
            fixture_builder::write_fixture_file(*target, fixture_builder::format_fixture_file(doc, true));
        } catch (const fs::filesystem_error&) {
            LOG().log_caught(log::Level::Warning, "Failed to seed built-in fixture {}",
                             path_to_utf8(*target));
            continue;
        }
        LOG().info("Seeded built-in fixture {}", path_to_utf8(target->filename()));
    }
}

// --- Session overlay -------------------------------------------------------------------------------

void set_session_fixtures(const Json& defs) {
    // The new overlay is built completely before it takes the old one's place. A value that is not
    // a list leaves it empty, which has the same effect as clearing.
    FixtureCatalog overlay;
    if (defs.is_array()) add_records(overlay, defs.as_array());
    session_fixtures() = std::move(overlay);
    LOG().debug("Session fixture overlay set: {} type(s)", session_fixtures().size());
}

void clear_session_fixtures() {
    session_fixtures() = FixtureCatalog();
    LOG().debug("Session fixture overlay cleared.");
}

FixtureRecord get_session_fixture(std::string_view fixture_type_id) {
    return session_fixtures().find(fixture_type_id);
}

std::optional<fs::path> save_session_fixture_to_library(std::string_view fixture_type_id) {
    // Tested first so that an unknown id returns before the user folder is asked for.
    if (!get_session_fixture(fixture_type_id)) return std::nullopt;
    return save_session_fixture_to_library(fixture_type_id, app_paths::get_user_fixtures_dir());
}

std::optional<fs::path> save_session_fixture_to_library(std::string_view fixture_type_id,
                                                        const fs::path& user_dir) {
    const FixtureRecord record = get_session_fixture(fixture_type_id);
    // An unknown id and an empty record both end here, before anything is written.
    if (!record || record->size() == 0) return std::nullopt;
    // The name comes from the id passed in, which equals the record's own id because the overlay
    // is keyed by it.
    const auto target = fixture_builder::fixture_file_path(user_dir, fixture_type_id);
    if (!target) {
        LOG().warning("Refused to import session fixture '{}': the id cannot be used as a file name",
                      fixture_type_id);
        return std::nullopt;
    }
    const Json doc(JsonObject{{"fixtures", JsonArray{*record}}});
    // Unlike seeding, this replaces an existing file of that name. The false flag writes
    // characters outside ASCII as UTF-8 instead of escapes. A failed write is not caught here and
    // reaches the caller.
    fixture_builder::write_fixture_file(*target, fixture_builder::format_fixture_file(doc, false));
    LOG().info("Imported session fixture '{}' to library: {}", fixture_type_id, path_to_utf8(*target));
    return target;
}

// --- Label -----------------------------------------------------------------------------------------

std::string fixture_label(const FixtureCatalog& catalog, std::string_view fixture_type_id) {
    const FixtureRecord record = catalog.find(fixture_type_id);
    if (!record || !record->is_object() || record->size() == 0) return std::string(fixture_type_id);
    const std::string manufacturer = text_of(record->find("manufacturer"));
    const std::string model = text_of(record->find("model"));
    // Without this test, two blank parts would leave a label made of the dash alone.
    if (strip_text(manufacturer).empty() && strip_text(model).empty()) return std::string(fixture_type_id);
    // Trimming removes only the outer space next to a missing part; the dash stays. An empty
    // manufacturer with model "Spot" gives "— Spot".
    return strip_text(manufacturer + " \u2014 " + model);
}

const Json* select_mode(const Json& type, std::string_view mode_name) {
    // The result points into the given type and is valid only while that type lives unchanged.
    // Null means there is no usable mode list or no usable fallback.
    const Json* modes = member(type, "modes");
    if (modes == nullptr || !modes->is_array() || modes->as_array().empty()) return nullptr;
    for (const Json& mode : modes->as_array()) {
        // A mode without a name is compared as "Default", so asking for "Default" can find it.
        // With repeated names the first match wins.
        if (mode.is_object() && record_text(mode, "name", "Default") == mode_name) return &mode;
    }
    // An unknown name falls back to the first mode: asking for "C" among "A" and "B" gives "A". If
    // the first element is not an object the result is null, even when later ones are.
    const Json& first = modes->as_array().front();
    return first.is_object() ? &first : nullptr;
}

}  // namespace spotwright::core::fixture_catalog
