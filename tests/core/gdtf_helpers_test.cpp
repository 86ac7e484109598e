// Finding elements in a GDTF description and turning its names and values into the fixture model's.
#include <gtest/gtest.h>

#include "core/fixtures/gdtf.h"
#include "support/log_capture.h"

namespace spotwright::core::fixture_builder {
namespace {

// Converts to an empty optional of any type, which keeps the tables below short.
constexpr std::nullopt_t NONE = std::nullopt;

// The tags of a walk, joined with " ".
std::string walk(const XmlElement& node, std::string_view name) {
    std::string out;
    // An element without an id adds an empty entry, so the elements that a test walks over carry
    // one.
    for (const XmlElement& e : detail::iter_tag(node, name))
        out += (out.empty() ? "" : " ") + std::string(e.get("id"));
    return out;
}

TEST(GdtfXml, FindsElementsByLocalName) {
    EXPECT_EQ(detail::local_tag("{urn:x}DMXChannel"), "DMXChannel");
    EXPECT_EQ(detail::local_tag("DMXChannel"), "DMXChannel");

    // The walk includes its starting node and goes in document order, parents before children. It
    // passes through the B element to reach 3, and finds 4 although that tag is stored as
    // {urn:n}A, because only the local name is compared.
    const XmlElement doc = parse_xml_document(R"(<?xml version="1.0"?>
        <A id="1"><A id="2"><B id="x"><A id="3"/></B></A><n:A xmlns:n="urn:n" id="4"/><A id="5"/></A>)");
    EXPECT_EQ(walk(doc, "A"), "1 2 3 4 5");
    EXPECT_EQ(doc.children.at(1).tag, "{urn:n}A");
    // Starting at a child keeps the walk inside that child's subtree, so 4 and 5 are not visited.
    EXPECT_EQ(walk(doc.children.at(0), "A"), "2 3");
    EXPECT_EQ(walk(doc, "Missing"), "");

    const XmlElement gdtf =
        parse_xml_document(R"(<GDTF><Other/><FixtureType id="first"/><FixtureType id="second"/></GDTF>)");
    EXPECT_EQ(detail::pick_fixture_node(gdtf).get("id"), "first");
    // A root that is itself a FixtureType is chosen ahead of the one nested in it.
    const XmlElement bare =
        parse_xml_document(R"(<FixtureType id="root"><FixtureType id="inner"/></FixtureType>)");
    EXPECT_EQ(detail::pick_fixture_node(bare).get("id"), "root");
    const XmlElement none = parse_xml_document(R"(<GDTF id="gdtf"><Other/></GDTF>)");
    // With no FixtureType at all, the node passed in comes back. Comparing addresses shows that it
    // is a reference to the caller's element and not a copy, so it lives only as long as that
    // element.
    EXPECT_EQ(&detail::pick_fixture_node(none), &none);
}

TEST(GdtfXml, RefusesHostileOrBrokenDocuments) {
    // These 5000 levels are properly closed, so depth is the only ground for refusing them.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    // The nested entities grow tenfold at each step, from 10 characters for a to 10000 for d. The
    // other cases cover an external entity, an undeclared one, a wrong closing tag, empty input,
    // two roots and plain text.
    const std::string cases[] = {
        R"(<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
           <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]><l v="&d;">&d;</l>)",
        R"(<!DOCTYPE x [<!ENTITY ext SYSTEM "file:///etc/passwd">]><x>&ext;</x>)",
        "<x>&undeclared;</x>",
        deep,
        "<a><b></a>",
        "",
        "<a/><b/>",
        "not xml",
        // Prefixes that nothing declares, whether or not the document declares others.
        "<GDTF><g:FixtureType/></GDTF>",
        R"(<GDTF><FixtureType g:Name="x"/></GDTF>)",
        R"(<GDTF xmlns:h="urn:h"><g:FixtureType/></GDTF>)",
    };
    // The message is cut to 60 characters because the deep document alone is 35000 long.
    for (const auto& c : cases) EXPECT_THROW(parse_xml_document(c), XmlParseError) << c.substr(0, 60);
    std::string many = "<a>";
    // The root counts as well, so this document is just one element over the limit.
    for (std::size_t i = 0; i < MAX_XML_ELEMENTS; ++i) many += "<b/>";
    EXPECT_THROW(parse_xml_document(many + "</a>"), XmlParseError);

    std::string allowed;
    // The depth limit is inclusive: exactly MAX_XML_DEPTH nested elements still parse.
    for (int i = 0; i < MAX_XML_DEPTH; ++i) allowed += "<a>";
    for (int i = 0; i < MAX_XML_DEPTH; ++i) allowed += "</a>";
    EXPECT_NO_THROW(parse_xml_document(allowed));
    // The declared encoding is honoured and values come out as UTF-8, so the single byte E9
    // becomes C3 A9. It sits in an ordinary literal because raw strings do not process escapes.
    EXPECT_EQ(parse_xml_document(R"(<?xml version="1.0" encoding="ISO-8859-1"?><a n=")"
                                 "\xE9"
                                 R"("/>)")
                  .get("n"),
              "\xC3\xA9");
    // The xml prefix is predefined in XML and needs no declaration. The attribute keeps its
    // prefixed name as its key.
    EXPECT_EQ(parse_xml_document(R"(<a xml:lang="en"/>)").get("xml:lang"), "en");
    // The code units are in the byte order of the machine, which the leading mark tells the
    // parser. The view needs a length in bytes, hence two per unit.
    const std::u16string utf16 = u"\uFEFF<g:a xmlns:g=\"urn:g\" n=\"1\"/>";
    EXPECT_EQ(
        parse_xml_document(std::string_view(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2))
            .tag,
        "{urn:g}a");
    // Names are matched whole, so "x" is not confused with "xy". An attribute that is empty and
    // one that is absent both read as "", so get cannot tell them apart.
    const XmlElement attrs = parse_xml_document(R"(<a x="1" xy="" y="&#x263A;" z="&amp;&lt;"/>)");
    EXPECT_EQ(
        std::make_tuple(attrs.get("x"), attrs.get("xy"), attrs.get("y"), attrs.get("z"), attrs.get("w")),
        std::make_tuple("1", "", "\u263A", "&<", ""));
}

TEST(GdtfValues, ParsesOffsets) {
    test::LogCapture log;
    using V = std::vector<std::int64_t>;
    // Order and duplicates are kept, while offsets below 1 are dropped. A dotted token gives its
    // last part, so "2.5" yields 5. A token that cannot be read, or is too large like 9999999999,
    // is skipped and the rest of the list still counts.
    const std::pair<std::string, V> cases[] = {
        {"1,2", {1, 2}}, {"  3 ; 4 ", {3, 4}}, {"1/2", {1, 2}}, {"1 2", {1, 2}}, {"1\t2", {1, 2}},
        {",5", {5}},     {"0,1", {1}},         {"-1,2", {2}},   {"2,2", {2, 2}}, {"+4", {4}},
        {"2.5", {5}},    {"1.2.3", {3}},       {"a,3", {3}},    {"", {}},        {"9999999999,7", {7}},
        {"3,1", {3, 1}},
    };
    for (const auto& [raw, offsets] : cases) EXPECT_EQ(detail::parse_offsets(raw), offsets) << raw;
    EXPECT_EQ(log.count("DEBUG core.fixture_builder: Cannot parse channel offset token 'a'"), 1);
    EXPECT_EQ(log.count("Cannot parse channel offset token '9999999999'"), 1);
}

TEST(GdtfValues, ReadsIntegersAndDefaults) {
    // A minus sign counts only directly before the digits and not after another digit: "x-7" gives
    // -7, but "a-b5" gives 5 and "5-3" stops at 5.
    const std::pair<std::string, std::optional<std::int64_t>> ints[] = {
        {"DMX 12", 12}, {"1.5/1", 1}, {"a-b5", 5}, {"x-7", -7}, {"5-3", 5}, {"abc", NONE}, {"", NONE}};
    for (const auto& [text, n] : ints) EXPECT_EQ(detail::first_int(text), n) << text;

    test::LogCapture log;
    // A number too long for 64 bits gives no value and a log entry, rather than a clamped result.
    EXPECT_EQ(detail::first_int("123456789012345678901234567890"), NONE);
    EXPECT_EQ(log.count("Cannot convert regex match to int: '123456789012345678901234567890'"), 1);

    // Values up to 255 are kept whatever follows the slash, so "255/2" stays 255. Larger ones are
    // divided by 256, rounding down, and capped: 32767 gives 127, and 70000 gives 273 and so 255.
    // Negative numbers become 0, while text without a number gives no value.
    const std::pair<std::string, std::optional<std::int64_t>> defaults[] = {
        {"0/1", 0},       {"128/1", 128},   {"255/1", 255},   {"255/2", 255},
        {"256/2", 1},     {"32767/2", 127}, {"32768/2", 128}, {"65535/2", 255},
        {"70000/3", 255}, {"-3", 0},        {"none", NONE},
    };
    for (const auto& [raw, value] : defaults) EXPECT_EQ(detail::parse_default_8bit(raw), value) << raw;

    // Letter case does not matter. Pan, tilt and zoom start at the middle, the shutter and the
    // additive colours listed at full, and the other names here at 0.
    const std::pair<std::string, std::int64_t> autos[] = {
        {"Pan", 128},   {"tilt", 128},    {"ZOOM", 128}, {"Shutter", 255}, {"red", 255}, {"UV", 255},
        {"white", 255}, {"intensity", 0}, {"cyan", 0},   {"focus", 0},     {"gobo1", 0}};
    for (const auto& [attr, value] : autos) EXPECT_EQ(detail::auto_default(attr), value) << attr;
}

TEST(GdtfValues, MapsAttributeNames) {
    // Fine and LSB endings are removed, even repeatedly or without a separator, which is why
    // "Refine" becomes "re". A trailing number goes only when the rest is a known name: "Focus1"
    // becomes "focus", but "Gobo1" and "Frost1" keep theirs. Unknown names are lowercased with
    // underscores, and "attr" steps in when nothing is left or a digit would come first.
    const std::pair<std::string, std::string> cases[] = {
        {"Dimmer", "intensity"},
        {"Master Dimmer", "intensity"},
        {"DimmerMSB", "intensity"},
        {"Dimmer MSB", "dimmer_msb"},
        {"Dummy", "intensity"},
        {"Pan", "pan"},
        {"Pan Fine", "pan"},
        {"Tilt_LSB", "tilt"},
        {"Pan_2", "pan"},
        {"Shutter1", "shutter"},
        {"Strobe", "shutter"},
        {"Focus1", "focus"},
        {"ColorAdd_R", "red"},
        {"ColorAdd_WW", "white"},
        {"ColorAdd_C", "cyan"},
        {"ColorRGB_Blue", "blue"},
        {"Colour_G2", "green"},
        {"ColorAdd_R_Fine", "red"},
        {"ColorSub_C", "colorsub_c"},
        {"ColorAdd_Lime", "coloradd_lime"},
        {"Gobo1", "gobo1"},
        {"Shutter1Strobe", "shutter1strobe"},
        {"CTO", "cto"},
        {"12", "attr_12"},
        {"Fine", "attr"},
        {"", "attr"},
        {"Refine", "re"},
        {"Dimmer 1 2", "intensity"},
        {"Pan Fine Fine", "pan"},
        {"Frost1", "frost1"},
        {"Zoom_LSB_fine", "zoom"},
    };
    for (const auto& [raw, name] : cases) {
        EXPECT_EQ(detail::map_gdtf_attribute(raw), name) << raw;
        // Whatever the input, even an empty one, the result must be a valid attribute name.
        EXPECT_TRUE(matches_attr_name(detail::map_gdtf_attribute(raw))) << raw;
    }
}

TEST(GdtfValues, ExtractsChannelAttributeAndDefault) {
    // Logical channels come first, then channel functions, then the channel's own Attribute, and
    // its Name last. A blank Attribute hides the AttributeName beside it, so the third case moves
    // on to "Zoom". Results are trimmed.
    const std::pair<std::string, std::string> names[] = {
        {R"(<DMXChannel Name="N"><LogicalChannel Attribute=" Pan "/></DMXChannel>)", "Pan"},
        {R"(<DMXChannel><LogicalChannel AttributeName="Tilt"/></DMXChannel>)", "Tilt"},
        {R"(<DMXChannel><LogicalChannel Attribute="  " AttributeName="No"/><ChannelFunction Attribute="Zoom"/></DMXChannel>)",
         "Zoom"},
        {R"(<DMXChannel><LogicalChannel/><LogicalChannel Attribute="Second"/></DMXChannel>)", "Second"},
        {R"(<DMXChannel Attribute="Own" Name="Name"/>)", "Own"},
        {R"(<DMXChannel Name=" Name "/>)", "Name"},
        {R"(<DMXChannel/>)", ""},
    };
    for (const auto& [xml, name] : names)
        EXPECT_EQ(detail::extract_gdtf_attr_name(parse_xml_document(xml)), name) << xml;

    // The outer element wins over the inner one, even when it has only DMXFrom: 9 is taken before
    // the nested Default of 3. A 0 counts as found and ends the search before 128, so callers must
    // test for presence, not for a nonzero value.
    const std::pair<std::string, std::optional<std::int64_t>> defaults[] = {
        {R"(<DMXChannel Default="32768/2"><LogicalChannel Default="1/1"/></DMXChannel>)", 128},
        {R"(<DMXChannel DMXFrom="7/1"/>)", 7},
        {R"(<DMXChannel><LogicalChannel DMXFrom="9/1"><ChannelFunction Default="3/1"/></LogicalChannel></DMXChannel>)",
         9},
        {R"(<DMXChannel><LogicalChannel><ChannelFunction Default="0/1"/></LogicalChannel></DMXChannel>)", 0},
        {R"(<DMXChannel><LogicalChannel><ChannelFunction DMXFrom="0/1"/><ChannelFunction Default="128/1"/></LogicalChannel></DMXChannel>)",
         0},
        {R"(<DMXChannel Default="x"><ChannelFunction Default="none"/></DMXChannel>)", NONE},
    };
    for (const auto& [xml, value] : defaults)
        EXPECT_EQ(detail::extract_gdtf_default(parse_xml_document(xml)), value) << xml;
}

}  // namespace
}  // namespace spotwright::core::fixture_builder
