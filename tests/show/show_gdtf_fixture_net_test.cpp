// Fixture types imported from GDTF files, as the builder imports them, in the show's library: a spot
// whose head holds an effect, a main output of pixel beams and a ring, each with a dimmer of its own,
// and a pixel head with a geometry tree per mode. Patched in their modes and tracked, each follows
// its tracker and lights through its master dimmer, in every frame, while the other dimmers keep
// their defaults.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

#include "core/fixtures/gdtf.h"
#include "show_fixture.h"
#include "support/gdtf_archive.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;
namespace fb = core::fixture_builder;

constexpr int OUT_UNIVERSE = 0x0120;
constexpr int BASIC_AT = 1;  // spot "1", Basic mode: 27 channels
constexpr int FULL_AT = 61;  // spot "2", Full mode: 47 channels
constexpr double AT_X = 0.4, AT_Y = 0.35;

// A channel of the spot at `start` (1-based within the fixture) in a frame.
int byte_of(const WireFrame& frame, int start, int channel) {
    return frame.data[static_cast<std::size_t>(start + channel - 2)];
}

// The show of `spec` with the fixture type imported from a GDTF file of `description` in its
// library, its patched fixtures in order in the modes named, each with its channel count.
Json with_imported_type(const ShowSpec& spec, const std::string& description,
                        const std::vector<std::pair<const char*, int>>& modes) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "fixture.gdtf";
    test::write_zip(file, {{"description.xml", description}});
    const fb::FixtureDef type = fb::parse_gdtf_fixture(file);
    Json record = show_record(spec);
    record["fixture_library"].as_array().push_back(Json(type.to_dict()));
    for (std::size_t i = 0; i < modes.size(); ++i) {
        Json& patched = record["patch"]["fixtures"].as_array()[i];
        patched["fixture_type_id"] = type.fixture_type_id;
        patched["mode_name"] = modes[i].first;
        patched["channels"] = modes[i].second;
    }
    return record;
}

// The frames of the universe from the first in which the fixtures at `starts` pan to their aims on.
std::vector<WireFrame> frames_once_aimed(const WireReader& reader, int universe,
                                         const std::vector<std::pair<int, Aim>>& starts) {
    std::vector<WireFrame> frames = reader.frames(Protocol::ArtNet, universe);
    const auto aimed = std::find_if(frames.begin(), frames.end(), [&](const WireFrame& frame) {
        return std::all_of(starts.begin(), starts.end(), [&](const auto& at) {
            return aims_match(value16(frame, at.first), at.second.pan);
        });
    });
    frames.erase(frames.begin(), aimed);
    return frames;
}

using ShowGdtfFixture = ShowTest;

TEST_F(ShowGdtfFixture, APixelSpotLightsThroughTheDimmerOverAllItsBeams) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, BASIC_AT}, {"2", 1, FULL_AT}};
    spec.assignments = {{"1", "A"}, {"2", "A"}};
    spec.trackers = {{"A", {AT_X, AT_Y}}};
    // Full at full: its intensity has a fine channel and takes 16-bit values.
    spec.controls = {{"1", {{"intensity", 255}}}, {"2", {{"intensity", 65535}}}};
    ASSERT_TRUE(
        start_record(with_imported_type(spec, test::gdtf_pixel_spot(), {{"Basic", 27}, {"Full", 47}})));

    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 40; }, 20s))
        << "the rig's universe never came";
    const Aim aim = aim_at(AT_X, AT_Y);
    // From the first frame that aims both spots on, every frame.
    const std::vector<WireFrame> frames =
        frames_once_aimed(*reader, OUT_UNIVERSE, {{BASIC_AT, aim}, {FULL_AT, aim}});
    ASSERT_GE(frames.size(), 30u) << "the spots were not aimed at their tracker";
    int dark = 0;
    for (const WireFrame& frame : frames) {
        for (const int start : {BASIC_AT, FULL_AT}) {
            EXPECT_PRED2(aims_match, value16(frame, start), aim.pan) << start;
            EXPECT_PRED2(aims_match, value16(frame, start + 2), aim.tilt) << start;
        }
        // Basic: the main output's master dimmer on 27 is the intensity, the effect's keeps 32.
        dark += byte_of(frame, BASIC_AT, 27) != 255;
        EXPECT_EQ(byte_of(frame, BASIC_AT, 24), 32);
        // Full: the head's master dimmer on 46/47; the effect's, the ring's and the main output's
        // dimmers keep their defaults.
        dark += value16(frame, FULL_AT + 45) != 65535;
        EXPECT_EQ(byte_of(frame, FULL_AT, 10), 32);
        EXPECT_EQ(byte_of(frame, FULL_AT, 12), 64);
        EXPECT_EQ(byte_of(frame, FULL_AT, 27), 0);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(dark, 0) << "frames in which a spot's light stayed dark, of " << frames.size();
}

// A maker's pixel head with one geometry tree per mode, in both its modes, live: each mode has its own
// cells, the head's master dimmer (not the background's, which holds the same beams) follows the
// Intensity, the background keeps its default, the shutter starts open, and a mask dims the master of
// the head whose tracker stands in it.
TEST_F(ShowGdtfFixture, APixelHeadLightsThroughItsMasterAndAMaskDimsIt) {
    constexpr int UNIVERSE = 0x0121;
    constexpr int A_AT = 1;   // spot "1", "Pixel A": 16 channels
    constexpr int B_AT = 41;  // spot "2", "Pixel B": 13 channels
    constexpr int INTENSITY = 180;
    constexpr double A_X = 0.2, A_Y = 0.2, B_X = 0.55, B_Y = 0.4;
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, A_AT}, {"2", 1, B_AT}};
    spec.assignments = {{"1", "A"}, {"2", "B"}};
    spec.trackers = {{"A", {A_X, A_Y}}, {"B", {B_X, B_Y}}};
    spec.controls = {{"1", {{"intensity", INTENSITY}}}, {"2", {{"intensity", INTENSITY}}}};
    spec.show_mode = core::parse_json(
        R"({"enabled": true, "mode": "standalone", "allowed_attrs": ["pan", "tilt", "intensity"]})");
    Json record = with_imported_type(spec, test::gdtf_pixel_head(), {{"Pixel A", 16}, {"Pixel B", 13}});
    // Both heads follow the masks; soft to its centre, the mask takes half of B's intensity, where
    // tracker B stands half-way out of it.
    const JsonObject offsets{
        {"1", JsonObject{{"pan_offset", 0}, {"tilt_offset", 0}, {"mask_enabled", true}}},
        {"2", JsonObject{{"pan_offset", 0}, {"tilt_offset", 0}, {"mask_enabled", true}}}};
    record["zones"].as_array()[0]["calibration"].as_object().set("fixture_offsets", offsets);
    record["tracking"]["calibration"].as_object().set("fixture_offsets", offsets);
    record.as_object().set("intensity_masks", JsonObject{{"masks", JsonArray{JsonObject{{"id", "dim"},
                                                                                        {"name", "Dim"},
                                                                                        {"cx", 0.45},
                                                                                        {"cy", 0.4},
                                                                                        {"width", 0.4},
                                                                                        {"height", 0.4},
                                                                                        {"rotation", 0.0},
                                                                                        {"feather", 1.0}}}}});
    ASSERT_TRUE(start_record(record));

    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, UNIVERSE).size() >= 40; }, 20s))
        << "the rig's universe never came";
    const Aim aim_a = aim_at(A_X, A_Y);
    const Aim aim_b = aim_at(B_X, B_Y);
    const std::vector<WireFrame> frames =
        frames_once_aimed(*reader, UNIVERSE, {{A_AT, aim_a}, {B_AT, aim_b}});
    ASSERT_GE(frames.size(), 30u) << "the heads were not aimed at their trackers";
    for (const WireFrame& frame : frames) {
        EXPECT_PRED2(aims_match, value16(frame, A_AT + 2), aim_a.tilt);
        EXPECT_PRED2(aims_match, value16(frame, B_AT + 2), aim_b.tilt);
        for (const int start : {A_AT, B_AT}) {
            EXPECT_EQ(byte_of(frame, start, 5), test::PIXEL_HEAD_BACKGROUND_DEFAULT) << start;
            EXPECT_EQ(byte_of(frame, start, 7), test::PIXEL_HEAD_SHUTTER_OPEN) << start;
        }
        EXPECT_EQ(byte_of(frame, A_AT, 6), INTENSITY) << "the master follows the Intensity";
        EXPECT_NEAR(byte_of(frame, B_AT, 6), INTENSITY / 2, 2) << "the mask dims the master";
        // Every cell of each mode, at its own channels.
        for (int channel = 8; channel <= 16; ++channel)
            EXPECT_EQ(byte_of(frame, A_AT, channel), 255) << channel;
        for (int channel = 8; channel <= 13; ++channel)
            EXPECT_EQ(byte_of(frame, B_AT, channel), 255) << channel;
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace spotwright::show_test
