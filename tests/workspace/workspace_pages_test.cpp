// The settings pages as the running workspace builds them: opening a page builds its bridge from the
// project, and a save on the page reaches the project and the runtime it drives (the patch the DMX
// engine outputs, the network rows, the remote settings the remote runtime uses).
#include <gtest/gtest.h>

#include "core/loose_values.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

using core::parse_json;

TEST(WorkspacePages, APatchAddedOnThePageDrivesTheEngine) {
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    w.openPatch();
    ASSERT_EQ(w.workspace_bridge()->currentSetupPage(), QStringLiteral("patch"));
    ui::qml_shell::PatchBridge* page = w.shell->patch_bridge();
    ASSERT_NE(page, nullptr);
    page->addFixtures(QStringLiteral("generic_spot_8_bit"), QStringLiteral("Basic 8ch"), 8, 1,
                      QStringLiteral("Spot"), 2, 11);
    ASSERT_FALSE(page->property("hasConflicts").toBool());
    page->save();

    const Json patch = w.project.get_section("patch");
    ASSERT_EQ(patch.at("fixtures").as_array().size(), 1u);
    const Json& row = patch.at("fixtures").as_array()[0];
    EXPECT_EQ(row.at("patch_universe"), Json(2));
    EXPECT_EQ(row.at("patch_channel"), Json(11));
    const std::string id = core::display_text(row.at("fixture_id"));
    w.dmx_engine->set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(Json(
        JsonObject{{id, JsonObject{{"attrs", JsonObject{{"intensity", JsonObject{{"value", 200}}}}}}}})));
    const auto frames = w.dmx_engine->_build_local_frames();
    ASSERT_EQ(frames.count(2), 1u);
    EXPECT_EQ(frames.at(2)[10 + 2], 200) << "intensity is the fixture's third channel";
    EXPECT_TRUE(w.shell->app_state_bridge()->projectDirty());
}

// The object the window publishes under `name`, as the page binds to it.
QObject* published(const ServerQmlWorkspace& w, const char* name) {
    for (const auto& [key, value] : w.context_properties()) {
        if (key == QLatin1String(name)) return value.value<QObject*>();
    }
    return nullptr;
}

// Two fixtures added in one block at the suggested address and saved through the published bridge:
// the engine's next frame carries the second one's control at its own channel, past the first one.
TEST(WorkspacePages, TheSecondOfTwoAddedFixturesDrivesItsOwnChannel) {
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    w.openPatch();
    auto* page = qobject_cast<ui::qml_shell::PatchBridge*>(published(w, "patchBridge"));
    ASSERT_NE(page, nullptr);
    const QString type = QStringLiteral("generic_spot_8_bit");
    const QString mode = QStringLiteral("Basic 8ch");
    ASSERT_EQ(page->suggestPatch(type, mode, 2), QStringLiteral("1.001"));
    page->addFixtures(type, mode, 8, 2, QStringLiteral("Spot"), 1, 1);
    ASSERT_FALSE(page->property("hasConflicts").toBool());
    page->save();

    const Json patch = w.project.get_section("patch");
    ASSERT_EQ(patch.at("fixtures").as_array().size(), 2u);
    const Json& second = patch.at("fixtures").as_array()[1];
    EXPECT_EQ(second.at("patch_universe"), Json(1));
    EXPECT_EQ(second.at("patch_channel"), Json(9));
    const std::string id = core::display_text(second.at("fixture_id"));
    w.dmx_engine->set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(Json(
        JsonObject{{id, JsonObject{{"attrs", JsonObject{{"intensity", JsonObject{{"value", 200}}}}}}}})));
    const auto frames = w.dmx_engine->_build_local_frames();
    ASSERT_EQ(frames.count(1), 1u);
    EXPECT_EQ(frames.at(1)[8 + 2], 200) << "the second fixture's intensity, its third channel";
    EXPECT_EQ(frames.at(1)[2], 0) << "the first fixture has no control";
}

TEST(WorkspacePages, NetworkAndRemoteSavesReachTheirRuntimes) {
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    w.openNetwork();
    ui::qml_shell::NetworkBridge* network = w.shell->network_bridge();
    ASSERT_NE(network, nullptr);
    network->addUniverse();
    network->setUniverseField(0, QStringLiteral("protocol"), QStringLiteral("artnet"));
    network->setUniverseField(0, QStringLiteral("protocol_universe"), 3);
    ASSERT_FALSE(network->hasConflicts()) << network->conflictMessage().toStdString();
    network->save();
    const Json saved = w.project.get_section("network");
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved.find("show_mode"), nullptr) << "the show mode is kept in its own section";
    ASSERT_EQ(saved.at("universes").as_array().size(), 1u);
    EXPECT_EQ(saved.at("universes").as_array()[0].at("protocol_universe"), Json(3));

    w.openRemoteSettings();
    ui::qml_shell::RemoteSettingsBridge* remote = w.shell->remote_bridge();
    ASSERT_NE(remote, nullptr);
    remote->setName(QStringLiteral(" FOH booth "));
    remote->save();
    EXPECT_EQ(rig.p().remote_cfg().at("name"), Json("FOH booth"));
    EXPECT_EQ(w.project.get_section("remote").at("name"), Json("FOH booth"));
}

}  // namespace
}  // namespace spotwright::test::workspace
