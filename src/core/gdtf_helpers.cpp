// Finding elements in a GDTF description and mapping its names and values onto the fixture model.
#include <QChar>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/gdtf.h"
#include "core/log.h"
#include "core/text.h"

namespace spotwright::core::fixture_builder {

namespace {

// The function-local static is initialised once even when several threads arrive together, which
// the any-thread rule of these helpers relies on.
log::Logger& LOG() {
    static log::Logger& logger = log::get_logger(LOGGER_NAME);
    return logger;
}

// Compares against ASCII bounds instead of calling std::isdigit, whose behaviour is undefined for
// the negative char values that UTF-8 bytes can have.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign and ASCII digits, nothing else, within [min, max].
std::optional<std::int64_t> parse_whole(std::string_view s, std::int64_t min, std::int64_t max) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A lone sign is no number; without this check "-" would read as 0.
    if (s.empty()) return std::nullopt;
    // Accumulate as a negative number so the lowest value fits too.
    std::int64_t value = 0;
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. Near the limit, value
        // -922337203685477580 accepts digit 8, which lands exactly on the lowest value, and
        // refuses digit 9.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 without a minus is
        // refused here.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

// An empty view means "no alias"; callers test for that rather than for an optional.
std::string_view alias_of(std::string_view key) {
    for (const auto& [from, to] : PRIMARY_ATTR_ALIASES) {
        if (from == key) return to;
    }
    return {};
}

// Exact comparison against lower-case keys, so the caller passes a name that is already
// lower-cased and freed of its prefix and index.
std::string_view color_of(std::string_view key) {
    for (const auto& [from, to] : COLOR_MAP) {
        if (from == key) return to;
    }
    return {};
}

bool is_fine_marker(std::string_view token) {
    return std::find(FINE_MARKERS.begin(), FINE_MARKERS.end(), token) != FINE_MARKERS.end();
}

void strip_trailing(std::string& s, char c) {
    while (!s.empty() && s.back() == c) s.pop_back();
}

// Without a trailing "_<digits>" group, then without trailing digits and underscores.
std::string index_strip(std::string s) {
    std::size_t digits = s.size();
    while (digits > 0 && is_digit(s[digits - 1])) --digits;
    // Removes one whole "_<digits>" group first, so digits in front of it can go too: "gobo1_2"
    // becomes "gobo1" here and "gobo" below. A name of digits only ends up empty, which the caller
    // has to check.
    if (digits < s.size() && digits > 0 && s[digits - 1] == '_') s.resize(digits - 1);
    while (!s.empty() && is_digit(s.back())) s.pop_back();
    strip_trailing(s, '_');
    return s;
}

}  // namespace

// --- Finding elements --------------------------------------------------------------------------------

std::string_view detail::local_tag(std::string_view tag) {
    const std::size_t brace = tag.find('}');
    return brace == std::string_view::npos ? tag : tag.substr(brace + 1);
}

// Moves to the first match at once, so a new iterator is either on an element or equal to end().
// It holds pointers into the tree and a view of the name; both must outlive it, and the tree must
// not change during the walk.
TagRange::iterator::iterator(const XmlElement* root, std::string_view name) : _name(name) {
    _pending.push_back(root);
    _advance();
}

TagRange::iterator& TagRange::iterator::operator++() {
    _advance();
    return *this;
}

void TagRange::iterator::_advance() {
    // A null current element is the end state, and it is what comparison with the default-built
    // end() detects once the stack runs out.
    _current = nullptr;
    while (!_pending.empty()) {
        const XmlElement* node = _pending.back();
        _pending.pop_back();
        // Children go on in reverse so that the first one is popped first, giving document order.
        // They are pushed before the node itself is tested, so matches nested inside a match are
        // found as well.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) _pending.push_back(&*it);
        if (detail::local_tag(node->tag) == _name) {
            _current = node;
            return;
        }
    }
}

TagRange detail::iter_tag(const XmlElement& node, std::string_view name) {
    return TagRange(node, name);
}

const XmlElement& detail::pick_fixture_node(const XmlElement& root) {
    if (detail::local_tag(root.tag) == "FixtureType") return root;
    // Leaves on the first match; the lazy range then never walks the rest of the tree.
    for (const XmlElement& e : detail::iter_tag(root, "FixtureType")) return e;
    return root;
}

// --- Values --------------------------------------------------------------------------------------------

std::vector<std::int64_t> detail::parse_offsets(std::string_view raw) {
    std::vector<std::int64_t> offsets;
    // Decoded to QString so that non-ASCII blanks also separate pieces.
    const QString text = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        auto is_separator = [&text](qsizetype k) {
            const QChar c = text[k];
            return c == u',' || c == u';' || c == u'/' || c.isSpace();
        };
        while (i < text.size() && is_separator(i)) ++i;
        qsizetype j = i;
        while (j < text.size() && !is_separator(j)) ++j;
        if (j > i) {
            QString piece = text.mid(i, j - i);
            const qsizetype dot = piece.lastIndexOf(u'.');
            // Keeps what follows the last dot, so "1.2.3" reads as 3, while "2." leaves an empty
            // token that is logged and skipped.
            if (dot >= 0) piece = piece.mid(dot + 1);
            const std::string token = piece.toStdString();
            // Offsets are kept within 32 bits, so replication arithmetic cannot overflow.
            const auto n = parse_whole(token, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
            if (!n) {
                LOG().debug("Cannot parse channel offset token '{}'", token);
            } else if (*n > 0) {
                // Zero and negative numbers parse but are dropped without a log line: "1,0,x"
                // gives just 1 and logs only "x".
                offsets.push_back(*n);
            }
        }
        i = j;
    }
    return offsets;
}

std::optional<std::int64_t> detail::first_int(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_digit(text[i])) continue;
        // A minus counts only directly before the first digit: "a-3" gives -3, but "5-3" gives 5.
        std::size_t start = (i > 0 && text[i - 1] == '-') ? i - 1 : i;
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        const std::string_view match = text.substr(start, end - start);
        const auto n = parse_whole(match, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max());
        if (!n) LOG().debug("Cannot convert regex match to int: '{}'", match);
        // Only the first run of digits is considered; if it overflows, later numbers in the text
        // are not tried.
        return n;
    }
    return std::nullopt;
}

std::optional<std::int64_t> detail::parse_default_8bit(std::string_view raw) {
    const auto n = detail::first_int(raw);
    if (!n) return std::nullopt;
    if (*n < 0) return 0;
    if (*n <= 255) return *n;
    // 257 maps 65535 exactly onto 255. "32768/2" gives 32768 / 257 = 127.502, rounded to 128; the
    // part after the slash is never read, so 256 already counts as 16-bit and gives 1.
    if (*n <= 65535) return static_cast<std::int64_t>(std::lround(static_cast<double>(*n) / 257.0));
    return 255;
}

std::int64_t detail::auto_default(std::string_view attr) {
    // Matching is on the whole name, so mode_attributes passes the base name, before any "_2" or
    // "_px1" suffix is added.
    const std::string n = detail::norm_attr_name(attr);
    if (n == "pan" || n == "tilt" || n == "zoom") return 128;
    if (n == "shutter") return 255;
    if (n == "red" || n == "green" || n == "blue" || n == "white" || n == "amber" || n == "uv") return 255;
    return 0;
}

std::string detail::map_gdtf_attribute(std::string_view raw) {
    std::string n = detail::norm_attr_name(raw);
    if (n.empty()) return "attr";
    // Handles markers glued to the name as well as separate ones: "panfine" and "pan_fine" both
    // become "pan". Further markers standing as tokens of their own are dropped below.
    if (n.ends_with("fine")) {
        n.resize(n.size() - 4);
        strip_trailing(n, '_');
    } else if (n.ends_with("lsb")) {
        n.resize(n.size() - 3);
        strip_trailing(n, '_');
    }

    // The tokens are views into `n`, which must stay unchanged until `base` has been built.
    std::vector<std::string_view> tokens;
    for (std::size_t i = 0; i < n.size();) {
        std::size_t j = n.find('_', i);
        if (j == std::string::npos) j = n.size();
        if (j > i) tokens.push_back(std::string_view(n).substr(i, j - i));
        i = j + 1;
    }
    while (!tokens.empty() && is_fine_marker(tokens.back())) tokens.pop_back();
    std::string base;
    if (tokens.empty()) {
        base = n;
    } else {
        for (const auto& t : tokens) {
            if (!base.empty()) base.push_back('_');
            base.append(t);
        }
    }

    // The full name is looked up before its index is stripped, so an alias for a numbered name
    // takes precedence over the one for its stem.
    if (auto alias = alias_of(base); !alias.empty()) return std::string(alias);
    const std::string stripped = index_strip(base);
    if (!stripped.empty() && stripped != base) {
        if (auto alias = alias_of(stripped); !alias.empty()) return std::string(alias);
    }
    for (std::string_view prefix : COLOR_PREFIXES) {
        if (!base.starts_with(prefix)) continue;
        // COLOR_MAP is consulted only behind a prefix, because its one-letter keys are too
        // ambiguous alone. "coloradd_r" gives "r" and then "red"; "color_c1" gives "cyan".
        if (auto colour = color_of(index_strip(base.substr(prefix.size()))); !colour.empty())
            return std::string(colour);
    }
    // Uses `base`, not `stripped`, so an index is still on the name handed over when no alias or
    // colour matched.
    return detail::safe_attr_name(base);
}

// The first non-blank name wins, and an empty result makes mode_attributes fall back to
// "channel_<first offset>". The two subtree walks here and the two in extract_gdtf_default are the
// 4 that mode_attributes charges per channel; another walk has to be added to that figure.
std::string detail::extract_gdtf_attr_name(const XmlElement& dmx_channel) {
    for (const XmlElement& logical : detail::iter_tag(dmx_channel, "LogicalChannel")) {
        std::string_view value = logical.get("Attribute");
        if (value.empty()) value = logical.get("AttributeName");
        if (std::string name = strip_text(value); !name.empty()) return name;
    }
    for (const XmlElement& function : detail::iter_tag(dmx_channel, "ChannelFunction")) {
        if (std::string name = strip_text(function.get("Attribute")); !name.empty()) return name;
    }
    for (const char* key : {"Attribute", "Name"}) {
        if (std::string name = strip_text(dmx_channel.get(key)); !name.empty()) return name;
    }
    return {};
}

std::optional<std::int64_t> detail::extract_gdtf_default(const XmlElement& dmx_channel) {
    auto from_element = [](const XmlElement& e) -> std::optional<std::int64_t> {
        // Tests whether a value was read, not whether it is non-zero, so "0/1" ends the search
        // while a text without digits, such as "None", lets it go on to "DMXFrom" and then to the
        // nested elements.
        if (auto v = detail::parse_default_8bit(e.get("Default"))) return v;
        return detail::parse_default_8bit(e.get("DMXFrom"));
    };
    if (auto v = from_element(dmx_channel)) return v;
    for (const XmlElement& logical : detail::iter_tag(dmx_channel, "LogicalChannel")) {
        if (auto v = from_element(logical)) return v;
    }
    for (const XmlElement& function : detail::iter_tag(dmx_channel, "ChannelFunction")) {
        if (auto v = from_element(function)) return v;
    }
    // Nothing found is kept apart from a default of 0: only then does mode_attributes use
    // auto_default.
    return std::nullopt;
}

}  // namespace spotwright::core::fixture_builder
