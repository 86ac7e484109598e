// One program per show machine, whatever its disks went through: a program that holds its instance
// lock where it belongs, one that took it in the temporary folder while the data disk was full, and
// one that could take none at all (the temporary folder full as well) each make a second start hand
// over and end, whether the data disk is still full, writable again, or the temporary folder full
// too. Two programs would send the same universes twice, with two shows a fixture's intensity
// alternating between them on every packet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "show_fixture.h"
#include "support/small_disk.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* WINDOW_LOADED = "QmlAppEngine: root loaded from ServerWindow.qml";

// The lock the first program holds, by the disks it started on.
enum class FirstHolds { PrimaryLock, TemporaryLock, NoLock };
// What the disks are when the second start comes.
enum class Then { DataDiskFull, WritableAgain, TemporaryFolderAlsoFull };

struct Cell {
    const char* name;
    FirstHolds first;
    Then then;
};

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.name;
}

class ShowOneProgram : public ShowTest, public ::testing::WithParamInterface<Cell> {
protected:
    // Waits until `process` ends or its standard error, in `errors`, says its window loaded.
    static bool ends_or_runs(QProcess& process, const std::filesystem::path& errors) {
        const auto deadline = std::chrono::steady_clock::now() + START_BOUND;
        while (!process.waitForFinished(100)) {
            if (process.state() == QProcess::NotRunning) return true;
            if (test::read_file(errors).find(WINDOW_LOADED) != std::string::npos) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }
};

TEST_P(ShowOneProgram, ASecondStartHandsOverAndOnlyOneProgramRuns) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    const Cell& cell = GetParam();
    program = std::make_unique<ShowProgram>();
    program->capture_errors();
    test::SmallDisk data(program->data_dir(), 4 * 1024 * 1024);
    test::SmallDisk temporary(program->root() / "tmp", 4 * 1024 * 1024);
    ASSERT_TRUE(data.ok() && temporary.ok()) << data.why() << temporary.why();
    if (cell.first != FirstHolds::PrimaryLock) {
        ASSERT_TRUE(data.fill());
    }
    if (cell.first == FirstHolds::NoLock) {
        ASSERT_TRUE(temporary.fill());
    }

    // Verbose: the standard error tells what the logs would, wherever the disks let them go.
    ASSERT_TRUE(program->start({QStringLiteral("-v")}));
    ASSERT_TRUE(program->wait_for_error(WINDOW_LOADED,
                                        std::chrono::duration_cast<std::chrono::milliseconds>(START_BOUND)))
        << program->errors();
    const auto primary_lock = program->data_dir() / "runtime" / "locks" / "server.lock";
    // The temporary folder's lock is named for its user and data folder: "server.<uid>.<digest>.lock".
    const auto temporary_locks = program->temp_app_data() / "runtime" / "locks";
    int temporary_held = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_locks, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("server." + std::to_string(::getuid()) + ".", 0) == 0 &&
            entry.path().extension() == ".lock")
            ++temporary_held;
    }
    EXPECT_EQ(std::filesystem::exists(primary_lock), cell.first == FirstHolds::PrimaryLock);
    EXPECT_EQ(temporary_held, cell.first == FirstHolds::TemporaryLock ? 1 : 0);

    switch (cell.then) {
        case Then::DataDiskFull:
            ASSERT_TRUE(data.fill());
            break;
        case Then::WritableAgain:
            ASSERT_TRUE(data.make_writable() && temporary.make_writable());
            break;
        case Then::TemporaryFolderAlsoFull:
            ASSERT_TRUE(data.fill() && temporary.fill());
            break;
    }

    const auto second_errors = program->root() / "second-stderr.txt";
    QProcess second;
    second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    second.setStandardErrorFile(QString::fromStdString(second_errors.string()));
    second.start(QString::fromStdString((build_dir() / "spotwright").string()), {QStringLiteral("-v")});
    ASSERT_TRUE(second.waitForStarted(30000));
    // It ends by itself once it has handed over, or it runs a window of its own.
    ASSERT_TRUE(ends_or_runs(second, second_errors)) << test::read_file(second_errors);
    const int running = int(program->running()) + int(second.state() != QProcess::NotRunning);
    EXPECT_EQ(running, 1) << "programs running after the second start; it said:\n"
                          << test::read_file(second_errors);
    if (second.state() != QProcess::NotRunning) {
        second.kill();
        second.waitForFinished(10000);
    } else {
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_NE(test::read_file(second_errors).find("Another instance is already running for server"),
              std::string::npos)
        << test::read_file(second_errors);
    EXPECT_TRUE(program->wait_for_error("Bringing the main window to the front", 30s)) << program->errors();
    EXPECT_TRUE(program->running());
}

const Cell CELLS[] = {
    {"PrimaryLockThenDataDiskFull", FirstHolds::PrimaryLock, Then::DataDiskFull},
    {"PrimaryLockThenWritableAgain", FirstHolds::PrimaryLock, Then::WritableAgain},
    {"PrimaryLockThenTemporaryFolderAlsoFull", FirstHolds::PrimaryLock, Then::TemporaryFolderAlsoFull},
    {"TemporaryLockThenDataDiskFull", FirstHolds::TemporaryLock, Then::DataDiskFull},
    {"TemporaryLockThenWritableAgain", FirstHolds::TemporaryLock, Then::WritableAgain},
    {"TemporaryLockThenTemporaryFolderAlsoFull", FirstHolds::TemporaryLock, Then::TemporaryFolderAlsoFull},
    // One full partition for everything: the first holds no lock at all.
    {"NoLockThenTemporaryFolderAlsoFull", FirstHolds::NoLock, Then::TemporaryFolderAlsoFull},
    {"NoLockThenWritableAgain", FirstHolds::NoLock, Then::WritableAgain},
};

INSTANTIATE_TEST_SUITE_P(Disks, ShowOneProgram, ::testing::ValuesIn(CELLS),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace spotwright::show_test
