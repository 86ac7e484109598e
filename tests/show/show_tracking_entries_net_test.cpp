// A known show whose tracking, zones, masks, canvas layout, mappings or fixture types hold one value
// their readers cannot take, opened at start and over a running show: the program runs on, and the
// wire carries one consistent show, the spoiled file's with only the named entry changed (a tracker
// whose position does not read aims nothing, never mesh point 1's values), or the show open before
// when the file is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "show_fixture.h"
#include "spoiled_tracking_show.h"

namespace spotwright::show_test::tracking_cells {
namespace {

using namespace std::chrono_literals;

constexpr const char* OPEN_ERROR = "Alert shown: Open error";
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const double INFINITE = std::numeric_limits<double>::infinity();

Cell cell(const char* name, std::function<void(Json&)> spoil, std::string named, SpotOut spot1,
          SpotOut spot2) {
    Cell c;
    c.name = name;
    c.spoil = std::move(spoil);
    c.named = std::move(named);
    c.spot1 = spot1;
    c.spot2 = spot2;
    return c;
}

Cell refused(const char* name, std::function<void(Json&)> spoil, std::string words) {
    Cell c;
    c.name = name;
    c.spoil = std::move(spoil);
    c.named = std::move(words);
    c.refused = true;
    return c;
}

Cell with_zoom(Cell c, int zoom) {
    c.zoom1 = zoom;
    return c;
}

const SpotOut AIMED1 = aimed(A_X, A_Y);
const SpotOut AIMED2 = aimed(B_X, B_Y);

const Cell CELLS[] = {
    // A tracker whose position does not read goes; its spot stays where the file has it.
    cell("TrackerPositionNaN",
         set({"tracking", "calibration", "tracker_positions", "B"}, JsonArray{NOT_A_NUMBER, 0.5}),
         R"(tracking, trackers "B", position: [NaN, 0.5])", AIMED1, STORED2),
    cell("TrackerPositionHuge", set({"tracking", "calibration", "tracker_positions", "B", 1}, 1e308),
         R"(tracking, trackers "B", position: [0.5, 1e+308])", AIMED1, STORED2),
    cell("TrackerPositionText", set({"tracking", "calibration", "tracker_positions", "A", 0}, "abc"),
         R"(tracking, trackers "A", position: ["abc", 0.25])", STORED1, AIMED2),
    [] {
        // The second of two values under one key is the one the file holds.
        Cell c = cell("TrackerPositionTwice", nullptr, R"(tracking, trackers "B", position: [NaN, 0.5])",
                      AIMED1, STORED2);
        c.spoil_text = [](std::string text) {
            const std::string once = R"("B": [0.5, 0.5]})";
            const auto found = text.find(once);
            if (found != std::string::npos)
                text.replace(found, once.size(), R"("B": [0.5, 0.5], "B": [NaN, 0.5]})");
            return text;
        };
        return c;
    }(),
    // A mesh point or a recorded value that does not read goes with what needs it: the zone keeps
    // too few points to aim by, and the spots stay where the file has them.
    cell("MeshPointNaN", set({"zones", 0, "calibration", "mesh_points", 1, 0}, NOT_A_NUMBER),
         R"(zones, zones[0] "Stage" calibration mesh_points[1], [NaN, 0.2])", STORED1, STORED2),
    cell("MeshPointOutside", set({"zones", 0, "calibration", "mesh_points", 2, 1}, 1e308),
         R"(zones, zones[0] "Stage" calibration mesh_points[2], [0.3, 1e+308])", STORED1, STORED2),
    cell("CalibrationValueNaN", set({"zones", 0, "calibration", "calib_data", "1", "0", 0}, NOT_A_NUMBER),
         R"(zones, zones[0] "Stage" calibration calib_data "1", 0: [NaN, 20000])", STORED1, AIMED2),
    cell("CalibrationValueBeyond16Bits", set({"zones", 0, "calibration", "calib_data", "2", "1", 1}, 70000),
         R"(zones, zones[0] "Stage" calibration calib_data "2", 1: [50000, 70000])", AIMED1, STORED2),
    cell("CompletedFixtureNumber", set({"zones", 0, "calibration", "completed_fixtures", 0}, 1),
         R"(zones, zones[0] "Stage" calibration completed_fixtures[0], 1)", STORED1, AIMED2),
    // A zone that cannot be placed goes whole: nothing aims by it.
    cell("ZoneRotationNaN", set({"zones", 0, "rotation_deg"}, NOT_A_NUMBER),
         R"(zones, zones[0] "Stage", rotation_deg: NaN)", STORED1, STORED2),
    cell("ZoneIdNaN", set({"zones", 0, "id"}, NOT_A_NUMBER), R"(zones, zones[0] "Stage", id: NaN)", STORED1,
         STORED2),
    cell("ZoneRectInfinite", set({"zones", 0, "canvas_rect", "w"}, INFINITE),
         R"(zones, zones[0] "Stage", canvas_rect w: Infinity)", STORED1, STORED2),
    cell("ZoneCropNegative", set({"zones", 0, "crop", "left"}, -0.1),
         R"(zones, zones[0] "Stage", crop left: -0.1)", STORED1, STORED2),
    // A second zone of the first one's id goes, and the first one aims as it did.
    cell("ZoneIdTwice", set({"zones", 1, "id"}, "zone1"), R"(zones, zones[1] "Wing", id: "zone1")", AIMED1,
         AIMED2),
    // A missing key with a default keeps it, and nothing is named.
    cell(
        "ZoneRotationMissing",
        [](Json& r) {
            at(r, {"zones", 0}).as_object().erase("rotation_deg");
        },
        "", AIMED1, AIMED2),
    // A stored value that does not read is none: the attribute takes its default, never 0.
    with_zoom(cell("ZoomText", set({"tracking", "fixture_controls", "1", "attrs", "zoom", "value"}, "abc"),
                   R"(tracking, fixture_controls "1" attrs "zoom", value: "abc")", AIMED1, AIMED2),
              ZOOM_DEFAULT),
    with_zoom(cell("ZoomBeyond32Bits",
                   set({"tracking", "fixture_controls", "1", "attrs", "zoom", "value"}, 4294967297LL),
                   R"(tracking, fixture_controls "1" attrs "zoom", value: 4294967297)", AIMED1, AIMED2),
              ZOOM_DEFAULT),
    cell("AssignmentNumber", set({"tracking", "assignments", "2"}, 5), "tracking, assignments, 2: 5", AIMED1,
         STORED2),
    // Values that aim nothing are named all the same, and the wire is the file's show.
    cell("TrackerNumberNegative", set({"tracking", "tracker_numbers", "B"}, -1),
         "tracking, tracker_numbers, B: -1", AIMED1, AIMED2),
    cell("TrackerVisibilityText", set({"tracking", "tracker_visibility", "B"}, "abc"),
         R"(tracking, tracker_visibility, B: "abc")", AIMED1, AIMED2),
    cell("PresetNotARecord", set({"tracking", "presets", 0}, "abc"), R"(tracking, presets[0], "abc")", AIMED1,
         AIMED2),
    cell("MaskFeatherOutOfRange", set({"intensity_masks", "masks", 0, "feather"}, 1.7),
         R"(intensity_masks, masks[0] "Far", feather: 1.7)", AIMED1, AIMED2),
    cell("MappingSwitchText", set({"external_mappings", "dmx_in", "enabled"}, "abc"),
         R"(external_mappings, dmx_in, enabled: "abc")", AIMED1, AIMED2),
    cell("MappingChannelNegative",
         set({"external_mappings", "dmx_in", "bindings", 0, "input", "channel"}, -1),
         "external_mappings, dmx_in bindings[0], ", AIMED1, AIMED2),
    [] {
        Cell c =
            cell("FixtureTypeChannelText",
                 set({"fixture_library", 0, "modes", 0, "attributes", 0, "coarse"}, "abc"),
                 R"(fixture_library, fixture_library[0] "show_spot", modes[0] attributes[0] coarse: "abc")",
                 AIMED1, AIMED2);
        c.no_fixture_type = true;
        return c;
    }(),
    // Where leaving a value out would lay out or aim a show the file does not hold, the file is
    // refused and the show open before goes on.
    refused("LayoutModeNumber", set({"home_canvas", "layout_mode"}, 5),
            "home_canvas, layout_mode, 5 is not a text"),
    refused("LayoutModeWord", set({"home_canvas", "layout_mode"}, "manual"),
            R"(home_canvas, layout_mode, "manual" is not auto or custom)"),
    refused("AssignmentsNotARecord", set({"tracking", "assignments"}, JsonArray{"A"}),
            R"(tracking, assignments, ["A"] is not a record)"),
    refused("TrackersNotAList", set({"tracking", "trackers"}, "A"),
            R"(tracking, trackers, "A" is not a list)"),
    refused("TrackerPositionsNotARecord",
            set({"tracking", "calibration", "tracker_positions"}, JsonArray{0.5}),
            "tracking, calibration tracker_positions, [0.5] is not a record"),
};

class ShowTrackingEntry : public ShowTest, public ::testing::WithParamInterface<Cell> {
protected:
    // Writes `record` (spoiled by text where the cell says so) as `file` and starts the program with
    // it, or hands it to the running one; true once it loaded or refused the file.
    bool open(const Json& record, const std::string& file, bool spoil_text) {
        if (!reader) reader = std::make_unique<WireReader>(net);
        const bool running = program != nullptr;
        if (!program) program = std::make_unique<ShowProgram>();
        project_path = program->root() / file;
        std::string text = core::dump_json(record);
        if (spoil_text && GetParam().spoil_text) text = GetParam().spoil_text(text);
        write_project_text(project_path, text);
        const QStringList args{QString::fromStdString(project_path.string())};
        if (!reader->ok() || !(running ? program->start_another(args) : program->start(args))) return false;
        return wait_for([&] { return opened(project_path) || refused(); }, START_BOUND);
    }
    bool opened(const std::filesystem::path& path) const {
        return program->count_in_logs(PROJECT_LOADED + path.string()) > 0;
    }
    bool refused() const { return program->count_in_logs(OPEN_ERROR) > 0; }
    Json spoiled_file() const {
        Json record = show_file(RIG_UNIVERSE);
        if (GetParam().spoil) GetParam().spoil(record);
        return record;
    }

    void expect_named_once() {
        const Cell& c = GetParam();
        if (c.named.empty()) {
            EXPECT_EQ(program->count_in_logs("Project entry: "), 0) << program->logs();
            return;
        }
        EXPECT_EQ(program->count_in_logs("Project entry: show.spw: " + c.named), 1) << program->logs();
        EXPECT_EQ(program->count_in_logs("Project entry: "), 1) << program->logs();
        // The alert comes once the window is up, which a sanitizer build on a busy machine takes long to be.
        EXPECT_TRUE(program->wait_for_log("Alert shown: Project loaded with issues")) << program->logs();
    }

    // The spoiled file's show on the wire, frame after frame from the first one.
    void expect_spoiled_show_on_the_wire() {
        const Cell& c = GetParam();
        ASSERT_TRUE(
            wait_for([&] { return reader->frames(Protocol::ArtNet, RIG_UNIVERSE).size() >= 10; }, 20s))
            << program->logs();
        for (const WireFrame& frame : reader->frames(Protocol::ArtNet, RIG_UNIVERSE)) {
            if (c.no_fixture_type) {
                for (int ch : {SPOT1, SPOT2}) {
                    for (int i = 0; i < SPOT_CHANNELS; ++i)
                        ASSERT_EQ(frame.data[static_cast<std::size_t>(ch - 1 + i)], 0)
                            << "channel " << ch + i;
                }
                continue;
            }
            ASSERT_PRED2(aims_match, value16(frame, SPOT1 + CH_PAN - 1), c.spot1.pan);
            ASSERT_PRED2(aims_match, value16(frame, SPOT1 + CH_TILT - 1), c.spot1.tilt);
            ASSERT_EQ(frame.data[SPOT1 + CH_DIMMER - 2], DIMMER1);
            ASSERT_EQ(frame.data[SPOT1 + CH_ZOOM - 2], c.zoom1);
            ASSERT_PRED2(aims_match, value16(frame, SPOT2 + CH_PAN - 1), c.spot2.pan);
            ASSERT_PRED2(aims_match, value16(frame, SPOT2 + CH_TILT - 1), c.spot2.tilt);
        }
        EXPECT_TRUE(program->running());
    }

    void expect_refused_in_its_words() {
        EXPECT_FALSE(opened(project_path));
        EXPECT_GE(program->count_in_logs(GetParam().named + "; the show cannot open with it."), 1)
            << program->logs();
    }
};

TEST_P(ShowTrackingEntry, AtStartTheProgramRunsOnWithTheShowItCanRead) {
    ASSERT_TRUE(open(spoiled_file(), "show.spw", true)) << (program ? program->logs() : "");
    if (GetParam().refused) {
        expect_refused_in_its_words();
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(program->running());
        EXPECT_TRUE(reader->universes(Protocol::ArtNet).empty()) << "a refused file sent DMX";
        return;
    }
    ASSERT_TRUE(opened(project_path)) << program->logs();
    expect_named_once();
    expect_spoiled_show_on_the_wire();
    EXPECT_EQ(program->count_in_logs("CRITICAL"), 0) << program->logs();
}

TEST_P(ShowTrackingEntry, OverARunningShowItOpensWithOnlyTheNamedEntryChangedOrLeavesTheShowLive) {
    ASSERT_TRUE(open(show_file(BEFORE_UNIVERSE), "before.spw", false)) << (program ? program->logs() : "");
    ASSERT_TRUE(opened(project_path)) << program->logs();
    ASSERT_TRUE(wait_for([&] { return !reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).empty(); }, 20s));

    reader->clear();
    ASSERT_TRUE(open(spoiled_file(), "show.spw", true)) << program->logs();
    if (GetParam().refused) {
        expect_refused_in_its_words();
        reader->clear();
        std::this_thread::sleep_for(1s);
        EXPECT_GE(reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).size(), 15u) << "the open show went dark";
        EXPECT_TRUE(reader->frames(Protocol::ArtNet, RIG_UNIVERSE).empty()) << "the refused file went out";
        EXPECT_TRUE(program->running());
        return;
    }
    expect_named_once();
    expect_spoiled_show_on_the_wire();
    const std::size_t old_frames = reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).size(), old_frames)
        << "the old show stayed on";
    EXPECT_EQ(program->count_in_logs("CRITICAL"), 0) << program->logs();
}

INSTANTIATE_TEST_SUITE_P(Cells, ShowTrackingEntry, ::testing::ValuesIn(CELLS),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace spotwright::show_test::tracking_cells
