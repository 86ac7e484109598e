// The fixture type model: the records of a fixture type (FixtureDef, ModeDef, AttrDef) with their
// dictionary form, fixture type ids and slugs, the attribute-name vocabulary shared by the library,
// the GDTF import and the fixture type editor, the mode and type checks, and the JSON library files.
//
// The records are plain mutable values; constructing one checks nothing. validate_mode and
// validate_library decide validity and return the first problem as text for the user.
//
// Everything here runs on the caller's thread (the GUI thread in the program) and keeps no state.
// The module logs as "core.fixture_builder" (the library files and the GDTF import only).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace spotwright::core::fixture_builder {

inline constexpr const char* LOGGER_NAME = "core.fixture_builder";

// One attribute of a mode. Channels are 1-based offsets inside the fixture's block of channels;
// `default_` is the attribute's default DMX value (the dictionary key is "default").
struct AttrDef {
    std::string attr;
    std::optional<std::int64_t> coarse;
    std::optional<std::int64_t> fine;
    std::optional<std::int64_t> default_;

    friend bool operator==(const AttrDef&, const AttrDef&) = default;
};

// One DMX mode: its name, its footprint in channels and its attributes in order.
struct ModeDef {
    std::string name;
    std::int64_t channels = 0;
    std::vector<AttrDef> attrs;

    friend bool operator==(const ModeDef&, const ModeDef&) = default;
};

// Raised by FixtureDef::from_dict with a short reason (a list that is not a list, an element that
// is not an object, a number that cannot be read).
class FixtureDefError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One fixture type.
struct FixtureDef {
    std::string fixture_type_id;
    std::string manufacturer;
    std::string model;
    std::vector<ModeDef> modes;

    friend bool operator==(const FixtureDef&, const FixtureDef&) = default;

    // The dictionary form, keys in their fixed order (fixture_type_id, manufacturer, model, modes;
    // name, channels, attributes; attr, coarse, fine, default), absent values as null. Copies the
    // fields unchanged: nothing is trimmed, checked or recomputed.
    JsonObject to_dict() const;

    // Reads the dictionary form. Every key is optional and unknown keys are dropped; names are
    // trimmed, a missing model becomes "Fixture", a missing id follows manufacturer and model, an
    // attribute name that is not valid is replaced by its safe form, a mode's channel count is at
    // least 1. Throws FixtureDefError for a value that cannot be read.
    static FixtureDef from_dict(const JsonObject& d);
};

// --- Vocabulary -----------------------------------------------------------------------------------

// The pattern of a valid attribute name: an ASCII letter, then ASCII letters, digits, "_", "/", "\"
// and "-". matches_attr_name applies it to the whole text.
inline constexpr std::string_view ATTR_NAME_RE = "^[a-zA-Z][a-zA-Z0-9_/\\\\-]*$";
bool matches_attr_name(std::string_view name);

// Every mode must hold these attributes; attributes named exactly so need a coarse channel.
inline constexpr std::array<std::string_view, 2> REQUIRED_MODE_ATTRS = {"pan", "tilt"};
// The attribute rows a new mode starts with.
inline constexpr std::array<std::string_view, 2> DEFAULT_MODE_ATTRS = {"pan", "tilt"};

// Display labels of attribute names that do not read well capitalised.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> ATTR_DISPLAY_NAMES = {{
    {"uv", "UV"},
    {"cto", "CTO"},
    {"ctb", "CTB"},
    {"ctc", "CTC"},
    {"color_wheel", "Color Wheel"},
}};

// The names the fixture type editor offers for new attribute rows (without the required ones).
inline constexpr std::array<std::string_view, 27> PRESET_ATTR_NAMES = {
    "intensity", "pan",     "tilt",   "zoom",  "focus", "iris",   "shutter", "frost",       "red",
    "green",     "blue",    "white",  "amber", "lime",  "uv",     "cto",     "ctb",         "ctc",
    "cyan",      "magenta", "yellow", "gobo1", "gobo2", "prism1", "prism2",  "color_wheel", "function",
};

// A run of spaces (U+0020 only) in a typed attribute name.
inline constexpr std::string_view ATTR_SPACE_RE = " +";
// An integer inside a GDTF value: an optional minus and a run of decimal digits.
inline constexpr std::string_view INT_RE = "-?\\d+";

// Normalised GDTF attribute names and the attribute names they stand for, in table order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 30> PRIMARY_ATTR_ALIASES = {{
    {"dimmer", "intensity"},
    {"dummy", "intensity"},
    {"master_dimmer", "intensity"},
    {"masterdimmer", "intensity"},
    {"masterintensity", "intensity"},
    {"dimmermsb", "intensity"},
    {"intensitymsb", "intensity"},
    {"intensity", "intensity"},
    {"pan", "pan"},
    {"panmsb", "pan"},
    {"tilt", "tilt"},
    {"tiltmsb", "tilt"},
    {"zoom", "zoom"},
    {"zoommsb", "zoom"},
    {"focus", "focus"},
    {"focusmsb", "focus"},
    {"iris", "iris"},
    {"irismsb", "iris"},
    {"shutter", "shutter"},
    {"strobe", "shutter"},
    {"red", "red"},
    {"green", "green"},
    {"blue", "blue"},
    {"white", "white"},
    {"amber", "amber"},
    {"uv", "uv"},
    {"ultraviolet", "uv"},
    {"cyan", "cyan"},
    {"magenta", "magenta"},
    {"yellow", "yellow"},
}};

// --- Names and ids --------------------------------------------------------------------------------

namespace detail {
// Lower-cased letters and digits of any script, every other character a separator; runs of
// separators become one "_", none at either end. Never empty ("fixture").
std::string slug(std::string_view text);
}  // namespace detail

// The fixture type id for a manufacturer and a model: "<slug(manufacturer)>_<slug(model)>", or the
// model's slug alone without a manufacturer; "fixture" stands in for a blank model.
std::string build_fixture_id(std::string_view manufacturer, std::string_view model);

// A typed attribute name: outer white space removed, inner runs of spaces turned into one "_".
std::string clean_attr_input(std::string_view text);

namespace detail {
// Lower-case ASCII letters, digits and single underscores; may be empty.
std::string norm_attr_name(std::string_view value);

// A name that always matches ATTR_NAME_RE ("attr", "attr_<n>" for a leading digit).
std::string safe_attr_name(std::string_view value);
}  // namespace detail

// The highest coarse or fine offset the attributes use; 0 when none has a channel.
std::int64_t channels_from_attrs(const std::vector<AttrDef>& attrs);

// --- Checks ---------------------------------------------------------------------------------------

// The first problem of the mode as a message, or nothing when the mode is valid. Besides the
// attribute checks, a mode whose channel count is below a channel its attributes use is refused:
// a patched fixture would otherwise write into its neighbour's channels.
std::optional<std::string> validate_mode(const ModeDef& mode);

// The first problem of the fixture type ("<label>: ..." or "<label> / <mode>: <mode problem>"), or
// nothing when it is valid.
std::optional<std::string> validate_library(const FixtureDef& def);

// --- Library files --------------------------------------------------------------------------------

// Raised by load_fixture_defs_from_file with a message for the user.
class FixtureLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the fixture types of a library file: {"fixtures": [...]}, a single definition object (one
// with a "modes" key) or a top-level list. Throws FixtureLibraryError with "Cannot read fixture
// file: <reason>", "No fixture definitions found in selected file." or "Invalid fixture definition
// at index <n>: <reason>"; never returns an empty list.
std::vector<FixtureDef> load_fixture_defs_from_file(const std::filesystem::path& path);

// Writes {"fixtures": [<def>]} as "<fixture_type_id>.json" into the user fixture folder, replacing
// any file of that name, and returns its path. The source path and id are accepted for the editor's
// call shape and have no effect. Refuses an id that is not a plain file name (FixtureLibraryError),
// and passes file-system failures on. Does not validate the type.
std::filesystem::path save_fixture_file(
    const FixtureDef& def, const std::optional<std::filesystem::path>& source_path = std::nullopt,
    std::string_view source_id = {});
// The same into a given folder.
std::filesystem::path save_fixture_file_in(const std::filesystem::path& fixtures_dir, const FixtureDef& def);

// Writes {"fixtures": [<def>]} to `target` (creating missing folders) and returns `target`.
std::filesystem::path export_fixture_file(const FixtureDef& def, const std::filesystem::path& target);

// --- Helpers shared with the fixture catalog ------------------------------------------------------

// True when the id can name a file directly inside a folder: not empty, no "/", "\", ":" or NUL,
// not starting with "." (so neither "." nor "..").
bool is_plain_file_name_id(std::string_view fixture_type_id);

// "<folder>/<id>.json" when the id is a plain file name and the result lies directly in `folder`;
// nothing otherwise.
std::optional<std::filesystem::path> fixture_file_path(const std::filesystem::path& folder,
                                                       std::string_view fixture_type_id);

// The text of a library file: two-space indentation, no line break after the last brace, the
// platform's line endings; characters outside ASCII escaped or written as UTF-8.
std::string format_fixture_file(const Json& document, bool ensure_ascii);

// The whole file's bytes. Throws std::runtime_error with the reason (missing, a folder, no access).
std::string read_text_file(const std::filesystem::path& path);

// Paths from and to UTF-8 text, on every platform.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Replaces the file at `path` by the bytes, whole or not at all (file_io::replace_file_contents),
// creating missing parent folders. Throws std::filesystem::filesystem_error on failure, the old file
// left as it was.
void write_fixture_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace spotwright::core::fixture_builder
