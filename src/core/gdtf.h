// GDTF import (General Device Type Format, DIN SPEC 15800): a zip archive whose XML description
// defines one fixture type. parse_gdtf_fixture turns it into a FixtureDef; the helpers below find
// elements in the description and map GDTF names and values onto the fixture model's vocabulary.
//
// Part of the fixture type module: everything logs as "core.fixture_builder", at debug level only
// (malformed values are skipped with one line each). Nothing here keeps state; any thread may call.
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

#include "core/fixture_builder.h"

namespace spotwright::core::fixture_builder {

// --- A small XML element tree ---------------------------------------------------------------------

// One element: its name ("{namespace}local" for a namespaced element, as in ElementTree), its
// attributes as written (qualified names) and its child elements in document order. Text is dropped.
struct XmlElement {
    std::string tag;
    std::vector<XmlElement> children;
    // The elements of the subtree, this one included (set when the element is closed).
    std::size_t subtree_elements = 1;

    // The attribute's value; empty when it is absent.
    std::string_view get(std::string_view name) const;
    void add_attribute(std::string_view name, std::string_view value);

private:
    // "name\0value\0" per attribute: one allocation per element however many it has.
    std::string _attributes;
};

class XmlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Elements deeper than this make the document invalid (nothing real nests that far).
inline constexpr int MAX_XML_DEPTH = 256;
// More elements than this make the document invalid: a 10 MB description holds under 100 000, and
// the tree of a hostile one must not outgrow the memory.
inline constexpr std::size_t MAX_XML_ELEMENTS = 1000000;
// An element with more attributes than this makes the document invalid: real descriptions use a few
// dozen at most, and the reader's time grows with the square of an element's attribute count.
inline constexpr std::size_t MAX_XML_ATTRIBUTES = 1024;

// Parses one XML document (its encoding declaration applies). Refuses, with XmlParseError, text that
// is not well-formed, a document type that declares entities (no entity expansion ever happens),
// nesting beyond MAX_XML_DEPTH, more than MAX_XML_ELEMENTS elements and an element with more than
// MAX_XML_ATTRIBUTES attributes (found by a linear scan before the text is parsed).
XmlElement parse_xml_document(std::string_view bytes);

// --- Finding elements -----------------------------------------------------------------------------

namespace detail {
// The name without a leading "{namespace}".
std::string_view local_tag(std::string_view tag);
}  // namespace detail

// The elements of the subtree (the node itself first) whose local name is `name`, depth first in
// document order, found lazily as the range is walked.
class TagRange {
public:
    class iterator {
    public:
        using value_type = XmlElement;
        using difference_type = std::ptrdiff_t;
        using pointer = const XmlElement*;
        using reference = const XmlElement&;
        using iterator_category = std::input_iterator_tag;

        iterator() = default;
        iterator(const XmlElement* root, std::string_view name);
        const XmlElement& operator*() const { return *_current; }
        const XmlElement* operator->() const { return _current; }
        iterator& operator++();
        bool operator==(const iterator& other) const { return _current == other._current; }

    private:
        void _advance();
        std::vector<const XmlElement*> _pending;
        std::string_view _name;
        const XmlElement* _current = nullptr;
    };

    TagRange(const XmlElement& node, std::string_view name) : _node(&node), _name(name) {}
    iterator begin() const { return iterator(_node, _name); }
    iterator end() const { return iterator(); }

private:
    const XmlElement* _node;
    std::string_view _name;
};

namespace detail {
TagRange iter_tag(const XmlElement& node, std::string_view name);

// The "FixtureType" element: the root itself, the first one below it, or else the root.
const XmlElement& pick_fixture_node(const XmlElement& root);
}  // namespace detail

// --- Values -----------------------------------------------------------------------------------------

namespace detail {
// The channel offsets of an "Offset" text ("1,2", "3;4", "1/2", "2.5" reads as 5): integers of at
// least 1 in text order, duplicates kept. A piece that is no integer (or beyond 32 bits) is skipped
// with the debug line "Cannot parse channel offset token '<piece>'".
std::vector<std::int64_t> parse_offsets(std::string_view raw);

// The first "-?\d+" in the text; nothing when there is none or it does not fit in 64 bits (debug
// line "Cannot convert regex match to int: '<match>'").
std::optional<std::int64_t> first_int(std::string_view text);

// A GDTF DMX value ("128/1", "32768/2") as an 8-bit default: the magnitude decides, 16-bit values
// are scaled by 1/257, anything larger gives 255 and negatives 0.
std::optional<std::int64_t> parse_default_8bit(std::string_view raw);

// The default of an attribute without one: 128 for pan, tilt and zoom, 255 for shutter and the
// additive colours, 0 otherwise.
std::int64_t auto_default(std::string_view attr);
}  // namespace detail

// Colour prefixes tried in order, and the colour names after them.
inline constexpr std::array<std::string_view, 6> COLOR_PREFIXES = {"coloradd_",  "colouradd_", "colorrgb_",
                                                                   "colourrgb_", "color_",     "colour_"};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 19> COLOR_MAP = {{
    {"r", "red"},       {"red", "red"},         {"g", "green"},        {"green", "green"},   {"b", "blue"},
    {"blue", "blue"},   {"w", "white"},         {"white", "white"},    {"ww", "white"},      {"a", "amber"},
    {"amber", "amber"}, {"uv", "uv"},           {"ultraviolet", "uv"}, {"c", "cyan"},        {"cyan", "cyan"},
    {"m", "magenta"},   {"magenta", "magenta"}, {"y", "yellow"},       {"yellow", "yellow"},
}};
inline constexpr std::array<std::string_view, 2> FINE_MARKERS = {"fine", "lsb"};

namespace detail {
// A GDTF attribute name as a model attribute name (always matching ATTR_NAME_RE); fine markers are
// removed, so the fine byte of an attribute maps to the attribute.
std::string map_gdtf_attribute(std::string_view raw);

// The GDTF attribute of a "DMXChannel": from its logical channels, its channel functions, then its
// own "Attribute" or "Name"; trimmed, case kept, empty when none is found.
std::string extract_gdtf_attr_name(const XmlElement& dmx_channel);

// The default of a "DMXChannel": its own "Default"/"DMXFrom", then those of its logical channels,
// then of its channel functions; the first that reads, 0 included.
std::optional<std::int64_t> extract_gdtf_default(const XmlElement& dmx_channel);
}  // namespace detail

// --- Import -------------------------------------------------------------------------------------------

// What is read of the description member at most; a larger one makes the archive invalid.
inline constexpr std::size_t MAX_DESCRIPTION_BYTES = std::size_t(64) << 20;
// Attributes one mode may expand to (geometry replication included); a mode beyond it is skipped.
inline constexpr std::size_t MAX_MODE_ATTRIBUTES = 65536;
// Elements the import may visit in all its walks of the modes and their channels. A real description
// needs a few visits per element; only one that nests modes or channels inside each other, so that
// the same elements are read again for every enclosing one, comes near it, and is invalid.
inline constexpr std::size_t MAX_IMPORT_VISITS = 16 * MAX_XML_ELEMENTS;

// Invalid GDTF input. The message is one of the four below; for an archive or XML failure the
// underlying error is nested (std::rethrow_if_nested).
class GdtfImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* GDTF_INVALID_ZIP = "Invalid GDTF file (not a valid zip archive).";
inline constexpr const char* GDTF_NO_XML = "GDTF file has no XML description.";
inline constexpr const char* GDTF_INVALID_XML = "Invalid XML inside GDTF file.";
inline constexpr const char* GDTF_NO_MODES = "No importable DMX modes found in GDTF file.";

// Reads one GDTF file into a fixture type (not validated). The channels of a geometry that
// GeometryReference elements name are imported once per reference, each copy placed by its
// reference's Break offset for the channel's DMX break (by one span of the geometry's offsets per
// copy when the reference has no Break child). A fixture is patched at one start address, so of a
// mode with several DMX breaks only the break that holds pan and tilt (else the first) is imported;
// the channels of the others are left out with one warning. Throws GdtfImportError for invalid input;
// a file that cannot be opened or read, and a DMXFootprint that is no whole number, throw
// std::runtime_error with their own message.
FixtureDef parse_gdtf_fixture(const std::filesystem::path& path);

}  // namespace spotwright::core::fixture_builder
