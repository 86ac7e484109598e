// GDTF import: the description member of the archive, and the fixture type built from it.
#include <fmt/format.h>
#include <zip.h>

#include <QString>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "core/gdtf.h"
#include "core/log.h"
#include "core/py_convert.h"
#include "core/text.h"

namespace spotwright::core::fixture_builder {

namespace fs = std::filesystem;

namespace {

log::Logger& LOG() {
    static log::Logger& logger = log::get_logger(LOGGER_NAME);
    return logger;
}

// --- The archive ----------------------------------------------------------------------------------

// libzip's codes for an archive that is not one or is damaged; any other code is a failure of its
// own (the file system, an unsupported method) and keeps libzip's text. Every argument passed here
// is valid, so "invalid argument" comes from the archive: an offset that points beyond its end.
bool is_damage(int code) {
    switch (code) {
        case ZIP_ER_INVAL:
        case ZIP_ER_NOZIP:
        case ZIP_ER_INCONS:
        case ZIP_ER_CRC:
        case ZIP_ER_ZLIB:
        case ZIP_ER_EOF:
        case ZIP_ER_COMPRESSED_DATA:
        case ZIP_ER_MULTIDISK:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void fail_with_cause(const char* message, const std::string& cause) {
    try {
        throw std::runtime_error(cause);
    } catch (...) {
        std::throw_with_nested(GdtfImportError(message));
    }
}

[[noreturn]] void fail_zip(zip_error_t* error, const fs::path& path) {
    const std::string text = fmt::format("{}: '{}'", zip_error_strerror(error), path_to_utf8(path));
    if (is_damage(zip_error_code_zip(error))) fail_with_cause(GDTF_INVALID_ZIP, text);
    throw std::runtime_error(text);
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The description member's bytes: the first member whose name ends in "description.xml" (any case),
// else the first ".xml" member. At most MAX_DESCRIPTION_BYTES are read.
std::string read_description(const fs::path& path) {
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(path_to_utf8(path).c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        struct Fini {
            zip_error_t* e;
            ~Fini() { zip_error_fini(e); }
        } fini{&error};
        fail_zip(&error, path);
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::optional<zip_uint64_t> first_xml;
    std::optional<zip_uint64_t> description;
    for (zip_int64_t i = 0; i < count && !description; ++i) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!raw) fail_zip(zip_get_error(archive.get()), path);
        const std::string name = QString::fromUtf8(raw).toLower().toStdString();
        if (!name.ends_with(".xml")) continue;
        if (!first_xml) first_xml = static_cast<zip_uint64_t>(i);
        if (name.ends_with("description.xml")) description = static_cast<zip_uint64_t>(i);
    }
    if (!first_xml) throw GdtfImportError(GDTF_NO_XML);
    const zip_uint64_t index = description ? *description : *first_xml;

    std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(archive.get(), index, 0));
    if (!member) fail_zip(zip_get_error(archive.get()), path);
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
        if (n < 0) fail_zip(zip_file_get_error(member.get()), path);
        if (n == 0) break;
        // A member that inflates without end is refused before it fills the memory.
        if (bytes.size() + static_cast<std::size_t>(n) > MAX_DESCRIPTION_BYTES)
            fail_with_cause(GDTF_INVALID_ZIP, fmt::format("the description inflates beyond {} bytes: '{}'",
                                                          MAX_DESCRIPTION_BYTES, path_to_utf8(path)));
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// --- The description ------------------------------------------------------------------------------

struct Template {
    std::vector<std::int64_t> offsets;
    std::string base_attr;
    std::optional<std::int64_t> default_;
    std::string geometry;
};

struct Row {
    std::string base_attr;
    std::optional<std::int64_t> default_;
    std::int64_t coarse;
    std::optional<std::int64_t> fine;
    std::optional<std::int64_t> replica;
};

std::string first_present(const XmlElement& e, std::initializer_list<const char*> keys,
                          std::string_view fallback) {
    for (const char* key : keys) {
        if (std::string_view v = e.get(key); !v.empty()) return std::string(v);
    }
    return std::string(fallback);
}

std::int64_t read_footprint(const XmlElement& mode, const std::string& mode_name) {
    const std::string raw = strip_text(mode.get("DMXFootprint"));
    if (raw.empty()) return 0;
    if (auto n = py_int(std::string_view(raw))) return *n;
    throw std::runtime_error(
        fmt::format("DMX mode '{}' has a DMXFootprint that is no whole number: '{}'", mode_name, raw));
}

// The attributes of one mode, in channel order; empty when the mode has no importable channel.
// `visits` counts the elements that the walks of all modes so far have read.
std::vector<AttrDef> mode_attributes(const XmlElement& mode,
                                     const std::map<std::string, std::int64_t>& geom_ref_counts,
                                     const std::string& mode_name, std::size_t& visits) {
    auto visit = [&visits](const XmlElement& e, std::size_t walks) {
        visits += walks * e.subtree_elements;
        if (visits > MAX_IMPORT_VISITS)
            fail_with_cause(GDTF_INVALID_XML,
                            fmt::format("DMX modes or channels nest so deeply that importing them reads "
                                        "more than {} elements",
                                        MAX_IMPORT_VISITS));
    };
    visit(mode, 1);
    std::vector<Template> templates;
    std::map<std::string, std::set<std::int64_t>> geom_offsets;
    for (const XmlElement& channel : _iter_tag(mode, "DMXChannel")) {
        // Its attribute name and its default read the channel's subtree up to twice each.
        visit(channel, 4);
        Template t;
        t.offsets = _parse_offsets(channel.get("Offset"));
        std::string raw_attr = _extract_gdtf_attr_name(channel);
        if (raw_attr.empty())
            raw_attr = t.offsets.empty() ? "channel" : fmt::format("channel_{}", t.offsets.front());
        t.base_attr = _map_gdtf_attribute(raw_attr);
        t.default_ = _extract_gdtf_default(channel);
        t.geometry = strip_text(channel.get("Geometry"));
        if (!t.offsets.empty() && !t.geometry.empty())
            geom_offsets[t.geometry].insert(t.offsets.begin(), t.offsets.end());
        templates.push_back(std::move(t));
    }
    std::map<std::string, std::int64_t> geom_spans;
    for (const auto& [geometry, offsets] : geom_offsets)
        geom_spans[geometry] = std::max<std::int64_t>(1, *offsets.rbegin() - *offsets.begin() + 1);

    auto copies_of = [&](const Template& t) -> std::int64_t {
        const auto count_it = geom_ref_counts.find(t.geometry);
        const auto span_it = geom_spans.find(t.geometry);
        const std::int64_t count = count_it == geom_ref_counts.end() ? 0 : count_it->second;
        const std::int64_t span = span_it == geom_spans.end() ? 0 : span_it->second;
        return (!t.offsets.empty() && count > 1 && span > 0) ? count : 0;
    };

    // A geometry referenced many times multiplies every channel on it; refuse what no rig needs
    // before building it.
    std::size_t expected = 0;
    for (const auto& t : templates) {
        const std::int64_t copies = copies_of(t);
        expected += t.offsets.size() * static_cast<std::size_t>(copies > 0 ? copies : 1);
        if (expected > 2 * MAX_MODE_ATTRIBUTES) break;
    }
    if (expected > 2 * MAX_MODE_ATTRIBUTES) {
        LOG().warning("DMX mode '{}' skipped: geometry replication gives more than {} attributes", mode_name,
                      MAX_MODE_ATTRIBUTES);
        return {};
    }

    std::vector<Row> rows;
    auto add_rows = [&rows](const Template& t, std::int64_t shift, std::optional<std::int64_t> replica) {
        std::vector<std::int64_t> kept;
        std::unordered_set<std::int64_t> seen;
        for (std::int64_t offset : t.offsets) {
            const std::int64_t o = offset + shift;
            if (o > 0 && seen.insert(o).second) kept.push_back(o);
        }
        for (std::size_t i = 0; i < kept.size(); i += 2) {
            const std::optional<std::int64_t> fine =
                i + 1 < kept.size() ? std::optional(kept[i + 1]) : std::nullopt;
            rows.push_back(Row{t.base_attr, t.default_, kept[i], fine, replica});
        }
    };
    for (const auto& t : templates) {
        const std::int64_t copies = copies_of(t);
        if (copies > 0) {
            const std::int64_t span = geom_spans.at(t.geometry);
            for (std::int64_t k = 0; k < copies; ++k) add_rows(t, k * span, k);
        } else {
            add_rows(t, 0, std::nullopt);
        }
    }
    if (rows.size() > MAX_MODE_ATTRIBUTES) {
        LOG().warning("DMX mode '{}' skipped: geometry replication gives more than {} attributes", mode_name,
                      MAX_MODE_ATTRIBUTES);
        return {};
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.coarse != b.coarse ? a.coarse < b.coarse : a.fine.value_or(0) < b.fine.value_or(0);
    });

    std::vector<AttrDef> attrs;
    attrs.reserve(rows.size());
    std::unordered_set<std::string> used_names;
    std::map<std::string, std::int64_t> base_counts;
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> replica_counts;
    for (const Row& row : rows) {
        const std::string base = _safe_attr_name(row.base_attr);
        std::string candidate;
        if (row.replica) {
            const std::int64_t seen = ++replica_counts[{base, *row.replica}];
            candidate = fmt::format("{}_px{}", base, *row.replica + 1);
            if (seen > 1) candidate += fmt::format("_{}", seen);
        } else {
            const std::int64_t seen = ++base_counts[base];
            candidate = seen == 1 ? base : fmt::format("{}_{}", base, seen);
        }
        std::string name = candidate;
        for (std::int64_t k = 2; used_names.contains(name); ++k) name = fmt::format("{}_{}", candidate, k);
        used_names.insert(name);
        const std::int64_t def = row.default_ ? *row.default_ : _auto_default(base);
        attrs.push_back(AttrDef{std::move(name), row.coarse, row.fine, def});
    }
    return attrs;
}

}  // namespace

FixtureDef _fixture_from_description(const XmlElement& root, std::string_view file_stem) {
    const XmlElement& fixture = _pick_fixture_node(root);
    const std::string manufacturer = strip_text(fixture.get("Manufacturer"));
    std::string model = strip_text(first_present(fixture, {"Name", "LongName", "ShortName"}, file_stem));
    if (model.empty()) model = file_stem.empty() ? std::string("Imported Fixture") : std::string(file_stem);
    const std::string id = manufacturer.empty() ? _slug(model) : _slug(manufacturer) + "_" + _slug(model);

    std::map<std::string, std::int64_t> geom_ref_counts;
    for (const XmlElement& ref : _iter_tag(fixture, "GeometryReference")) {
        if (std::string geometry = strip_text(ref.get("Geometry")); !geometry.empty())
            ++geom_ref_counts[geometry];
    }

    std::vector<ModeDef> modes;
    int number = 0;
    std::size_t visits = 0;
    for (const XmlElement& mode : _iter_tag(fixture, "DMXMode")) {
        ++number;
        std::string name = strip_text(mode.get("Name"));
        if (name.empty()) name = fmt::format("Mode {}", number);
        std::vector<AttrDef> attrs = mode_attributes(mode, geom_ref_counts, name, visits);
        if (attrs.empty()) continue;
        const std::int64_t highest = _compute_channels_from_attrs(attrs);
        const std::int64_t footprint = read_footprint(mode, name);
        std::int64_t channels = footprint > 0 ? footprint : std::max<std::int64_t>(1, highest);
        // A footprint below the channels in use would let the engine write into the neighbour's
        // channels; the mode covers every channel its attributes use.
        if (footprint > 0 && highest > footprint) {
            LOG().debug(
                "DMX mode '{}': DMXFootprint {} is below channel {} in use; the mode gets {} channels", name,
                footprint, highest, highest);
            channels = highest;
        }
        modes.push_back(ModeDef{std::move(name), channels, std::move(attrs)});
    }
    if (modes.empty()) throw GdtfImportError(GDTF_NO_MODES);
    return FixtureDef{id, manufacturer, model, std::move(modes)};
}

FixtureDef parse_gdtf_fixture(const fs::path& path) {
    const std::string bytes = read_description(path);
    XmlElement root;
    try {
        root = parse_xml_document(bytes);
    } catch (const XmlParseError&) {
        std::throw_with_nested(GdtfImportError(GDTF_INVALID_XML));
    }
    return _fixture_from_description(root, path_to_utf8(path.stem()));
}

}  // namespace spotwright::core::fixture_builder
