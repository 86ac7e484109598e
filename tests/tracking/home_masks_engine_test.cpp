// Intensity masks on a real home page and a real DMX engine (no transports): replacing the masks
// changes the dimming of the built frames at once, without a tracker move.
#include <gtest/gtest.h>

#include "support/home_engine_test_support.h"

namespace spotwright::test::home {
namespace {

TEST(IntensityMasksWithEngine, AMaskDimsTheTrackersFixtureAndItsRemovalRestoresIt) {
    dmx::engine::FixtureCatalog catalog;
    catalog["dimspot"] = core::parse_json(R"({"fixture_type_id": "dimspot", "modes": [{"name": "Default",
        "attributes": [{"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
                       {"attr": "intensity", "coarse": 5}]}]})");
    EngineHome home(std::move(catalog), core::parse_json(R"({"fixtures": [{"fixture_id": "1",
        "fixture_type_id": "dimspot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})"),
                    JsonArray{"pan", "tilt", "intensity"});
    HomeRig& rig = home.rig;
    dmx::engine::DmxEngine& engine = home.engine;
    // The zone spans the whole canvas and the transform is the identity, so the tracker's position
    // at 0.3, 0.3 is covered and fixture 1 can be aimed from it.
    rig.load_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    rig.p().set_zone_transforms("Z", {{"1", identity_transform()}});
    rig.assign("1", "A");
    rig.p().rebuild_ownership();
    // The fixture's own mask switch is set before any mask exists; the first frame below shows
    // that this alone does not dim it.
    rig.settings().offsets["1"].mask_enabled = true;
    ensure_attr_control(rig.p().controls(), "1", "intensity").value = 255;
    rig.bridge.place("A", 0.3, 0.3);
    // Placing the tracker only gives the bridge a position to report. The signal is what makes the
    // page process it.
    emit rig.page->canvas->tracker_moved("A", 0.3, 0.3);
    // Index 4 is channel 5, the intensity, in universe 1. The full 255 is asserted first so that
    // the later 0 can only come from the mask.
    ASSERT_EQ(engine._build_local_frames().at(1)[4], 255);

    // The mask is centred exactly on the tracker, and with no feather the expected level is a full
    // 0 rather than a partial one.
    core::IntensityMask blackout;
    blackout.cx = 0.3;
    blackout.cy = 0.3;
    blackout.width = 0.2;
    blackout.height = 0.2;
    blackout.feather = 0.0;
    rig.page->set_intensity_masks({blackout});
    EXPECT_EQ(engine._build_local_frames().at(1)[4], 0);

    // The call replaces the whole list, so an empty list removes the mask. The control value of
    // 255 was never overwritten, which is why the output returns to it.
    rig.page->set_intensity_masks({});
    EXPECT_EQ(engine._build_local_frames().at(1)[4], 255);
}

}  // namespace
}  // namespace spotwright::test::home
