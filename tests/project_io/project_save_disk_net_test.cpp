// A project save on a disk that fills up under it (a real small tmpfs): the save fails aloud, the
// old file stays whole, and the partial temporary copy goes again, so the space the full disk lacks
// is not taken by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "project_io/project.h"
#include "support/small_disk.h"
#include "support/temp_home.h"

namespace spotwright::project_io {
namespace {

namespace fs = std::filesystem;

TEST(ProjectSaveOnAFullDisk, FailsKeepsTheOldFileAndLeavesNoTemporaryCopy) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    test::TempHome home;
    test::SmallDisk disk(home.root() / "shows");
    ASSERT_TRUE(disk.ok()) << disk.why();
    const fs::path show = disk.folder() / "show.spw";
    Project project = Project::new_empty();
    project.save(show);
    const std::string old_file = test::read_file(show);
    ASSERT_TRUE(disk.fill());

    // Text that does not compress: the new file needs blocks the disk no longer has.
    std::string noise;
    for (unsigned value = 1; noise.size() < 64 * 1024; value = value * 1103515245u + 12345u)
        noise += static_cast<char>('a' + (value >> 16) % 26);
    project.set_section("notes", core::Json(noise));
    EXPECT_THROW(project.save(), fs::filesystem_error);
    EXPECT_TRUE(project.dirty());
    EXPECT_EQ(test::read_file(show), old_file);
    EXPECT_FALSE(fs::exists(disk.folder() / "show.spw.tmp"));
}

}  // namespace
}  // namespace spotwright::project_io
