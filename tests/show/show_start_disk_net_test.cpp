// A show machine whose data disk is full or read-only still comes up on the wire and says what it
// could not do, where before it took the disk for another instance and ended at once. Its session
// log, which a full disk takes none of, goes on in the temporary folder and says so; and it quits
// as cleanly as it started, with status 0, also when the temporary folder is read-only as well.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSysInfo>
#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"
#include "show_fixture.h"
#include "support/small_disk.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0215;
constexpr const char* LOCK_ALERT = "Alert shown: Single-instance lock (warning)";

ShowSpec lit_show() {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, 1}};
    spec.controls = {{"1", {{"dimmer", 77}}}};
    return spec;
}

// The id of a process that has ended.
qint64 dead_pid() {
    QProcess process;
    process.start(QStringLiteral("true"));
    process.waitForFinished(10000);
    return process.processId();
}

class ShowStartOnABadDisk : public ShowTest {
protected:
    // Puts a small disk where the program keeps its per-user data, with what an earlier run left
    // there: its folders and, as after a crash, its instance lock. Then makes it full or read-only.
    bool bad_data_disk(bool read_only) {
        program = std::make_unique<ShowProgram>();
        program->capture_errors();
        disk.emplace(program->data_dir());
        if (!disk->ok()) {
            ADD_FAILURE() << disk->why();
            return false;
        }
        for (const char* folder : {"logs", "fixtures", "runtime/locks"})
            std::filesystem::create_directories(program->data_dir() / folder);
        test::write_file(
            program->data_dir() / "runtime" / "locks" / "server.lock",
            std::to_string(dead_pid()) + "\nspotwright\n" + QSysInfo::machineHostName().toStdString() + "\n");
        return read_only ? disk->make_read_only() : disk->fill();
    }

    // Starts the program on its show, verbose so its standard error tells what a lost log would.
    void expect_the_show_on_the_wire() {
        reader = std::make_unique<WireReader>(net);
        ASSERT_TRUE(reader->ok());
        project_path = program->root() / "show.spw";
        write_project_file(project_path, show_record(lit_show()));
        ASSERT_TRUE(program->start({QStringLiteral("-v"), QString::fromStdString(project_path.string())}));
        ASSERT_TRUE(wait_for([&] { return !reader->frames(Protocol::ArtNet, OUT_UNIVERSE).empty(); }, 60s))
            << "nothing on the wire; the program said:\n"
            << program->errors();
        EXPECT_TRUE(program->running());
        EXPECT_EQ(reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back().data[CH_DIMMER - 1], 77);
        EXPECT_TRUE(program->wait_for_error(LOCK_ALERT, 30s)) << program->errors();
        const std::string errors = program->errors();
        EXPECT_NE(errors.find("WARNING  core.single_instance: Cannot create the instance lock "),
                  std::string::npos)
            << errors;
        EXPECT_EQ(errors.find("Another instance is already running"), std::string::npos) << errors;
    }

    std::filesystem::path program_temp_logs() const { return program->temp_app_data() / "logs"; }

    // Starts the program again on its show (after `earlier` starts that loaded it) and waits until
    // it has loaded it once more.
    void expect_the_show_started(int earlier) {
        ASSERT_TRUE(program->start({QStringLiteral("-v"), QString::fromStdString(project_path.string())}));
        ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + project_path.string(), earlier + 1))
            << program->logs() << program->errors();
    }

    // The temporary folder on a small disk of its own, made read-only.
    bool read_only_temporary_folder() {
        temporary.emplace(program->root() / "tmp");
        return temporary->ok() && temporary->make_read_only();
    }

    std::optional<test::SmallDisk> disk;
    std::optional<test::SmallDisk> temporary;
};

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(ShowStartOnABadDisk, AFullDataDiskStillPutsTheShowOnTheWire) {
    ASSERT_TRUE(bad_data_disk(false));
    expect_the_show_on_the_wire();
}

TEST_F(ShowStartOnABadDisk, AReadOnlyDataDiskStillPutsTheShowOnTheWire) {
    ASSERT_TRUE(bad_data_disk(true));
    expect_the_show_on_the_wire();
}

// The disk lets the session file be made but takes none of its lines: the log goes on in the
// temporary folder, whole, and the machine says so once, on its console and in its window.
TEST_F(ShowStartOnABadDisk, TheSessionLogOfAFullDataDiskGoesOnInTheTemporaryFolderAndSaysSo) {
    ASSERT_TRUE(bad_data_disk(false));
    expect_the_show_on_the_wire();
    EXPECT_TRUE(program->wait_for_error("Alert shown: Session log (warning)", 30s)) << program->errors();
    const auto fallback = program->temp_app_data() / "logs";
    const std::string errors = program->errors();
    const std::string notice = "WARNING  core.log_config: The session log cannot be written to " +
                               (program->log_dir()).string() + "/";
    EXPECT_EQ(count_of(errors, notice), 1) << errors;
    EXPECT_NE(errors.find(" (No space left on device); it goes on in " + fallback.string() + "/spotwright-"),
              std::string::npos)
        << errors;
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(fallback))
        kept += test::read_file(entry.path());
    EXPECT_NE(kept.find("[spotwright.startup] Spotwright server starting"), std::string::npos) << kept;
    EXPECT_NE(kept.find(PROJECT_LOADED + project_path.string()), std::string::npos) << kept;
    // The file the full disk took none of is gone again: no empty log per session.
    for (const auto& entry : std::filesystem::directory_iterator(program->log_dir()))
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
}

// A crash while the full data disk kept the log and marker in the temporary folder: the next start,
// on the freed disk, asks about it once, and the start after that (the disk full again) does not ask
// about that old crash a second time.
TEST_F(ShowStartOnABadDisk, ACrashOnAFullDiskIsAskedAboutOnceTheDiskIsFreed) {
    constexpr const char* CRASH_QUESTION = "Confirmation requested: Crash Recovery - Export Logs";
    constexpr const char* LOG_ALERT = "Alert shown: Session log (warning)";
    ASSERT_TRUE(bad_data_disk(false));
    const auto fallback_marker = program_temp_logs() / ".session_active";
    expect_the_show_on_the_wire();
    ASSERT_TRUE(std::filesystem::exists(fallback_marker));
    // The window shows its alerts one after another: the crash comes once this start has said where
    // its log went.
    ASSERT_TRUE(program->wait_for_log(LOG_ALERT, 1, 30s)) << program->logs();
    program->kill();

    ASSERT_TRUE(disk->make_writable());
    reader.reset();
    expect_the_show_started(1);
    EXPECT_TRUE(program->wait_for_log(CRASH_QUESTION, 1, 30s)) << program->logs();
    EXPECT_FALSE(std::filesystem::exists(fallback_marker)) << "the crash was asked about";
    EXPECT_TRUE(std::filesystem::exists(program->log_dir() / ".session_active"));
    ASSERT_TRUE(program->stop());

    ASSERT_TRUE(disk->fill());
    expect_the_show_started(2);
    EXPECT_TRUE(program->wait_for_log(LOG_ALERT, 2, 30s)) << program->logs();
    EXPECT_EQ(program->count_in_logs(CRASH_QUESTION), 1) << program->logs();
}

// Nothing could be written anywhere, the session marker neither: the quit has nothing of its own to
// remove and ends with status 0, not with an unhandled error.
TEST_F(ShowStartOnABadDisk, AQuitWithTheDataAndTemporaryFoldersReadOnlyEndsWithStatusZero) {
    ASSERT_TRUE(bad_data_disk(true));
    ASSERT_TRUE(read_only_temporary_folder());
    reader = std::make_unique<WireReader>(net);
    ASSERT_TRUE(reader->ok());
    project_path = program->root() / "show.spw";
    write_project_file(project_path, show_record(lit_show()));
    ASSERT_TRUE(program->start({QStringLiteral("-v"), QString::fromStdString(project_path.string())}));
    ASSERT_TRUE(wait_for([&] { return !reader->frames(Protocol::ArtNet, OUT_UNIVERSE).empty(); }, 60s))
        << program->errors();
    // No log file anywhere: the window says so as well as the console.
    EXPECT_TRUE(program->wait_for_error("Alert shown: Session log (warning)", 30s)) << program->errors();
    // A read-only disk takes no preference: said once, in plain words.
    EXPECT_EQ(program->errors().find("cannot remove file"), std::string::npos) << program->errors();
    ASSERT_TRUE(program->stop());
    EXPECT_EQ(program->exit_code(), 0);
    const std::string errors = program->errors();
    EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Unhandled exception"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("session marker"), std::string::npos) << "a marker it never made: " << errors;
    EXPECT_NE(errors.find("Could not open a log file; logging to console only."), std::string::npos)
        << errors;
}

}  // namespace
}  // namespace spotwright::show_test
