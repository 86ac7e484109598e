// The per-user files on a data disk that is full or read-only (a real small tmpfs): every writer
// reports the failure and leaves the old file whole, with no stray copy beside it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app_paths.h"
#include "core/fixtures/fixture_builder.h"
#include "core/start_preferences.h"
#include "core/update/update_manager.h"
#include "support/log_capture.h"
#include "support/small_disk.h"
#include "support/temp_home.h"
#include "update_manager_test_peer.h"

namespace spotwright::core {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Every file below the folder with its content.
std::map<fs::path, std::string> files_in(const fs::path& folder) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != ".filler")
            files[entry.path()] = read_file(entry.path());
    return files;
}

struct Writer {
    const char* name;
    fs::path file;  // the old file it replaces
    // Writes; the failure text (empty when it reported none).
    std::function<std::string()> write;
};

std::string thrown_by(const std::function<void()>& write) {
    try {
        write();
    } catch (const fs::filesystem_error& error) {
        return error.what();
    }
    return {};
}

TEST(PerUserFilesOnABadDisk, EveryWriterFailsAloudAndKeepsTheOldFileWhole) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only disk" : "full disk");
        test::TempHome home;
        test::SmallDisk disk(home.app_data());
        ASSERT_TRUE(disk.ok()) << disk.why();
        const fs::path prefs = start_preferences::get_start_preferences_path();
        const fs::path fixture = app_paths::get_user_fixtures_dir() / "acme_spot.json";
        const fs::path state = app_paths::get_update_state_path();
        write_file(prefs, R"({"last_project": "/shows/Hamlet.spw", "reopen_last_show_at_start": true})");
        write_file(fixture, R"({"fixtures": []})");
        write_file(state, R"({"latest_version": "1.0.0"})");
        UpdateManager updates{release_config::ReleaseConfig{}};
        const Writer writers[] = {
            {"start preferences", prefs, [] { return start_preferences::set_ui_scale(1.5).value_or(""); }},
            {"user fixture type", fixture,
             [&] {
                 return thrown_by(
                     [&] { fixture_builder::write_fixture_file(fixture, std::string(200, ' ')); });
             }},
            {"update state", state,
             [&] {
                 UpdateManagerTestPeer::snapshot(updates).message = std::string(200, 'm');
                 return thrown_by([&] { UpdateManagerTestPeer::persist_state(updates); });
             }},
        };
        const std::map<fs::path, std::string> before = files_in(disk.folder());
        ASSERT_TRUE(read_only ? disk.make_read_only() : disk.fill());

        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.name);
            const std::string failure = writer.write();
            EXPECT_NE(failure.find(writer.file.filename().string()), std::string::npos)
                << "the failure names the file: " << failure;
            // The temporary name was never there: what fails is making it, not removing it.
            EXPECT_EQ(failure.find("cannot remove"), std::string::npos) << failure;
        }
        EXPECT_EQ(files_in(disk.folder()), before) << "an old file changed or a copy was left";
        const start_preferences::StartPreferences kept = start_preferences::load_start_preferences();
        EXPECT_TRUE(kept.reopen_last_show_at_start);
        EXPECT_FALSE(kept.unreadable.has_value());
    }
}

// A read-only disk takes no preference: the program says so once, in plain words, however often
// it writes one, and never that a name that is not there cannot be removed.
TEST(PerUserFilesOnABadDisk, PreferenceWritesOnAReadOnlyDiskSayItOnce) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    test::TempHome home;
    test::SmallDisk disk(home.app_data());
    ASSERT_TRUE(disk.ok()) << disk.why();
    const fs::path prefs = start_preferences::get_start_preferences_path();
    ASSERT_TRUE(disk.make_read_only());
    test::LogCapture log;
    EXPECT_EQ(start_preferences::set_ui_scale(1.25), prefs.string() + ": the disk is read-only");
    EXPECT_TRUE(start_preferences::set_reopen_last_show_at_start(true).has_value());
    EXPECT_TRUE(start_preferences::remember_last_project("/shows/Hamlet.spw").has_value());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING core.start_preferences: Cannot write the start "
                                                    "preferences " +
                                                    prefs.string() + ": the disk is read-only"});
    EXPECT_FALSE(fs::exists(prefs));
}

// The update centre says that the result of a check could not be kept.
TEST(PerUserFilesOnABadDisk, TheUpdateStatusSaysTheStateWasNotSaved) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    test::TempHome home;
    test::SmallDisk disk(home.app_data());
    ASSERT_TRUE(disk.ok()) << disk.why();
    release_config::ReleaseConfig config;
    config.update_manifest_url = "https://updates.example.com/m";
    UpdateManager updates(config);
    ASSERT_TRUE(disk.fill());
    UpdateManagerTestPeer::snapshot(updates).message = "You are running the latest version.";
    UpdateManagerTestPeer::snapshot(updates).severity = "info";
    UpdateManagerTestPeer::persist_and_notify(updates);
    EXPECT_EQ(updates.statusText().toStdString(),
              "You are running the latest version. The result could not be saved to " +
                  updates.state_path().string() + " (No space left on device).");
    EXPECT_EQ(updates.snapshot().severity, "warning");
}

}  // namespace
}  // namespace spotwright::core
