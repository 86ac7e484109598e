// The project file commands and the start preferences on a disk that is full or read-only (a real
// small tmpfs): a Save As that fails keeps the show's own file, and remembering the last show for the
// next start says once that it could not.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>

#include "core/start_preferences.h"
#include "project_io/project.h"
#include "support/server_workspace_test_support.h"
#include "support/small_disk.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

namespace fs = std::filesystem;
namespace qs = ui::qml_shell;
using project_io::Project;

TEST(WorkspaceOnABadDisk, AFailedSaveAsKeepsTheShowsOwnFileForTheTitleAndTheNextSave) {
    if (!small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only stick" : "full stick");
        WorkspaceRig rig;
        const fs::path own = rig.home.root() / "show.spw";
        // The first Save As has to succeed on the normal disk: it gives the project the path that
        // the failing one must leave alone.
        rig.dialogs.save_answers.push_back(qstr(own));
        ASSERT_TRUE(rig.w().fileSaveAs());
        // The small disk is mounted under a folder of its own, so show.spw lies outside it and can
        // still be written once the stick is full or read-only.
        SmallDisk stick(rig.home.root() / "stick");
        ASSERT_TRUE(stick.ok()) << stick.why();
        ASSERT_TRUE(read_only ? stick.make_read_only() : stick.fill());
        // The spy starts after the good Save As, so the single alert counted below belongs to the
        // failing one.
        QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);

        rig.w().project.set_section("network", JsonObject{{"bind_ip", "10.0.0.7"}});
        const fs::path copy = stick.folder() / "copy.spw";
        rig.dialogs.save_answers.push_back(qstr(copy));
        EXPECT_FALSE(rig.w().fileSaveAs());
        ASSERT_EQ(alerted.count(), 1);
        // The alert carries title, body and severity. The body is the full target path, a colon
        // and the system's own wording, which is what tells the two passes apart.
        EXPECT_EQ(alerted[0], (QVariantList{u"Save As error"_qs,
                                            qstr(copy) + (read_only ? u": Read-only file system"_qs
                                                                    : u": No space left on device"_qs),
                                            u"danger"_qs}));
        EXPECT_FALSE(fs::exists(copy));
        // Had the path moved to copy.spw before the write succeeded, the next plain Save would go
        // to the bad disk instead of the show's own file.
        EXPECT_EQ(rig.w().project.path(), own);
        EXPECT_EQ(rig.w().shell->app_state_bridge()->projectName(), u"show.spw"_qs);

        // Ctrl+S writes the show's own file, without a dialog.
        const std::size_t dialogs_before = rig.dialogs.asked.size();
        EXPECT_TRUE(rig.w().fileSave());
        EXPECT_EQ(rig.dialogs.asked.size(), dialogs_before);
        EXPECT_EQ(Project::load(own).get_section("network").at("bind_ip"), Json("10.0.0.7"));
        EXPECT_EQ(core::start_preferences::load_start_preferences().last_project, own);
    }
}

TEST(WorkspaceOnABadDisk, AStartPreferencesWriteThatFailsIsSaidOnce) {
    if (!small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    WorkspaceRig rig;
    const fs::path show = rig.home.root() / "show.spw";
    Project::new_empty().save(show);
    SmallDisk data(rig.home.app_data());
    ASSERT_TRUE(data.ok()) << data.why();
    const fs::path prefs = core::start_preferences::get_start_preferences_path();
    // The order matters: written before the mount, the file would be hidden beneath the new disk,
    // and after the fill there would be no room for it.
    write_file(prefs, R"({"reopen_last_show_at_start": false})");
    ASSERT_TRUE(data.fill());
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);

    rig.dialogs.open_answers.push_back(qstr(show));
    ASSERT_TRUE(rig.w().fileOpen());
    EXPECT_EQ(rig.w().project.path(), show) << "the show opens all the same";
    // Opening the show, this setting and the window geometry all concern the start preferences
    // while the disk is full, yet the user gets one alert, not one per call.
    rig.w().setReopenLastShowAtStart(true);
    rig.w().rememberWindowGeometry(10, 20, 1280, 800, false);
    ASSERT_EQ(alerted.count(), 1);
    EXPECT_EQ(alerted[0], (QVariantList{u"Start preferences not saved"_qs,
                                        u"The last show and the start settings cannot be remembered for the "
                                        u"next start.\n\n"_qs +
                                            qstr(prefs) + u": No space left on device"_qs,
                                        u"warning"_qs}));
    // The content is compared byte for byte, so a file cut short or emptied by the failed write
    // would show up here.
    EXPECT_EQ(read_file(prefs), R"({"reopen_last_show_at_start": false})") << "the old file stays whole";
}

}  // namespace
}  // namespace spotwright::test::workspace
