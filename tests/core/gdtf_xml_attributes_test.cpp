// Descriptions that flood one element with attributes are refused before the XML reader sees them,
// however the attributes are hidden; markup that only looks like attributes is not counted.
#include <gtest/gtest.h>

#include <string>

#include "core/fixtures/gdtf.h"

namespace spotwright::core::fixture_builder {
namespace {

// ` a0="v" a1="v" ...` with `count` distinct names and `value` between the quotes.
std::string attributes(std::size_t count, std::string_view value = "v", std::string_view equals = "=") {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += " a" + std::to_string(i);
        out += equals;
        out += "\"" + std::string(value) + "\"";
    }
    return out;
}

std::string_view bytes_of(const std::u16string& text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() * 2};
}

TEST(GdtfXmlAttributes, AnElementOverTheLimitIsRefusedHoweverItIsWritten) {
    const std::size_t over = MAX_XML_ATTRIBUTES + 1;
    const std::string flooded[] = {
        "<GDTF><FixtureType" + attributes(80000) + "/></GDTF>",
        "<GDTF" + attributes(over) + "></GDTF>",
        // Values holding ">" and the other quote do not end the tag.
        "<GDTF><a" + attributes(over, "> ' >") + "/></GDTF>",
        // UTF-7 hides every "=" from a scan of the bytes.
        R"(<?xml version="1.0" encoding="UTF-7"?><GDTF><a)" + attributes(over, "v", "+AD0-") + "/></GDTF>",
        // Defaults from the document type would be added to the element.
        "<!DOCTYPE a [<!ATTLIST a" +
            [&] {
                std::string defs;
                for (std::size_t i = 0; i < over; ++i) defs += " d" + std::to_string(i) + " CDATA \"x\"";
                return defs;
            }() +
            ">]><a/>",
    };
    for (const auto& text : flooded)
        EXPECT_THROW(parse_xml_document(text), XmlParseError) << text.substr(0, 80);

    // In UTF-16 the bytes of U+013C include the byte of "<".
    const std::string narrow = "<GDTF><a" + attributes(over, "x") + "/></GDTF>";
    std::u16string wide = u"\uFEFF";
    for (char c : narrow) wide += c == 'x' ? u'\u013C' : static_cast<char16_t>(c);
    EXPECT_THROW(parse_xml_document(bytes_of(wide)), XmlParseError);
}

TEST(GdtfXmlAttributes, TheLimitItselfAndLookalikesPass) {
    const XmlElement at_limit = parse_xml_document("<GDTF" + attributes(MAX_XML_ATTRIBUTES) + "/>");
    EXPECT_EQ(at_limit.get("a1023"), "v");

    const std::string equals(5000, '=');
    const std::string lookalikes[] = {
        "<GDTF><!--" + equals + "--><a" + attributes(10) + "/></GDTF>",
        "<GDTF><![CDATA[" + equals + "<x" + equals + "]]></GDTF>",
        "<?pi " + equals + "?><GDTF>" + equals + "</GDTF>",
        "<GDTF a=\"" + equals + "\" b='" + equals + "'/>",
        "<!DOCTYPE GDTF [<!-- \" -->]><GDTF" + attributes(100) + "/>",
    };
    for (const auto& text : lookalikes) EXPECT_NO_THROW(parse_xml_document(text)) << text.substr(0, 80);

    // Many attributes in all, few on each element.
    std::string spread = "<GDTF>";
    for (int i = 0; i < 2000; ++i) spread += "<a" + attributes(20) + "/>";
    EXPECT_EQ(parse_xml_document(spread + "</GDTF>").children.size(), 2000u);
}

}  // namespace
}  // namespace spotwright::core::fixture_builder
