// The element tree of a GDTF description, read with QXmlStreamReader.
#include <fmt/format.h>

#include <QByteArray>
#include <QStringConverter>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/gdtf.h"

namespace spotwright::core::fixture_builder {

namespace {

// Most of a description is ASCII: copy it straight, and convert only what is not. A NUL (possible
// only as a character reference) cannot be told from the packing's separator and becomes U+FFFD.
void append_utf8(std::string& out, QStringView text) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80 || c == 0) {
            out.resize(start);
            QString copy = text.toString();
            copy.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
            out += copy.toUtf8().toStdString();
            return;
        }
        out[start + static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
}

std::string to_utf8(QStringView text) {
    std::string out;
    append_utf8(out, text);
    return out;
}

// --- Attribute floods -------------------------------------------------------------------------------
// Qt's reader compares every attribute of an element with all the ones before it, so an element
// of tens of thousands of attributes takes many seconds. This scan follows the markup of the text
// as the reader sees it (comments, CDATA sections, processing instructions, the document type,
// quoted values in tags) and counts the attributes of each start tag in one linear pass, before the
// reader sees any of it. Where the text is not well-formed the reader stops at that point anyway.

// The text Qt's reader gets: the bytes themselves when they are UTF-8, or else the text decoded.
struct XmlSource {
    bool utf8 = true;
    QString text;
};

template <typename Unit>
class AttributeScan {
public:
    explicit AttributeScan(std::basic_string_view<Unit> text) : _t(text) {}

    // The largest number of attributes a start tag may carry, counting each quoted literal of the
    // document type as a default attribute it may add to every element; stops once past `limit`.
    std::size_t most_attributes(std::size_t limit) {
        std::size_t most = 0;
        std::size_t defaults = 0;
        std::size_t i = 0;
        while (most <= limit) {
            i = _t.find(Unit('<'), i);
            if (i == NPOS) break;
            if (at(i + 1, "!--")) {
                i = skip_past(i + 4, "-->");
            } else if (at(i + 1, "![CDATA[")) {
                i = skip_past(i + 9, "]]>");
            } else if (at(i + 1, "?")) {
                i = skip_past(i + 2, "?>");
            } else if (at(i + 1, "!")) {
                i = skip_declaration(i + 2, defaults);
                most = std::max(most, defaults);
            } else if (at(i + 1, "/")) {
                i = skip_past(i + 2, ">");
            } else {
                std::size_t count = defaults;
                i = skip_start_tag(i + 1, count);
                most = std::max(most, count);
            }
        }
        return most;
    }

private:
    static constexpr std::size_t NPOS = std::basic_string_view<Unit>::npos;
    std::basic_string_view<Unit> _t;

    bool at(std::size_t i, std::string_view ascii) const {
        if (i > _t.size() || _t.size() - i < ascii.size()) return false;
        for (std::size_t k = 0; k < ascii.size(); ++k) {
            if (_t[i + k] != static_cast<Unit>(ascii[k])) return false;
        }
        return true;
    }

    // The position after the next `end` from `i`, or the end of the text.
    std::size_t skip_past(std::size_t i, std::string_view end) const {
        for (;; ++i) {
            i = _t.find(static_cast<Unit>(end[0]), i);
            if (i == NPOS) return _t.size();
            if (at(i, end)) return i + end.size();
        }
    }

    std::size_t skip_quoted(std::size_t i) const {
        const std::size_t close = _t.find(_t[i], i + 1);
        return close == NPOS ? _t.size() : close + 1;
    }

    // From after "<" and the tag's name start: counts one attribute per "=" outside the values.
    std::size_t skip_start_tag(std::size_t i, std::size_t& count) const {
        while (i < _t.size()) {
            const Unit c = _t[i];
            if (c == Unit('>')) return i + 1;
            if (c == Unit('"') || c == Unit('\'')) {
                i = skip_quoted(i);
                continue;
            }
            // Not well-formed from here: the reader stops at this point.
            if (c == Unit('<')) return i;
            if (c == Unit('=')) ++count;
            ++i;
        }
        return i;
    }

    // From after "<!": a document type (with its internal subset) or any other declaration.
    std::size_t skip_declaration(std::size_t i, std::size_t& literals) const {
        while (i < _t.size()) {
            const Unit c = _t[i];
            if (c == Unit('>')) return i + 1;
            if (c == Unit('"') || c == Unit('\'')) {
                ++literals;
                i = skip_quoted(i);
            } else if (c == Unit('[')) {
                i = skip_internal_subset(i + 1, literals);
            } else {
                ++i;
            }
        }
        return i;
    }

    std::size_t skip_internal_subset(std::size_t i, std::size_t& literals) const {
        while (i < _t.size()) {
            const Unit c = _t[i];
            if (c == Unit(']')) return i + 1;
            if (at(i, "<!--")) {
                i = skip_past(i + 4, "-->");
            } else if (at(i, "<?")) {
                i = skip_past(i + 2, "?>");
            } else if (c == Unit('"') || c == Unit('\'')) {
                ++literals;
                i = skip_quoted(i);
            } else {
                ++i;
            }
        }
        return i;
    }
};

// The encoding named in the XML declaration at the start of `bytes`, empty when none is named.
std::string_view declared_encoding(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 5) != "<?xml") return {};
    const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
    std::size_t i = declaration.find("encoding");
    if (i == std::string_view::npos) return {};
    i += 8;
    const auto skip_blanks = [&] {
        while (i < declaration.size() && std::strchr(" \t\r\n", declaration[i]) != nullptr) ++i;
    };
    skip_blanks();
    if (i >= declaration.size() || declaration[i] != '=') return {};
    ++i;
    skip_blanks();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return {};
    const std::size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) return {};
    return declaration.substr(i + 1, close - i - 1);
}

// Decides how the reader gets the description and refuses an element with too many attributes.
// A UTF-8 description (the rule for GDTF) is scanned and read as it is. Any other encoding, marked by
// a byte-order mark, NUL bytes or the declaration, is decoded here, so that the scan and the reader
// see the same characters, and the reader gets the decoded text.
XmlSource prepare_source(std::string_view bytes) {
    XmlSource source;
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(view, u'<');
    const std::string declared(declared_encoding(bytes));
    const bool nul = bytes.find('\0') != std::string_view::npos;
    const std::optional<QStringConverter::Encoding> named =
        declared.empty() ? std::optional(QStringConverter::Utf8)
                         : QStringConverter::encodingForName(declared.c_str());
    source.utf8 = !nul && (!marked || *marked == QStringConverter::Utf8) && named == QStringConverter::Utf8;

    std::size_t most = 0;
    if (source.utf8) {
        most = AttributeScan<char>(bytes).most_attributes(MAX_XML_ATTRIBUTES);
    } else {
        QStringDecoder decoder = marked && *marked != QStringConverter::Utf8 ? QStringDecoder(*marked)
                                 : declared.empty() ? QStringDecoder(QStringConverter::Utf8)
                                                    : QStringDecoder(declared.c_str());
        if (!decoder.isValid()) throw XmlParseError(fmt::format("encoding '{}' is not supported", declared));
        source.text = decoder(view);
        if (decoder.hasError()) throw XmlParseError("Encountered incorrectly encoded content.");
        const std::u16string_view text(reinterpret_cast<const char16_t*>(source.text.utf16()),
                                       static_cast<std::size_t>(source.text.size()));
        most = AttributeScan<char16_t>(text).most_attributes(MAX_XML_ATTRIBUTES);
    }
    if (most > MAX_XML_ATTRIBUTES)
        throw XmlParseError(fmt::format("an element carries more than {} attributes", MAX_XML_ATTRIBUTES));
    return source;
}

}  // namespace

std::string_view XmlElement::get(std::string_view name) const {
    std::string_view rest = _attributes;
    while (!rest.empty()) {
        const std::size_t name_end = rest.find('\0');
        const std::size_t value_end = rest.find('\0', name_end + 1);
        if (rest.substr(0, name_end) == name) return rest.substr(name_end + 1, value_end - name_end - 1);
        rest.remove_prefix(value_end + 1);
    }
    return {};
}

void XmlElement::add_attribute(std::string_view name, std::string_view value) {
    _attributes.append(name);
    _attributes.push_back('\0');
    _attributes.append(value);
    _attributes.push_back('\0');
}

XmlElement parse_xml_document(std::string_view bytes) {
    const XmlSource source = prepare_source(bytes);
    std::optional<QXmlStreamReader> holder;
    if (source.utf8) {
        holder.emplace(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    } else {
        holder.emplace(source.text);  // the reader takes the text as it is, whatever it declares
    }
    QXmlStreamReader& reader = *holder;
    // Resolving namespaces costs a third of the reading time; a document that declares none reads
    // the same without it, as long as it uses no prefix but the predeclared "xml".
    const bool namespaces = source.utf8 ? bytes.find("xmlns") != std::string_view::npos
                                        : source.text.contains(QStringLiteral("xmlns"));
    reader.setNamespaceProcessing(namespaces);
    auto check_prefix = [&reader, namespaces](QStringView prefix) {
        if (!namespaces && !prefix.isEmpty() && prefix != u"xml")
            throw XmlParseError(fmt::format("Namespace prefix '{}' not declared (line {})",
                                            prefix.toString().toStdString(), reader.lineNumber()));
    };

    XmlElement root;
    bool have_root = false;
    // The open elements, innermost last. An open element's parent gets no new children until it
    // closes, so these pointers stay valid.
    std::vector<XmlElement*> open;
    std::size_t elements = 0;
    std::string name;
    std::string value;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                // Entities are the road to exponential expansion; descriptions never need them.
                if (!reader.entityDeclarations().isEmpty())
                    throw XmlParseError("entity declarations are not accepted");
                break;
            case QXmlStreamReader::EntityReference:
                throw XmlParseError(
                    fmt::format("unresolved entity '{}'", reader.name().toString().toStdString()));
            case QXmlStreamReader::StartElement: {
                if (static_cast<int>(open.size()) >= MAX_XML_DEPTH)
                    throw XmlParseError(fmt::format("elements nested deeper than {} levels (line {})",
                                                    MAX_XML_DEPTH, reader.lineNumber()));
                if (++elements > MAX_XML_ELEMENTS)
                    throw XmlParseError(fmt::format("more than {} elements", MAX_XML_ELEMENTS));
                XmlElement* element;
                if (open.empty()) {
                    element = &root;
                    have_root = true;
                } else {
                    element = &open.back()->children.emplace_back();
                }
                check_prefix(reader.prefix());
                const QStringView ns = reader.namespaceUri();
                element->tag =
                    ns.isEmpty() ? to_utf8(reader.name()) : "{" + to_utf8(ns) + "}" + to_utf8(reader.name());
                // Iterated as const: a non-const walk would detach the list and copy every attribute.
                const QXmlStreamAttributes attributes = reader.attributes();
                for (const auto& a : attributes) {
                    check_prefix(a.prefix());
                    name.clear();
                    value.clear();
                    append_utf8(name, a.qualifiedName());
                    append_utf8(value, a.value());
                    element->add_attribute(name, value);
                }
                open.push_back(element);
                break;
            }
            case QXmlStreamReader::EndElement:
                for (const XmlElement& child : open.back()->children)
                    open.back()->subtree_elements += child.subtree_elements;
                open.pop_back();
                break;
            default:
                break;
        }
    }
    if (reader.hasError())
        throw XmlParseError(fmt::format("{} (line {}, column {})", reader.errorString().toStdString(),
                                        reader.lineNumber(), reader.columnNumber()));
    if (!have_root) throw XmlParseError("no root element");
    return root;
}

}  // namespace spotwright::core::fixture_builder
