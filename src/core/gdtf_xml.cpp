// The element tree of a GDTF description, read with QXmlStreamReader.
#include <fmt/format.h>

#include <QByteArray>
#include <QXmlStreamReader>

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
    QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Resolving namespaces costs a third of the reading time; a document that declares none reads
    // the same without it, as long as it uses no prefix but the predeclared "xml". A NUL byte means a
    // wider encoding, where the declarations cannot be seen in the bytes.
    const bool namespaces =
        bytes.find("xmlns") != std::string_view::npos || bytes.find('\0') != std::string_view::npos;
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
