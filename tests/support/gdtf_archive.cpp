/*
 * Builds GDTF description XML by joining strings and packs named members into a zip archive with
 * libzip. The small builders return fragments, which the larger ones nest: channels go into a
 * mode, geometries and modes into a FixtureType, and the finished text can then be passed to the
 * zip writer as a member. No state is kept between calls. Arguments go into the XML unescaped, so
 * a caller has to pass text that is already valid there.
 */
#include "support/gdtf_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace spotwright::test {

// Returns void because gtest's ASSERT macros leave the function with a plain return. A failed step
// ends this call and marks the test as failed, but the caller goes on unless it checks for that.
void write_zip(const std::filesystem::path& path, const ZipMembers& members) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : members) {
        // The last argument 0 leaves the buffer with the caller: libzip keeps a pointer and reads
        // the bytes when the archive is closed, so `members` has to stay unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // Once added, the source belongs to the archive. Without ZIP_FL_OVERWRITE a repeated
        // member name makes the add return -1, and the test fails.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::string gdtf_description(std::string_view fixture_attrs, std::string_view body) {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><GDTF DataVersion="1.1"><FixtureType )") +
           std::string(fixture_attrs) + ">" + std::string(body) + "</FixtureType></GDTF>";
}

std::string gdtf_dmx_mode(std::string_view channels, std::string_view mode_attrs) {
    return "<DMXModes><DMXMode " + std::string(mode_attrs) + "><DMXChannels>" + std::string(channels) +
           "</DMXChannels></DMXMode></DMXModes>";
}

std::string gdtf_channel(std::string_view offset, std::string_view attribute, std::string_view extra) {
    return "<DMXChannel Offset=\"" + std::string(offset) + "\" " + std::string(extra) +
           "><LogicalChannel Attribute=\"" + std::string(attribute) + "\"/></DMXChannel>";
}

std::string gdtf_head_geometries() {
    std::string pixels;
    for (int i = 0; i < 19; ++i)
        pixels += "<GeometryReference Name=\"Pixel " + std::to_string(i + 1) + "\" Geometry=\"Pixel\"/>";
    // Pixel is defined beside Base, at the top level, because the 19 references name it there;
    // each reference stands for the whole Pixel geometry and so brings one beam.
    return "<Geometries><Geometry Name=\"Base\"><Axis Name=\"Yoke\"><Axis Name=\"Head\">"
           "<Geometry Name=\"Effect\"><Beam Name=\"Effect Beam\"/></Geometry>"
           "<Geometry Name=\"Main\">" +
           pixels +
           "</Geometry><Geometry Name=\"Ring\"><Beam Name=\"R1\"/><Beam Name=\"R2\"/></Geometry>"
           "</Axis></Axis></Geometry><Geometry Name=\"Pixel\"><Beam Name=\"Pixel Beam\"/></Geometry>"
           "</Geometries>";
}

std::string gdtf_dimmer(std::string_view offset, std::string_view geometry, std::string_view function,
                        std::string_view default_) {
    return "<DMXChannel Offset=\"" + std::string(offset) + "\" Geometry=\"" + std::string(geometry) +
           "\" Default=\"" + std::string(default_) +
           "\"><LogicalChannel Attribute=\"Dimmer\"><ChannelFunction Name=\"" + std::string(function) +
           "\" Attribute=\"Dimmer\"/></LogicalChannel></DMXChannel>";
}

std::string gdtf_pixel_spot(std::string_view basic, std::string_view full) {
    const std::string aim =
        gdtf_channel("1,2", "Pan", R"(Geometry="Yoke")") + gdtf_channel("3,4", "Tilt", R"(Geometry="Head")");
    return gdtf_description(
        R"(Manufacturer="Show" Name="Pixel Spot")",
        gdtf_head_geometries() + "<DMXModes><DMXMode Name=\"" + std::string(basic) + "\"><DMXChannels>" +
            aim + gdtf_dimmer("24", "Effect", "Effect Dimmer", "32/1") +
            gdtf_dimmer("27", "Main", "Master Dimmer") + "</DMXChannels></DMXMode><DMXMode Name=\"" +
            std::string(full) + "\"><DMXChannels>" + aim +
            gdtf_dimmer("10", "Effect", "Effect Dimmer", "32/1") +
            gdtf_dimmer("12", "Ring", "Ring Dimmer", "64/1") + gdtf_dimmer("27", "Main", "Main Dimmer") +
            gdtf_dimmer("46,47", "Head", "Master Dimmer", "0/2") + "</DMXChannels></DMXMode></DMXModes>");
}

std::string gdtf_pixel_head() {
    // `cells` holds each reference's DMX offset. A cell channel's own offset counts from it: red,
    // green and blue at 1, 2 and 3 with offset 11 land on 11, 12 and 13. The offsets step by 3 for
    // that reason, and begin at 8 because the channels of the mode's other geometries end at 7.
    const auto tree = [](const std::string& t, std::initializer_list<int> cells) {
        std::string refs;
        int n = 0;
        for (int offset : cells)
            refs += "<GeometryReference Name=\"Cell " + t + std::to_string(++n) +
                    "\" Geometry=\"Cell\"><Break DMXBreak=\"1\" DMXOffset=\"" + std::to_string(offset) +
                    "\"/></GeometryReference>";
        return "<Geometry Name=\"Base " + t + "\"><Axis Name=\"Yoke " + t + "\"><Axis Name=\"Head " + t +
               "\"><Geometry Name=\"Background " + t + "\"><Geometry Name=\"Pattern " + t + "\">" + refs +
               "</Geometry></Geometry></Axis></Axis></Geometry>";
    };
    const auto mode = [](const std::string& t) {
        // InitialFunction has to spell the path of names exactly: channel geometry and attribute
        // joined by an underscore, then logical channel, then function, as in "Head
        // A_Shutter1.Shutter1.Open". The tree's letter is part of it, so it changes with the mode.
        return "<DMXMode Name=\"Pixel " + t + "\" Geometry=\"Base " + t + "\"><DMXChannels>" +
               gdtf_channel("1,2", "Pan", "Geometry=\"Yoke " + t + "\"") +
               gdtf_channel("3,4", "Tilt", "Geometry=\"Head " + t + "\"") +
               gdtf_dimmer("5", "Background " + t, "Background Dimmer",
                           std::to_string(PIXEL_HEAD_BACKGROUND_DEFAULT) + "/1") +
               gdtf_dimmer("6", "Head " + t, "Master Dimmer") + "<DMXChannel Offset=\"7\" Geometry=\"Head " +
               t + "\" InitialFunction=\"Head " + t +
               "_Shutter1.Shutter1.Open\"><LogicalChannel Attribute=\"Shutter1\">"
               "<ChannelFunction Name=\"Closed\" Attribute=\"Shutter1\" DMXFrom=\"0/1\" Default=\"15/1\"/>"
               "<ChannelFunction Name=\"Open\" Attribute=\"Shutter1\" DMXFrom=\"32/1\" Default=\"" +
               std::to_string(PIXEL_HEAD_SHUTTER_OPEN) + "/1\"/></LogicalChannel></DMXChannel>" +
               gdtf_channel("1", "ColorAdd_R", R"(Geometry="Cell")") +
               gdtf_channel("2", "ColorAdd_G", R"(Geometry="Cell")") +
               gdtf_channel("3", "ColorAdd_B", R"(Geometry="Cell")") + "</DMXChannels></DMXMode>";
    };
    return gdtf_description(R"(Manufacturer="Show" Name="Pixel Head")",
                            "<Geometries>" + tree("A", {8, 11, 14}) + tree("B", {8, 11}) +
                                "<Geometry Name=\"Cell\"><Beam Name=\"Cell Beam\"/></Geometry></Geometries>"
                                "<DMXModes>" +
                                mode("A") + mode("B") + "</DMXModes>");
}

}  // namespace spotwright::test
