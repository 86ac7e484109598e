// GDTF import from archives that the tests write with libzip.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/fixtures/gdtf.h"
#include "fixture_test_print.h"
#include "support/gdtf_archive.h"
#include "support/log_capture.h"

namespace spotwright::core::fixture_builder {
namespace {

namespace fs = std::filesystem;
// Serves two ends: it fills the absent fine channel in the brace-initialised AttrDef lists below,
// and it is what validate_mode and validate_library are compared with where a mode or fixture
// should pass without an error.
constexpr std::nullopt_t NONE = std::nullopt;

using Members = test::ZipMembers;
using test::write_zip;

// Takes raw XML twice: the attributes of the fixture type, then whatever goes inside it, so a test
// can put geometries and modes side by side in `body`.
std::string description(std::string_view fixture_attrs, std::string_view body) {
    return test::gdtf_description(fixture_attrs, body);
}
// The default name matters to more than the mode itself: the warnings expected further down quote
// it as "DMX mode 'Std'", so changing it here breaks those texts.
std::string dmx_mode(std::string_view channels, std::string_view mode_attrs = R"(Name="Std")") {
    return test::gdtf_dmx_mode(channels, mode_attrs);
}
// The offset goes in as written, which lets the tests pass lists ("1,2,3"), zero, nothing at all
// or numbers too large to hold. `extra` is raw XML for further attributes of the channel, such as
// Geometry, Default or DMXBreak.
std::string channel(std::string_view offset, std::string_view attribute, std::string_view extra = "") {
    return test::gdtf_channel(offset, attribute, extra);
}

// "name:coarse/fine=default" per attribute, after the channel count: long layouts in one line.
std::string layout(const ModeDef& mode) {
    // Two channels of pan with default 128 come out as "[2] pan:1/2=128". A missing coarse channel
    // or default shows as "-", while a missing fine channel leaves out the slash as well, so
    // "tilt:9=128" is a channel of 8 bits.
    std::string out = "[" + std::to_string(mode.channels) + "]";
    for (const AttrDef& a : mode.attrs) {
        out += " " + a.attr + ":" + (a.coarse ? std::to_string(*a.coarse) : "-");
        if (a.fine) out += "/" + std::to_string(*a.fine);
        out += "=" + (a.default_ ? std::to_string(*a.default_) : "-");
    }
    return out;
}

// Tests describe a fixture as XML text; archive() packs it into a .gdtf file in a directory of the
// test's own, and import() or import_mode() read it back through parse_gdtf_fixture. Failures go
// through failure(), which turns the exception into values to compare. GoogleTest builds a new
// object for each test, so files never carry over from one test to the next.
class GdtfImportTest : public ::testing::Test {
protected:
    fs::path dir() const { return fs::path(_tmp.path().toStdString()); }

    // The name decides the path, so two calls with the same name write to the same place. That is
    // fine when the file is read at once, but archives that must exist together, like those in the
    // case table of FailsWithTheFixedMessages, need names of their own.
    fs::path archive(const Members& members, const std::string& name = "fixture.gdtf") const {
        const fs::path p = dir() / name;
        write_zip(p, members);
        return p;
    }

    // The file name is a parameter because it can reach the result: with no usable name in the
    // description, the model is taken from it.
    FixtureDef import(std::string_view fixture_attrs, std::string_view body,
                      const std::string& name = "fixture.gdtf") const {
        return parse_gdtf_fixture(archive({{"description.xml", description(fixture_attrs, body)}}, name));
    }

    // `geometry` is placed ahead of the modes, inside the fixture type. The mode is returned by
    // value, so it is copied out before the temporary fixture that holds it is destroyed.
    ModeDef import_mode(std::string_view channels, std::string_view mode_attrs = R"(Name="Std")",
                        std::string_view geometry = "") const {
        return import(R"(Name="F")", std::string(geometry) + dmx_mode(channels, mode_attrs)).modes.at(0);
    }

    // The message a failed import carries, and whether the error has a nested cause.
    static std::pair<std::string, bool> failure(const fs::path& p) {
        // Handlers are tried in order: an import error gives its bare message, and any other
        // standard exception gets the prefix "other: ". Tests rely on that prefix to tell that an
        // error passed through without being turned into a GdtfImportError.
        try {
            parse_gdtf_fixture(p);
        } catch (const GdtfImportError& e) {
            bool nested = false;
            // std::rethrow_if_nested throws the cause if the error carries one and simply returns
            // if not, so reaching the handler is the answer. It catches everything because the
            // type of the cause does not matter here.
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                nested = true;
            }
            return {e.what(), nested};
        } catch (const std::exception& e) {
            return {std::string("other: ") + e.what(), false};
        }
        // An import that succeeds yields a text that matches no expected message, so the
        // comparison fails and shows it instead of passing unnoticed.
        return {"no failure", false};
    }

    // A description's first mode: its layout, valid as a fixture mode, and the warnings it logs.
    struct LayoutCase {
        // Printed with a failed expectation, since the cases of a table share the same source
        // line.
        const char* what;
        // The inside of the fixture type: geometries or references first where a case has them,
        // then the modes.
        std::string body;
        std::string layout;
        // Complete log lines in the order they are written. An empty list is a demand too: the
        // import must then log no warning.
        std::vector<std::string> warnings;
    };
    void expect_layouts(const std::vector<LayoutCase>& cases) const;

    // The directory and the archives in it are removed when the test object is destroyed, so paths
    // from dir() must not outlive the test.
    QTemporaryDir _tmp;
};

// A member called description.xml wins wherever it stands: in the first archive it sits in a
// folder, with a capital letter, behind another XML member, and still gives "B". Without one, the
// first member with an .xml extension is read, so the second archive skips readme.txt and gives
// "A".
TEST_F(GdtfImportTest, PicksTheDescriptionMember) {
    const std::string a = description(R"(Manufacturer="A" Name="X")", dmx_mode(channel("1", "Pan")));
    const std::string b = description(R"(Manufacturer="B" Name="X")", dmx_mode(channel("1", "Pan")));
    EXPECT_EQ(parse_gdtf_fixture(archive({{"a.XML", a}, {"models/Description.xml", b}})).manufacturer, "B");
    EXPECT_EQ(
        parse_gdtf_fixture(archive({{"readme.txt", "x"}, {"model.xml", a}, {"other.xml", b}})).manufacturer,
        "A");
}

// Each kind of damage has to surface as one of a few fixed messages. The nested flag is checked
// along with the message, because the underlying error should stay reachable where a lower layer
// caused the failure.
TEST_F(GdtfImportTest, FailsWithTheFixedMessages) {
    const fs::path text = dir() / "text.gdtf";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the importer opens the file.
    std::ofstream(text) << "just some text";
    const fs::path empty = dir() / "empty.gdtf";
    std::ofstream{empty};

    const std::string good = description(R"(Name="X")", dmx_mode(channel("1", "Pan")));
    // XML allows white space after the root element, so the padding leaves the document well
    // formed. The damaged variants below are all cut from this one archive.
    const fs::path valid = archive({{"description.xml", good + std::string(4096, ' ')}}, "valid.gdtf");
    std::string bytes;
    {
        std::ifstream in(valid, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path truncated = dir() / "truncated.gdtf";
    // A ZIP file is read from its end, where the central directory and its end record lie. Keeping
    // the first half removes them.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // Damage the compressed data, leave the headers alone.
    std::string damaged_bytes = bytes;
    // A local header takes 30 bytes plus the name, and "description.xml" adds 15, so without extra
    // fields the data starts at byte 45. Flipping bytes 60 to 89 therefore misses the header, and
    // the archive still opens; the error comes only when the member is read.
    for (std::size_t i = 60; i < 90 && i < damaged_bytes.size(); ++i)
        damaged_bytes[i] = static_cast<char>(~damaged_bytes[i]);
    const fs::path damaged = dir() / "damaged.gdtf";
    std::ofstream(damaged, std::ios::binary) << damaged_bytes;
    // The central directory sends the reader to a local header far beyond the end of the file.
    std::string far_bytes = bytes;
    // These four bytes are the signature of a central directory entry. With one member in the
    // archive, the first match is its entry.
    const std::size_t central = far_bytes.find("PK\x01\x02");
    // Stops the test here, because npos + 42 would wrap round to 41 and the replacement below
    // would land in the local header.
    ASSERT_NE(central, std::string::npos);
    // The four bytes at position 42 of a central directory entry hold the offset of the local
    // header, lowest byte first. The new value is 0x7EEEEEEE, about 2.1 billion, in a file of far
    // smaller size.
    far_bytes.replace(central + 42, 4, "\xEE\xEE\xEE\x7E");
    const fs::path far_header = dir() / "far_header.gdtf";
    std::ofstream(far_header, std::ios::binary) << far_bytes;

    struct Case {
        fs::path path;
        std::string message;
        bool nested;
    };
    // Archive and XML errors carry a cause from the layer below; a lack of XML or of modes is the
    // importer's own finding and has none. A member named just "xml" has no extension and does not
    // count. Two descriptions end with no modes: one has channels, but their offsets are empty or
    // 0, so its mode is dropped; the other has no mode to begin with.
    const Case cases[] = {
        {text, GDTF_INVALID_ZIP, true},
        {empty, GDTF_INVALID_ZIP, true},
        {truncated, GDTF_INVALID_ZIP, true},
        {damaged, GDTF_INVALID_ZIP, true},
        {far_header, GDTF_INVALID_ZIP, true},
        {archive({{"readme.txt", "x"}, {"xml", "x"}}, "noxml.gdtf"), GDTF_NO_XML, false},
        {archive({{"description.xml", "<GDTF><FixtureType></GDTF>"}}, "badxml.gdtf"), GDTF_INVALID_XML, true},
        {archive({{"description.xml",
                   description(R"(Name="X")", dmx_mode(channel("", "Pan") + channel("0", "Tilt")))}},
                 "nomodes.gdtf"),
         GDTF_NO_MODES, false},
        {archive({{"description.xml", description(R"(Name="X")", "")}}, "nomode.gdtf"), GDTF_NO_MODES, false},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.path), std::make_pair(c.message, c.nested)) << c.path;

    // The file system's failures keep their own error.
    EXPECT_TRUE(failure(dir() / "missing.gdtf").first.starts_with("other: "))
        << failure(dir() / "missing.gdtf").first;
    // The control: the archive from which the damaged files were made imports normally, so their
    // failures come from the damage.
    EXPECT_EQ(parse_gdtf_fixture(valid).model, "X");
}

// Small files that ask for much work or memory. The importer has to end each with an error or a
// bounded result, never by exhausting the stack, looping or overflowing a count.
TEST_F(GdtfImportTest, RefusesHostileInput) {
    // A description that inflates past the read limit from well under 1 MiB.
    std::string bomb = description(R"(Name="X")", dmx_mode(channel("1", "Pan")));
    // The spaces go in right before the closing root tag, so the document stays well formed and
    // its size, 4 MiB over the limit, is left as the reason to refuse it.
    bomb.insert(bomb.size() - std::string("</GDTF>").size(),
                std::string(MAX_DESCRIPTION_BYTES + (4u << 20), ' '));
    const fs::path big = archive({{"description.xml", bomb}}, "bomb.gdtf");
    // clear() keeps the buffer; the shrink_to_fit() after it asks for the memory back before the
    // import starts.
    bomb.clear();
    bomb.shrink_to_fit();
    // Checks the premise: the archive itself is small, so a look at the file's size would not have
    // given it away.
    EXPECT_LT(fs::file_size(big), 1u << 20);
    EXPECT_EQ(failure(big), std::make_pair(std::string(GDTF_INVALID_ZIP), true));

    // Each entity repeats the previous one eight times: 16 letters, then 128, 1024 and 8192 for
    // "&d;". The expected outcome is an XML error, not a fixture whose model is 8192 letters long.
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE GDTF [<!ENTITY a "aaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">
        <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;">]>
        <GDTF><FixtureType Name="&d;"><DMXModes><DMXMode><DMXChannel Offset="1"/></DMXMode></DMXModes></FixtureType></GDTF>)";
    EXPECT_EQ(failure(archive({{"description.xml", laughs}}, "laughs.gdtf")),
              std::make_pair(std::string(GDTF_INVALID_XML), true));

    std::string deep = "<GDTF><FixtureType>";
    // The tags are never closed, so the document is invalid in any case. What counts is that
    // 100000 open levels end in an ordinary exception and not in a stack overflow.
    for (int i = 0; i < 100000; ++i) deep += "<G>";
    EXPECT_EQ(failure(archive({{"description.xml", deep}}, "deep.gdtf")),
              std::make_pair(std::string(GDTF_INVALID_XML), true));

    // Modes nested in modes: every enclosing mode would read all the channels again.
    std::string nested = "<GDTF><FixtureType Name=\"X\"><DMXModes>";
    // With 100 modes around 100000 channels, reading the channels once per mode would mean ten
    // million visits. This document is well formed, so the error can come only from the nesting.
    for (int i = 0; i < 100; ++i) nested += "<DMXMode>";
    for (int i = 0; i < 100000; ++i)
        nested += R"(<DMXChannel><LogicalChannel Attribute="Pan"/></DMXChannel>)";
    for (int i = 0; i < 100; ++i) nested += "</DMXMode>";
    nested += "</DMXModes></FixtureType></GDTF>";
    EXPECT_EQ(failure(archive({{"description.xml", nested}}, "nested.gdtf")),
              std::make_pair(std::string(GDTF_INVALID_XML), true));

    // One geometry referenced a million times would multiply its channels past any rig.
    std::string refs;
    // The channel below spans two DMX channels, so 100000 copies would need 200000. The mode is
    // given up, and as no other is left the import ends with the message for no modes, which has
    // no nested cause.
    for (int i = 0; i < 100000; ++i) refs += R"(<GeometryReference Geometry="Pixel"/>)";
    EXPECT_EQ(
        failure(archive(
            {{"description.xml",
              description(R"(Name="X")", refs + dmx_mode(channel("1,2", "Dimmer", R"(Geometry="Pixel")")))}},
            "pixels.gdtf")),
        std::make_pair(std::string(GDTF_NO_MODES), false));

    // Geometries that reference themselves, and a chain in which each holds two of the one before:
    // counted once each, without end or overflow.
    std::string chain =
        R"(<Geometries><Geometry Name="G0"><Beam/><GeometryReference Geometry="G0"/></Geometry>)";
    // G0 holds one beam and each later geometry refers twice to the one before, so the count
    // doubles: 1, 2, 4, up to 2^79 at G79. Every "Inner" geometry also refers back to the geometry
    // around it, which adds a loop at each level.
    for (int i = 1; i < 80; ++i) {
        const std::string before = "<GeometryReference Geometry=\"G" + std::to_string(i - 1) + "\"/>";
        chain += "<Geometry Name=\"G" + std::to_string(i) + "\">" + before + before +
                 "<Geometry Name=\"Inner" + std::to_string(i) + "\"><GeometryReference Geometry=\"G" +
                 std::to_string(i) + "\"/></Geometry></Geometry>";
    }
    chain += R"(<Geometry Name="Self"><Beam/><GeometryReference Geometry="Self"/></Geometry></Geometries>)";
    const GdtfImport looped = import_gdtf_fixture(archive(
        {{"description.xml",
          description(R"(Name="X")", chain + dmx_mode(channel("1", "Dimmer", R"(Geometry="G79")") +
                                                      channel("2", "Dimmer", R"(Geometry="Inner3")") +
                                                      channel("3", "Dimmer", R"(Geometry="Self")")))}},
        "looped.gdtf"));
    // The geometries refer to themselves, yet each channel is placed once and without a pixel
    // suffix. G79 has the most beams, so its dimmer gets the plain name.
    EXPECT_EQ(layout(looped.fixture.modes.at(0)), "[3] intensity:1=0 intensity_2:2=0 intensity_3:3=0");
    // 2^79 does not fit in 64 signed bits, so the test asks only for a floor. A count that had
    // wrapped round to a negative number or to zero would fail it.
    EXPECT_GT(looped.modes.at(0).dimmers.at(0).beams, std::int64_t(1) << 30);
    // "Self" holds one beam, and its reference to itself adds nothing.
    EXPECT_EQ(looped.modes.at(0).dimmers.at(2).beams, 1);

    // Numbers out of range: skipped offsets and defaults, and a footprint that is no number.
    const ModeDef mode =
        import_mode(channel("99999999999999,3", "Dimmer", R"(Default="999999999999999999999999/1")"));
    // The first offset does not fit a number and is skipped, which makes 3 the coarse channel and
    // leaves no fine one. The unreadable default gives way to a dimmer's usual 0.
    EXPECT_EQ(mode.attrs, (std::vector<AttrDef>{{"intensity", 3, NONE, 0}}));
    // A footprint is treated more strictly than an offset or a default: text that cannot be read
    // as a number fails the whole import, and with an error that is not a GdtfImportError.
    EXPECT_TRUE(
        failure(archive({{"description.xml",
                          description(R"(Name="X")",
                                      dmx_mode(channel("1", "Pan"),
                                               R"(Name="S" DMXFootprint="99999999999999999999999")"))}},
                        "footprint.gdtf"))
            .first.starts_with("other: "));
}

TEST_F(GdtfImportTest, TakesManufacturerModelAndId) {
    const std::string mode = dmx_mode(channel("1", "Pan"));
    struct Case {
        std::string attrs, file, manufacturer, model, id;
    };
    // An empty Name gives way to LongName, and ShortName serves when both are missing. A Name made
    // of blanks is different: it is chosen first and trimmed afterwards, so the second case falls
    // to the file name and not to "Spot 1". The id joins manufacturer and model in lower case,
    // "Über" included, with underscores for spaces. A file called ".gdtf" has no extension in
    // std::filesystem, so its stem is the whole name, from which the id keeps "gdtf".
    const Case cases[] = {
        {R"(Manufacturer=" Acme " Name="" LongName="Spot 1")", "f.gdtf", "Acme", "Spot 1", "acme_spot_1"},
        {R"(Name="   " LongName="Spot 1")", "Wash 7.gdtf", "", "Wash 7", "wash_7"},
        {R"(ShortName="S1")", "f.gdtf", "", "S1", "s1"},
        {"", "Wash 7.gdtf", "", "Wash 7", "wash_7"},
        {R"(Manufacturer="Über" Name="Beam 2")", "f.gdtf", "Über", "Beam 2", "über_beam_2"},
        {R"(Name=" ")", ".gdtf", "", ".gdtf", "gdtf"},
    };
    for (const auto& c : cases) {
        const FixtureDef def = import(c.attrs, mode, c.file);
        // Tying the three values compares them together, so one failure shows them all.
        EXPECT_EQ(std::tie(def.manufacturer, def.model, def.fixture_type_id),
                  std::tie(c.manufacturer, c.model, c.id))
            << c.attrs;
    }
}

TEST_F(GdtfImportTest, ImportsModesInDocumentOrder) {
    // Five modes, of which the first two have no usable channel and are dropped. The channels
    // stand directly in their modes, without a DMXChannels element around them, and are found all
    // the same.
    const std::string body =
        "<DMXModes><DMXMode Name=\"Empty\"/><DMXMode><DMXChannel Offset=\"0\"/></DMXMode>"
        "<DMXMode>" +
        channel("1", "Pan") + "</DMXMode><DMXMode Name=\" Standard \">" + channel("2", "Tilt") +
        "</DMXMode><DMXMode Name=\"Standard\">" + channel("3", "Zoom") + "</DMXMode></DMXModes>";
    const FixtureDef def = import(R"(Name="X")", body);
    // The checks below index the list, so a wrong count must end the test here.
    ASSERT_EQ(def.modes.size(), 3u);
    // An unnamed mode is numbered by its place in the document, dropped modes included, which
    // makes the third one "Mode 3" although it is the first imported.
    EXPECT_EQ(def.modes[0], (ModeDef{"Mode 3", 1, {{"pan", 1, NONE, 128}}}));
    // The name is trimmed, and the next mode may carry the same one: duplicates are kept. The
    // count is 2 with a single attribute, since it reaches up to the highest channel in use.
    EXPECT_EQ(def.modes[1], (ModeDef{"Standard", 2, {{"tilt", 2, NONE, 128}}}));
    EXPECT_EQ(def.modes[2], (ModeDef{"Standard", 3, {{"zoom", 3, NONE, 128}}}));
}

TEST_F(GdtfImportTest, TurnsOffsetsIntoNamedAttributes) {
    struct Case {
        const char* what;
        std::string channels;
        // Listed by coarse channel and then by fine, not as written: pan on 3/4 comes before tilt
        // on 3/9, although the tilt element is first in the document.
        std::vector<AttrDef> attrs;
    };
    // Offsets are taken in pairs of coarse and fine; each further pair becomes an attribute of its
    // own, so "1,2,3" gives pan 1/2 and pan_2 on 3. Numbers are given in channel order, which is
    // why the dimmer on 7 is intensity_2 although it is written first. A name already in use gets
    // one more suffix: the second Gobo takes gobo_2, so Gobo_2 itself becomes gobo_2_2. A channel
    // without an attribute is named after its coarse channel.
    const Case cases[] = {
        {"coarse and fine", channel("1,2", "Pan"), {{"pan", 1, 2, 128}}},
        {"coarse only", channel("5", "Dimmer", R"(Default="200/1")"), {{"intensity", 5, NONE, 200}}},
        {"repeat dropped", channel("2,2", "Dimmer"), {{"intensity", 2, NONE, 0}}},
        {"no offsets",
         channel("0", "Pan") + channel("", "Tilt") + "<DMXChannel/>" + channel("4", "Zoom"),
         {{"zoom", 4, NONE, 128}}},
        {"three offsets", channel("1,2,3", "Pan"), {{"pan", 1, 2, 128}, {"pan_2", 3, NONE, 128}}},
        {"four offsets", channel("1,2,3,4", "Pan"), {{"pan", 1, 2, 128}, {"pan_2", 3, 4, 128}}},
        {"named in channel order",
         channel("7", "Dimmer") + channel("1", "Dimmer"),
         {{"intensity", 1, NONE, 0}, {"intensity_2", 7, NONE, 0}}},
        {"taken names",
         channel("1", "Gobo") + channel("3", "Gobo") + channel("5", "Gobo_2"),
         {{"gobo", 1, NONE, 0}, {"gobo_2", 3, NONE, 0}, {"gobo_2_2", 5, NONE, 0}}},
        {"sorted by fine",
         channel("3,9", "Tilt") + channel("3,4", "Pan"),
         {{"pan", 3, 4, 128}, {"tilt", 3, 9, 128}}},
        {"unnamed channels",
         "<DMXChannel Offset=\"6\"/><DMXChannel Offset=\"8,9\" Name=\" \"/>",
         {{"channel_6", 6, NONE, 0}, {"channel_8", 8, 9, 0}}},
        {"beyond a universe", channel("600,601", "Pan"), {{"pan", 600, 601, 128}}},
    };
    // Without a Default, the value depends on the attribute: 128 for pan, tilt and zoom, 0 for
    // dimmers, gobos and unnamed channels.
    for (const auto& c : cases) EXPECT_EQ(import_mode(c.channels).attrs, c.attrs) << c.what;
}

TEST_F(GdtfImportTest, ReplicatesChannelsOfReferencedGeometry) {
    // These references have no Break child, so the importer has to lay the copies end to end by
    // itself.
    auto refs = [](int n, std::string_view geometry) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "<GeometryReference Geometry=\"" + std::string(geometry) + "\"/>";
        return out;
    };
    // Three channels of one geometry form a block with a span of 3. The blanks around the second
    // "Pixel" must be trimmed, or green would fall out of the block.
    const std::string rgb = channel("1", "ColorAdd_R", R"(Geometry="Pixel" Default="10/1")") +
                            channel("2", "ColorAdd_G", R"(Geometry=" Pixel ")") +
                            channel("3", "ColorAdd_B", R"(Geometry="Pixel")");
    // The extra reference has a blank geometry and must not add a copy.
    const ModeDef three =
        import_mode(rgb, R"(Name="Std")", "<Geometries>" + refs(3, "Pixel") + refs(1, " ") + "</Geometries>");
    // Copy n is moved by 3 * (n - 1) channels: red goes to 1, 4 and 7, and three copies fill nine
    // channels. The written default goes with each copy of red, while green and blue have the 255
    // of a colour without one.
    EXPECT_EQ(three, (ModeDef{"Std",
                              9,
                              {{"red_px1", 1, NONE, 10},
                               {"green_px1", 2, NONE, 255},
                               {"blue_px1", 3, NONE, 255},
                               {"red_px2", 4, NONE, 10},
                               {"green_px2", 5, NONE, 255},
                               {"blue_px2", 6, NONE, 255},
                               {"red_px3", 7, NONE, 10},
                               {"green_px3", 8, NONE, 255},
                               {"blue_px3", 9, NONE, 255}}}));

    // A single reference means a single copy, so the names stay without a suffix. The references
    // to "Other" concern no channel of this mode.
    const ModeDef once = import_mode(rgb, R"(Name="Std")", refs(1, "Pixel") + refs(5, "Other"));
    EXPECT_EQ(once.attrs,
              (std::vector<AttrDef>{{"red", 1, NONE, 10}, {"green", 2, NONE, 255}, {"blue", 3, NONE, 255}}));

    const ModeDef split =
        import_mode(channel("1,2,3", "Dimmer", R"(Geometry="G")"), R"(Name="Std")", refs(2, "G"));
    // One channel element can span several attributes, and the copy moves by the whole span of 3,
    // so the second starts at 4. The pixel suffix comes before the number: intensity_px1_2 is the
    // second attribute of the first pixel.
    EXPECT_EQ(split.attrs, (std::vector<AttrDef>{{"intensity_px1", 1, 2, 0},
                                                 {"intensity_px1_2", 3, NONE, 0},
                                                 {"intensity_px2", 4, 5, 0},
                                                 {"intensity_px2_2", 6, NONE, 0}}));
}

// A footprint below the channels in use would let the engine write into the neighbour's channels.
TEST_F(GdtfImportTest, ChannelCountCoversEveryAttribute) {
    // Must exist before the first import to see its messages. Unlike the captures made in
    // expect_layouts, this one has to record debug lines.
    test::LogCapture log;
    const std::string channels = channel("1,2", "Pan") + channel("9", "Tilt");
    // Tilt on 9 sets the floor: 16 is above it and stands, 4 is raised to 9. Empty, zero and
    // negative footprints count as not given.
    const std::pair<std::string, std::int64_t> cases[] = {
        {R"(Name="S" DMXFootprint="16")", 16},
        {R"(Name="S" DMXFootprint=" 4 ")", 9},
        {R"(Name="S")", 9},
        {R"(Name="S" DMXFootprint="")", 9},
        {R"(Name="S" DMXFootprint="0")", 9},
        {R"(Name="S" DMXFootprint="-3")", 9},
    };
    for (const auto& [attrs, count] : cases) EXPECT_EQ(import_mode(channels, attrs).channels, count) << attrs;
    // Expects the line once, for the one footprint of 4 in the loop. The check has to stay ahead
    // of the next import, which uses the same footprint and would log the line again.
    EXPECT_EQ(log.count("DEBUG core.fixture_builder: DMX mode 'S': DMXFootprint 4 is below channel 9 in use"),
              1);
    EXPECT_EQ(validate_mode(import_mode(channels, R"(Name="S" DMXFootprint="4")")), NONE);

    // Text that is no number is not treated like an empty footprint: it fails the import with an
    // error outside the fixed messages.
    EXPECT_TRUE(failure(archive({{"description.xml",
                                  description(R"(Name="X")", dmx_mode(channels, R"(DMXFootprint="abc")"))}}))
                    .first.starts_with("other: "));
}

void GdtfImportTest::expect_layouts(const std::vector<LayoutCase>& cases) const {
    for (const auto& c : cases) {
        // A new capture for each case keeps warnings of earlier cases out of the comparison, and
        // the level keeps debug lines out. It must be in place before the import runs.
        test::LogCapture log(log::Level::Warning);
        const GdtfImport imported =
            import_gdtf_fixture(archive({{"description.xml", description(R"(Name="F")", c.body)}}));
        // Refers into `imported`, which therefore has to stay alive to the end of the loop body.
        const ModeDef& mode = imported.fixture.modes.at(0);
        EXPECT_EQ(layout(mode), c.layout) << c.what;
        EXPECT_EQ(validate_mode(mode), NONE) << c.what;
        EXPECT_EQ(log.lines(), c.warnings) << c.what;
        // The mode's notes say what its warnings say.
        std::vector<std::string> left_out;
        // Cuts a log line behind the quoted mode name: "WARNING core.fixture_builder: DMX mode
        // 'Std': 3 channels ..." leaves "3 channels ...". Each expected warning must contain "':
        // ", because a failed search would wrap round and cut at position 2.
        for (const std::string& line : c.warnings) left_out.push_back(line.substr(line.find("': ") + 3));
        EXPECT_EQ(imported.modes.at(0).left_out, left_out) << c.what;
    }
}

// Repeats the reference `n` times with names R0, R1 and so on. As long as `inside` holds no Break,
// the copies have no DMX offset of their own.
std::string refs(int n, std::string_view geometry, std::string_view inside = "") {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<GeometryReference Name=\"R" + std::to_string(i) + "\" Geometry=\"" + std::string(geometry) +
               "\">" + std::string(inside) + "</GeometryReference>";
    return out;
}

// References whose Break children give each copy its own DMX offset, on break `dmx_break`.
std::string refs_at(std::string_view geometry, std::initializer_list<int> dmx_offsets,
                    std::string_view dmx_break = "1") {
    std::string out;
    // One reference per offset, in list order. That order decides the pixel numbers: {12, 6} puts
    // the first pixel on 12 and the second on 6.
    for (int offset : dmx_offsets)
        out += "<GeometryReference Geometry=\"" + std::string(geometry) + "\"><Break DMXBreak=\"" +
               std::string(dmx_break) + "\" DMXOffset=\"" + std::to_string(offset) +
               "\"/></GeometryReference>";
    return out;
}

// Descriptions that import into valid modes; each mode's layout as it was imported before a
// channel's DMX break and its geometry reference's break offsets were read.
struct PinnedFixture {
    const char* what;
    std::string body;
    // One entry for each imported mode, in document order.
    std::vector<std::string> layouts;
};

// ModesThatValidatedBeforeImportTheSame picks "three pixels" by its index 1 and cuts refs(3,
// "Pixel") off the front of its body, so that entry must stay second and go on starting with that
// text.
std::vector<PinnedFixture> pinned_fixtures() {
    // The shape of the GDTF benchmark: 16-bit channels, a pixel geometry referenced several times.
    std::string bench_channels;
    const char* const bench_attributes[] = {"Pan", "Tilt", "Dimmer", "Zoom", "Focus1", "ColorAdd_R", "Gobo1"};
    // Ten channels of two bytes take the offsets 1 to 20. The last three belong to "Pixel" and,
    // with seven attributes used in turn, are pan, tilt and dimmer again.
    for (int ch = 0; ch < 10; ++ch) {
        const bool pixel = ch >= 7;
        // Defaults are written as 128 * ch over two bytes and expected as the coarse byte: 1152/2
        // on the last channel gives 4. Tilt's 128/2 is below 256 and is expected as 128. The
        // attribute "X" of the channel function must not show up in any name, which comes from the
        // logical channel.
        bench_channels +=
            "<DMXChannel DMXBreak=\"1\" Offset=\"" + std::to_string(2 * ch + 1) + "," +
            std::to_string(2 * ch + 2) + "\" Default=\"" + std::to_string(128 * ch) + "/2\" Geometry=\"" +
            (pixel ? "Pixel" : "Body") + "\"><LogicalChannel Attribute=\"" + bench_attributes[ch % 7] +
            "\"><ChannelFunction Attribute=\"X\" DMXFrom=\"0/1\"/></LogicalChannel></DMXChannel>";
    }
    const std::string rgb = channel("1", "ColorAdd_R", R"(Geometry="Pixel" Default="10/1")") +
                            channel("2", "ColorAdd_G", R"(Geometry=" Pixel ")") +
                            channel("3", "ColorAdd_B", R"(Geometry="Pixel")");
    // In "Standard" the pixel block starts at 8 and six copies of three channels end at 25, so the
    // gobos begin at 26. The shutter has no Default and takes the start of its function, 32. The
    // dimmer without an offset is dropped. In "Basic" the red channel sits on a geometry that is
    // not referenced, so it is imported once.
    const std::string spot_modes =
        "<DMXModes><DMXMode Name=\"Standard\" Geometry=\"Body\"><DMXChannels>" +
        channel("1,2", "Pan", R"(Geometry="Yoke")") + channel("3,4", "Tilt", R"(Geometry="Head")") +
        channel("5,6", "Dimmer", R"(Geometry="Head" Default="65535/2")") +
        "<DMXChannel Offset=\"7\" Geometry=\"Head\"><LogicalChannel Attribute=\"Shutter1\"><ChannelFunction "
        "Attribute=\"Shutter1\" DMXFrom=\"32/1\"/></LogicalChannel></DMXChannel>" +
        channel("8", "ColorAdd_R", R"(Geometry="Pixel")") +
        channel("9", "ColorAdd_G", R"(Geometry="Pixel")") +
        channel("10", "ColorAdd_B", R"(Geometry="Pixel")") + channel("26", "Gobo1", R"(Geometry="Head")") +
        channel("27", "Gobo1", R"(Geometry="Head")") + channel("", "Dimmer", R"(Geometry="Pixel")") +
        "</DMXChannels></DMXMode><DMXMode Name=\"Basic\" DMXFootprint=\"12\"><DMXChannels>" +
        channel("1", "Pan") + channel("2", "Tilt") + channel("3", "Dimmer") +
        channel("4", "ColorAdd_R", R"(Geometry="Body")") + channel("5", "Focus1") +
        "</DMXChannels></DMXMode></DMXModes>";
    // The references lie three geometries deep, so the importer has to search the whole tree for
    // them. "Unused" is referenced but has no channels and adds nothing.
    const std::string spot_geometry =
        "<Geometries><Geometry Name=\"Body\"><Geometry Name=\"Yoke\"><Geometry "
        "Name=\"Head\">" +
        refs(6, "Pixel") + refs(1, "Unused") +
        "</Geometry></Geometry></Geometry><Geometry Name=\"Pixel\"/></Geometries>";
    // Copies without a break offset follow each other by the span of their block. In the benchmark
    // shape the block covers 15 to 20, so its four copies start at 15, 21, 27 and 33 and end at
    // 38, the channel count.
    return {
        {"footprints",
         dmx_mode(channel("1,2", "Pan") + channel("9", "Tilt"), R"(Name="S" DMXFootprint="16")") +
             dmx_mode(channel("1,2", "Pan") + channel("9", "Tilt"), R"(Name="S" DMXFootprint=" 4 ")") +
             dmx_mode(channel("1,2", "Pan") + channel("9", "Tilt"), R"(Name="S")"),
         {"[16] pan:1/2=128 tilt:9=128", "[9] pan:1/2=128 tilt:9=128", "[9] pan:1/2=128 tilt:9=128"}},
        {"three pixels",
         refs(3, "Pixel") + dmx_mode(rgb + channel("10", "Pan") + channel("11", "Tilt")),
         {"[11] red_px1:1=10 green_px1:2=255 blue_px1:3=255 red_px2:4=10 green_px2:5=255 blue_px2:6=255 "
          "red_px3:7=10 green_px3:8=255 blue_px3:9=255 pan:10=128 tilt:11=128"}},
        {"split pixel channel",
         refs(2, "G") + dmx_mode(channel("1,2,3", "Dimmer", R"(Geometry="G")") + channel("7,8", "Pan") +
                                 channel("9,10", "Tilt")),
         {"[10] intensity_px1:1/2=0 intensity_px1_2:3=0 intensity_px2:4/5=0 intensity_px2_2:6=0 pan:7/8=128 "
          "tilt:9/10=128"}},
        {"benchmark shape",
         refs(4, "Pixel") + dmx_mode(bench_channels),
         {"[38] pan:1/2=0 tilt:3/4=128 intensity:5/6=1 zoom:7/8=1 focus:9/10=2 red:11/12=2 gobo1:13/14=3 "
          "pan_px1:15/16=3 tilt_px1:17/18=4 intensity_px1:19/20=4 pan_px2:21/22=3 tilt_px2:23/24=4 "
          "intensity_px2:25/26=4 pan_px3:27/28=3 tilt_px3:29/30=4 intensity_px3:31/32=4 pan_px4:33/34=3 "
          "tilt_px4:35/36=4 intensity_px4:37/38=4"}},
        {"spot with a pixel ring",
         spot_geometry + spot_modes,
         {"[27] pan:1/2=128 tilt:3/4=128 intensity:5/6=255 shutter:7=32 red_px1:8=255 green_px1:9=255 "
          "blue_px1:10=255 red_px2:11=255 green_px2:12=255 blue_px2:13=255 red_px3:14=255 green_px3:15=255 "
          "blue_px3:16=255 red_px4:17=255 green_px4:18=255 blue_px4:19=255 red_px5:20=255 green_px5:21=255 "
          "blue_px5:22=255 red_px6:23=255 green_px6:24=255 blue_px6:25=255 gobo1:26=0 gobo1_2:27=0",
          "[12] pan:1=128 tilt:2=128 intensity:3=0 red:4=255 focus:5=0"}},
    };
}

TEST_F(GdtfImportTest, ModesThatValidatedBeforeImportTheSame) {
    for (const auto& f : pinned_fixtures()) {
        const FixtureDef def = import(R"(Name="F")", f.body);
        // A differing number of modes ends the test before the loop can index past the shorter
        // list.
        ASSERT_EQ(def.modes.size(), f.layouts.size()) << f.what;
        for (std::size_t i = 0; i < def.modes.size(); ++i) {
            EXPECT_EQ(validate_mode(def.modes[i]), NONE) << f.what;
            EXPECT_EQ(layout(def.modes[i]), f.layouts[i]) << f.what;
        }
    }

    // Break children that place every copy one span after the last give the same layout.
    const PinnedFixture three = pinned_fixtures()[1];
    // Swaps the plain references for ones with offsets. A span of 3 from channel 1 gives 1, 4 and
    // 7, the places that the importer finds by itself for references without a Break.
    const std::string placed = refs_at("Pixel", {1, 4, 7}) + three.body.substr(refs(3, "Pixel").size());
    EXPECT_EQ(layout(import(R"(Name="F")", placed).modes.at(0)), three.layouts.at(0));
}

// A copy's channel is the break offset plus the channel's own offset minus 1: blue has offset 3,
// so in a cell placed at 6 it lands on 8.
TEST_F(GdtfImportTest, PlacesReplicatedChannelsByTheirBreakOffsets) {
    // The fixed part of the head fills channels 1 to 5, so copies placed from 6 on do not collide
    // with it.
    const std::string head = channel("1,2", "Pan") + channel("3,4", "Tilt") + channel("5", "Dimmer");
    const std::string rgb = channel("1", "ColorAdd_R", R"(Geometry="Cell")") +
                            channel("2", "ColorAdd_G", R"(Geometry="Cell")") +
                            channel("3", "ColorAdd_B", R"(Geometry="Cell")");
    // Break 1 is written out here and left out for the colours above; both must mean the same
    // break.
    const std::string white = channel("1", "ColorAdd_W", R"(Geometry="Dot" DMXBreak="1")");
    // Pixel numbers follow the references in the document while the layout is sorted by channel,
    // so white_px2 on 7 comes before white_px1 on 9. "1.8" is address 8 of universe 1. An
    // overwrite channel uses 6 and 7 from the last Breaks, not 40 and 41. In the last case the
    // second cell has an offset for break 3 alone, so its three channels are left out, but the
    // first cell is still numbered as one of two.
    const std::vector<LayoutCase> cases = {
        {"two geometries interleaved",
         refs_at("Cell", {6, 10, 14, 18}) + refs_at("Dot", {9, 13, 17, 21}) + dmx_mode(head + rgb + white),
         "[21] pan:1/2=128 tilt:3/4=128 intensity:5=0 red_px1:6=255 green_px1:7=255 blue_px1:8=255 "
         "white_px1:9=255 red_px2:10=255 green_px2:11=255 blue_px2:12=255 white_px2:13=255 red_px3:14=255 "
         "green_px3:15=255 blue_px3:16=255 white_px3:17=255 red_px4:18=255 green_px4:19=255 blue_px4:20=255 "
         "white_px4:21=255",
         {}},
        {"offsets out of document order, one as universe.address",
         refs_at("Dot", {9}) + refs_at("Dot", {7}) +
             "<GeometryReference Geometry=\"Dot\"><Break DMXOffset=\"1.8\"/></GeometryReference>" +
             dmx_mode(head + channel("6", "Gobo1") + white),
         "[9] pan:1/2=128 tilt:3/4=128 intensity:5=0 gobo1:6=0 white_px2:7=255 white_px3:8=255 "
         "white_px1:9=255",
         {}},
        {"one reference with a break offset keeps the plain names",
         refs_at("Cell", {6}) + dmx_mode(head + rgb),
         "[8] pan:1/2=128 tilt:3/4=128 intensity:5=0 red:6=255 green:7=255 blue:8=255",
         {}},
        {"a reference without a Break child next to one with",
         refs_at("Cell", {12, 6}) + refs(2, "Dot") +
             dmx_mode(head + rgb + channel("9", "ColorAdd_W", R"(Geometry="Dot")")),
         "[14] pan:1/2=128 tilt:3/4=128 intensity:5=0 red_px2:6=255 green_px2:7=255 blue_px2:8=255 "
         "white_px1:9=255 white_px2:10=255 red_px1:12=255 green_px1:13=255 blue_px1:14=255",
         {}},
        {"an overwrite channel takes the last break of its reference",
         "<GeometryReference Geometry=\"Dot\"><Break DMXBreak=\"1\" DMXOffset=\"40\"/><Break DMXBreak=\"1\" "
         "DMXOffset=\"6\"/></GeometryReference><GeometryReference Geometry=\"Dot\"><Break DMXBreak=\"1\" "
         "DMXOffset=\"41\"/><Break DMXBreak=\"1\" DMXOffset=\"7\"/></GeometryReference>" +
             dmx_mode(head + channel("1", "ColorAdd_W", R"(Geometry="Dot" DMXBreak="Overwrite")")),
         "[7] pan:1/2=128 tilt:3/4=128 intensity:5=0 white_px1:6=255 white_px2:7=255",
         {}},
        {"a reference without a Break for the channel's break",
         refs_at("Cell", {6}) + refs_at("Cell", {9}, "3") + dmx_mode(head + rgb),
         "[8] pan:1/2=128 tilt:3/4=128 intensity:5=0 red_px1:6=255 green_px1:7=255 blue_px1:8=255",
         {"WARNING core.fixture_builder: DMX mode 'Std': 3 channels of geometry references without a Break "
          "for their DMX break left out"}},
    };
    expect_layouts(cases);
}

// A patched fixture has one start address: only one DMX break of a mode can be driven from it.
TEST_F(GdtfImportTest, ImportsOneDmxBreakOfAMode) {
    // Four copies of three channels on break 2, which fill its channels 1 to 12.
    const std::string pixels = refs_at("Pixel", {1, 4, 7, 10}, "2");
    // The blanks in the last DMXBreak must be trimmed, or blue would be put on another break than
    // red and green.
    const std::string rgb = channel("1", "ColorAdd_R", R"(Geometry="Pixel" DMXBreak="2")") +
                            channel("2", "ColorAdd_G", R"(Geometry="Pixel" DMXBreak="2")") +
                            channel("3", "ColorAdd_B", R"(Geometry="Pixel" DMXBreak=" 2 ")");
    // The break that holds pan and tilt is kept. The warning counts DMX channels after copying,
    // not elements: 4 * 3 pixel channels and the dimmer on 13 make 13, two overwrite channels with
    // four copies make 8, and one dimmer on "1,2" makes 2. A channel without a DMXBreak is on
    // break 1, so in the second case the dimmer goes, together with the zoom on break 3. Nothing
    // is left out for the unreadable break, hence no warning.
    const std::vector<LayoutCase> cases = {
        {"pixel block on break 2",
         pixels + dmx_mode(channel("1,2", "Pan", R"(DMXBreak="1")") + channel("3,4", "Tilt") +
                           channel("5", "Dimmer") + rgb + channel("13", "Dimmer", R"(DMXBreak="2")")),
         "[5] pan:1/2=128 tilt:3/4=128 intensity:5=0",
         {"WARNING core.fixture_builder: DMX mode 'Std': 13 channels on DMX breaks other than break 1 left "
          "out; a patched fixture drives one break from its start address"}},
        {"pan and tilt on break 2",
         pixels + dmx_mode(rgb + channel("13,14", "Pan", R"(DMXBreak="2")") +
                           channel("15,16", "Tilt", R"(DMXBreak="2")") + channel("1", "Dimmer") +
                           channel("2", "Zoom", R"(DMXBreak="3")")),
         "[16] red_px1:1=255 green_px1:2=255 blue_px1:3=255 red_px2:4=255 green_px2:5=255 blue_px2:6=255 "
         "red_px3:7=255 green_px3:8=255 blue_px3:9=255 red_px4:10=255 green_px4:11=255 blue_px4:12=255 "
         "pan:13/14=128 tilt:15/16=128",
         {"WARNING core.fixture_builder: DMX mode 'Std': 2 channels on DMX breaks other than break 2 left "
          "out; a patched fixture drives one break from its start address"}},
        {"overwrite channels whose references put them on break 2",
         pixels + dmx_mode(channel("1", "Pan") + channel("2", "Tilt") +
                           channel("1", "ColorAdd_R", R"(Geometry="Pixel" DMXBreak="Overwrite")") +
                           channel("2", "ColorAdd_G", R"(Geometry="Pixel" DMXBreak="Overwrite")")),
         "[2] pan:1=128 tilt:2=128",
         {"WARNING core.fixture_builder: DMX mode 'Std': 8 channels on DMX breaks other than break 1 left "
          "out; a patched fixture drives one break from its start address"}},
        {"a footprint still applies",
         dmx_mode(channel("1", "Pan") + channel("2", "Tilt") + channel("1,2", "Dimmer", R"(DMXBreak="2")"),
                  R"(Name="Std" DMXFootprint="6")"),
         "[6] pan:1=128 tilt:2=128",
         {"WARNING core.fixture_builder: DMX mode 'Std': 2 channels on DMX breaks other than break 1 left "
          "out; a patched fixture drives one break from its start address"}},
        {"an unreadable break reads as break 1",
         dmx_mode(channel("1", "Pan", R"(DMXBreak="two")") + channel("2", "Tilt")),
         "[2] pan:1=128 tilt:2=128",
         {}},
    };
    expect_layouts(cases);

    // Without pan and tilt the first break that holds channels is the one imported.
    test::LogCapture log(log::Level::Warning);
    // "First" goes by break number, not by document order: the dimmer on break 3 is written first,
    // but the zoom on break 2 is imported.
    const ModeDef dimmers =
        import_mode(channel("1", "Dimmer", R"(DMXBreak="3")") + channel("1", "Zoom", R"(DMXBreak="2")"));
    EXPECT_EQ(layout(dimmers), "[1] zoom:1=128");
    EXPECT_EQ(log.count("1 channels on DMX breaks other than break 2 left out"), 1);
}

// The dimmer whose geometry holds the most of the fixture's beams is the fixture's intensity; the
// others keep numbered names and their own defaults.
TEST_F(GdtfImportTest, TheDimmerOverTheMostBeamsIsTheIntensity) {
    const fs::path file = archive({{"description.xml", test::gdtf_pixel_spot()}});
    // This call returns the fixture together with notes on each mode, among them the list of
    // dimmers checked below.
    const GdtfImport imported = import_gdtf_fixture(file);
    ASSERT_EQ(imported.fixture.modes.size(), 2u);
    // The plain name goes to channel 27, although 24 comes first, because its dimmer covers 19
    // beams against 1. The other dimmer is numbered from 2.
    EXPECT_EQ(layout(imported.fixture.modes[0]),
              "[27] pan:1/2=128 tilt:3/4=128 intensity_2:24=32 intensity:27=0");
    // The numbers follow the channels and pass over the chosen dimmer: 10, 12 and 27 become
    // intensity_2 to intensity_4.
    EXPECT_EQ(layout(imported.fixture.modes[1]),
              "[47] pan:1/2=128 tilt:3/4=128 intensity_2:10=32 intensity_3:12=64 intensity_4:27=0 "
              "intensity:46/47=0");
    ASSERT_EQ(imported.modes.size(), 2u);
    // The last two numbers are the beams under the dimmer's geometry in total and those it holds
    // directly. The entries are in channel order, not by beams.
    EXPECT_EQ(imported.modes[0].dimmers,
              (std::vector<GdtfDimmer>{{"intensity_2", 24, NONE, "Effect", "Effect Dimmer", 1, 1},
                                       {"intensity", 27, NONE, "Main", "Master Dimmer", 19, 19}}));
    // All 22 beams under "Head" belong to geometries further down, so the direct count is 0. The
    // total decides the choice.
    EXPECT_EQ(imported.modes[1].dimmers.back(),
              (GdtfDimmer{"intensity", 46, 47, "Head", "Master Dimmer", 22, 0}));
    // Both entry points must agree on the fixture; they differ in the notes.
    EXPECT_EQ(parse_gdtf_fixture(file), imported.fixture);

    // Among equals the first by channel; a "Dummy" only where no real dimmer is; copies of a
    // referenced geometry's dimmer keep their pixel names.
    const std::string aim =
        channel("1,2", "Pan", R"(Geometry="Yoke")") + channel("3,4", "Tilt", R"(Geometry="Head")");
    const std::string geometries = test::gdtf_head_geometries();
    // With equal beams, or none known, the lowest channel wins, so 7 beats 9 although it is
    // written second. A geometry missing from the tree counts as zero beams, and then 9 wins. The
    // "Dummy" channel covers the whole base but gives way to a real dimmer and is numbered like a
    // lesser one. The cell's copies keep intensity_px1 and intensity_px2 and leave the plain name
    // to the dimmer on 9.
    const std::vector<LayoutCase> cases = {
        {"equal beams",
         geometries +
             dmx_mode(aim + test::gdtf_dimmer("9", "Ring", "A") + test::gdtf_dimmer("7", "Ring", "B")),
         "[9] pan:1/2=128 tilt:3/4=128 intensity:7=0 intensity_2:9=0",
         {}},
        {"no geometries",
         dmx_mode(aim + test::gdtf_dimmer("9", "Main", "A") + test::gdtf_dimmer("7", "Effect", "B")),
         "[9] pan:1/2=128 tilt:3/4=128 intensity:7=0 intensity_2:9=0",
         {}},
        {"an unknown geometry holds none",
         geometries +
             dmx_mode(aim + test::gdtf_dimmer("7", "Nowhere", "A") + test::gdtf_dimmer("9", "Effect", "B")),
         "[9] pan:1/2=128 tilt:3/4=128 intensity_2:7=0 intensity:9=0",
         {}},
        {"a dummy over the whole fixture",
         geometries + dmx_mode(aim + channel("5", "Dummy", R"(Geometry="Base")") +
                               test::gdtf_dimmer("9", "Effect", "B")),
         "[9] pan:1/2=128 tilt:3/4=128 intensity_2:5=0 intensity:9=0",
         {}},
        {"pixel dimmers",
         geometries + refs_at("Cell", {20, 21}) +
             dmx_mode(aim + test::gdtf_dimmer("1", "Cell", "Cell") + test::gdtf_dimmer("9", "Effect", "B")),
         "[21] pan:1/2=128 tilt:3/4=128 intensity:9=0 intensity_px1:20=0 intensity_px2:21=0",
         {}},
    };
    expect_layouts(cases);
}

// Each mode takes the copies that its own geometry tree references: a maker's pixel head holds one
// tree per mode, each referencing the same cell geometry at its own offsets.
TEST_F(GdtfImportTest, CopiesComeFromTheModesOwnGeometryTree) {
    // Builds one maker's tree with its own names, such as "Base A" and "Yoke A", and one cell
    // reference for each DMX offset.
    const auto tree = [](const std::string& t, std::initializer_list<int> cells) {
        return "<Geometry Name=\"Base " + t + "\"><Axis Name=\"Yoke " + t + "\"><Axis Name=\"Head " + t +
               "\">" + refs_at("Pixel", cells) + "</Axis></Axis></Geometry>";
    };
    // The mode's Geometry names the root of its tree. That link decides which references count for
    // its channels.
    const auto mode = [](const std::string& t, const std::string& extra = "") {
        return "<DMXMode Name=\"" + t + "\" Geometry=\"Base " + t + "\"><DMXChannels>" +
               channel("1,2", "Pan", "Geometry=\"Yoke " + t + "\"") +
               channel("3,4", "Tilt", "Geometry=\"Head " + t + "\"") + extra + "</DMXChannels></DMXMode>";
    };
    // The same cell channels go into modes A and B; where they land depends on the tree. If
    // references from all trees counted, each mode would get five copies: three from A and two
    // from B.
    const std::string rgb = channel("1", "ColorAdd_R", R"(Geometry="Pixel")") +
                            channel("2", "ColorAdd_G", R"(Geometry="Pixel")") +
                            channel("3", "ColorAdd_B", R"(Geometry="Pixel")");
    // "Dot" is referenced only by a tree that no mode names: tree C holds no reference to it.
    const std::string body =
        "<Geometries>" + tree("A", {5, 8, 11}) + tree("B", {5, 8}) + tree("C", {}) +
        "<Geometry Name=\"Ring\">" + refs_at("Dot", {14, 15}) +
        "</Geometry><Geometry Name=\"Pixel\"><Beam/></Geometry><Geometry Name=\"Dot\"><Beam/></Geometry>"
        "</Geometries><DMXModes>" +
        mode("A", rgb) + mode("B", rgb) + mode("C", channel("1", "ColorAdd_W", R"(Geometry="Dot")")) +
        "</DMXModes>";
    const FixtureDef def = import(R"(Name="F")", body);
    // Mode A has cells at 5, 8 and 11 and ends on 13; B stops after two cells, on 10. Mode C finds
    // no reference to "Dot" in its own tree, so it takes the two from "Ring", at 14 and 15.
    const std::vector<std::string> expected = {
        "[13] pan:1/2=128 tilt:3/4=128 red_px1:5=255 green_px1:6=255 blue_px1:7=255 red_px2:8=255 "
        "green_px2:9=255 blue_px2:10=255 red_px3:11=255 green_px3:12=255 blue_px3:13=255",
        "[10] pan:1/2=128 tilt:3/4=128 red_px1:5=255 green_px1:6=255 blue_px1:7=255 red_px2:8=255 "
        "green_px2:9=255 blue_px2:10=255",
        "[15] pan:1/2=128 tilt:3/4=128 white_px1:14=255 white_px2:15=255",
    };
    ASSERT_EQ(def.modes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(layout(def.modes[i]), expected[i]) << def.modes[i].name;
        EXPECT_EQ(validate_mode(def.modes[i]), NONE) << def.modes[i].name;
    }

    // The maker's shape the show tests patch: each tree's own cells, each mode valid.
    const FixtureDef head =
        parse_gdtf_fixture(archive({{"description.xml", test::gdtf_pixel_head()}}, "head.gdtf"));
    ASSERT_EQ(head.modes.size(), 2u);
    // Three cells of three channels from 8 on reach 16. The master on 6 is the intensity, and the
    // dimmer on 5 keeps its own default of 200 under a numbered name.
    EXPECT_EQ(layout(head.modes[0]),
              "[16] pan:1/2=128 tilt:3/4=128 intensity_2:5=200 intensity:6=0 shutter:7=32 red_px1:8=255 "
              "green_px1:9=255 blue_px1:10=255 red_px2:11=255 green_px2:12=255 blue_px2:13=255 "
              "red_px3:14=255 green_px3:15=255 blue_px3:16=255");
    EXPECT_EQ(layout(head.modes[1]),
              "[13] pan:1/2=128 tilt:3/4=128 intensity_2:5=200 intensity:6=0 shutter:7=32 red_px1:8=255 "
              "green_px1:9=255 blue_px1:10=255 red_px2:11=255 green_px2:12=255 blue_px2:13=255");
    // Checks the fixture as a whole, beyond its single modes.
    EXPECT_EQ(validate_library(head), NONE);
}

// Dimmers over the same beams: the one whose geometry holds the others' is the fixture's intensity,
// as a head's master holds its background and its pattern.
TEST_F(GdtfImportTest, AmongDimmersOverTheSameBeamsTheEnclosingOneIsTheIntensity) {
    // Head holds Background, which holds Pattern, which refers to four cells of one beam. A dimmer
    // on any of the three therefore covers the same 4 beams, and the count alone cannot decide.
    const std::string chain =
        "<Geometries><Geometry Name=\"Base\"><Axis Name=\"Yoke\"><Axis Name=\"Head\"><Geometry "
        "Name=\"Background\"><Geometry Name=\"Pattern\">" +
        refs(4, "Cell") +
        "</Geometry></Geometry></Axis></Axis></Geometry><Geometry Name=\"Cell\"><Beam/>"
        "</Geometry></Geometries>";
    // The pattern in a geometry of its own, which the background holds only through a reference.
    const std::string referenced =
        "<Geometries><Geometry Name=\"Base\"><Axis Name=\"Yoke\"><Axis Name=\"Head\"><Geometry "
        "Name=\"Background\"><GeometryReference Name=\"P\" Geometry=\"Pattern\"/></Geometry></Axis></Axis>"
        "</Geometry><Geometry Name=\"Pattern\">" +
        refs(4, "Cell") + "</Geometry><Geometry Name=\"Cell\"><Beam/></Geometry></Geometries>";
    const std::string aim =
        channel("1,2", "Pan", R"(Geometry="Yoke")") + channel("3,4", "Tilt", R"(Geometry="Head")");
    // The outermost geometry wins against channel order: Head on 6 beats Background on 5, and Head
    // on 46 beats both others, which are numbered by channel. Enclosing through a reference counts
    // as much as direct nesting. Two dimmers on the same geometry do not enclose each other, so
    // there the first channel decides.
    const std::vector<LayoutCase> cases = {
        {"head and background",
         chain + dmx_mode(aim + test::gdtf_dimmer("5", "Background", "Dimmer", "200/1") +
                          test::gdtf_dimmer("6", "Head", "Master Dimmer")),
         "[6] pan:1/2=128 tilt:3/4=128 intensity_2:5=200 intensity:6=0",
         {}},
        {"background, pattern and head",
         chain + dmx_mode(aim + test::gdtf_dimmer("18,19", "Background", "Dimmer", "255/1") +
                          test::gdtf_dimmer("44", "Pattern", "Pattern Dimmer", "128/1") +
                          test::gdtf_dimmer("46,47", "Head", "Master Dimmer", "0/2")),
         "[47] pan:1/2=128 tilt:3/4=128 intensity_2:18/19=255 intensity_3:44=128 intensity:46/47=0",
         {}},
        {"held through a reference",
         referenced + dmx_mode(aim + test::gdtf_dimmer("5", "Pattern", "Dimmer", "200/1") +
                               test::gdtf_dimmer("6", "Background", "Master Dimmer")),
         "[6] pan:1/2=128 tilt:3/4=128 intensity_2:5=200 intensity:6=0",
         {}},
        {"side by side, the first by channel",
         chain +
             dmx_mode(aim + test::gdtf_dimmer("5", "Pattern", "A") + test::gdtf_dimmer("6", "Pattern", "B")),
         "[6] pan:1/2=128 tilt:3/4=128 intensity:5=0 intensity_2:6=0",
         {}},
    };
    expect_layouts(cases);

    // What the builder lists of each: its geometry, the beams it holds in all and directly.
    const GdtfImport imported = import_gdtf_fixture(
        archive({{"description.xml", description(R"(Name="F")", cases[1].body)}}, "chain.gdtf"));
    // Taken from the second case of the table, so these values depend on its position. Pattern
    // refers to the cells itself and has 4 direct beams; Background and Head reach them through it
    // and have 0.
    EXPECT_EQ(imported.modes.at(0).dimmers,
              (std::vector<GdtfDimmer>{{"intensity_2", 18, 19, "Background", "Dimmer", 4, 0},
                                       {"intensity_3", 44, NONE, "Pattern", "Pattern Dimmer", 4, 4},
                                       {"intensity", 46, 47, "Head", "Master Dimmer", 4, 0}}));
}

// A channel starts in the function its InitialFunction names, so its default is that function's; a
// link that names no function of the channel leaves the default as the channel writes it.
TEST_F(GdtfImportTest, ADefaultComesFromTheChannelsInitialFunction) {
    // Three functions that can be told apart by their result: 15 for the first, 32 for the second
    // and, as the third has neither a name nor a Default, the start of its range, 64.
    const auto shutter = [](std::string_view initial) {
        return "<DMXChannel Offset=\"5\" Geometry=\"Head\" InitialFunction=\"" + std::string(initial) +
               "\"><LogicalChannel Attribute=\"Shutter1\"><ChannelFunction Name=\"Shutter Close\" "
               "Attribute=\"Shutter1\" DMXFrom=\"0/1\" Default=\"15/1\"/><ChannelFunction Name=\"Shutter "
               "Open\" Attribute=\"Shutter1\" DMXFrom=\"32/1\" Default=\"32/1\"/><ChannelFunction "
               "Attribute=\"Shutter1\" DMXFrom=\"64/1\"/></LogicalChannel></DMXChannel>";
    };
    // A link reads channel, logical channel, function, separated by dots; blanks around the parts
    // are ignored, and the function name alone is enough. The last three links find no function,
    // one because its logical channel is wrong, and leave the 15 of the first function.
    const struct {
        const char* initial;
        int shutter;
    } cases[] = {
        {"Head_Shutter1.Shutter1.Shutter Open", 32},
        {" Head_Shutter1 . Shutter1 . Shutter Open ", 32},
        {"Shutter Open", 32},
        // An unnamed function goes by its attribute and its place in the logical channel.
        {"Head_Shutter1.Shutter1.Shutter1 3", 64},
        {"Head_Shutter1.Shutter1.Strobe", 15},
        {"Head_Shutter1.Shutter2.Shutter Open", 15},
        {"", 15},
    };
    for (const auto& c : cases) {
        // Pan and tilt take channels 1 and 2, so the shutter on 5 sets the count, and a wrong
        // default changes just the last number of the layout.
        const ModeDef mode = import_mode(channel("1", "Pan") + channel("2", "Tilt") + shutter(c.initial));
        EXPECT_EQ(layout(mode), "[5] pan:1=128 tilt:2=128 shutter:5=" + std::to_string(c.shutter))
            << "'" << c.initial << "'";
    }
}

}  // namespace
}  // namespace spotwright::core::fixture_builder
