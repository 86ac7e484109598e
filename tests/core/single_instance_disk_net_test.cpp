// The single-instance guard on a data disk that is full or read-only (a real small tmpfs): only a
// lock held by a running process means another instance; any other failure takes the lock in the
// temporary folder, or runs on with the channel alone, and says so.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/single_instance.h"
#include "support/log_capture.h"
#include "support/small_disk.h"
#include "support/temp_home.h"

namespace spotwright::core {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
qint64 dead_pid() {
    QProcess process;
    process.start(QStringLiteral("true"));
    process.waitForFinished(10000);
    return process.processId() > 0 ? process.processId() : 999999;
}

// A lock file as QLockFile writes it: the process id, its executable's name and the machine's.
void write_lock(const fs::path& file, qint64 pid, const std::string& program) {
    test::write_file(
        file, std::to_string(pid) + "\n" + program + "\n" + QSysInfo::machineHostName().toStdString() + "\n");
}

enum class Disk { Full, ReadOnly };
enum class Held { InTheDataFolder, InTheTemporaryFolder, Nowhere };

struct Case {
    const char* name;
    Disk disk;
    // Runs on the healthy disk before it goes bad.
    std::function<void(const fs::path& locks)> prepare;
    bool temporary_folder_read_only = false;
    Held held = Held::InTheTemporaryFolder;
    const char* fault = "";
};

TEST(SingleInstanceOnABadDisk, OnlyALiveHolderMeansAnotherInstance) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    const auto make_locks = [](const fs::path& locks) { fs::create_directories(locks); };
    const Case cases[] = {
        {"full", Disk::Full, make_locks, false, Held::InTheTemporaryFolder, "the disk is full"},
        {"read-only", Disk::ReadOnly, make_locks, false, Held::InTheTemporaryFolder, "the disk is read-only"},
        // A crash left its lock, then the disk went read-only: QLockFile cannot remove it.
        {"read-only with a dead process's lock", Disk::ReadOnly,
         [](const fs::path& locks) { write_lock(locks / "server.lock", dead_pid(), "spotwright"); }, false,
         Held::InTheTemporaryFolder, "the disk is read-only"},
        // Its id now belongs to another program (this test).
        {"read-only with a reused process id", Disk::ReadOnly,
         [](const fs::path& locks) {
             write_lock(locks / "server.lock", QCoreApplication::applicationPid(), "spotwright");
         },
         false, Held::InTheTemporaryFolder, "the disk is read-only"},
        // An empty lock file names nobody.
        {"read-only with an empty lock file", Disk::ReadOnly,
         [](const fs::path& locks) { test::write_file(locks / "server.lock", ""); }, false,
         Held::InTheTemporaryFolder, "the disk is read-only"},
        {"read-only without a lock folder", Disk::ReadOnly,
         [](const fs::path& locks) { fs::create_directories(locks.parent_path()); }, false,
         Held::InTheTemporaryFolder, "Read-only file system"},
        {"read-only and the temporary folder too", Disk::ReadOnly, make_locks, true, Held::Nowhere,
         "the disk is read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::SmallDisk data(home.app_data());
        ASSERT_TRUE(data.ok()) << data.why();
        const fs::path locks = home.app_data() / "runtime" / "locks";
        c.prepare(locks);
        ASSERT_TRUE(c.disk == Disk::Full ? data.fill() : data.make_read_only());
        std::optional<test::SmallDisk> temporary;
        if (c.temporary_folder_read_only) {
            temporary.emplace(home.temp());
            ASSERT_TRUE(temporary->ok() && temporary->make_read_only());
        }
        test::LogCapture logs;

        SingleInstanceGuard guard(QStringLiteral("server"));
        ASSERT_TRUE(guard.acquire_or_notify()) << "the show starts";
        EXPECT_TRUE(guard.is_listening());
        EXPECT_EQ(logs.count("Another instance is already running"), 0);
        ASSERT_TRUE(guard.lock_warning().has_value());
        const std::string warning = guard.lock_warning()->toStdString();
        EXPECT_EQ(logs.count("WARNING core.single_instance: " + warning), 1);
        EXPECT_NE(warning.find(c.fault), std::string::npos) << warning;
        // Named for this user and data folder: the temporary folder is every account's.
        const fs::path fallback = guard.lock_file_path().toStdString();
        if (c.held == Held::InTheTemporaryFolder) {
            EXPECT_EQ(fallback.parent_path(), home.temp_app_data() / "runtime" / "locks");
            EXPECT_EQ(fallback.filename().string().rfind("server." + std::to_string(::getuid()) + ".", 0), 0u)
                << fallback;
            EXPECT_NE(warning.find("holding " + fallback.string() + " instead"), std::string::npos)
                << warning;
        } else {
            EXPECT_NE(warning.find("the instance channel alone refuses a second start"), std::string::npos)
                << warning;
        }
        // The guarantee holds through the fallback, or through the channel where no lock could be
        // made at all: a later start still loses.
        SingleInstanceGuard later(QStringLiteral("server"));
        EXPECT_FALSE(later.acquire_or_notify());
        EXPECT_EQ(logs.count("Another instance is already running for server"), 1);
        guard.release();
        if (c.held == Held::InTheTemporaryFolder) {
            EXPECT_FALSE(fs::exists(fallback));
        }
    }
}

// A disk that went read-only under a running instance does not let a second one start.
TEST(SingleInstanceOnABadDisk, ALiveHoldersLockCountsOnAReadOnlyDisk) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    test::TempHome home;
    test::SmallDisk data(home.app_data());
    ASSERT_TRUE(data.ok()) << data.why();
    QProcess running;  // the instance that runs, as far as the lock file tells
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted(10000));
    write_lock(app_paths::get_instance_lock_dir() / "server.lock", running.processId(), "sleep");
    ASSERT_TRUE(data.make_read_only());
    test::LogCapture logs;

    SingleInstanceGuard later(QStringLiteral("server"));
    EXPECT_FALSE(later.acquire_or_notify());
    EXPECT_FALSE(later.lock_warning().has_value());
    EXPECT_EQ(logs.count("Another instance is already running for server"), 1);
    // Nobody answers for that process: the start cannot hand over, and says why.
    ASSERT_TRUE(later.handover_fault().has_value());
    EXPECT_NE(
        later.handover_fault()->indexOf(QStringLiteral("(process %1, holding ").arg(running.processId())), -1)
        << later.handover_fault()->toStdString();
    running.kill();
    running.waitForFinished(10000);
}

}  // namespace
}  // namespace spotwright::core
