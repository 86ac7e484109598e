#include "support/gdtf_archive.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace spotwright::test {

void write_zip(const std::filesystem::path& path, const ZipMembers& members) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : members) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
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

}  // namespace spotwright::test
