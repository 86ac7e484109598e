// GDTF import: the description member of the archive, and the fixture type built from it.
#include <fmt/format.h>
#include <zip.h>

#include <QString>
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "core/gdtf.h"
#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::core::fixture_builder {

namespace {

// The import from an already parsed description; `file_stem` stands in for a missing model name.
FixtureDef fixture_from_description(const XmlElement& root, std::string_view file_stem);

}  // namespace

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

// A channel's DMX break: its number, or "Overwrite" (the geometry reference gives the break).
struct ChannelBreak {
    std::int64_t number = 1;
    bool overwrite = false;
};

struct Template {
    std::vector<std::int64_t> offsets;
    std::string base_attr;
    std::optional<std::int64_t> default_;
    std::string geometry;
    ChannelBreak dmx_break;
};

// One Break child of a geometry reference: the DMX address at which the referenced geometry's
// channels of that DMX break start for this reference.
struct RefBreak {
    std::int64_t dmx_break;
    std::int64_t dmx_offset;
};

// One GeometryReference: its readable Break children in document order, and whether it has any
// Break child at all (readable or not).
struct GeometryRef {
    std::vector<RefBreak> breaks;
    bool has_breaks = false;
};

using GeometryRefs = std::map<std::string, std::vector<GeometryRef>>;

// A template placed for one reference of its geometry (or once, unreferenced): every offset moves
// by `shift`, and the channels land on DMX break `dmx_break`.
struct Placed {
    const Template* t;
    std::int64_t shift;
    std::optional<std::int64_t> replica;
    std::int64_t dmx_break;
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

// Break numbers and DMX offsets are kept within 32 bits, so placing offsets cannot overflow.
std::optional<std::int64_t> read_int32(std::string_view text) {
    const auto n = loose_int(text);
    if (!n || *n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return n;
}

// A channel's "DMXBreak": 1 when absent; an unreadable value reads as 1 with one debug line.
ChannelBreak read_channel_break(const XmlElement& channel) {
    const std::string raw = strip_text(channel.get("DMXBreak"));
    if (raw.empty()) return {};
    if (QString::fromStdString(raw).compare(u"Overwrite", Qt::CaseInsensitive) == 0) return {1, true};
    if (auto n = read_int32(raw)) return {*n, false};
    LOG().debug("Cannot parse DMX break '{}'; the channel is read as on break 1", raw);
    return {};
}

// A DMX address: an absolute address, or "universe.address" (universes from 1, addresses 1..512).
std::optional<std::int64_t> read_dmx_address(std::string_view raw) {
    if (const auto dot = raw.find('.'); dot != std::string_view::npos) {
        const auto universe = read_int32(raw.substr(0, dot));
        const auto address = read_int32(raw.substr(dot + 1));
        if (!universe || !address || *universe < 1 || *universe > 65536 || *address < 1 || *address > 512)
            return std::nullopt;
        return (*universe - 1) * 512 + *address;
    }
    return read_int32(raw);
}

// The Break children of a GeometryReference; one that cannot be read is skipped with a debug line.
GeometryRef read_geometry_ref(const XmlElement& ref) {
    GeometryRef out;
    for (const XmlElement& child : ref.children) {
        if (detail::local_tag(child.tag) != "Break") continue;
        out.has_breaks = true;
        const std::string raw_break = strip_text(child.get("DMXBreak"));
        const std::string raw_offset = strip_text(child.get("DMXOffset"));
        const auto dmx_break = raw_break.empty() ? std::optional<std::int64_t>(1) : read_int32(raw_break);
        const auto dmx_offset =
            raw_offset.empty() ? std::optional<std::int64_t>(1) : read_dmx_address(raw_offset);
        if (!dmx_break || !dmx_offset) {
            LOG().debug("Cannot parse Break of geometry reference '{}' (DMXBreak '{}', DMXOffset '{}')",
                        strip_text(ref.get("Name")), raw_break, raw_offset);
            continue;
        }
        out.breaks.push_back({*dmx_break, *dmx_offset});
    }
    return out;
}

std::int64_t read_footprint(const XmlElement& mode, const std::string& mode_name) {
    const std::string raw = strip_text(mode.get("DMXFootprint"));
    if (raw.empty()) return 0;
    if (auto n = loose_int(std::string_view(raw))) return *n;
    throw std::runtime_error(
        fmt::format("DMX mode '{}' has a DMXFootprint that is no whole number: '{}'", mode_name, raw));
}

// Every template once per reference of its geometry (once when its geometry is not referenced).
// Each reference places the channels by the DMXOffset of its Break for the channel's DMX break; an
// "Overwrite" channel takes break and offset from the reference's last Break. A reference without
// any Break child places copy k one span of the geometry's offsets after copy k - 1. A copy whose
// reference has Break children but none for its break cannot be placed and is left out.
std::vector<Placed> place_templates(const std::vector<Template>& templates, const GeometryRefs& geom_refs,
                                    const std::map<std::string, std::int64_t>& geom_spans,
                                    const std::string& mode_name) {
    std::vector<Placed> placed;
    std::size_t unplaced = 0;
    for (const auto& t : templates) {
        const auto it = t.offsets.empty() ? geom_refs.end() : geom_refs.find(t.geometry);
        if (it == geom_refs.end()) {
            placed.push_back({&t, 0, std::nullopt, t.dmx_break.number});
            continue;
        }
        const std::vector<GeometryRef>& refs = it->second;
        const std::int64_t span = geom_spans.at(t.geometry);
        for (std::size_t k = 0; k < refs.size(); ++k) {
            const GeometryRef& ref = refs[k];
            const std::optional<std::int64_t> replica =
                refs.size() > 1 ? std::optional<std::int64_t>(static_cast<std::int64_t>(k)) : std::nullopt;
            if (!ref.has_breaks) {
                placed.push_back({&t, static_cast<std::int64_t>(k) * span, replica, t.dmx_break.number});
                continue;
            }
            const RefBreak* match = nullptr;
            if (t.dmx_break.overwrite) {
                if (!ref.breaks.empty()) match = &ref.breaks.back();
            } else {
                const auto b = std::find_if(ref.breaks.begin(), ref.breaks.end(), [&t](const RefBreak& rb) {
                    return rb.dmx_break == t.dmx_break.number;
                });
                if (b != ref.breaks.end()) match = &*b;
            }
            if (match) {
                placed.push_back({&t, match->dmx_offset - 1, replica, match->dmx_break});
            } else {
                unplaced += t.offsets.size();
            }
        }
    }
    if (unplaced > 0)
        LOG().warning(
            "DMX mode '{}': {} channels of geometry references without a Break for their DMX break "
            "left out",
            mode_name, unplaced);
    return placed;
}

// A patched fixture has one start address, so one DMX break of a mode can be driven: the first one
// that holds pan or tilt, else the first one that holds channels. The channels of the other breaks
// are left out (one warning) rather than laid over it.
std::int64_t pick_driven_break(const std::vector<Placed>& placed, const std::string& mode_name) {
    std::optional<std::int64_t> first_break;
    std::optional<std::int64_t> aiming_break;
    for (const Placed& p : placed) {
        if (p.t->offsets.empty()) continue;
        if (!first_break || p.dmx_break < *first_break) first_break = p.dmx_break;
        const bool aims = std::find(REQUIRED_MODE_ATTRS.begin(), REQUIRED_MODE_ATTRS.end(), p.t->base_attr) !=
                          REQUIRED_MODE_ATTRS.end();
        if (aims && (!aiming_break || p.dmx_break < *aiming_break)) aiming_break = p.dmx_break;
    }
    const std::int64_t driven = aiming_break ? *aiming_break : first_break.value_or(1);
    std::map<std::int64_t, std::set<std::int64_t>> left_out;
    for (const Placed& p : placed) {
        if (p.dmx_break == driven) continue;
        for (std::int64_t offset : p.t->offsets) {
            if (offset + p.shift > 0) left_out[p.dmx_break].insert(offset + p.shift);
        }
    }
    if (!left_out.empty()) {
        std::size_t count = 0;
        for (const auto& [number, offsets] : left_out) count += offsets.size();
        LOG().warning(
            "DMX mode '{}': {} channels on DMX breaks other than break {} left out; a patched "
            "fixture drives one break from its start address",
            mode_name, count, driven);
    }
    return driven;
}

// The attributes of one mode, in channel order; empty when the mode has no importable channel.
// `visits` counts the elements that the walks of all modes so far have read.
std::vector<AttrDef> mode_attributes(const XmlElement& mode, const GeometryRefs& geom_refs,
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
    for (const XmlElement& channel : detail::iter_tag(mode, "DMXChannel")) {
        // Its attribute name and its default read the channel's subtree up to twice each.
        visit(channel, 4);
        Template t;
        t.offsets = detail::parse_offsets(channel.get("Offset"));
        std::string raw_attr = detail::extract_gdtf_attr_name(channel);
        if (raw_attr.empty())
            raw_attr = t.offsets.empty() ? "channel" : fmt::format("channel_{}", t.offsets.front());
        t.base_attr = detail::map_gdtf_attribute(raw_attr);
        t.default_ = detail::extract_gdtf_default(channel);
        t.geometry = strip_text(channel.get("Geometry"));
        t.dmx_break = read_channel_break(channel);
        if (!t.offsets.empty() && !t.geometry.empty())
            geom_offsets[t.geometry].insert(t.offsets.begin(), t.offsets.end());
        templates.push_back(std::move(t));
    }
    std::map<std::string, std::int64_t> geom_spans;
    for (const auto& [geometry, offsets] : geom_offsets)
        geom_spans[geometry] = std::max<std::int64_t>(1, *offsets.rbegin() - *offsets.begin() + 1);

    // A geometry referenced many times multiplies every channel on it; refuse what no rig needs
    // before building it.
    std::size_t expected = 0;
    for (const auto& t : templates) {
        const auto it = geom_refs.find(t.geometry);
        const std::size_t copies = it == geom_refs.end() ? 1 : std::max<std::size_t>(1, it->second.size());
        expected += t.offsets.size() * copies;
        if (expected > 2 * MAX_MODE_ATTRIBUTES) break;
    }
    if (expected > 2 * MAX_MODE_ATTRIBUTES) {
        LOG().warning("DMX mode '{}' skipped: geometry replication gives more than {} attributes", mode_name,
                      MAX_MODE_ATTRIBUTES);
        return {};
    }

    const std::vector<Placed> placed = place_templates(templates, geom_refs, geom_spans, mode_name);
    const std::int64_t driven_break = pick_driven_break(placed, mode_name);

    std::vector<Row> rows;
    for (const Placed& p : placed) {
        if (p.dmx_break != driven_break) continue;
        std::vector<std::int64_t> kept;
        std::unordered_set<std::int64_t> seen;
        for (std::int64_t offset : p.t->offsets) {
            const std::int64_t o = offset + p.shift;
            if (o > 0 && seen.insert(o).second) kept.push_back(o);
        }
        for (std::size_t i = 0; i < kept.size(); i += 2) {
            const std::optional<std::int64_t> fine =
                i + 1 < kept.size() ? std::optional(kept[i + 1]) : std::nullopt;
            rows.push_back(Row{p.t->base_attr, p.t->default_, kept[i], fine, p.replica});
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
        const std::string base = detail::safe_attr_name(row.base_attr);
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
        const std::int64_t def = row.default_ ? *row.default_ : detail::auto_default(base);
        attrs.push_back(AttrDef{std::move(name), row.coarse, row.fine, def});
    }
    return attrs;
}

FixtureDef fixture_from_description(const XmlElement& root, std::string_view file_stem) {
    const XmlElement& fixture = detail::pick_fixture_node(root);
    const std::string manufacturer = strip_text(fixture.get("Manufacturer"));
    std::string model = strip_text(first_present(fixture, {"Name", "LongName", "ShortName"}, file_stem));
    if (model.empty()) model = file_stem.empty() ? std::string("Imported Fixture") : std::string(file_stem);
    const std::string id =
        manufacturer.empty() ? detail::slug(model) : detail::slug(manufacturer) + "_" + detail::slug(model);

    GeometryRefs geom_refs;
    for (const XmlElement& ref : detail::iter_tag(fixture, "GeometryReference")) {
        if (std::string geometry = strip_text(ref.get("Geometry")); !geometry.empty())
            geom_refs[geometry].push_back(read_geometry_ref(ref));
    }

    std::vector<ModeDef> modes;
    int number = 0;
    std::size_t visits = 0;
    for (const XmlElement& mode : detail::iter_tag(fixture, "DMXMode")) {
        ++number;
        std::string name = strip_text(mode.get("Name"));
        if (name.empty()) name = fmt::format("Mode {}", number);
        std::vector<AttrDef> attrs = mode_attributes(mode, geom_refs, name, visits);
        if (attrs.empty()) continue;
        const std::int64_t highest = channels_from_attrs(attrs);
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

}  // namespace

FixtureDef parse_gdtf_fixture(const fs::path& path) {
    const std::string bytes = read_description(path);
    XmlElement root;
    try {
        root = parse_xml_document(bytes);
    } catch (const XmlParseError&) {
        std::throw_with_nested(GdtfImportError(GDTF_INVALID_XML));
    }
    return fixture_from_description(root, path_to_utf8(path.stem()));
}

}  // namespace spotwright::core::fixture_builder
