// Assignment changes from the topology plan on a real DMX engine: the hand-off fade starts before
// the engine hears that the fixture is idle, the built frames fade, and a re-assignment cancels it.
#include <gtest/gtest.h>

#include "support/home_engine_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

int pan_of(const dmx::engine::UniverseFrames& frames) {
    const auto& frame = frames.at(1);
    return frame[0] * 256 + frame[1];
}

struct OwnershipHome : EngineHome {
    OwnershipHome()
        : EngineHome({{"spot", spot_fixture_type()}}, core::parse_json(R"({"fixtures": [{"fixture_id": "1",
            "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})"),
                     JsonArray{"pan", "tilt"}) {
        rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        rig.p().set_zone_transforms("Z", {{"1", constant_transform(40000, 20000)}});
        rig.bridge.place("A", 0.5, 0.5);
    }
    Lines assign(const Json& map) {
        rig.take_log();
        emit rig.topology().assignments_changed(map);
        return rig.take_log();
    }
};

std::vector<std::string> only(const Lines& lines, std::initializer_list<const char*> prefixes) {
    Lines out;
    for (const std::string& line : lines) {
        for (const char* prefix : prefixes) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
    }
    return out;
}

TEST(AssignmentChanges, UnassigningStartsTheHandOffFadeFirstAndReassigningCancelsIt) {
    OwnershipHome home;
    home.assign(JsonObject{{"1", "A"}});
    ASSERT_EQ(pan_of(home.engine._build_local_frames()), 40000);
    home.rig.settings().settings.crossfade_time = 1.5;
    EXPECT_EQ(home.rig.p().tracking().record.as_object().at("assignments"), Json(JsonObject{{"1", "A"}}));

    const Lines unassign = home.assign(JsonObject{});
    EXPECT_EQ(only(unassign, {"release_fixture", "cancel_fade", "fixture_ownership_changed"}),
              (Lines{"release_fixture 1 1.5", "fixture_ownership_changed"}));
    // Standalone: the idle fixture holds its last output for the fade's length (no console to fade
    // to), then its channels go dark.
    EXPECT_EQ(pan_of(home.engine._build_local_frames()), 40000);
    home.engine_now += 0.75;
    EXPECT_EQ(pan_of(home.engine._build_local_frames()), 40000);
    EXPECT_TRUE(home.engine.has_active_fade("1"));

    {
        OwnershipHome ended;
        ended.assign(JsonObject{{"1", "A"}});
        ended.rig.settings().settings.crossfade_time = 1.5;
        ended.assign(JsonObject{});
        ended.engine_now += 1.6;
        ended.engine._build_local_frames();
        EXPECT_EQ(pan_of(ended.engine._build_local_frames()), 0);
    }

    const Lines reassign = home.assign(JsonObject{{"1", "A"}});
    EXPECT_EQ(only(reassign, {"release_fixture", "fixture_ownership_changed"}),
              (Lines{"fixture_ownership_changed"}));
    EXPECT_FALSE(home.engine.has_active_fade("1"));
    // The tracker's own cross-fade brings the fixture back onto its target.
    home.rig.now += 2.0;
    home.rig.p().tick();
    EXPECT_EQ(pan_of(home.engine._build_local_frames()), 40000);
}

TEST(AssignmentChanges, AnEqualMapStillRunsEveryStep) {
    OwnershipHome home;
    home.assign(JsonObject{{"1", "A"}});
    // The operator set the fixture by hand meanwhile; the re-aim puts the tracker's values back.
    ensure_attr_control(home.rig.p().controls(), "1", "pan").value = 5;
    const Lines again = home.assign(JsonObject{{"1", "A"}});
    EXPECT_EQ(only(again, {"tracking_changed", "fixture_ownership_changed", "release", "cancel"}),
              (Lines{"tracking_changed", "tracking_changed", "fixture_ownership_changed"}));
    EXPECT_EQ(home.rig.output("1").first, 40000);
    // Keys and values are stored as text.
    home.assign(JsonObject{{"1", 7}});
    EXPECT_EQ(home.rig.p().tracking().record.as_object().at("assignments"), Json(JsonObject{{"1", "7"}}));
}

}  // namespace
}  // namespace spotwright::test::home
