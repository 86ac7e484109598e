// Hand-off fades: the eased blend from the snapshot, rounding, the end of a fade, and the read-backs of
// a fixture's last output and of the console's values.
#include <gtest/gtest.h>

#include <QTimer>

#include "runtime_test_support.h"

namespace spotwright::dmx::engine::testing {
namespace {

using Bytes = std::vector<std::pair<int, int>>;

// Fixture "1" at channel 1 of universe 1, tracked with pan 100 (16-bit pan, so bytes 0 and 1) and
// zoom 40, show mode on with pan and zoom allowed; a fake monotonic clock.
class Fades : public ::testing::Test {
protected:
    Fades() : engine(services_with(catalog_with_mode(SPOT_ATTRIBUTES), [this] { return now; })) {
        engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1)})));
        engine.set_fixture_controls(FixtureControlsInput::from_json(
            J(R"({"1": {"attrs": {"pan": {"value": 100}, "zoom": {"value": 40}}}})")));
        engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
        show("standalone");
        engine._build_local_frames();  // records the allowed attributes: pan 100, zoom 40
    }
    void show(const char* mode, const char* allowed = R"(["pan", "zoom"])") {
        engine.set_show_mode(ShowModeInput::from_json(J(std::string(R"({"enabled": true, "mode": ")") + mode +
                                                        R"(", "allowed_attrs": )" + allowed + "}")));
    }
    // Gives the fixture back to the console over two seconds and moves to the fade's midpoint.
    void release_to_midpoint() {
        engine.release_fixture("1", 2.0);
        engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "idle"})")));
        now += 1.0;
    }
    double now = 100.0;
    TestEngine engine;
};

TEST_F(Fades, StandaloneHoldsTheSnapshotUntilTheFadeEnds) {
    release_to_midpoint();
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {5, 40}}));
    EXPECT_EQ(engine.get_logical_output("1").find("pan")->as_int(), 100);

    // Once the fade is over the fixture is nobody's: with no console to take it, it keeps what it
    // showed, whatever its controls say.
    now += 1.0;
    EXPECT_TRUE(engine.has_active_fade("1"));  // time ran out, but no build has seen it yet
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"pan": {"value": 900}, "zoom": {"value": 90}}}})")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {5, 40}}));
    EXPECT_FALSE(engine.has_active_fade(1));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {5, 40}}));
}

TEST_F(Fades, MergeMovesFromTheSnapshotToTheLiveConsoleValue) {
    show("merge");
    FakeReceiver& console = engine.install_console({{1, frame_with({{0, 0}, {1, 200}, {5, 48}, {9, 9}})}});
    release_to_midpoint();
    // t = 0.5, eased 0.75: pan 100 + 0.75 * 100 = 175, zoom 40 + 0.75 * 8 = 46; other bytes stay console.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 175}, {5, 46}, {9, 9}}));
    EXPECT_EQ(engine.get_logical_output("1").find("pan")->as_int(), 175);

    // The target follows the console; a 16-bit target reads both bytes. 0.75 * 4660 + 0.25 * 100 = 3520.
    console.frames[1] = frame_with({{0, 0x12}, {1, 0x34}, {5, 40}});
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{0, 0x0D}, {1, 0xC0}, {5, 40}}));
}

TEST_F(Fades, BlendRoundsHalfwayToEven) {
    show("merge");
    FakeReceiver& console = engine.install_console({{1, frame_with({{1, 102}, {5, 46}})}});
    release_to_midpoint();
    // pan 100 -> 102 gives 101.5 (to 102); zoom 40 -> 46 gives 44.5 (to 44).
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 102}, {5, 44}}));
    console.frames[1] = frame_with({{1, 106}, {5, 42}});
    // pan 104.5 (to 104); zoom 41.5 (to 42).
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 104}, {5, 42}}));
}

TEST_F(Fades, OnlyAllowedAttributesInTheSnapshotAreFaded) {
    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "allowed_attrs": ["pan", "zoom", "intensity"]})")));
    release_to_midpoint();
    // intensity is allowed but was never output, so it is not in the snapshot and not written.
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"intensity": {"value": 99}}}})")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {5, 40}}));
    // A tracked fixture with a fade record still runs the fade.
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {5, 40}}));

    // Output from before show mode puts every attribute in the snapshot; only the allowed ones fade
    // (in merge, toward the console); the others keep the console's bytes.
    engine.cancel_fade("1");
    engine.set_show_mode(ShowModeInput::from_json(J("{}")));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 100}, "tilt": {"value": 300},
                                                      "intensity": {"value": 99}, "zoom": {"value": 40}}}})")));
    engine._build_local_frames();
    show("merge");
    engine.install_console({{1, frame_with({{1, 100}, {2, 7}, {5, 40}})}});
    engine.release_fixture("1", 2.0);
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {2, 7}, {5, 40}}));
}

TEST_F(Fades, WithoutShowModeTheFadeIsIgnoredAndKept) {
    release_to_midpoint();
    engine.set_show_mode(ShowModeInput::from_json(J("{}")));
    now += 5.0;
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {5, 40}}));
    EXPECT_TRUE(engine.has_active_fade("1"));
}

TEST_F(Fades, ReleaseAndCancel) {
    // Nothing output yet: no record.
    engine.release_fixture("7", 1.0);
    EXPECT_FALSE(engine.has_active_fade("7"));

    // A second release restarts from the output at that moment (here the held snapshot after a change).
    engine.release_fixture(1, 2.0);
    EXPECT_TRUE(engine.has_active_fade("1"));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": false})")));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 300}}}})")));
    engine._build_local_frames();
    engine.release_fixture("1", 4.0);
    const HandoffFade* fade = engine.fades().find("1");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->snapshot.find("pan") ? *fade->snapshot.find("pan") : -1, 300);
    EXPECT_EQ(fade->duration, 4.0);

    // A duration of 0 or less drops the fade at once.
    engine.release_fixture("1", -1.0);
    EXPECT_FALSE(engine.has_active_fade("1"));

    engine.release_fixture("1", 1.0);
    engine.cancel_fade("1");
    engine.cancel_fade("1");  // no fade: no failure
    EXPECT_FALSE(engine.has_active_fade("1"));

    engine.release_fixture("1", 1.0);
    engine.cancel_all_fades();
    EXPECT_TRUE(engine.fades().empty());
}

TEST(FadesInMerge, AFadeRunsTheFadeTickAndMarksItsUniverse) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports, catalog_with_mode(SPOT_ATTRIBUTES));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 4, 1)})));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 100}}}})")));
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    engine._build_local_frames();
    engine.set_network_cfg(network_of({out_row("artnet", 4, 0, 2)}));
    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]})")));
    EXPECT_TRUE(engine.scheduler().idle_timer()->isActive());
    engine.scheduler().flush_timer()->stop();
    engine.scheduler().flush();
    ASSERT_TRUE(engine.scheduler().dirty().empty());

    engine.release_fixture("1", 2.0);
    EXPECT_TRUE(engine.scheduler().fade_timer()->isActive());
    EXPECT_FALSE(engine.scheduler().idle_timer()->isActive());
    EXPECT_EQ(engine.scheduler().dirty(), (std::set<int>{4}));

    engine.cancel_all_fades();
    EXPECT_FALSE(engine.scheduler().fade_timer()->isActive());
    EXPECT_TRUE(engine.scheduler().idle_timer()->isActive());
    EXPECT_EQ(engine.scheduler().dirty(), (std::set<int>{4, 5}));
}

TEST_F(Fades, PatchChangesKeepFadesOfFixturesThatStay) {
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 1, 11)})));
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked", "2": "tracked"})")));
    engine._build_local_frames();
    engine.release_fixture("1", 2.0);
    engine.release_fixture("2", 2.0);

    // Fixture 1 moves to universe 3 and keeps its fade and output; fixture 2 leaves the patch.
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 3, 1)})));
    EXPECT_TRUE(engine.has_active_fade("1"));
    EXPECT_FALSE(engine.has_active_fade("2"));
    EXPECT_FALSE(engine.get_logical_output("1").empty());
    EXPECT_TRUE(engine.get_logical_output("2").empty());

    // A patch without fixtures drops everything.
    engine.set_patch(PatchPlan::from_json(J(R"({"fixtures": []})")));
    EXPECT_TRUE(engine.fades().empty());
    EXPECT_FALSE(engine.planner().last_output("1"));
    EXPECT_FALSE(engine.planner().last_output("2"));
}

struct InputCase {
    const char* name;
    const char* attributes;
    int patch_channel;
    const char* expected;
};

const InputCase INPUT_CASES[] = {
    {"8-bit reads its slot", R"([{"attr": "zoom", "coarse": 1}])", 1, R"({"zoom": 1})"},
    {"16-bit reads coarse and fine", R"([{"attr": "pan", "coarse": 1, "fine": 2}])", 1, R"({"pan": 258})"},
    {"slot 512 reads 0", R"([{"attr": "zoom", "coarse": 2}])", 512, R"({"zoom": 0})"},
    {"16-bit half out of range", R"([{"attr": "pan", "coarse": 1, "fine": 2}])", 512, R"({"pan": 51200})"},
    {"fine alone without an integer coarse", R"([{"attr": "pan", "coarse": 1.0, "fine": 2}])", 1,
     R"({"pan": 2})"},
    {"names trimmed, unallowed left out",
     R"([{"attr": " Pan ", "coarse": 3}, {"attr": "tilt", "coarse": 1}])", 1, R"({"pan": 3})"},
};

TEST(DmxEngineInputLogical, ReadsTheConsoleWireValues) {
    for (const InputCase& c : INPUT_CASES) {
        SCOPED_TRACE(c.name);
        TestEngine engine(services_with(catalog_with_mode(c.attributes)));
        engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, c.patch_channel)})));
        engine.set_show_mode(ShowModeInput::from_json(
            J(R"({"enabled": false, "mode": "merge", "allowed_attrs": ["pan", "zoom"]})")));
        DmxFrame console = frame_with({{0, 1}, {1, 2}, {2, 3}});
        console[511] = 200;
        engine.install_console({{1, console}});
        EXPECT_EQ(core::Json(engine.get_input_logical("1")), J(c.expected));
    }
}

TEST(DmxEngineInputLogical, EmptyWithoutMergeReceiversOrAFixtureToRead) {
    FixtureCatalog catalog = catalog_with_mode(SPOT_ATTRIBUTES);
    catalog["attrs_key"] = J(R"({"modes": [{"name": "Default", "attrs": [{"attr": "pan", "coarse": 1}]}]})");
    TestEngine engine(services_with(catalog));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 1, 1, "missing"),
                                                    patched("3", 1, 1, "attrs_key"), patched("4", 2, 1)})));
    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]})")));
    EXPECT_TRUE(engine.get_input_logical("1").empty());  // no receiver group

    engine.install_console({{1, frame_with({{0, 1}})}});
    EXPECT_EQ(core::Json(engine.get_input_logical(1)), J(R"({"pan": 256})"));
    EXPECT_EQ(core::Json(engine.get_input_logical("4")), J(R"({"pan": 0})"));  // no frame on universe 2
    EXPECT_TRUE(engine.get_input_logical("2").empty());
    EXPECT_TRUE(engine.get_input_logical("3").empty());
    EXPECT_TRUE(engine.get_input_logical("9").empty());

    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "standalone", "allowed_attrs": ["pan"]})")));
    EXPECT_TRUE(engine.get_input_logical("1").empty());
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
