// The workspace owns the video feed manager and shuts it down with everything else.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/temp_home.h"
#include "video/feeds/feed_manager.h"
#include "workspace/server_workspace.h"

namespace spotwright::ui::qml_shell {

using workspace::ServerQmlWorkspace;
namespace {

TEST(ServerWorkspaceVideo, BuildsTheFeedManagerAndShutsItDown) {
    test::TempHome home;
    ServerQmlWorkspace workspace(qApp);
    auto* manager = workspace.findChild<video::VideoFeedManager*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->is_shutting_down());
    workspace.shutdown();
    EXPECT_TRUE(manager->is_shutting_down());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
