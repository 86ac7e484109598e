// The frame builder: the bytes each case writes, the show-mode and merge filters, release control, and
// values that cannot be used.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "support/log_capture.h"

namespace spotwright::dmx::engine::testing {
namespace {

using Bytes = std::vector<std::pair<int, int>>;

// One row runs a single fixture "1" on universe 1 through the builder. The bytes and the recorded
// value are checked separately because they part ways: a mask or the end of the frame changes what
// is sent, while the record keeps the clamped control value. With control 200 and mask 0.25 the
// byte is 150 and the record still says 200.
struct ByteCase {
    const char* name;
    const char* attributes;  // the mode's attribute records
    // Counted from 1, as are coarse and fine, so a byte lands at index patch_channel + coarse - 2.
    // Channel 10 with coarse 1 gives index 9; channel 512 with coarse 2 gives 512, one past the
    // last index of the frame.
    int patch_channel;
    const char* attrs;        // fixture "1"'s control attrs
    const char* attenuation;  // mask attenuation record, or null
    // Listed by rising index, since the comparison is of whole vectors. A zero that was written
    // looks the same here as a byte left alone, so for the control -5 the list is empty and the
    // recorded 0 is what shows the clamp.
    Bytes bytes;              // every non-zero byte of universe 1
    // The value after clamping and truncation but before the mask, and kept even when its byte
    // falls outside the frame.
    const char* recorded;     // get_logical_output("1")
};

// The numbers are chosen so that each rule leaves its own trace. 4660 is 0x1234, so a 16-bit
// attribute gives 0x12 and 0x34, and the same value clamps to 255 once the attribute is 8-bit. The
// mask scales by one minus its value: 200 * 0.75 = 150, and 65535 * 0.5 = 32767.5 truncates to
// 0x7FFF. A mask of 1.2 would give a negative result, which ends as 0.
const ByteCase BYTE_CASES[] = {
    {"16-bit at channel 10",
     R"([{"attr": "pan", "coarse": 1, "fine": 2}])",
     10,
     R"({"pan": {"value": 4660}})",
     nullptr,
     {{9, 0x12}, {10, 0x34}},
     R"({"pan": 4660})"},
    {"8-bit clamps 300 to 255",
     R"([{"attr": "dim", "coarse": 1}])",
     1,
     R"({"dim": {"value": 300}})",
     nullptr,
     {{0, 255}},
     R"({"dim": 255})"},
    {"negative clamps to 0",
     R"([{"attr": "dim", "coarse": 1}])",
     1,
     R"({"dim": {"value": -5}})",
     nullptr,
     {},
     R"({"dim": 0})"},
    {"16-bit clamps 70000",
     R"([{"attr": "pan", "coarse": 1, "fine": 2}])",
     1,
     R"({"pan": {"value": 70000}})",
     nullptr,
     {{0, 255}, {1, 255}},
     R"({"pan": 65535})"},
    {"fraction truncates",
     R"([{"attr": "dim", "coarse": 1}])",
     1,
     R"({"dim": {"value": 127.9}})",
     nullptr,
     {{0, 127}},
     R"({"dim": 127})"},
    {"channel 512 writes index 511",
     R"([{"attr": "dim", "coarse": 1}])",
     512,
     R"({"dim": {"value": 9}})",
     nullptr,
     {{511, 9}},
     R"({"dim": 9})"},
    {"index 512 is dropped but recorded",
     R"([{"attr": "dim", "coarse": 2}])",
     512,
     R"({"dim": {"value": 9}})",
     nullptr,
     {},
     R"({"dim": 9})"},
    {"16-bit at 511 fits",
     R"([{"attr": "pan", "coarse": 1, "fine": 2}])",
     511,
     R"({"pan": {"value": 4660}})",
     nullptr,
     {{510, 0x12}, {511, 0x34}},
     R"({"pan": 4660})"},
    {"16-bit at 511 loses its fine byte",
     R"([{"attr": "pan", "coarse": 2, "fine": 3}])",
     511,
     R"({"pan": {"value": 4660}})",
     nullptr,
     {{511, 0x12}},
     R"({"pan": 4660})"},
    {"fractional fine makes it 8-bit",
     R"([{"attr": "pan", "coarse": 1, "fine": 2.0}])",
     1,
     R"({"pan": {"value": 4660}})",
     nullptr,
     {{0, 255}},
     R"({"pan": 255})"},
    {"16-bit without coarse writes only fine",
     R"([{"attr": "pan", "fine": 2}])",
     1,
     R"({"pan": {"value": 4660}})",
     nullptr,
     {{1, 0x34}},
     R"({"pan": 4660})"},
    {"names are trimmed and lower-cased",
     R"([{"attr": " Pan ", "coarse": 1}, {"attr": "PAN", "coarse": 2}])",
     1,
     R"({"pan": {"value": 7}})",
     nullptr,
     {{0, 7}, {1, 7}},
     R"({"pan": 7})"},
    {"missing control writes 0",
     R"([{"attr": "dim", "coarse": 1}, {"attr": "zoom", "coarse": 2}])",
     1,
     R"({"dim": {"value": 3}})",
     nullptr,
     {{0, 3}},
     R"({"dim": 3, "zoom": 0})"},
    {"later attribute wins",
     R"([{"attr": "a", "coarse": 1}, {"attr": "b", "coarse": 1}])",
     1,
     R"({"a": {"value": 1}, "b": {"value": 2}})",
     nullptr,
     {{0, 2}},
     R"({"a": 1, "b": 2})"},
    {"mask 0.25 keeps three quarters",
     R"([{"attr": "intensity", "coarse": 1}])",
     1,
     R"({"intensity": {"value": 200}})",
     R"({"1": 0.25})",
     {{0, 150}},
     R"({"intensity": 200})"},
    {"mask on 16-bit truncates",
     R"([{"attr": "intensity", "coarse": 1, "fine": 2}])",
     1,
     R"({"intensity": {"value": 65535}})",
     R"({"1": 0.5})",
     {{0, 0x7F}, {1, 0xFF}},
     R"({"intensity": 65535})"},
    {"mask 0 leaves it",
     R"([{"attr": "intensity", "coarse": 1}])",
     1,
     R"({"intensity": {"value": 200}})",
     R"({"1": 0})",
     {{0, 200}},
     R"({"intensity": 200})"},
    {"mask above 1 gives 0",
     R"([{"attr": "intensity", "coarse": 1}])",
     1,
     R"({"intensity": {"value": 200}})",
     R"({"1": 1.2})",
     {},
     R"({"intensity": 200})"},
    {"mask leaves pan alone",
     R"([{"attr": "pan", "coarse": 1}])",
     1,
     R"({"pan": {"value": 200}})",
     R"({"1": 1.0})",
     {{0, 200}},
     R"({"pan": 200})"},
};

// Rows share nothing but the table: each gets its own catalog and engine, so a new row may be
// added anywhere in the list.
TEST(DmxEngineFrames, WritesTheBytesOfEachCase) {
    for (const ByteCase& c : BYTE_CASES) {
        SCOPED_TRACE(c.name);
        TestEngine engine(services_with(catalog_with_mode(c.attributes)));
        engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, c.patch_channel)})));
        // The row gives the inner attrs record alone; the two closing braces end fixture "1" and
        // the record of all fixtures.
        engine.set_fixture_controls(
            FixtureControlsInput::from_json(J(std::string(R"({"1": {"attrs": )") + c.attrs + "}}")));
        // With null the setter is not called at all, which is a different case from the row that
        // hands over a mask of 0.
        if (c.attenuation) engine.set_mask_attenuation(MaskAttenuationInput::from_json(J(c.attenuation)));
        const UniverseFrames frames = engine._build_local_frames();
        // Checked with ASSERT because the next line reads universe 1 with at(), which throws when
        // the key is missing. A failure here ends the whole test, so later rows do not run.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(nonzero(frames.at(1)), c.bytes);
        EXPECT_EQ(core::Json(engine.get_logical_output("1")), J(c.recorded));
    }
}

// Which universes come back depends on the patch when no target is given, and on the target alone
// when there is one.
TEST(DmxEngineFrames, ResultHoldsTouchedOrTargetUniverses) {
    TestEngine engine(services_with(catalog_with_mode(SPOT_ATTRIBUTES)));
    EXPECT_TRUE(engine._build_local_frames().empty());

    // A fixture whose type is missing still brings its universe, as zeros.
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 3, 1), patched("2", 4, 1, "missing")})));
    // No controls have been handed over yet, so this build records zoom 0 for fixture "1". The
    // last check of the test relies on that.
    UniverseFrames frames = engine._build_local_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(nonzero(frames.at(4)).empty());

    // With a target set the result is exactly the target, and other fixtures are not processed.
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"zoom": {"value": 5}}}})")));
    // Nothing is patched on universe 2, so its frame can hold zeros alone, and universes 3 and 4
    // must be absent.
    frames = engine._build_local_frames(std::set<int>{2});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(nonzero(frames.at(2)).empty());
    // Had the build for universe 2 also run fixture "1" on universe 3, the record would now show
    // the new control value 5.
    EXPECT_EQ(engine.get_logical_output("1").find("zoom")->as_int(), 0);  // still the first build's value
}

// Frames are built in place from build to build: nothing of an earlier patch, console frame or target
// shows in a later build.
TEST(DmxEngineFrames, ABuildCarriesNothingOfTheBuildsBefore) {
    // One engine is used to the end on purpose: anything left in its reused frames would show up
    // in a later step.
    TestEngine engine(services_with(catalog_with_mode(R"([{"attr": "intensity", "coarse": 1}])")));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"intensity": {"value": 200}}}})")));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1)})));
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators; the preprocessor does not group by braces.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{0, 200}}));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 11)})));
    // The fixture moved from channel 1 to 11 within the same universe, so index 0 has to be back
    // at zero while index 10 takes the value.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{10, 200}}));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 2, 5)})));
    UniverseFrames frames = engine._build_local_frames();
    // Universe 1 no longer has a fixture and must leave the result altogether, not stay as a frame
    // of zeros.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(nonzero(frames.at(2)), (Bytes{{4, 200}}));

    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["intensity"]})")));
    // Under show mode the fixture must be controlled for its intensity to be written; without this
    // the console byte at index 4 would win in the builds below.
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    // The reference to the receiver is kept so that later steps can change what the console sends
    // without installing it again.
    FakeReceiver& console = engine.install_console({{2, frame_with({{0, 0x11}, {4, 0x44}, {9, 0x99}})}});
    // Index 4 holds both a console byte and our intensity, and ours replaces 0x44. Universe 3 is
    // in this target so that the next build, for universe 2 alone, has something to drop.
    EXPECT_EQ(nonzero(engine._build_local_frames(std::set<int>{2, 3}).at(2)),
              (Bytes{{0, 0x11}, {4, 200}, {9, 0x99}}));
    // The new console frame lacks indexes 0 and 9, so the 0x11 and 0x99 of the frame before must
    // be gone from the next build.
    console.frames = {{2, frame_with({{1, 0x22}})}};
    frames = engine._build_local_frames(std::set<int>{2});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(nonzero(frames.at(2)), (Bytes{{1, 0x22}, {4, 200}}));
    console.frames.clear();
    // With no console frame for the universe the base is zeros, not the console frame seen last.
    EXPECT_EQ(nonzero(engine._build_local_frames(std::set<int>{2}).at(2)), (Bytes{{4, 200}}));
}

// Each universe finds its own frame, the lowest and the highest alike, and a new patch leaves
// nothing of where the old one kept its universes.
TEST(DmxEngineFrames, EveryUniverseBuildsIntoItsOwnFrameAcrossPatches) {
    // Each fixture has its own intensity, 10 to 40, so a frame that ends up under the wrong
    // universe can be told by its byte.
    TestEngine engine(services_with(catalog_with_mode(R"([{"attr": "intensity", "coarse": 1}])")));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"intensity": {"value": 10}}},
        "2": {"attrs": {"intensity": {"value": 20}}}, "3": {"attrs": {"intensity": {"value": 30}}},
        "4": {"attrs": {"intensity": {"value": 40}}}})")));
    // The universes are patched out of order and far apart, so neither the order of the patch nor
    // the universe number itself can serve as a frame's position.
    engine.set_patch(PatchPlan::from_json(
        patch_of({patched("1", 2, 1), patched("2", 63999, 1), patched("3", 500, 1), patched("4", 1, 1)})));
    UniverseFrames frames = engine._build_local_frames();
    // Whole frames are compared here, so a stray byte anywhere in any of the four fails the test,
    // as does an extra universe.
    EXPECT_EQ(frames, (UniverseFrames{{1, frame_with({{0, 40}})},
                                      {2, frame_with({{0, 10}})},
                                      {500, frame_with({{0, 30}})},
                                      {63999, frame_with({{0, 20}})}}));

    engine.set_patch(PatchPlan::from_json(patch_of({patched("3", 500, 1), patched("1", 3, 1)})));
    // The target names the old universes too, so their frames are there to be looked at. Fixtures
    // "2" and "4" still have controls but no place in the patch, so 1, 2 and 63999 must be all
    // zeros.
    frames = engine._build_local_frames(std::set<int>{1, 2, 3, 500, 63999});
    EXPECT_EQ(frames, (UniverseFrames{{1, DmxFrame{}},
                                      {2, DmxFrame{}},
                                      {3, frame_with({{0, 10}})},
                                      {500, frame_with({{0, 30}})},
                                      {63999, DmxFrame{}}}));
}

// Walks through the inputs one at a time, catalog, mask, show mode, ownership and controls, with a
// build after each group. If the engine kept a prepared plan that one of the setters failed to
// refresh, the build after it would still show the old bytes.
TEST(DmxEngineFrames, EveryChangeReachesTheNextBuild) {
    FixtureCatalog catalog = catalog_with_mode(R"([{"attr": "intensity", "coarse": 1}])");
    DmxEngineServices services;
    // The lambda holds a reference to the local catalog, so assigning to it changes what the next
    // load returns. It has to be declared before the engine so that it outlives it.
    services.load_catalog = [&] { return catalog; };
    TestEngine engine(services);
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1)})));
    // The mode has no zoom yet, so the zoom control gives no byte until the catalog is reloaded.
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"intensity": {"value": 200}, "zoom": {"value": 9}}}})")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{0, 200}}));

    catalog = catalog_with_mode(R"([{"attr": "zoom", "coarse": 3}, {"attr": "intensity", "coarse": 2}])");
    engine.reload_catalog();
    // The patch and the controls are not handed over again: the reload alone must place intensity
    // at index 1 and zoom, whose control was waiting, at index 2.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 200}, {2, 9}}));

    engine.set_mask_attenuation(MaskAttenuationInput::from_json(J(R"({"1": 0.5})")));
    // 200 * 0.5 = 100. Zoom is not an intensity, so the mask leaves its 9 alone.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {2, 9}}));

    // Live, only the allowed zoom of the tracked fixture follows its control; intensity holds.
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "allowed_attrs": ["zoom"]})")));
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"intensity": {"value": 50}, "zoom": {"value": 11}}}})")));
    // A control of 50 under the mask would have given 25; the 100 shows that intensity is held as
    // it was when show mode came on.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {2, 11}}));
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "idle"})")));
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"intensity": {"value": 50}, "zoom": {"value": 12}}}})")));
    // The idle fixture keeps zoom 11, the last value written while it was tracked. It neither
    // follows the new 12 nor falls back to the 9 it had at go-live.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{1, 100}, {2, 11}}));
}

// Expects `engine` to build what an engine given only `patch` and `controls` builds.
void expect_builds_as_alone(TestEngine& engine, const DmxEngineServices& services, const core::Json& patch,
                            const char* controls) {
    // The comparison engine has no earlier patch, controls or builds, so whatever differs must
    // come from what the engine under test went through before.
    TestEngine alone(services);
    alone.set_patch(PatchPlan::from_json(patch));
    alone.set_fixture_controls(FixtureControlsInput::from_json(J(controls)));
    const UniverseFrames built = engine._build_local_frames();
    const UniverseFrames expected = alone._build_local_frames();
    // ASSERT leaves this helper but not the test that called it. Equal sizes together with at()
    // for each expected universe mean that both results hold the same universes.
    ASSERT_EQ(built.size(), expected.size());
    for (const auto& [universe, frame] : expected) EXPECT_EQ(nonzero(built.at(universe)), nonzero(frame));
}

// Records handed over one after another, in place where only values change and anew otherwise: after
// each, the engine builds what an engine given that record alone builds.
TEST(DmxEngineFrames, ControlsHandedOverInTurnBuildAsTheLastAlone) {
    // Neighbouring records differ in one respect at a time: a number, a text, a fraction, a
    // missing or unusable state, the order of the fixtures, a repeated fixture id. Their order is
    // part of the test, since what matters is the step from one record to the next; a new record
    // should be placed next to the one it is meant to follow.
    const char* records[] = {
        R"({"1": {"attrs": {"pan": {"value": 100}, "zoom": {"value": 3}}}, "2": {"attrs": {"zoom": {"value": 5}}}})",
        R"({"1": {"attrs": {"pan": {"value": 40000}, "zoom": {"value": 0}}}, "2": {"attrs": {"zoom": {"value": 9}}}})",
        R"({"1": {"attrs": {"pan": {"value": "left"}, "zoom": {"value": 7}}}, "2": {"attrs": {"zoom": {"value": 9}}}})",
        R"({"1": {"attrs": {"pan": {"value": "right"}, "zoom": {"value": 8}}}, "2": {"attrs": {"zoom": {"value": 9}}}})",
        R"({"1": {"attrs": {"pan": {"value": 1.5}, "zoom": {"value": 2}}}, "2": {"attrs": {"zoom": {"value": 9}}}})",
        R"({"1": {"attrs": {"pan": {"value": 300.9}, "zoom": {"value": 2}}}, "2": {"attrs": {"zoom": {"value": 9}}}})",
        R"({"1": {"attrs": {"pan": {"value": 300}, "zoom": {"value": 2}}}, "2": {}})",
        R"({"1": {"attrs": {"pan": {"value": 300}, "zoom": {"value": 2}}}, "2": {"attrs": {"zoom": 5}}})",
        R"({"1": {"attrs": {"pan": {"value": 300}, "zoom": {"value": 2}}}, "2": {"attrs": {"zoom": 0}}})",
        R"({"1": 0, "2": {"attrs": {"zoom": {"value": 4}}}})",
        R"({"1": 5, "2": {"attrs": {"zoom": {"value": 4}}}})",
        R"({"1": {"attrs": false}, "2": {"attrs": {"zoom": {"value": 4}}}})",
        R"({"1": {"attrs": true}, "2": {"attrs": {"zoom": {"value": 4}}}})",
        R"({"2": {"attrs": {"zoom": {"value": 6}}}, "1": {"attrs": {"zoom": {"value": 1}}}})",
        R"({"2": {"attrs": {"zoom": {"value": 6}}}, "1": {"attrs": {"zoom": {"value": 1}}}, "1": {"attrs": {"zoom": {"value": 12}}}})",
        R"({"1": {"attrs": {"pan": {"value": [1]}}}, "2": {"attrs": {"zoom": {"value": 4}}}})",
        R"({"1": {"attrs": {"pan": {"value": [2]}}}, "2": {"attrs": {"zoom": {"value": 4}}}})",
        R"({})",
    };
    const auto services = services_with(catalog_with_mode(SPOT_ATTRIBUTES));
    // Fixture "1" is patched on two universes, so a changed value has to reach both places.
    const core::Json patch = patch_of({patched("1", 1, 1), patched("2", 1, 11), patched("1", 2, 1)});
    // This engine lives through all the records, while the one it is compared with is made new for
    // each.
    TestEngine engine(services);
    engine.set_patch(PatchPlan::from_json(patch));
    test::LogCapture log(core::log::Level::Warning);  // the unusable values warn
    int step = 0;
    for (const char* text : records) {
        SCOPED_TRACE(text);
        core::Json record = J(text);
        // Odd steps pass the record as an lvalue and even steps give it away with std::move, so
        // both ways of reading it are used. As it may be emptied by the move, the helper is given
        // the text and parses it again.
        if (++step % 2) {
            engine.set_fixture_controls(FixtureControlsInput::from_json(record));
        } else {
            engine.set_fixture_controls(FixtureControlsInput::from_json(std::move(record)));
        }
        expect_builds_as_alone(engine, services, patch, text);
    }
}

// Attribute values written by index into a copy of the controls last handed over (the same layout)
// build what the whole record with those values builds, also once the patch is planned again and
// while the patch is empty; the controls of another layout then build as they are.
TEST(DmxEngineFrames, AttributeValuesByIndexBuildAsTheWholeRecord) {
    struct Case {
        const char* base;
        // An index counts attributes through the whole record in the order they stand there,
        // across fixtures. In the first case pan and zoom of "1" are 0 and 1, pan of "9" is 2 and
        // zoom of "2" is 3, so {3, 70000} sets the zoom of "2". The unpatched fixture "9" takes up
        // an index all the same.
        std::vector<std::pair<std::uint32_t, std::int64_t>> values;
        const char* whole;
    };
    // An attribute without a usable value still has its index. In the third case the zoom with
    // only an invert is 0 and the pan "left" is 1, so the zoom of "2" is found at 2. Leaving such
    // attributes out of the count would shift each value after them.
    const Case cases[] = {
        {R"({"1": {"attrs": {"pan": {"value": 100}, "zoom": {"value": 3}}}, "9": {"attrs": {"pan": {"value": 1}}}, "2": {"attrs": {"zoom": {"value": 5}}}})",
         {{0, 40000}, {3, 70000}, {2, 8}},
         R"({"1": {"attrs": {"pan": {"value": 40000}, "zoom": {"value": 3}}}, "9": {"attrs": {"pan": {"value": 8}}}, "2": {"attrs": {"zoom": {"value": 70000}}}})"},
        // A state that is no record holds no value: one written at its index is not read.
        {R"({"1": {"attrs": {"pan": {"value": 100}, "zoom": 4}}, "2": {"attrs": {"zoom": {"value": 5}}}})",
         {{2, 9}, {0, -5}, {1, 60}},
         R"({"1": {"attrs": {"pan": {"value": -5}, "zoom": 4}}, "2": {"attrs": {"zoom": {"value": 9}}}})"},
        // Nor is one of an attribute without a value, or of a value that is no number.
        {R"({"1": {"attrs": {"zoom": {"invert": true}, "pan": {"value": "left"}}}, "2": {"attrs": {"zoom": {"value": 1}}}})",
         {{0, 30}, {1, 200}, {2, 6}},
         R"({"1": {"attrs": {"zoom": {"invert": true}, "pan": {"value": "left"}}}, "2": {"attrs": {"zoom": {"value": 6}}}})"},
        // Inverts and modes are no values; fixture 1, patched twice, takes its value on both.
        {R"({"1": {"attrs": {"zoom": {"value": 1}}}, "2": {"attrs": {"zoom": {"value": 3, "invert": true}, "pan": {"invert": false, "value": 4}}, "xy_mode": "a"}})",
         {{0, 11}, {2, 14}},
         R"({"1": {"attrs": {"zoom": {"value": 11}}}, "2": {"attrs": {"zoom": {"value": 3, "invert": true}, "pan": {"invert": false, "value": 14}}, "xy_mode": "a"}})"},
    };
    const auto services = services_with(catalog_with_mode(SPOT_ATTRIBUTES));
    const core::Json patch = patch_of({patched("1", 1, 1), patched("2", 1, 11), patched("1", 2, 1)});
    const auto expect_builds_as = [&](TestEngine& engine, const char* whole) {
        expect_builds_as_alone(engine, services, patch, whole);
    };
    test::LogCapture log(core::log::Level::Warning);  // the unusable values warn
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        TestEngine engine(services);
        engine.set_patch(PatchPlan::from_json(patch));
        // Kept unchanged, so that the original values can be handed over again further down under
        // the same layout id.
        const FixtureControlsInput base = FixtureControlsInput::from_json(J(c.base));
        engine.set_fixture_controls(base);
        FixtureControlsInput next = base;
        // The premise of the case: the engine can take over bare values when the id is one it
        // knows. With a new id it would plan anew and the step under test would not be reached.
        ASSERT_EQ(next.layout_id(), base.layout_id());
        for (const auto& [index, value] : c.values) next.set_value(index, value);
        engine.set_fixture_controls(next);
        expect_builds_as(engine, c.whole);
        // The same patch again makes the engine plan from the controls it holds, which must
        // include the values written by index and not those of the base.
        engine.set_patch(PatchPlan::from_json(patch));
        expect_builds_as(engine, c.whole);

        // Values taken while nothing is patched reach the plan of the next patch.
        engine.set_patch(PatchPlan::from_json(J("{}")));
        // The engine last held the changed copy; going back to the base under the same id must
        // undo the written values even though there is no plan to write them to.
        engine.set_fixture_controls(base);
        EXPECT_TRUE(engine._build_local_frames().empty());
        engine.set_patch(PatchPlan::from_json(patch));
        expect_builds_as(engine, c.base);

        // This record is parsed on its own, so it has its own id even though it has the same
        // fixtures as the base. The base is then parsed anew as well, and none of the values
        // written by index may show in its build.
        engine.set_fixture_controls(FixtureControlsInput::from_json(J(c.whole)));  // another layout
        engine.set_fixture_controls(FixtureControlsInput::from_json(J(c.base)));
        expect_builds_as(engine, c.base);
    }
}

// A layout is named by its id: copies share it, and every change of fixtures or attributes (or a
// clear) gives a new one, while writing values keeps it.
TEST(DmxEngineFrames, ControlsLayoutIdFollowsTheLayout) {
    FixtureControlsInput input;
    input.add_fixture("1");
    // The returned index is the handle for set_value and values(); it holds for copies too, as
    // long as the layout stays the same.
    const std::uint32_t pan = input.add_attr("pan");
    const std::uint64_t first = input.layout_id();
    // 0 is kept apart from real layouts, so it cannot be mistaken for the id of one that has been
    // handed over.
    EXPECT_NE(first, 0u);
    input.set_value(pan, 5);
    EXPECT_EQ(input.layout_id(), first);
    FixtureControlsInput copy = input;
    EXPECT_EQ(copy.layout_id(), first);
    EXPECT_EQ(copy.values()[pan], 5);
    copy.add_attr("tilt");
    // The copy now has an attribute more. Under the old id the engine would take its values for
    // those of the shorter layout.
    EXPECT_NE(copy.layout_id(), first);
    FixtureControlsInput moved = std::move(input);
    EXPECT_EQ(moved.layout_id(), first);
    // The id goes with the contents. If the emptied source kept it, two inputs with different
    // contents would carry one id.
    EXPECT_NE(input.layout_id(), first);  // NOLINT(bugprone-use-after-move): a moved-from input is empty
    EXPECT_TRUE(input.empty());           // NOLINT(bugprone-use-after-move)
    moved.clear();
    // Clearing takes the attributes away, so indexes handed out before no longer mean anything and
    // the old id must not be reused.
    EXPECT_NE(moved.layout_id(), first);
    // The same fixtures and attributes built again are another layout: the engine plans them anew.
    FixtureControlsInput again;
    again.add_fixture("1");
    again.add_attr("pan");
    EXPECT_NE(again.layout_id(), first);
}

// The show_mode section is read by the rules show mode runs by: a value it cannot take is named and
// read as missing, so it never turns show mode on or merges.
TEST(DmxEngineFrames, ShowModeIsReadAsItRunsOrNamed) {
    // Collects one entry for each value that could not be used; reading goes on past it, so the
    // good names in the same list are still taken.
    core::EntryProblems problems;
    ShowModeInput parsed = ShowModeInput::from_json(
        J(R"({"enabled": 1, "mode": "merge", "allowed_attrs": [" Pan ", "", "TILT", 7, "gobo", "pan"]})"),
        &problems);
    // The number 1 is accepted as true without being named as a problem.
    EXPECT_TRUE(parsed.enabled);
    EXPECT_EQ(parsed.mode, ShowModeInput::Mode::Merge);
    // " Pan " and "pan" come to the same name after trimming and lower-casing, and the set holds
    // it once. "gobo" is well formed but not an attribute that show mode lets through.
    EXPECT_EQ(parsed.allowed_attrs, (std::set<std::string>{"pan", "tilt"}));
    EXPECT_TRUE(parsed.validate().empty());
    // The set above sorts its names; this call keeps the order of the record instead and drops the
    // second "tilt".
    EXPECT_EQ(ShowModeInput::allowed_in_order(J(R"({"allowed_attrs": ["tilt", 7, " Pan", "tilt"]})")),
              (std::vector<std::string>{"tilt", "pan"}));
    std::vector<std::string> named;
    // The numbers in the entries count places in the list as it was written, from 0, so skipped
    // entries do not shift them: the text 7 stands at 3.
    for (const core::EntryProblem& p : problems) named.push_back(p.entry + " " + p.value + " " + p.why);
    EXPECT_EQ(named, (std::vector<std::string>{
                         R"(allowed_attrs[1] "" not an attribute show mode can let through)",
                         "allowed_attrs[3] 7 not a text",
                         R"(allowed_attrs[4] "gobo" not an attribute show mode can let through)",
                     }));

    // Each section has exactly one problem. "Merge" is refused because the mode is matched
    // exactly, unlike attribute names, which are lower-cased. In the last row the section itself
    // is the wrong kind, so its entry name is empty and the joined text starts with a blank.
    const struct {
        const char* section;
        const char* problem;
    } spoiled[] = {
        {R"({"enabled": "abc", "mode": "merge"})", R"(enabled "abc" not true or false)"},
        {R"({"enabled": null})", "enabled null not true or false"},
        {R"({"enabled": true, "mode": "Merge"})", R"(mode "Merge" not "standalone" or "merge")"},
        {R"({"enabled": true, "mode": ["merge"]})", R"(mode ["merge"] not "standalone" or "merge")"},
        {R"({"enabled": true, "allowed_attrs": "pan"})", R"(allowed_attrs "pan" not a list)"},
        {R"(["merge"])", R"( ["merge"] not a record)"},
    };
    for (const auto& c : spoiled) {
        SCOPED_TRACE(c.section);
        // The list is shared by all rows; it is emptied so that the count of one below is of this
        // row alone.
        problems.clear();
        const ShowModeInput read = ShowModeInput::from_json(J(c.section), &problems);
        // Either half being unusable is enough: "abc" with a valid "merge" does not merge, and
        // neither does a valid true with "Merge".
        EXPECT_FALSE(read.merging());
        EXPECT_TRUE(read.allowed_attrs.empty());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].entry + " " + problems[0].value + " " + problems[0].why, c.problem);
    }
    // merging() would also be false for show mode running in standalone, so the flag itself is
    // checked here. The list of problems is left out, which from_json allows.
    EXPECT_FALSE(ShowModeInput::from_json(J(R"({"enabled": "abc"})")).enabled);

    TestEngine engine(services_with(catalog_with_mode(SPOT_ATTRIBUTES)));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1)})));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"zoom": {"value": 9}}}})")));
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})")));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "allowed_attrs": ["zoom"]})")));
    const UniverseFrames before = engine._build_local_frames();
    // from_json would drop or tidy these names, but a caller can fill the struct directly. Then
    // the setter is the last place to refuse a name that could match no attribute.
    for (const char* name : {"", "Zoom", " zoom"}) {
        SCOPED_TRACE(name);
        ShowModeInput bad;
        bad.enabled = true;
        bad.allowed_attrs = {"pan", name};
        EXPECT_EQ(bad.validate().size(), 1u);
        EXPECT_THROW(engine.set_show_mode(bad), std::invalid_argument);
        // The refused input must leave the engine as it was, with the earlier show mode still
        // running.
        EXPECT_EQ(engine._build_local_frames(), before);
    }
}

// A patch without fixtures empties the plan; values handed over in place meanwhile must not reach the
// attributes the plan held before (their texts are freed), and the next patch builds as a fresh engine.
TEST(DmxEngineFrames, ControlsHandedOverWhileThePatchIsEmpty) {
    const auto services = services_with(catalog_with_mode(SPOT_ATTRIBUTES));
    const core::Json patch = patch_of({patched("1", 1, 1)});
    // Only the pan text differs between calls, so the records keep one shape. The texts are long
    // because short ones usually sit inside the string object, where a leftover reference to a
    // freed text would be less likely to show.
    const auto controls = [](const char* pan) {
        return J(std::string(R"({"1": {"attrs": {"pan": {"value": ")") + pan +
                 R"("}, "zoom": {"value": 7}}}})");
    };
    test::LogCapture log(core::log::Level::Warning);  // the unusable values warn
    TestEngine engine(services);
    engine.set_patch(PatchPlan::from_json(patch));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(controls("a text far too long to be any number")));
    // Builds once with the full plan, so that there are planned attributes with a text value
    // before the patch is emptied.
    engine._build_local_frames();
    // A patch can be without fixtures in two ways: the list is missing, or it is there but is not
    // a list.
    for (const char* empty : {"{}", R"({"fixtures": "none"})"}) {
        SCOPED_TRACE(empty);
        engine.set_patch(PatchPlan::from_json(J(empty)));
        engine.set_fixture_controls(
            FixtureControlsInput::from_json(controls("another text far too long to be a number")));
        // A second record of the same shape follows while nothing is patched, so a value change in
        // place is tried against an empty plan.
        engine.set_fixture_controls(
            FixtureControlsInput::from_json(controls("yet another text that is no number at all")));
        engine.set_fixture_controls(FixtureControlsInput::from_json(
            J(R"({"2": 0, "1": {"attrs": {"zoom": {"value": 3}}}})")));  // anew
        EXPECT_TRUE(engine._build_local_frames().empty());
        engine.set_patch(PatchPlan::from_json(patch));
        engine.set_fixture_controls(
            FixtureControlsInput::from_json(controls("a last text far too long to be any number")));
        // Pan is unusable in this record too, so what the two engines must agree on is the zoom of
        // 7 and the skipped pan.
        TestEngine alone(services);
        alone.set_patch(PatchPlan::from_json(patch));
        alone.set_fixture_controls(
            FixtureControlsInput::from_json(controls("a last text far too long to be any number")));
        EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), nonzero(alone._build_local_frames().at(1)));
    }
}

// Later means later in the patch list, and it goes by byte: what the second fixture writes
// replaces what lies there, zeros included.
TEST(DmxEngineFrames, OverlappingFixturesEndWithTheLaterOne) {
    TestEngine engine(services_with(catalog_with_mode(SPOT_ATTRIBUTES)));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 1, 5)})));
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"zoom": {"value": 11}, "intensity": {"value": 10}}},
                                      "2": {"attrs": {"pan": {"value": 5120}}}})")));
    // Fixture 1's intensity (index 4) and zoom (index 5) lie under fixture 2's pan.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{4, 0x14}}));
}

// A fixture's last output is what came out last: of two fixtures of one id, the later in a build of
// both and the only one in a build of its universe alone; of two attributes of one name, the later.
TEST(DmxEngineFrames, TheLastOutputIsWhatCameOutLast) {
    FixtureCatalog catalog = catalog_with_mode(R"([{"attr": "pan", "coarse": 1, "fine": 2}])");
    // This second type makes the two sources of output differ: its pan is 8-bit while the other
    // type's is 16-bit, and it has tilt twice, first 8-bit and then 16-bit.
    catalog["coarse"] = J(R"({"fixture_type_id": "coarse", "modes": [{"name": "Default", "attributes": [
        {"attr": "pan", "coarse": 1}, {"attr": "tilt", "coarse": 2}, {"attr": "tilt", "coarse": 3, "fine": 4}]}]})");
    TestEngine engine(services_with(catalog));
    // Both entries carry the id "1", so they share one control entry and one output record.
    const core::Json patch = patch_of({patched("1", 1, 1), patched("1", 2, 1, "coarse")});
    engine.set_patch(PatchPlan::from_json(patch));
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"pan": {"value": 1000}, "tilt": {"value": 700}}}})")));
    const auto pan = [&] { return engine.get_logical_output("1").find("pan")->as_int(); };

    engine._build_local_frames();
    // The control 1000 clamps to 255 in 8 bits but stays 1000 in 16, so the recorded number tells
    // which of the two fixtures wrote last.
    EXPECT_EQ(pan(), 255);  // universe 2's 8-bit pan
    // The first tilt would have recorded 255; 700 shows that the second one, with a fine byte,
    // replaced it.
    EXPECT_EQ(engine.get_logical_output("1").find("tilt")->as_int(), 700);
    engine._build_local_frames(std::set<int>{1});
    EXPECT_EQ(pan(), 1000);
    // Several builds between two reads.
    engine._build_local_frames(std::set<int>{1});
    // Nothing is read between the two builds, so the record has to follow the order of the builds
    // and not that of the patch. The pair below runs the other way round for the same reason.
    engine._build_local_frames(std::set<int>{2});
    EXPECT_EQ(pan(), 255);
    engine._build_local_frames(std::set<int>{2});
    engine._build_local_frames(std::set<int>{1});
    engine.set_patch(PatchPlan::from_json(patch));  // planned anew: the record stays
    // The read comes after the new patch, so the outcome of the last build must outlive the plan
    // that produced it.
    EXPECT_EQ(pan(), 1000);
    engine.set_patch(PatchPlan::from_json(patch_of({patched("2", 1, 1)})));
    // Once no fixture of that id is patched, its record goes too.
    EXPECT_TRUE(engine.get_logical_output("1").empty());
}

// A warning is tied to its cause and not to the fixture: "2" and "3" share the missing type, and
// the log names the first of them alone.
TEST(DmxEngineFrames, ModeResolutionAndOnceOnlyWarnings) {
    FixtureCatalog catalog = catalog_with_mode(R"([{"attr": "dim", "coarse": 1}])");
    catalog["empty"] = J(R"({"fixture_type_id": "empty", "modes": []})");
    TestEngine engine(services_with(catalog));
    const core::Json controls =
        J(R"({"1": {"attrs": {"dim": {"value": 9}}}, "2": {"attrs": {"dim": {"value": 9}}}})");
    engine.set_fixture_controls(FixtureControlsInput::from_json(controls));
    // "default" matches no mode name exactly, so the first mode is used without a warning.
    engine.set_patch(PatchPlan::from_json(J(R"({"fixtures": [
        {"fixture_id": "1", "fixture_type_id": "spot", "mode_name": "default", "patch_universe": 1, "patch_channel": 1},
        {"fixture_id": "2", "fixture_type_id": "gone", "patch_universe": 2},
        {"fixture_id": "3", "fixture_type_id": "gone", "patch_universe": 2},
        {"fixture_id": "4", "fixture_type_id": "empty", "mode_name": "Std", "patch_universe": 2}]})")));
    test::LogCapture log(core::log::Level::Warning);
    // Repeats the build because the engine may run it over and over; the log must look the same
    // after three builds as after one.
    for (int i = 0; i < 3; ++i) {
        const UniverseFrames frames = engine._build_local_frames();
        EXPECT_EQ(nonzero(frames.at(1)), (Bytes{{0, 9}}));
    }
    // The full list is compared, so an extra warning, for instance one about the mode name
    // "default", would fail here.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "WARNING dmx.engine: Fixture type 'gone' not in catalog — no DMX output for fixture '2'",
            "WARNING dmx.engine: Mode 'Std' not found in fixture 'empty' — no DMX output for fixture '4'",
        }));
    // A new patch or catalog lets each warning come once more.
    engine.set_patch(PatchPlan::from_json(patch_of({patched("2", 2, 1, "gone")})));
    engine._build_local_frames();
    engine.reload_catalog();
    engine._build_local_frames();
    // One from the first patch, one after the new patch and one after the reload.
    EXPECT_EQ(log.count("Fixture type 'gone' not in catalog"), 3);
}

// Two fixtures on universe 1: "1" tracked at channel 1, "2" idle at channel 11.
class ShowModeFrames : public ::testing::Test {
protected:
    // The values are picked so that each byte tells its origin: 258 is 0x0102 and gives 1 and 2 at
    // indexes 0 and 1, 515 is 0x0203 and gives 2 and 3 at 10 and 11. Zoom lies at 5 and 15. Show
    // mode is still off, and no build has run.
    ShowModeFrames() : engine(services_with(catalog_with_mode(SPOT_ATTRIBUTES))) {
        engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 1, 11)})));
        engine.set_fixture_controls(FixtureControlsInput::from_json(
            J(R"({"1": {"attrs": {"pan": {"value": 258}, "zoom": {"value": 7}}},
                                          "2": {"attrs": {"pan": {"value": 515}, "zoom": {"value": 8}}}})")));
        engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked", "2": "idle"})")));
    }
    // This call is the moment of go-live: the values to hold are taken from the controls as they
    // stand now, even without a build before it. Tests must therefore hand over new controls after
    // it to see what is held and what follows.
    void show(const char* mode, const char* allowed = R"(["pan"])") {
        engine.set_show_mode(ShowModeInput::from_json(J(std::string(R"({"enabled": true, "mode": ")") + mode +
                                                        R"(", "allowed_attrs": )" + allowed + "}")));
    }
    TestEngine engine;
    // Console bytes under both fixtures' pan and zoom.
    const DmxFrame console =
        frame_with({{0, 0xA0}, {1, 0xA1}, {5, 0xA5}, {10, 0xB0}, {11, 0xB1}, {15, 0xB5}});
};

// Live in standalone only the allowed attributes of controlled fixtures follow their controls; every
// other channel holds what the fixtures carried at go-live.
TEST_F(ShowModeFrames, StandaloneWritesOnlyAllowedAttributesOfControlledFixtures) {
    const Bytes at_go_live{{0, 1}, {1, 2}, {5, 7}, {10, 2}, {11, 3}, {15, 8}};
    show("standalone");
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), at_go_live);
    // 772 is 0x0304 and 1029 is 0x0405. Both fixtures get new values for pan and zoom, so that
    // each of the four can show whether it follows or holds.
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 772}, "zoom": {"value": 99}}},
              "2": {"attrs": {"pan": {"value": 1029}, "zoom": {"value": 98}}}})")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)),
              (Bytes{{0, 3}, {1, 4}, {5, 7}, {10, 2}, {11, 3}, {15, 8}}));
    EXPECT_EQ(engine.get_logical_output("2").find("pan")->as_int(), 515) << "an idle fixture records nothing";

    // Missing from the ownership map counts as idle (and keeps its last bytes); manual calibration
    // is written like tracked.
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"2": "manual_calibration"})")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)),
              (Bytes{{0, 3}, {1, 4}, {5, 7}, {10, 4}, {11, 5}, {15, 8}}));
}

TEST_F(ShowModeFrames, WithoutShowModeEveryAttributeOfEveryFixtureIsWritten) {
    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": false, "mode": "merge", "allowed_attrs": ["pan"]})")));
    engine.install_console({{1, console}});
    // Although the mode says merge and a console is installed, none of its bytes appear: with
    // enabled false the rest of the section has no say.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)),
              (Bytes{{0, 1}, {1, 2}, {5, 7}, {10, 2}, {11, 3}, {15, 8}}));
}

TEST_F(ShowModeFrames, MergeReplacesAllowedBytesOverTheConsole) {
    show("merge");
    engine.install_console({{1, console}, {2, frame_with({{0, 0x22}})}});
    // Pan of the tracked fixture replaces 0xA0 and 0xA1. Its zoom is not allowed and fixture 2 is
    // idle, so those channels carry the console's bytes and not the values held from go-live, as
    // they would in standalone.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)),
              (Bytes{{0, 1}, {1, 2}, {5, 0xA5}, {10, 0xB0}, {11, 0xB1}, {15, 0xB5}}));

    // Allowed without a control entry: 0 replaces the console's bytes.
    engine.set_fixture_controls(FixtureControlsInput::from_json(J("{}")));
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)),
              (Bytes{{5, 0xA5}, {10, 0xB0}, {11, 0xB1}, {15, 0xB5}}));

    // A target keeps other console universes out and fills missing ones with zeros plus our bytes.
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 258}}}})")));
    // Moves fixture 1 to universe 5, for which the console has no frame, and drops fixture 2.
    // Universe 1 then has no fixture left.
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 5, 1)})));
    const UniverseFrames frames = engine._build_local_frames(std::set<int>{1, 5});
    ASSERT_EQ(frames.size(), 2u);
    // With none of our fixtures on it the universe is the console's frame, byte for byte. The
    // console's universe 2 was not asked for and is covered by the size check.
    EXPECT_EQ(frames.at(1), console);
    EXPECT_EQ(nonzero(frames.at(5)), (Bytes{{0, 1}, {1, 2}}));
}

TEST_F(ShowModeFrames, MergeModeWithoutReceiversIsAStandaloneBuild) {
    show("merge");
    engine.set_fixture_controls(FixtureControlsInput::from_json(
        J(R"({"1": {"attrs": {"pan": {"value": 772}, "zoom": {"value": 99}}}})")));
    // With no console to lay the bytes over, the channels that are not ours hold their go-live
    // values. Taking zeros instead would black out zoom and the whole idle fixture.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)),
              (Bytes{{0, 3}, {1, 4}, {5, 7}, {10, 2}, {11, 3}, {15, 8}}));
}

TEST_F(ShowModeFrames, ReleaseControlPassesTheConsoleThroughAndRecordsNothing) {
    show("merge");
    // Taken before release control and the new controls, as a copy to compare with after the
    // build.
    const core::JsonObject recorded = engine.get_logical_output("1");  // at go-live
    engine.set_release_control(true);
    engine.install_console({{1, console}, {2, console}});
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 772}}}})")));
    const UniverseFrames frames = engine._build_local_frames(std::set<int>{1, 3});
    // Universe 3 has no console frame and comes out as zeros, and universe 2 is left out although
    // the console sends it. The allowed pan of 772 is not written.
    EXPECT_EQ(frames, (UniverseFrames{{1, console}, {3, DmxFrame{}}}));
    EXPECT_EQ(engine.get_logical_output("1"), recorded);

    // Release control without show mode has no effect.
    engine.set_show_mode(ShowModeInput::from_json(J("{}")));
    // With show mode off the release flag, still set, is ignored. Each attribute follows its
    // control again, and those without one write 0, which is why fixture 2 has no bytes here.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{0, 3}, {1, 4}}));

    // Standalone there is no console to hand to: the channels stay as they were at go-live.
    show("standalone");
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 1029}}}})")));
    // Pan is allowed and the fixture is tracked, yet 1029 is not written, since release control is
    // still on. The 3 and 4 come from the second go-live and not from the first.
    EXPECT_EQ(nonzero(engine._build_local_frames().at(1)), (Bytes{{0, 3}, {1, 4}}));
}

TEST(DmxEngineFrames, UnusableValuesSkipOnlyTheirFixtureOrAttribute) {
    TestEngine engine(services_with(catalog_with_mode(SPOT_ATTRIBUTES)));
    // Two entries have a place that cannot be read and three are sound, each sound one spoiled
    // further on in another way: a control value, a mask value, a whole attrs entry.
    engine.set_patch(PatchPlan::from_json(J(R"({"fixtures": [
        {"fixture_id": "1", "fixture_type_id": "spot", "patch_universe": 1, "patch_channel": "abc"},
        {"fixture_id": "2", "fixture_type_id": "spot", "patch_universe": [2], "patch_channel": 1},
        {"fixture_id": "3", "fixture_type_id": "spot", "patch_universe": 1, "patch_channel": 11},
        {"fixture_id": "4", "fixture_type_id": "spot", "patch_universe": 1, "patch_channel": 21},
        {"fixture_id": "5", "fixture_type_id": "spot", "patch_universe": 1, "patch_channel": 31}]})")));
    engine.set_fixture_controls(FixtureControlsInput::from_json(J(R"({
        "1": {"attrs": {"zoom": {"value": 1}}},
        "3": {"attrs": {"pan": {"value": "left"}, "zoom": {"value": 3}, "intensity": {"value": NaN}}},
        "4": {"attrs": {"zoom": {"value": 4}, "intensity": {"value": 200}}},
        "5": {"attrs": ["not", "a", "record"]}})")));
    engine.set_mask_attenuation(MaskAttenuationInput::from_json(J(R"({"4": "half"})")));

    // Fixtures 1 and 2 are not placed at all: the patch names them when it is read.
    EXPECT_EQ(engine.planner().fixture_universes(),
              (std::map<std::string, int>{{"3", 1}, {"4", 1}, {"5", 1}}));
    test::LogCapture log(core::log::Level::Warning);
    // The second build checks that the bytes stay the same and that the warnings do not come
    // again.
    for (int i = 0; i < 2; ++i) {
        const UniverseFrames frames = engine._build_local_frames();
        ASSERT_EQ(frames.size(), 1u);
        // Fixture 3 keeps its zoom and loses pan and intensity; fixture 4 keeps zoom and loses intensity.
        EXPECT_EQ(nonzero(frames.at(1)), (Bytes{{15, 3}, {25, 4}}));
    }
    // A skipped attribute is missing from the record altogether, while tilt, which merely has no
    // control, is recorded as 0.
    EXPECT_EQ(core::Json(engine.get_logical_output("3")), J(R"({"tilt": 0, "zoom": 3})"));
    // Intensity stays in the record because the value is recorded before the mask is applied; it
    // is the unusable mask that keeps the byte from being written.
    EXPECT_EQ(core::Json(engine.get_logical_output("4")),
              J(R"({"pan": 0, "tilt": 0, "intensity": 200, "zoom": 4})"));
    // One line for each cause, in the order of the patch, quoting the value as it was given.
    // Fixtures 1 and 2 have no line here because the builder does not get to see them.
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            R"(WARNING dmx.engine: Fixture '3': control value "left" of 'pan' is not a number — attribute skipped)",
            R"(WARNING dmx.engine: Fixture '3': control value NaN of 'intensity' is not a number — attribute skipped)",
            R"(WARNING dmx.engine: Fixture '4': mask attenuation "half" is not a number — intensity skipped)",
            R"(WARNING dmx.engine: Fixture '5': attrs ["not", "a", "record"] is not a record — no DMX output for fixture '5')",
        }));
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
