// The undo stack on a project of its own: steps per event-loop pass, live state left out and kept,
// the bound, merging of repeated edits, and the dirty flag back at the saved state.
#include "workspace/project_undo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/json.h"
#include "project_io/project.h"
#include "workspace/project_edit_names.h"

namespace spotwright::ui::qml_shell {

using workspace::describe_edit;
using workspace::ProjectUndo;
using workspace::ProjectUndoLimits;
using workspace::SectionChange;
namespace {

using core::Json;
using core::parse_json;

struct UndoRig {
    project_io::Project project = project_io::Project::new_empty();
    double now = 100.0;
    ProjectUndo undo{project, ProjectUndoLimits{}, [this] { return now; }};

    // One operator action: the writes, then the end of the pass.
    void edit(std::string_view key, const char* json) {
        undo.write(key, parse_json(json));
        undo.close_step();
        now += 10.0;
    }
    Json section(std::string_view key) const { return project.get_section(key); }
};

TEST(ProjectUndo, TheWritesOfOnePassAreOneStepThatUndoesAndRedoes) {
    UndoRig rig;
    const Json before_patch = rig.section("patch");
    rig.undo.write("patch", parse_json(R"({"fixtures": [{"fixture_id": 1}, {"fixture_id": 2}]})"));
    rig.undo.write("zones", parse_json(R"([{"id": "z1", "name": "Stage"}])"));
    // The close runs on the next pass of the event loop.
    EXPECT_FALSE(rig.undo.can_undo());
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.undo.can_undo());
    EXPECT_EQ(rig.undo.undo_name(), u"Add 2 fixtures"_qs);

    const Json after_patch = rig.section("patch");
    EXPECT_EQ(rig.undo.undo(), (std::vector<std::string>{"patch", "zones"}));
    EXPECT_EQ(rig.section("patch"), before_patch);
    EXPECT_EQ(rig.section("zones"), Json::array());
    EXPECT_FALSE(rig.undo.can_undo());
    EXPECT_EQ(rig.undo.redo_name(), u"Add 2 fixtures"_qs);
    rig.undo.redo();
    EXPECT_EQ(rig.section("patch"), after_patch);
    EXPECT_EQ(rig.section("zones").at(0).at("name"), Json("Stage"));
    EXPECT_FALSE(rig.undo.can_redo());
}

TEST(ProjectUndo, AnUndoBackToTheSavedStateCleansTheProjectAndANewEditEndsRedo) {
    UndoRig rig;
    rig.edit("remote", R"({"enabled": true})");
    rig.undo.mark_saved();  // as after a save, which also clears dirty
    rig.project.mark_clean();
    rig.edit("remote", R"({"enabled": false})");
    ASSERT_TRUE(rig.project.dirty());
    rig.undo.undo();
    EXPECT_FALSE(rig.project.dirty()) << "back at what the file holds";
    rig.undo.undo();
    EXPECT_TRUE(rig.project.dirty()) << "before the saved state";
    rig.undo.redo();
    EXPECT_FALSE(rig.project.dirty());

    // A new edit after an undo drops what could have been redone.
    rig.undo.undo();
    rig.edit("network", R"({"universes": []})");
    EXPECT_FALSE(rig.undo.can_redo());
    EXPECT_EQ(rig.undo.undo_name(), u"Change DMX network"_qs);
}

// Tracker positions, the drive's fixture controls, the masks' attenuation and the show-mode switch
// change many times a second: they are stored but make no step, and an undo keeps them as they are.
TEST(ProjectUndo, LiveStateIsNoStepAndSurvivesAnUndo) {
    UndoRig rig;
    rig.edit("tracking", R"({"trackers": ["A"], "calibration": {"tracker_positions": {"A": [0.1, 0.1]}},
                             "fixture_controls": {"1": {"attrs": {"pan": {"value": 10}}}}})");
    ASSERT_EQ(rig.undo.undo_name(), u"Add tracker A"_qs);
    rig.edit("tracking", R"({"trackers": ["A"], "calibration": {"tracker_positions": {"A": [0.7, 0.2]}},
                             "fixture_controls": {"1": {"attrs": {"pan": {"value": 30000}}}},
                             "mask_attenuation": {"1": 0.5}})");
    rig.edit("show_mode", R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})");
    EXPECT_EQ(rig.undo.step_count(), 1u) << "moves and the show-mode switch are no steps";
    EXPECT_TRUE(rig.project.dirty()) << "they are still changes of the show";

    rig.edit("tracking", R"({"trackers": ["A", "B"], "calibration": {"tracker_positions": {"A": [0.7, 0.2]}},
                             "fixture_controls": {"1": {"attrs": {"pan": {"value": 30000}}}},
                             "mask_attenuation": {"1": 0.5}})");
    rig.undo.undo();
    const Json tracking = rig.section("tracking");
    EXPECT_EQ(tracking.at("trackers"), parse_json(R"(["A"])"));
    EXPECT_EQ(tracking.at("calibration").at("tracker_positions"), parse_json(R"({"A": [0.7, 0.2]})"));
    EXPECT_EQ(tracking.at("fixture_controls"), parse_json(R"({"1": {"attrs": {"pan": {"value": 30000}}}})"));
    // Undoing the tracker's creation keeps the live maps and takes back what they lacked.
    rig.undo.undo();
    EXPECT_EQ(rig.section("tracking").at("trackers"), Json::array());
    EXPECT_EQ(rig.section("show_mode").at("enabled"), Json(true));
}

// The aspect a zone's camera gave its pictures is learnt, not edited: no step, and an undo of the
// zone's edits keeps it.
TEST(ProjectUndo, AZonesPictureAspectIsNoStepAndSurvivesAnUndo) {
    UndoRig rig;
    rig.edit("zones", R"([{"id": "z1", "name": "Stage"}])");
    rig.edit("zones", R"([{"id": "z1", "name": "Stage", "source_aspect": 1.5}])");
    EXPECT_EQ(rig.undo.step_count(), 1u);
    rig.edit("zones", R"([{"id": "z1", "name": "Stage 2", "source_aspect": 1.5}])");
    rig.undo.undo();
    EXPECT_EQ(rig.section("zones").at(0).at("name"), Json("Stage"));
    EXPECT_EQ(rig.section("zones").at(0).at("source_aspect"), Json(1.5));
}

TEST(ProjectUndo, TheStackKeepsItsBoundOfStepsAndBytes) {
    project_io::Project project = project_io::Project::new_empty();
    double now = 0.0;
    ProjectUndo undo(project, ProjectUndoLimits{.max_steps = 5, .max_bytes = 4000, .merge_window_s = 0.5},
                     [&now] { return now; });
    for (int i = 1; i <= 8; ++i) {
        undo.write("remote", core::JsonObject{{"name", "Server " + std::to_string(i)}});
        undo.close_step();
        now += 1.0;
    }
    EXPECT_EQ(undo.step_count(), 5u);
    int undone = 0;
    while (undo.can_undo()) {
        undo.undo();
        ++undone;
    }
    EXPECT_EQ(undone, 5);
    EXPECT_EQ(project.get_section("remote").at("name"), Json("Server 3")) << "the oldest steps went";

    // A big section: the byte bound drops older steps, but the newest always stays.
    while (undo.can_redo()) undo.redo();
    undo.write("zones", core::JsonArray{Json(std::string(3000, 'x'))});
    undo.close_step();
    EXPECT_EQ(undo.step_count(), 5u);
    EXPECT_LE(undo.byte_count(), 4000u);
    undo.write("zones", core::JsonArray{Json(std::string(9000, 'y'))});
    undo.close_step();
    EXPECT_EQ(undo.step_count(), 1u);
    EXPECT_GT(undo.byte_count(), 4000u);
    undo.undo();
    EXPECT_EQ(project.get_section("zones").at(0).as_string().size(), 3000u);
}

// A slider dragged (one name, one section, steps close together) is one step; dragged back to where
// it started, it is none.
Json tracking_with_offsets(int offsets) {
    Json tracking(project_io::default_tracking_section());
    tracking["calibration"]["fixture_offsets"] = offsets;
    return tracking;
}

TEST(ProjectUndo, RepeatedStepsCloseTogetherMerge) {
    UndoRig rig;
    for (int offset : {1, 2, 3}) {
        rig.undo.write("tracking", tracking_with_offsets(offset));
        rig.undo.close_step();
        rig.now += 0.2;
    }
    EXPECT_EQ(rig.undo.step_count(), 1u);
    EXPECT_EQ(rig.undo.undo_name(), u"Change tracking settings"_qs);
    rig.undo.undo();
    EXPECT_EQ(rig.section("tracking"), Json(project_io::default_tracking_section()));

    rig.undo.redo();
    rig.now += 5.0;  // a later, separate edit
    rig.undo.write("tracking", tracking_with_offsets(4));
    rig.undo.close_step();
    EXPECT_EQ(rig.undo.step_count(), 2u);
    rig.now += 0.2;
    rig.undo.write("tracking", tracking_with_offsets(3));
    rig.undo.close_step();
    EXPECT_EQ(rig.undo.step_count(), 1u) << "back where the drag began";
}

// A settings page's own form of a stored section replaces it without a step, in the steps and the
// saved state too, so undoing back to the saved state still finds the project clean.
TEST(ProjectUndo, AnEquivalentFormReplacesTheOldOneEverywhere) {
    UndoRig rig;
    rig.undo.write_equivalent("network", parse_json(R"({"universes": [], "control_universe": 0})"));
    EXPECT_FALSE(rig.undo.can_undo());
    EXPECT_FALSE(rig.project.dirty());
    rig.edit("network", R"({"universes": [{"universe": 1}], "control_universe": 0})");
    rig.undo.undo();
    EXPECT_FALSE(rig.project.dirty());
    EXPECT_EQ(rig.section("network"), parse_json(R"({"universes": [], "control_universe": 0})"));
}

TEST(ProjectEditNames, StepsAreNamedAfterWhatTheyChanged) {
    struct Case {
        const char* key;
        const char* before;
        const char* after;
        const char* name;
    };
    const Case cases[] = {
        {"patch", R"({"fixtures": [{"fixture_id": 1}, {"fixture_id": 2}, {"fixture_id": 3}]})",
         R"({"fixtures": [{"fixture_id": 1}]})", "Remove 2 fixtures"},
        {"patch", R"({"fixtures": []})", R"({"fixtures": [{"fixture_id": 4, "name": "Spot 4"}]})",
         "Add fixture Spot 4"},
        {"patch", R"({"fixtures": [{"fixture_id": 1, "name": "Spot", "patch_channel": 1}]})",
         R"({"fixtures": [{"fixture_id": 1, "name": "Spot", "patch_channel": 9}]})",
         "Readdress fixture Spot"},
        {"tracking", R"({"trackers": ["Lead", "Two"]})", R"({"trackers": ["Two"]})", "Delete tracker Lead"},
        {"tracking", R"({"trackers": ["Lead"]})", R"({"trackers": ["Solo"]})", "Rename tracker Lead to Solo"},
        {"tracking", R"({"tracker_colors": {"Lead": [1, 2, 3]}})",
         R"({"tracker_colors": {"Lead": [9, 9, 9]}})", "Recolour tracker Lead"},
        {"tracking", R"({"presets": []})", R"({"presets": [{"preset_id": "p1", "name": "Act 1"}]})",
         "Store preset Act 1"},
        {"tracking", R"({"presets": [{"preset_id": "p1", "name": "Act 1", "mapping": {}}]})",
         R"({"presets": [{"preset_id": "p1", "name": "Act 1", "mapping": {"1": "A"}}]})",
         "Update preset Act 1"},
        {"tracking", R"({"presets": [{"preset_id": "p1", "name": "Act 1"}]})", R"({"presets": []})",
         "Delete preset Act 1"},
        {"tracking", R"({"assignments": {}})", R"({"assignments": {"3": "Lead"}})",
         "Assign fixture 3 to Lead"},
        {"tracking", R"({"calibration": {"mesh_points": []}})",
         R"({"calibration": {"mesh_points": [[0, 0]]}})", "Change calibration"},
        {"zones", R"([{"id": "z", "name": "Stage", "x": 0}])", R"([{"id": "z", "name": "Stage", "x": 0.5}])",
         "Edit zone layout"},
        {"zones", R"([{"id": "z", "name": "Stage"}])", R"([])", "Remove video feed Stage"},
        {"zones", R"([{"id": "z", "name": "Stage", "calibration": {"mesh_points": []}}])",
         R"([{"id": "z", "name": "Stage", "calibration": {"mesh_points": [[0, 0]]}}])",
         "Change calibration of Stage"},
        {"zones",
         R"([{"id": "z", "name": "Stage", "calibration": {"fixture_offsets": {}, "tracker_positions": {}}}])",
         R"([{"id": "z", "name": "Stage", "calibration": {"fixture_offsets": {"1": {"pan_offset": 2}},
              "tracker_positions": {"Lead": [0.5, 0.5]}}}])",
         "Change tracking settings"},
        {"intensity_masks", R"({"masks": []})", R"({"masks": [{"x": 0.5}]})", "Add intensity mask"},
        {"external_mappings", R"({"midi": {"enabled": false}, "dmx_in": {}})",
         R"({"midi": {"enabled": true}, "dmx_in": {}})", "Change MIDI remotes"},
    };
    for (const Case& c : cases) {
        const std::vector<SectionChange> changes{{c.key, parse_json(c.before), parse_json(c.after)}};
        EXPECT_EQ(describe_edit(changes), QString::fromUtf8(c.name)) << c.key << " " << c.after;
    }
    // The page's section is named, not the home sections written back beside it.
    EXPECT_EQ(
        describe_edit({{"tracking", parse_json(R"({"trackers": []})"), parse_json(R"({"trackers": ["A"]})")},
                       {"patch", parse_json(R"({"fixtures": []})"),
                        parse_json(R"({"fixtures": [{"fixture_id": 1}]})")}}),
        u"Add fixture"_qs);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
