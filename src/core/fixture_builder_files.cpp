// Fixture library files: reading every accepted form, saving into the user library, exporting.
#include <fmt/format.h>

#include <QByteArray>
#include <QFile>
#include <system_error>

#include "core/app_paths.h"
#include "core/file_io.h"
#include "core/fixture_builder.h"

namespace spotwright::core::fixture_builder {

namespace fs = std::filesystem;

// The bytes come back undecoded. A missing path is not caught by the folder test, which then
// yields false through the error code, but by the open below, whose system reason becomes the
// message.
std::string read_text_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec))
        throw std::runtime_error(fmt::format("Is a directory: '{}'", path_to_utf8(path)));
    QFile file(QString::fromStdString(path_to_utf8(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            fmt::format("{}: '{}'", file.errorString().toStdString(), path_to_utf8(path)));
    // readAll has no failure result of its own: on a read error it returns the bytes it got so
    // far. The error state is therefore checked afterwards, or a cut-off file would reach the
    // parser as if it were whole.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            fmt::format("{}: '{}'", file.errorString().toStdString(), path_to_utf8(path)));
    return bytes.toStdString();
}

namespace {

// The definition objects of a parsed library file, by the first read form that fits.
std::vector<const JsonObject*> collect_definitions(const Json& doc) {
    // The pointers refer into the caller's document, so that document must outlive the list and
    // stay unchanged while the list is in use.
    std::vector<const JsonObject*> defs;
    auto take_objects = [&defs](const JsonArray& list) {
        for (const auto& element : list) {
            // Elements that are not objects are dropped without a message, so positions in the
            // result count objects only: in [1, {...}] the object has position 0.
            if (element.is_object()) defs.push_back(&element.as_object());
        }
    };
    if (doc.is_object()) {
        // A "fixtures" list wins over "modes", even when it is empty. If "fixtures" is present but
        // is not a list, an object with "modes" still counts as one definition.
        const Json* fixtures = doc.find("fixtures");
        if (fixtures && fixtures->is_array()) {
            take_objects(fixtures->as_array());
        } else if (doc.contains("modes")) {
            defs.push_back(&doc.as_object());
        }
    } else if (doc.is_array()) {
        take_objects(doc.as_array());
    }
    return defs;
}

Json single_fixture_document(const FixtureDef& def) {
    return Json(JsonObject{{"fixtures", JsonArray{Json(def.to_dict())}}});
}

}  // namespace

fs::path path_from_utf8(std::string_view text) {
    // A char8_t string is read as UTF-8 on every platform, while a plain char string would go
    // through the native narrow encoding on Windows. The size is passed because a string_view need
    // not end in NUL.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_to_utf8(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

bool is_plain_file_name_id(std::string_view id) {
    if (id.empty() || id.front() == '.') return false;
    // The length 4 keeps the NUL in the search set; without it the literal would end before that
    // character.
    return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::optional<fs::path> fixture_file_path(const fs::path& folder, std::string_view fixture_type_id) {
    if (!is_plain_file_name_id(fixture_type_id)) return std::nullopt;
    const fs::path name = path_from_utf8(std::string(fixture_type_id) + ".json");
    // A second test by the platform's own path rules: the name must be one single component with
    // no root, whatever the character test let through.
    if (name.has_parent_path() || name.has_root_path() || name != name.filename()) return std::nullopt;
    fs::path target = folder / name;
    // Compared without a trailing separator: "lib/" and "lib" are one folder.
    if (target.parent_path().lexically_normal() != (folder / "").parent_path().lexically_normal())
        return std::nullopt;
    return target;
}

std::string format_fixture_file(const Json& document, bool ensure_ascii) {
    std::string text = dump_json_pretty(document, ensure_ascii);
#ifdef _WIN32
    // JSON strings escape their line breaks, so every raw LF is a line end of the layout.
    std::string crlf;
    // The reserve allows one extra byte per 16: 1600 bytes of text reserve 1700. Text with shorter
    // lines merely makes the string grow.
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    text = std::move(crlf);
#endif
    return text;
}

void write_fixture_file(const fs::path& path, const std::string& bytes) {
    // A bare file name has an empty parent path, so there is no folder to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    file_io::replace_file_contents(path, bytes);
}

std::vector<FixtureDef> load_fixture_defs_from_file(const fs::path& path) {
    Json doc;
    try {
        // Reading and parsing share one try block, so a missing file and broken JSON reach the
        // user under the same prefix.
        doc = parse_json(read_text_file(path));
    } catch (const std::exception& e) {
        throw FixtureLibraryError(std::string("Cannot read fixture file: ") + e.what());
    }
    const std::vector<const JsonObject*> defs = collect_definitions(doc);
    if (defs.empty()) throw FixtureLibraryError("No fixture definitions found in selected file.");
    std::vector<FixtureDef> result;
    result.reserve(defs.size());
    for (std::size_t i = 0; i < defs.size(); ++i) {
        try {
            // One bad definition fails the whole load, and those already converted are discarded.
            // The reported index starts at 1, so the second object is "index 2".
            result.push_back(FixtureDef::from_dict(*defs[i]));
        } catch (const FixtureDefError& e) {
            throw FixtureLibraryError(
                fmt::format("Invalid fixture definition at index {}: {}", i + 1, e.what()));
        }
    }
    return result;
}

fs::path save_fixture_file(const FixtureDef& def, const std::optional<fs::path>& /*source_path*/,
                           std::string_view /*source_id*/) {
    return save_fixture_file_in(app_paths::get_user_fixtures_dir(), def);
}

fs::path save_fixture_file_in(const fs::path& fixtures_dir, const FixtureDef& def) {
    const auto target = fixture_file_path(fixtures_dir, def.fixture_type_id);
    if (!target)
        throw FixtureLibraryError(
            fmt::format("Fixture type id '{}' cannot be used as a file name.", def.fixture_type_id));
    write_fixture_file(*target, format_fixture_file(single_fixture_document(def), true));
    return *target;
}

fs::path export_fixture_file(const FixtureDef& def, const fs::path& target) {
    // The target is taken as given: unlike saving, exporting does not derive the name from the
    // type id and so does not check that id.
    write_fixture_file(target, format_fixture_file(single_fixture_document(def), true));
    return target;
}

}  // namespace spotwright::core::fixture_builder
