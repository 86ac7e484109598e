// A show machine's temporary folder is everyone's: a program that holds its instance lock there
// (its data disk full) stops no start of another account, nor one of the same account with another
// data folder, and a lock file another account plants there stops nobody. Another account whose data
// disk is full as well keeps its lock and its session log there too, in a folder of its own. Each of those
// starts runs with its own show on the wire. A start that finds a live holder of its own lock but cannot hand
// over to it never ends without a word: it says why on its console and in a window, and its status
// is not 0.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "show_fixture.h"
#include "support/small_disk.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int FIRST_UNIVERSE = 0x0231;
constexpr int SECOND_UNIVERSE = 0x0232;
constexpr uid_t OTHER_ACCOUNT = 65534;  // nobody

ShowSpec show_on(int universe, int dimmer) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, universe, 1, "Rig"}};
    spec.spots = {{"1", 1, 1}};
    spec.controls = {{"1", {{"dimmer", dimmer}}}};
    return spec;
}

// The lock a program keeps in the temporary folder for the data location `location` (as Qt names
// it for the program: <XDG_DATA_HOME>/Spotwright/Spotwright) of the account `uid`.
fs::path fallback_lock(const fs::path& temporary, uid_t uid, const fs::path& location) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(location.string()), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return temporary / ("Spotwright-" + std::to_string(uid)) / "runtime" / "locks" /
           ("server." + std::to_string(uid) + "." + digest.toStdString() + ".lock");
}

// A home of its own for a second start: its data folder, the shared temporary folder, and the
// account it runs as.
struct OtherStart {
    fs::path home;
    uid_t uid = 0;
    fs::path data_home() const { return home / "data"; }
    fs::path data_location() const { return data_home() / "Spotwright" / "Spotwright"; }
};

enum class Second { AnotherAccount, AnotherAccountOnAFullDisk, AnotherDataFolder, PlantedLock };

struct Cell {
    const char* name;
    Second second;
};

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cell.name;
}

class ShowOtherInstances : public ShowTest, public ::testing::WithParamInterface<Cell> {
protected:
    // The first program, its data disk full, so that it holds its lock in the shared temporary
    // folder (a small disk of its own that every account may write in).
    bool start_first_on_a_full_disk() {
        program = std::make_unique<ShowProgram>();
        program->capture_errors();
        // Another account must reach the shared temporary folder below the test's home.
        fs::permissions(program->root(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        data.emplace(program->data_dir(), 4 * 1024 * 1024);
        temporary.emplace(program->root() / "tmp", 64 * 1024 * 1024);
        if (!data->ok() || !temporary->ok()) {
            ADD_FAILURE() << data->why() << temporary->why();
            return false;
        }
        fs::permissions(program->root() / "tmp", fs::perms::all | fs::perms::sticky_bit);
        if (!data->fill()) return false;
        reader = std::make_unique<WireReader>(net);
        if (!reader->ok()) return false;
        project_path = program->root() / "first.spw";
        write_project_file(project_path, show_record(show_on(FIRST_UNIVERSE, 41)));
        if (!program->start({QStringLiteral("-v"), QString::fromStdString(project_path.string())}))
            return false;
        return wait_for([&] { return !reader->frames(Protocol::ArtNet, FIRST_UNIVERSE).empty(); }, 60s);
    }

    fs::path temporary_folder() const { return program->root() / "tmp"; }

    // A home for a second start as `uid`, owned by it.
    OtherStart other_home(uid_t uid) const {
        OtherStart other{temporary_folder() / ("home-" + std::to_string(uid)), uid};
        for (const char* folder : {"data", "config", "cache", "runtime"})
            fs::create_directories(other.home / folder);
        for (const auto& entry : fs::recursive_directory_iterator(other.home))
            if (::chown(entry.path().c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << entry.path();
        if (::chown(other.home.c_str(), uid, uid) != 0) ADD_FAILURE() << "chown " << other.home;
        fs::permissions(other.home / "runtime", fs::perms::owner_all);
        return other;
    }

    // Starts the program from `other`'s home, as its account, with the shared temporary folder.
    void start_second(QProcess& second, const OtherStart& other, const QStringList& args,
                      const fs::path& errors) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto set = [&](const char* name, const fs::path& value) {
            env.insert(QString::fromLatin1(name), QString::fromStdString(value.string()));
        };
        set("HOME", other.home);
        set("XDG_DATA_HOME", other.data_home());
        set("XDG_CONFIG_HOME", other.home / "config");
        set("XDG_CACHE_HOME", other.home / "cache");
        set("XDG_RUNTIME_DIR", other.home / "runtime");
        set("TMPDIR", temporary_folder());
        second.setProcessEnvironment(env);
        second.setStandardErrorFile(QString::fromStdString(errors.string()));
        const uid_t uid = other.uid;
        second.setChildProcessModifier([uid] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (uid == ::getuid()) return;
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(121);
        });
        second.start(QString::fromStdString((build_dir() / "spotwright").string()), args);
    }

    std::optional<test::SmallDisk> data;
    std::optional<test::SmallDisk> temporary;
};

TEST_P(ShowOtherInstances, TheSecondStartRunsWithItsShowOnTheWire) {
    if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
    const Cell& cell = GetParam();
    ASSERT_TRUE(start_first_on_a_full_disk()) << program->errors();
    const fs::path first_lock =
        fallback_lock(temporary_folder(), ::getuid(), program->data_dir() / "Spotwright");
    ASSERT_TRUE(fs::exists(first_lock)) << program->errors();

    const bool other_account =
        cell.second == Second::AnotherAccount || cell.second == Second::AnotherAccountOnAFullDisk;
    const uid_t uid = other_account ? OTHER_ACCOUNT : ::getuid();
    const OtherStart other = other_home(uid);
    std::optional<test::SmallDisk> other_data;
    if (cell.second == Second::AnotherAccountOnAFullDisk) {
        // Its data disk is full too: its lock and its log go to the temporary folder, where the first
        // program has made its own folder already.
        other_data.emplace(other.data_home() / "Spotwright");
        ASSERT_TRUE(other_data->ok()) << other_data->why();
        ASSERT_EQ(::chown(other_data->folder().c_str(), uid, uid), 0);
        ASSERT_TRUE(other_data->fill());
    }
    if (cell.second == Second::PlantedLock) {
        // Another account writes the lock this start will look for, naming a process that runs.
        const fs::path planted = fallback_lock(temporary_folder(), uid, other.data_location());
        const QString init = QFileInfo(QFileInfo(QStringLiteral("/proc/1/exe")).symLinkTarget()).fileName();
        test::write_file(
            planted, "1\n" + init.toStdString() + "\n" + QSysInfo::machineHostName().toStdString() + "\n");
        ASSERT_EQ(::chown(planted.c_str(), OTHER_ACCOUNT, OTHER_ACCOUNT), 0);
    }
    const fs::path project = other.home / "second.spw";
    write_project_file(project, show_record(show_on(SECOND_UNIVERSE, 93)));
    ASSERT_EQ(::chown(project.c_str(), uid, uid), 0);

    const fs::path errors = temporary_folder() / "second-stderr.txt";
    QProcess second;
    start_second(second, other, {QStringLiteral("-v"), QString::fromStdString(project.string())}, errors);
    ASSERT_TRUE(second.waitForStarted(30000));
    EXPECT_TRUE(wait_for([&] { return !reader->frames(Protocol::ArtNet, SECOND_UNIVERSE).empty(); }, 60s))
        << "the second start's show is not on the wire; it said:\n"
        << test::read_file(errors);
    EXPECT_EQ(second.state(), QProcess::Running) << test::read_file(errors);
    const std::string said = test::read_file(errors);
    EXPECT_EQ(said.find("Another instance is already running"), std::string::npos) << said;
    if (!reader->frames(Protocol::ArtNet, SECOND_UNIVERSE).empty()) {
        EXPECT_EQ(reader->frames(Protocol::ArtNet, SECOND_UNIVERSE).back().data[CH_DIMMER - 1], 93);
    }
    if (other_data) {
        // Each account has a folder of its own there, which only it may enter.
        for (const uid_t account : {::getuid(), uid}) {
            struct stat st {};
            const fs::path own = temporary_folder() / ("Spotwright-" + std::to_string(account));
            ASSERT_EQ(::lstat(own.c_str(), &st), 0) << own;
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, account);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        const fs::path own = temporary_folder() / ("Spotwright-" + std::to_string(uid));
        EXPECT_TRUE(fs::exists(fallback_lock(temporary_folder(), uid, other.data_location()))) << said;
        std::string logged;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(own / "logs", ec))
            if (entry.path().extension() == ".log") logged += test::read_file(entry.path());
        EXPECT_NE(logged.find(PROJECT_LOADED + project.string()), std::string::npos)
            << "no session log of the second account's show in " << own / "logs"
            << "; it said:\n"
            << said;
        EXPECT_EQ(said.find("console only"), std::string::npos) << said;
        EXPECT_EQ(said.find("without the single-instance guarantee"), std::string::npos) << said;
    }
    // The first one runs on, its show on the wire, untouched by the second.
    EXPECT_TRUE(program->running());
    const auto now = Clock::now();
    EXPECT_TRUE(
        wait_for([&] { return reader->first_since(Protocol::ArtNet, FIRST_UNIVERSE, now).has_value(); }, 5s));
    EXPECT_EQ(program->errors().find("Bringing the main window to the front"), std::string::npos);
    second.terminate();
    EXPECT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << test::read_file(errors);
}

const Cell CELLS[] = {
    {"AnotherAccount", Second::AnotherAccount},
    {"AnotherAccountOnAFullDisk", Second::AnotherAccountOnAFullDisk},
    {"AnotherDataFolder", Second::AnotherDataFolder},
    {"APlantedLock", Second::PlantedLock},
};

INSTANTIATE_TEST_SUITE_P(SharedTemporaryFolder, ShowOtherInstances, ::testing::ValuesIn(CELLS),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(info.param.name);
                         });

// A lock of this user's own that a live process holds, with no instance behind it to answer: the
// start cannot hand over, and says so on its console and in a window instead of ending quietly;
// asked to quit, it ends with a status that is not 0, and it never put a show on the wire.
using ShowHandOver = ShowTest;

TEST_F(ShowHandOver, AStartThatCannotHandOverSaysWhyAndEndsWithAFailure) {
    program = std::make_unique<ShowProgram>();
    program->capture_errors();
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    test::write_file(
        program->data_dir() / "runtime" / "locks" / "server.lock",
        std::to_string(holder.processId()) + "\nsleep\n" + QSysInfo::machineHostName().toStdString() + "\n");
    reader = std::make_unique<WireReader>(net);
    ASSERT_TRUE(reader->ok());
    project_path = program->root() / "show.spw";
    write_project_file(project_path, show_record(show_on(FIRST_UNIVERSE, 41)));
    ASSERT_TRUE(program->start({QString::fromStdString(project_path.string())}));
    ASSERT_TRUE(
        program->wait_for_error("This start does not run: Another Spotwright runs for this user (process " +
                                    std::to_string(holder.processId()),
                                60s))
        << program->errors();
    EXPECT_NE(program->errors().find("but it cannot be reached to take this start"), std::string::npos)
        << program->errors();
    EXPECT_TRUE(program->wait_for_log("Alert shown: Spotwright is already running (danger)", 1, 30s))
        << program->logs();
    EXPECT_TRUE(program->running()) << "the window went before anyone could read it";
    EXPECT_TRUE(program->stop());
    EXPECT_NE(program->exit_code(), 0);
    EXPECT_NE(program->exit_code(), -1);
    EXPECT_TRUE(reader->frames(Protocol::ArtNet, FIRST_UNIVERSE).empty());
    holder.kill();
    holder.waitForFinished(5000);
}

}  // namespace
}  // namespace spotwright::show_test
