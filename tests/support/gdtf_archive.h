// GDTF files for tests: zip archives written with libzip, and the pieces of a description.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spotwright::test {

// Archive members as (name, content), in order.
using ZipMembers = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive of the members, replacing the file (a test failure when libzip refuses).
void write_zip(const std::filesystem::path& path, const ZipMembers& members);

// A GDTF description whose FixtureType carries `fixture_attrs` and holds `body`.
std::string gdtf_description(std::string_view fixture_attrs, std::string_view body);
// The DMXModes element with one mode holding the given channels.
std::string gdtf_dmx_mode(std::string_view channels, std::string_view mode_attrs = R"(Name="Std")");
// A channel on `offset` whose logical channel has the GDTF attribute `attribute`.
std::string gdtf_channel(std::string_view offset, std::string_view attribute, std::string_view extra = "");

}  // namespace spotwright::test
