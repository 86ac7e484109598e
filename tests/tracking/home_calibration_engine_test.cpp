// A position calibration session on a real home page and a real DMX engine (no transports): the
// frames the engine builds show that tracker moves keep driving the other fixtures but leave the one
// under calibration alone, and that the end of the session aims it again.
#include <gtest/gtest.h>

#include "support/home_engine_test_support.h"

namespace spotwright::test::home {
namespace {

// 16-bit pan and tilt of a fixture whose pan sits at `channel` (1-based, coarse then fine).
std::pair<int, int> pan_tilt(const dmx::engine::UniverseFrames& frames, int channel) {
    const auto& frame = frames.at(1);
    const int at = channel - 1;
    return {frame[at] * 256 + frame[at + 1], frame[at + 2] * 256 + frame[at + 3]};
}

TEST(CalibrationWithEngine, SessionFixtureKeepsItsOutputWhileOthersFollowAndIsAimedAfterwards) {
    dmx::engine::FixtureCatalog catalog;
    catalog["spot"] = spot_fixture_type();
    // Show mode: only fixtures the trackers or a session own are written.
    EngineHome home(std::move(catalog), core::parse_json(R"({"fixtures": [
        {"fixture_id": "1", "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 1},
        {"fixture_id": "2", "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 11}]})"),
                    JsonArray{"pan", "tilt"});
    HomeRig& rig = home.rig;
    dmx::engine::DmxEngine& engine = home.engine;
    rig.load_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    // Both fixtures calibrated over the same three points: pan follows x, tilt follows y.
    rig.calibration().save_data = core::parse_json(R"({"mesh_points": [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]],
        "calib_data": {"1": {"0": [0, 0], "1": [65535, 0], "2": [0, 65535]},
                       "2": {"0": [0, 0], "1": [65535, 0], "2": [0, 65535]}},
        "completed_fixtures": ["1", "2"]})");
    rig.p().save();
    rig.assign("1", "A");
    rig.assign("2", "A");
    rig.p().rebuild_ownership();

    rig.bridge.place("A", 0.25, 0.25);
    emit rig.page->canvas->tracker_moved("A", 0.25, 0.25);
    auto frames = engine._build_local_frames();
    EXPECT_EQ(pan_tilt(frames, 1), (std::pair<int, int>{16383, 16383}));
    EXPECT_EQ(pan_tilt(frames, 11), (std::pair<int, int>{16383, 16383}));

    rig.calibration().fixture_id = "1";
    emit rig.calibration().calibration_started();
    rig.bridge.place("A", 0.5, 0.25);
    emit rig.page->canvas->tracker_moved("A", 0.5, 0.25);
    frames = engine._build_local_frames();
    EXPECT_EQ(pan_tilt(frames, 11), (std::pair<int, int>{32767, 16383}));
    EXPECT_EQ(pan_tilt(frames, 1), (std::pair<int, int>{16383, 16383}));

    emit rig.calibration().calibration_stopped();
    frames = engine._build_local_frames();
    EXPECT_EQ(pan_tilt(frames, 1), (std::pair<int, int>{32767, 16383}));
    EXPECT_EQ(pan_tilt(frames, 11), (std::pair<int, int>{32767, 16383}));
}

}  // namespace
}  // namespace spotwright::test::home
