// Undo and redo through the workspace: each kind of committed edit made as the operator makes it
// (a settings page applied, a home panel's command, a canvas action, the mask window), undone and
// redone with the project's sections as they were, the engine and the pages following; the dirty
// flag back at the saved state; and a settings visit that leaves a zone it cannot read untouched.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "project_io/project.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "workspace/live_state.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::same_apart_from_live;
using workspace::ServerQmlWorkspace;
using workspace::ServerWorkspaceServices;
namespace {

using core::Json;
using core::parse_json;

// Three spots on universe 1, two trackers with an assignment and a preset, and a camera zone whose
// RTSP record holds only its address.
constexpr const char* SHOW = R"({
  "network": {"bind_ip": "127.0.0.1", "control_protocol": "artnet", "control_universe": 15,
    "universes": [{"name": "Stage", "direction": "out", "protocol": "artnet", "mode": "broadcast",
                   "local_universe": 1, "amount": 1, "protocol_universe": 0, "priority": 100}]},
  "patch": {"fixtures": [
    {"fixture_id": 1, "name": "Spot 1", "fixture_type_id": "spot", "mode_name": "Default", "channels": 4,
     "patch_universe": 1, "patch_channel": 1},
    {"fixture_id": 2, "name": "Spot 2", "fixture_type_id": "spot", "mode_name": "Default", "channels": 4,
     "patch_universe": 1, "patch_channel": 5},
    {"fixture_id": 3, "name": "Spot 3", "fixture_type_id": "spot", "mode_name": "Default", "channels": 4,
     "patch_universe": 1, "patch_channel": 9}]},
  "tracking": {"trackers": ["Lead", "Guitar"], "assignments": {"1": "Lead"},
    "fixture_controls": {"1": {"attrs": {"pan": {"value": 4608}}}, "2": {"attrs": {"pan": {"value": 4608}}},
                         "3": {"attrs": {"pan": {"value": 4608}}}},
    "presets": [{"preset_id": "p1", "name": "Act 1", "number": 1, "mapping": {"1": "Lead"}}]},
  "zones": [{"id": "zone_a", "name": "Stage", "calibration": {},
    "canvas_rect": {"x": 0.0, "y": 0.0, "w": 1.0, "h": 1.0}, "canvas_z": 0,
    "video_feed": {"protocol": "rtsp", "rtsp": {"url": "rtsp://127.0.0.1:8554/live"}}}]
})";

struct ShowRig {
    ShowRig() {
        project_io::Project show = project_io::Project::new_empty();
        const Json sections = parse_json(SHOW);
        for (const auto& [key, value] : sections.as_object()) show.set_section(key, value);
        show.save(file);
        ServerQmlWorkspace& w = *rig.workspace;
        EXPECT_TRUE(w.fileOpen());
        EXPECT_FALSE(w.project.dirty());
        EXPECT_FALSE(w.canUndo());
    }
    ServerQmlWorkspace& w() { return *rig.workspace; }
    template <typename Bridge>
    Bridge* home_bridge(const char* name) {
        for (const auto& [context_name, object] : w().home->qml_context_properties()) {
            if (context_name == QLatin1String(name)) return qobject_cast<Bridge*>(object);
        }
        return nullptr;
    }
    // The end of the operator's action: the step closes on the next pass of the event loop.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The fixtures whose pan (coarse 18, at their first channel) the engine puts on universe 1.
    std::vector<std::string> engine_fixtures() {
        const dmx::engine::UniverseFrames frames = w().dmx_engine->_build_local_frames();
        std::vector<std::string> ids;
        if (!frames.count(1)) return ids;
        for (int fixture = 1; fixture <= 3; ++fixture)
            if (frames.at(1)[static_cast<std::size_t>((fixture - 1) * 4)] == 18)
                ids.push_back(std::to_string(fixture));
        return ids;
    }

    test::RuntimeWorkspace rig{[this](ServerWorkspaceServices& services) {
        services.dialogs.get_open_file_name = [this](const QString&, const QString&, const QString&) {
            return QString::fromStdString(file.string());
        };
    }};
    std::filesystem::path file = rig.home.root() / "show.spw";
};

// Every section but the time stamp, for comparing two states of the project.
core::JsonObject sections(const project_io::Project& project) {
    core::JsonObject out = project.data();
    out.erase("updated_at");
    return out;
}

// The same sections, live state (tracker positions, drive controls, the show-mode switch) aside.
void expect_same_sections(const core::JsonObject& expected, const core::JsonObject& actual,
                          const char* what) {
    for (const auto& [key, value] : expected) {
        EXPECT_TRUE(same_apart_from_live(key, &value, actual.find(key))) << what << ": section " << key;
    }
    for (const auto& [key, value] : actual) EXPECT_TRUE(expected.contains(key)) << what << ": extra " << key;
}

TEST(UndoCommands, EveryKindOfEditUndoesAndRedoesToTheSameSections) {
    ShowRig show;
    ServerQmlWorkspace& w = show.w();
    auto* trackers = show.home_bridge<HomeTrackersBridge>("homeTrackersBridge");
    auto* presets = show.home_bridge<HomePresetsBridge>("homePresetsBridge");
    auto* topology = show.home_bridge<TopologyBridge>("homeTopologyBridge");
    ASSERT_TRUE(trackers && presets && topology);

    struct Edit {
        const char* name;
        std::function<void()> make;
    };
    const Edit edits[] = {
        {"Remove 2 fixtures",
         [&] {
             w.openPatch();
             w.shell->patch_bridge()->removeRows({1, 2});
             w.shell->patch_bridge()->save();
         }},
        {"Add fixture Spot 4",
         [&] {
             w.openPatch();
             w.shell->patch_bridge()->addFixtures(u"spot"_qs, u"Default"_qs, 4, 1, u"Spot"_qs, 1, 13);
             w.shell->patch_bridge()->save();
         }},
        {"Change DMX network",
         [&] {
             w.openNetwork();
             w.shell->network_bridge()->setControlUniverse(9);
             w.shell->network_bridge()->save();
         }},
        {"Change remote settings",
         [&] {
             w.openRemoteSettings();
             w.shell->remote_bridge()->setName(u"Booth"_qs);
             w.shell->remote_bridge()->save();
         }},
        {"Change MIDI remotes",
         [&] {
             w.openMidiRemotes();
             w.shell->ext_bridge()->setMidiEnabled(true);
             w.shell->ext_bridge()->saveMidi();
         }},
        {"Edit video feed Stage",
         [&] {
             w.openVideoFeed();
             w.video_feed->bridge()->setRtspPort(u"8555"_qs);
             ASSERT_TRUE(w.video_feed->bridge()->save());
         }},
        {"Add tracker Bass",
         [&] {
             trackers->setDraftName(u"Bass"_qs);
             ASSERT_TRUE(trackers->addTracker());
         }},
        {"Rename tracker Guitar to Keys", [&] { ASSERT_TRUE(trackers->renameTrackerTo(1, u"Keys"_qs)); }},
        {"Delete tracker Guitar",
         [&] {
             trackers->deleteTracker(1);
             trackers->handleConfirmAccepted();
         }},
        {"Hide tracker Lead", [&] { trackers->setTrackerVisible(0, false); }},
        {"Store preset Act 2",
         [&] {
             presets->setDraftName(u"Act 2"_qs);
             ASSERT_TRUE(presets->addPreset());
         }},
        {"Rename preset Finale", [&] { ASSERT_TRUE(presets->renamePresetTo(0, u"Finale"_qs)); }},
        {"Delete preset Act 1",
         [&] {
             presets->deletePreset(0);
             presets->handleConfirmAccepted();
         }},
        {"Assign fixture 2 to Guitar", [&] { topology->assignFixture(u"2"_qs, u"Guitar"_qs); }},
        {"Flip video feed Stage",
         [&] {
             show.rig.peer().canvas_bridge()->layout_bridge()->requestContextMenuAction(u"zone_a"_qs,
                                                                                        u"flip_h"_qs);
         }},
        {"Add intensity mask",
         [&] {
             w.openIntensityMasks();
             show.rig.peer().masks_host()->bridge()->addMask();
             show.rig.peer().masks_host()->bridge()->accept();
         }},
    };
    for (const Edit& edit : edits) {
        w.goHome();
        ShowRig::settle();
        const core::JsonObject before = sections(w.project);
        const std::vector<std::string> engine_before = show.engine_fixtures();
        edit.make();
        ShowRig::settle();
        ASSERT_TRUE(w.canUndo()) << edit.name;
        EXPECT_EQ(w.undoText().toStdString(), std::string("Undo ") + edit.name);
        const core::JsonObject after = sections(w.project);
        const std::vector<std::string> engine_after = show.engine_fixtures();

        w.undo_commands().undo();
        ShowRig::settle();
        expect_same_sections(before, sections(w.project), edit.name);
        EXPECT_EQ(show.engine_fixtures(), engine_before) << edit.name;
        EXPECT_FALSE(w.project.dirty()) << edit.name << ": back at the file";
        EXPECT_EQ(w.redoText().toStdString(), std::string("Redo ") + edit.name);

        w.undo_commands().redo();
        ShowRig::settle();
        expect_same_sections(after, sections(w.project), edit.name);
        EXPECT_EQ(show.engine_fixtures(), engine_after) << edit.name;
        EXPECT_TRUE(w.project.dirty()) << edit.name;

        // The next edit starts from the file again.
        w.undo_commands().undo();
        ShowRig::settle();
    }
}

// The engine follows an undo as it follows a load: the removed fixtures come back on the wire's
// frames, the patch page shows them again, and the operator's release stays engaged.
TEST(UndoCommands, TheEngineAndThePageFollowAnUndo) {
    ShowRig show;
    ServerQmlWorkspace& w = show.w();
    ASSERT_EQ(show.engine_fixtures(), (std::vector<std::string>{"1", "2", "3"}));
    w.openPatch();
    w.shell->patch_bridge()->removeRows({1, 2});
    w.shell->patch_bridge()->save();
    ShowRig::settle();
    EXPECT_EQ(show.engine_fixtures(), (std::vector<std::string>{"1"}));
    show.rig.peer().release_control() = true;
    w.undo_commands().undo();
    EXPECT_EQ(show.engine_fixtures(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(w.shell->patch_bridge()->model()->rowCount(), 3) << "the page on screen shows the patch";
    EXPECT_TRUE(show.rig.workspace->dmx_switches().release_control());
}

TEST(UndoCommands, TheProjectIsCleanWhenUndoReachesTheSavedStateAndANewProjectForgetsTheSteps) {
    ShowRig show;
    ServerQmlWorkspace& w = show.w();
    auto* trackers = show.home_bridge<HomeTrackersBridge>("homeTrackersBridge");
    trackers->setDraftName(u"Bass"_qs);
    trackers->addTracker();
    ShowRig::settle();
    ASSERT_TRUE(w.fileSave());
    trackers->setDraftName(u"Drums"_qs);
    trackers->addTracker();
    ShowRig::settle();
    ASSERT_TRUE(w.project.dirty());
    w.undo_commands().undo();
    EXPECT_FALSE(w.project.dirty()) << "as saved";
    EXPECT_FALSE(w.shell->app_state_bridge()->projectDirty());
    w.undo_commands().undo();
    EXPECT_TRUE(w.project.dirty()) << "before the save";
    EXPECT_EQ(w.project.get_section("tracking").at("trackers"), parse_json(R"(["Lead", "Guitar"])"));

    ASSERT_TRUE(w.fileNew() || (w.runtime_bridge()->handleChoiceAlternate(), true));
    EXPECT_FALSE(w.canUndo());
    EXPECT_FALSE(w.canRedo());
    EXPECT_EQ(w.undoText(), u"Undo"_qs);
}

// One commit model on every setup page: Apply commits the page's edits as one step, Cancel drops
// them (the page is read from the project again), and Done leaves a page without edits untouched.
TEST(UndoCommands, CancelOnEverySetupPageDropsItsEdits) {
    ShowRig show;
    ServerQmlWorkspace& w = show.w();
    w.openNetwork();
    w.shell->network_bridge()->setControlUniverse(9);
    w.shell->network_bridge()->cancel();
    EXPECT_EQ(w.shell->network_bridge()->controlUniverse(), 15);
    w.openPatch();
    w.shell->patch_bridge()->removeRows({1, 2});
    w.shell->patch_bridge()->cancel();
    EXPECT_EQ(w.shell->patch_bridge()->model()->rowCount(), 3);
    w.openRemoteSettings();
    w.shell->remote_bridge()->setName(u"Booth"_qs);
    w.shell->remote_bridge()->cancel();
    EXPECT_EQ(w.shell->remote_bridge()->name(), u"Spotwright Server"_qs);
    w.openMidiRemotes();
    w.shell->ext_bridge()->setMidiEnabled(true);
    w.shell->ext_bridge()->cancel();
    EXPECT_FALSE(w.shell->ext_bridge()->midiEnabled());
    w.openVideoFeed();
    w.video_feed->bridge()->setRtspPort(u"9999"_qs);
    w.video_feed->bridge()->cancel();
    EXPECT_EQ(w.video_feed->bridge()->rtspPort(), u"8554"_qs);
    w.settings_views().request_close();
    ShowRig::settle();
    EXPECT_FALSE(w.project.dirty());
    EXPECT_FALSE(w.canUndo());
}

// A zone whose RTSP record holds only `url`: a visit to the video page and back is no change, the
// zone stays on the stage and the record stays as stored. The page reads the address into its
// fields all the same.
TEST(UndoCommands, VisitingTheVideoPageLeavesARecordItCannotFullyReadAlone) {
    ShowRig show;
    ServerQmlWorkspace& w = show.w();
    const Json stored = w.project.get_section("zones");
    w.openVideoFeed();
    EXPECT_EQ(w.video_feed->bridge()->rtspHost(), u"127.0.0.1"_qs);
    EXPECT_EQ(w.video_feed->bridge()->rtspPort(), u"8554"_qs);
    EXPECT_EQ(w.video_feed->bridge()->rtspStream(), u"live"_qs);
    w.settings_views().request_close();
    ShowRig::settle();
    EXPECT_EQ(w.workspace_bridge()->currentView(), u"home"_qs);
    EXPECT_FALSE(w.project.dirty());
    EXPECT_EQ(w.project.get_section("zones"), stored);
    EXPECT_EQ(w.home->zones().size(), 1u);
    EXPECT_FALSE(w.canUndo());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
