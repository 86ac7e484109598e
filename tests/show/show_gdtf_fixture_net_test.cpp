// A fixture type imported from a GDTF file, as the builder imports it, in the show's library: a spot
// whose head holds an effect, a main output of pixel beams and a ring, each with a dimmer of its own.
// Patched in both its modes and tracked at full intensity, each spot follows its tracker and lights
// through the dimmer over all its beams, in every frame, while the other dimmers keep their defaults.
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

using ShowGdtfFixture = ShowTest;

TEST_F(ShowGdtfFixture, APixelSpotLightsThroughTheDimmerOverAllItsBeams) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "pixel_spot.gdtf";
    test::write_zip(file, {{"description.xml", test::gdtf_pixel_spot()}});
    const fb::FixtureDef type = fb::parse_gdtf_fixture(file);

    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, BASIC_AT}, {"2", 1, FULL_AT}};
    spec.assignments = {{"1", "A"}, {"2", "A"}};
    spec.trackers = {{"A", {AT_X, AT_Y}}};
    // Full at full: its intensity has a fine channel and takes 16-bit values.
    spec.controls = {{"1", {{"intensity", 255}}}, {"2", {{"intensity", 65535}}}};
    Json record = show_record(spec);
    record["fixture_library"].as_array().push_back(Json(type.to_dict()));
    const std::pair<const char*, int> modes[] = {{"Basic", 27}, {"Full", 47}};
    for (std::size_t i = 0; i < 2; ++i) {
        Json& patched = record["patch"]["fixtures"].as_array()[i];
        patched["fixture_type_id"] = type.fixture_type_id;
        patched["mode_name"] = modes[i].first;
        patched["channels"] = modes[i].second;
    }
    ASSERT_TRUE(start_record(record));

    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 40; }, 20s))
        << "the rig's universe never came";
    const Aim aim = aim_at(AT_X, AT_Y);
    // From the first frame that aims both spots on, every frame.
    std::vector<WireFrame> frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
    const auto aimed = std::find_if(frames.begin(), frames.end(), [&](const WireFrame& frame) {
        return aims_match(value16(frame, BASIC_AT), aim.pan) && aims_match(value16(frame, FULL_AT), aim.pan);
    });
    frames.erase(frames.begin(), aimed);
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

}  // namespace
}  // namespace spotwright::show_test
