// A show file with one value its readers cannot take, opened at start and over a running show: the
// program runs on, the wire carries one whole show (the new one without that entry, or the old one
// when the file is refused) and the session log names the entry. And the rows a file does not
// complete are never sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int BEFORE_UNIVERSE = 0x03a0;  // the show open before the file
constexpr int RIG_UNIVERSE = 0x03a1;     // the file's main row
constexpr int SIDE_UNIVERSE = 0x03a2;    // its second row
constexpr int SPOT_CHANNEL = 11;
constexpr double TRACKER_X = 0.35, TRACKER_Y = 0.25;
constexpr const char* OPEN_ERROR = "Alert shown: Open error";

// One step into a record (a key) or a list (an index).
struct Step {
    Step(const char* key) : key(key) {}
    Step(int index) : index(index) {}
    std::string key;
    int index = -1;
};

// The value at `path` inside `record`, made if it is missing.
Json& at(Json& record, std::initializer_list<Step> path) {
    Json* value = &record;
    for (const Step& step : path)
        value =
            step.index >= 0 ? &value->as_array()[static_cast<std::size_t>(step.index)] : &(*value)[step.key];
    return *value;
}

// Spot "1" tracked by "A" in zone "Stage" with dimmer 200 on the main row; spot "2" beside it; a
// second row, a second zone "Wing" (clear of the tracker), two masks away from the tracker, a second
// tracker, tracker colours and the remote server: an entry of every section to spoil.
Json show_file(int universe) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, universe, 1, "Rig"}, {"artnet", "out", 2, SIDE_UNIVERSE, 1, "Side"}};
    spec.spots = {{"1", 1, SPOT_CHANNEL}, {"2", 1, 101}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {TRACKER_X, TRACKER_Y}}, {"B", {0.5, 0.5}}};
    spec.controls = {{"1", {{"dimmer", 200}}}};
    spec.remote = true;
    Json record = show_record(spec);
    Json wing = at(record, {"zones", 0});
    wing.as_object().set("id", "zone2");
    wing.as_object().set("name", "Wing");
    wing.as_object().set("canvas_rect", JsonObject{{"x", 0.9}, {"y", 0.9}, {"w", 0.1}, {"h", 0.1}});
    wing.as_object().set("canvas_z", 1);
    record.as_object().at("zones").as_array().push_back(wing);
    const auto mask = [](const char* id, double cx) {
        return JsonObject{{"id", id},      {"name", id},     {"cx", cx},        {"cy", 0.9},
                          {"width", 0.05}, {"height", 0.05}, {"rotation", 0.0}, {"feather", 0.3}};
    };
    record.as_object().set("intensity_masks",
                           JsonObject{{"masks", JsonArray{mask("Far", 0.9), mask("Spare", 0.8)}}});
    at(record, {"tracking", "tracker_colors"}) =
        JsonObject{{"A", JsonArray{255, 0, 0}}, {"B", JsonArray{0, 255, 0}}};
    return record;
}

struct Cell {
    const char* name;
    std::function<void(Json&)> spoil;
    // What the log names ("Project entry: show.spw: <this>"); empty: the file is refused.
    std::string entry;
    bool side_row_left_out = false;
};

void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.name;
}

Cell set(const char* name, std::initializer_list<Step> path, Json value, std::string entry,
         bool side_row_left_out = false) {
    std::vector<Step> steps(path);
    return Cell{name,
                [steps, value](Json& r) {
                    Json* v = &r;
                    for (const Step& step : steps)
                        v = step.index >= 0 ? &v->as_array()[static_cast<std::size_t>(step.index)]
                                            : &(*v)[step.key];
                    *v = value;
                },
                std::move(entry), side_row_left_out};
}

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

const Cell CELLS[] = {
    set("RowLocalUniverseText", {"network", "universes", 1, "local_universe"}, "abc",
        R"(network, universes[1] "Side", local_universe: "abc")", true),
    set("RowAmountNull", {"network", "universes", 1, "amount"}, nullptr,
        R"(network, universes[1] "Side", amount: null)", true),
    set("ControlUniverseText", {"network", "control_universe"}, "abc", R"(network, control_universe, "abc")"),
    set("PatchChannelText", {"patch", "fixtures", 1, "patch_channel"}, "abc",
        R"(patch, fixtures[1] "Spot 2", patch_channel: "abc")"),
    set("PatchUniverseNull", {"patch", "fixtures", 1, "patch_universe"}, nullptr,
        R"(patch, fixtures[1] "Spot 2", patch_universe: null)"),
    set("ZoneRectText", {"zones", 1, "canvas_rect", "x"}, "abc",
        R"(zones, zones[1] "Wing", canvas_rect x: "abc")"),
    set("ZoneRotationText", {"zones", 1, "rotation_deg"}, "abc",
        R"(zones, zones[1] "Wing", rotation_deg: "abc")"),
    set("MeshPointText", {"zones", 1, "calibration", "mesh_points", 0, 0}, "abc",
        R"(zones, zones[1] "Wing" calibration mesh_points[0], ["abc", 0.1])"),
    set("CalibrationValueText", {"zones", 1, "calibration", "calib_data", "1", "0", 0}, "abc",
        R"(zones, zones[1] "Wing" calibration calib_data "1", 0: ["abc", 20000])"),
    set("MaskValueText", {"intensity_masks", "masks", 1, "cx"}, "abc",
        R"(intensity_masks, masks[1] "Spare", cx: "abc")"),
    set("MaskValueNull", {"intensity_masks", "masks", 1, "width"}, nullptr,
        R"(intensity_masks, masks[1] "Spare", width: null)"),
    set("MaskValueNaN", {"intensity_masks", "masks", 1, "cy"}, NOT_A_NUMBER,
        R"(intensity_masks, masks[1] "Spare", cy: NaN)"),
    set("MaskWithoutGeometry", {"intensity_masks", "masks", 1}, JsonObject{{"id", "bare"}, {"name", "Bare"}},
        R"(intensity_masks, masks[1] "Bare", {"id": "bare", "name": "Bare"} is a mask without)"),
    set("TrackerPositionText", {"tracking", "calibration", "tracker_positions", "B", 0}, "abc",
        R"(tracking, trackers "B", position: ["abc", 0.5])"),
    set("TrackerColourText", {"tracking", "tracker_colors", "B", 1}, "abc",
        R"(tracking, tracker_colors, B: [0, "abc", 0])"),
    set("RemotePortText", {"remote", "control_port"}, "abc", R"(remote, control_port, "abc")"),
    set("RemoteLimitText", {"remote", "max_clients"}, "abc", R"(remote, max_clients, "abc")"),
    // A section of the wrong shape: the file is refused.
    set("PatchNotARecord", {"patch"}, "abc", ""),
    set("MasksNotAList", {"intensity_masks", "masks"}, JsonObject{{"a", 1}}, ""),
    set("RowsNotAList", {"network", "universes"}, "abc", ""),
};

class ShowUnreadableEntry : public ShowTest, public ::testing::WithParamInterface<Cell> {
protected:
    // Starts the program with `record` as `file`; true once it loaded or refused the file.
    bool start_with(const Json& record, const std::string& file) {
        if (!reader) reader = std::make_unique<WireReader>(net);
        if (!program) program = std::make_unique<ShowProgram>();
        project_path = program->root() / file;
        write_project_file(project_path, record);
        if (!reader->ok() || !program->start({QString::fromStdString(project_path.string())})) return false;
        return wait_for([&] { return opened(project_path) || refused(); }, START_BOUND);
    }
    bool opened(const std::filesystem::path& path) const {
        return program->count_in_logs(PROJECT_LOADED + path.string()) > 0;
    }
    bool refused() const { return program->count_in_logs(OPEN_ERROR) > 0; }
    std::string entry_line() const { return std::string("Project entry: show.spw: ") + GetParam().entry; }

    // The spoiled file's show on the wire: spot 1 aimed at tracker A with its dimmer, frame after
    // frame, and the side row only when it was kept.
    void expect_spoiled_show_on_the_wire() {
        ASSERT_TRUE(
            wait_for([&] { return reader->frames(Protocol::ArtNet, RIG_UNIVERSE).size() >= 10; }, 20s))
            << program->logs();
        const auto [pan, tilt] = aim_at(TRACKER_X, TRACKER_Y);
        for (const WireFrame& frame : reader->frames(Protocol::ArtNet, RIG_UNIVERSE)) {
            ASSERT_PRED2(aims_match, value16(frame, SPOT_CHANNEL + CH_PAN - 1), pan);
            ASSERT_PRED2(aims_match, value16(frame, SPOT_CHANNEL + CH_TILT - 1), tilt);
            ASSERT_EQ(frame.data[SPOT_CHANNEL + CH_DIMMER - 2], 200);
        }
        EXPECT_EQ(reader->frames(Protocol::ArtNet, SIDE_UNIVERSE).empty(), GetParam().side_row_left_out);
        EXPECT_TRUE(program->running());
    }
    Json spoiled_file() const {
        Json record = show_file(RIG_UNIVERSE);
        GetParam().spoil(record);
        return record;
    }
};

TEST_P(ShowUnreadableEntry, AtStartTheProgramRunsOnWithTheShowItCanRead) {
    ASSERT_TRUE(start_with(spoiled_file(), "show.spw")) << program->logs();
    if (GetParam().entry.empty()) {
        EXPECT_FALSE(opened(project_path));
        std::this_thread::sleep_for(2s);
        EXPECT_TRUE(program->running());
        EXPECT_TRUE(reader->universes(Protocol::ArtNet).empty()) << "a refused file sent DMX";
        return;
    }
    ASSERT_TRUE(opened(project_path)) << program->logs();
    EXPECT_EQ(program->count_in_logs(entry_line()), 1) << program->logs();
    // The alert comes once the window is up, which a sanitizer build on a busy machine takes long to be.
    EXPECT_TRUE(program->wait_for_log("Alert shown: Project loaded with issues")) << program->logs();
    expect_spoiled_show_on_the_wire();
    EXPECT_EQ(program->count_in_logs("CRITICAL"), 0) << program->logs();
}

TEST_P(ShowUnreadableEntry, OverARunningShowItOpensWithoutTheEntryOrLeavesTheShowLive) {
    Json before = show_file(BEFORE_UNIVERSE);
    at(before, {"network", "universes"}).as_array().pop_back();
    ASSERT_TRUE(start_with(before, "before.spw"));
    ASSERT_TRUE(opened(project_path)) << program->logs();
    ASSERT_TRUE(wait_for([&] { return !reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).empty(); }, 20s));
    const std::filesystem::path before_path = project_path;

    const std::filesystem::path spoiled = program->root() / "show.spw";
    write_project_file(spoiled, spoiled_file());
    reader->clear();
    ASSERT_TRUE(program->start_another({QString::fromStdString(spoiled.string())}));
    ASSERT_TRUE(wait_for([&] { return opened(spoiled) || refused(); }, START_BOUND)) << program->logs();
    if (GetParam().entry.empty()) {
        EXPECT_FALSE(opened(spoiled));
        reader->clear();
        std::this_thread::sleep_for(1s);
        EXPECT_GE(reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).size(), 15u) << "the open show went dark";
        EXPECT_TRUE(reader->frames(Protocol::ArtNet, RIG_UNIVERSE).empty()) << "the refused file went out";
        EXPECT_TRUE(program->running());
        return;
    }
    EXPECT_EQ(program->count_in_logs(entry_line()), 1) << program->logs();
    expect_spoiled_show_on_the_wire();
    // The show open before is gone from the wire.
    const std::size_t old_frames = reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reader->frames(Protocol::ArtNet, BEFORE_UNIVERSE).size(), old_frames);
    EXPECT_EQ(program->count_in_logs("CRITICAL"), 0) << program->logs();
}

INSTANTIATE_TEST_SUITE_P(Cells, ShowUnreadableEntry, ::testing::ValuesIn(CELLS),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

// Beside one complete row, rows that lack whether or how they are sent: only the complete one goes
// out, and each of the others is named once in the log.
using ShowIncompleteRows = ShowTest;

TEST_F(ShowIncompleteRows, OnlyTheCompleteRowIsOnTheWire) {
    constexpr int SACN_UNIVERSE = 9;
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, 1, 1, "Rig"}};
    spec.spots = {{"1", 1, SPOT_CHANNEL}};
    Json record = show_record(spec);
    JsonArray& rows = at(record, {"network", "universes"}).as_array();
    const JsonObject complete = rows[0].as_object();
    const auto add = [&](const char* name, int local, int universe,
                         std::initializer_list<const char*> lacks) {
        JsonObject row = complete;
        row.set("name", name);
        row.set("local_universe", local);
        row.set("protocol_universe", universe);
        for (const char* key : lacks) row.erase(key);
        rows.push_back(row);
    };
    add("No enabled", 2, SACN_UNIVERSE, {"enabled"});
    rows.back().as_object().set("protocol", "sacn");
    rows.back().as_object().set("mode", "multicast");
    add("No direction", 3, 20, {"direction"});
    add("No protocol", 4, 30, {"protocol", "mode"});
    rows.push_back(JsonObject{{"local_universe", 5}, {"amount", 1}, {"protocol_universe", 31}});

    ASSERT_TRUE(start_record(record, {SACN_UNIVERSE}));
    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, 1).size() >= 30; }, 20s));
    EXPECT_EQ(reader->universes(Protocol::ArtNet), std::set<int>{1});
    EXPECT_TRUE(reader->universes(Protocol::Sacn).empty());
    for (const char* line :
         {R"(universes[1] "No enabled": no enabled;)", R"(universes[2] "No direction": no direction;)",
          R"(universes[3] "No protocol": no protocol, mode;)",
          R"(universes[4]: no enabled, direction, protocol, mode;)"}) {
        EXPECT_EQ(program->count_in_logs(line), 1) << line << "\n" << program->logs();
    }
}

}  // namespace
}  // namespace spotwright::show_test
