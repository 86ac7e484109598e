// The fixture builder inside the workspace: the view opens it empty, Cancel goes home, and a type
// saved into the library drives the engine at once and reaches the patch page at its next refresh.
#include <gtest/gtest.h>

#include "fixture_builder_test_support.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

using ui::qml_shell::FixtureBuilderBridge;

TEST(FixtureBuilderWorkspace, OpensEmptyGoesHomeAndHandsTheSavedTypeOn) {
    WorkspaceRig rig;
    ServerQmlWorkspace& w = rig.w();
    FixtureBuilderBridge* builder = w.fixture_builder->bridge();

    builder->newFixture(QStringLiteral("Left"), QStringLiteral("Over"));
    w.openFixtureBuilder();
    EXPECT_EQ(w.workspace_bridge()->currentView(), QStringLiteral("fixture_builder"));
    EXPECT_FALSE(builder->hasFixture());
    builder->cancel();
    EXPECT_EQ(w.workspace_bridge()->currentView(), QStringLiteral("home"));

    w.openFixtureBuilder();
    w.shell->set_patch_config(Json::object());
    EXPECT_FALSE(w.shell->patch_bridge()->catalog().contains("acme_spot_1"));
    builder::build_spot(*builder);
    builder->saveToLibrary();
    ASSERT_EQ(builder->errorText(), QString());

    // The engine reloaded its catalog within the save: the new type drives the next frame.
    w.dmx_engine->set_patch(dmx::engine::PatchPlan::from_json(
        core::parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "acme_spot_1",
        "mode_name": "Std", "patch_universe": 1, "patch_channel": 1}]})")));
    w.dmx_engine->set_fixture_controls(dmx::engine::FixtureControlsInput::from_json(
        core::parse_json(R"({"1": {"attrs": {"intensity": {"value": 255}}}})")));
    const auto frames = w.dmx_engine->_build_local_frames();
    ASSERT_EQ(frames.count(1), 1u);
    EXPECT_EQ(frames.at(1)[4], 255);

    // The patch page reads the catalog when it is built again.
    w.shell->set_patch_config(Json::object());
    EXPECT_TRUE(w.shell->patch_bridge()->catalog().contains("acme_spot_1"));
    EXPECT_TRUE(w.shell->patch_bridge()->fixtureCatalog().contains(QStringLiteral("acme_spot_1")));
}

}  // namespace
}  // namespace spotwright::test::workspace
