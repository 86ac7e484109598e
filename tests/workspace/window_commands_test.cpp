// The main window's commands on the workspace: the intensity-mask window with its backup, the layout
// menu state, and an opened show's mappings driving the inputs.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "project_io/container.h"
#include "support/log_capture.h"
#include "support/overlay_calls.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "workspace/external_mappings_links.h"

namespace spotwright::test::workspace {
namespace {

namespace qs = ui::qml_shell;

TEST(WindowCommandsMasks, TheWindowGetsTheProjectsMasksAndACancelPutsTheBackupBack) {
    WorkspaceRig rig;
    std::vector<std::size_t> canvas_masks;
    test::OverlayCalls runtime([&](const QString& kind, const QVariantList& args) {
        if (kind == QStringLiteral("set_intensity_masks"))
            canvas_masks.push_back(args.value(0).value<std::vector<core::IntensityMask>>().size());
    });
    rig.w().home->canvas->set_overlay_runtime(&runtime);
    rig.w().openIntensityMasks();  // no section: an empty window and an empty backup
    ASSERT_TRUE(rig.w().window_commands().masks_backup().has_value());
    EXPECT_TRUE(rig.w().window_commands().masks_backup()->empty());
    EXPECT_TRUE(rig.p().masks_host()->isVisible());

    rig.w().project.set_section(
        "intensity_masks", core::parse_json(R"({"masks": [{"id": "0000abcd"}, {"id": "0000abce"}, 7]})"));
    rig.w().openIntensityMasks();
    EXPECT_EQ(rig.p().masks_host()->result_masks().size(), 2u);
    EXPECT_EQ(rig.w().window_commands().masks_backup()->size(), 2u);

    // Each opening shows the editor's copy on the canvas.
    EXPECT_EQ(canvas_masks, (std::vector<std::size_t>{0, 2}));

    canvas_masks.clear();
    emit rig.p().masks_host()->rejected();
    EXPECT_EQ(canvas_masks, std::vector<std::size_t>{2});

    rig.p().masks_host()->set_masks({});
    canvas_masks.clear();
    emit rig.p().masks_host()->accepted();
    EXPECT_EQ(rig.w().project.get_section("intensity_masks"), core::parse_json(R"({"masks": []})"));
    EXPECT_EQ(canvas_masks, std::vector<std::size_t>{0});
    EXPECT_TRUE(rig.w().shell->app_state_bridge()->projectDirty());
}

TEST(WindowCommandsMenu, LayoutEditingNeedsAZoneToDraw) {
    WorkspaceRig rig;
    EXPECT_FALSE(rig.w().canEditCanvasLayout());
    rig.w().editCanvasLayout();  // nothing to edit: the home view, no layout editing
    EXPECT_EQ(rig.w().workspace_bridge()->currentView(), QStringLiteral("home"));
}

// Opens a project file whose external_mappings section is `section` (JSON text).
bool open_with_mappings(WorkspaceRig& rig, const char* section) {
    JsonObject data = project_io::Project::new_empty().data();
    data.set("external_mappings", core::parse_json(section));
    const auto file = rig.home.root() / "mapped.spw";
    write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
    rig.dialogs.open_answers.push_back(qstr(file));
    return rig.w().fileOpen();
}

TEST(WindowCommandsOpen, AnOpenedShowsMappingsDriveTheInputsAndANewProjectClearsThem) {
    WorkspaceRig rig;
    ASSERT_TRUE(
        open_with_mappings(rig, R"({"midi": {"enabled": true, "device_name": " Desk In ", "bindings": [
        {"target": {"type": "preset", "preset_id": "p1"}, "input": {"kind": "cc", "channel": 1, "number": 7}},
        {"target": {"type": "preset", "id": "p1"}, "cc": 1}, "junk"]}})"));
    const Json section = rig.w().external_mappings_controller->runtime_section();
    EXPECT_EQ(section.at("midi").at("device_name"), Json("Desk In"));
    EXPECT_EQ(section.at("midi").at("bindings").as_array().size(), 1u);

    ASSERT_TRUE(rig.w().fileNew());
    EXPECT_EQ(rig.w().external_mappings_controller->runtime_section(),
              spotwright::workspace::normalize_external_mappings_section(Json()));
}

// A stored section the normaliser refuses counts as empty, with one warning however often it is read.
TEST(WindowCommandsOpen, ARefusedStoredSectionCountsAsEmptyWithOneWarning) {
    WorkspaceRig rig;
    LogCapture logs(core::log::Level::Warning);
    ASSERT_TRUE(open_with_mappings(rig, R"([{"midi": {"enabled": true}}])"));
    rig.w().settings_views().refresh_page(QStringLiteral("midi"));
    rig.w().settings_views().refresh_page(QStringLiteral("dmx"));
    EXPECT_EQ(rig.w().external_mappings_controller->runtime_section(),
              spotwright::workspace::normalize_external_mappings_section(Json()));
    EXPECT_FALSE(rig.w().shell->ext_bridge()->midiEnabled());
    // The program's own MIDI layer: this machine has no sequencer, and the page says so.
    EXPECT_FALSE(rig.w().external_mappings_controller->midi_available());
    EXPECT_EQ(rig.w().shell->ext_bridge()->midiStatus(), QStringLiteral("MIDI backend unavailable."));
    EXPECT_EQ(logs.count(R"(Project entry: mapped.spw: external_mappings, the section, )"
                         R"([{"midi": {"enabled": true}}] is not a record; the show opened without it.)"),
              1)
        << ::testing::PrintToString(logs.lines());
    EXPECT_EQ(logs.count("counts as empty"), 0);
}

}  // namespace
}  // namespace spotwright::test::workspace
