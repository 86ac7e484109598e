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

// The geometries of a spot whose head holds an effect (one beam), a main output of 19 pixels (a beam
// each, by reference) and a ring of two beams, below a yoke on a base.
std::string gdtf_head_geometries();
// A dimmer channel on `geometry` whose channel function is named `function`.
std::string gdtf_dimmer(std::string_view offset, std::string_view geometry, std::string_view function,
                        std::string_view default_ = "0/1");
// The description of such a spot, "Show" "Pixel Spot", with two modes. "Basic": pan 1/2 on the yoke,
// tilt 3/4 on the head, the effect's dimmer on 24 (default 32), the main output's "Master Dimmer" on
// 27 (default 0). "Full": pan and tilt as in Basic, the effect's dimmer on 10 (default 32), the
// ring's on 12 (default 64), the main output's on 27 and the head's "Master Dimmer" on 46/47, after
// all the others (default 0). The modes may be given other names.
std::string gdtf_pixel_spot(std::string_view basic = "Basic", std::string_view full = "Full");

// A pixel head of a maker's shape, "Show" "Pixel Head", with one geometry tree per mode: in tree A
// ("Base A") a yoke, a head, a background in the head and a pattern in the background that holds
// every beam, three references to the cell geometry "Cell" (one beam) at DMX offsets 8, 11 and 14;
// tree B ("Base B") the same with two references, at 8 and 11. Modes "Pixel A" (on tree A, 16
// channels) and "Pixel B" (on tree B, 13): pan 1/2 on the yoke, tilt 3/4 on the head, the
// background's dimmer on 5 (default 200), the head's "Master Dimmer" on 6 (default 0), a shutter on
// 7 that starts in its function "Open" (default 32; its first function "Closed" has 15), and red,
// green and blue on the cell, at the references' offsets.
std::string gdtf_pixel_head();
inline constexpr int PIXEL_HEAD_BACKGROUND_DEFAULT = 200;
inline constexpr int PIXEL_HEAD_SHUTTER_OPEN = 32;

}  // namespace spotwright::test
