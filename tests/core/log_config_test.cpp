/*
 * Runs the logging set-up against a temporary home: which folder and file a session gets, what the
 * file and the console each show, how old files are pruned, and how a marker file tells a later
 * start that a session did not end cleanly. Most tests call setup_logging, log through named
 * loggers and then read back the file or the captured stderr. The logging state belongs to the
 * process and not to a test. The fixture therefore resets it before and after each test, and the
 * tests outside the fixture that touch it reset it themselves.
 */
#include "core/log_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "core/log/log.h"
#include "core/log/log_export.h"
#include "core/log/log_sinks.h"
#include "core/log/session_log_file.h"
#include "support/temp_home.h"

namespace spotwright::core::log_config {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;
using test::write_file;

// Each test sets logging up from scratch in a home of its own.
class SessionLog : public ::testing::Test {
protected:
    // The state outlives a test, so it is cleared on both sides. TearDown runs before the
    // fixture's members are destroyed, so the second reset still finds the temporary home in
    // place.
    void SetUp() override { detail::reset_for_tests(); }
    void TearDown() override { detail::reset_for_tests(); }

    // Gives an empty string when no log file is open, so a search in it fails as a normal
    // expectation instead of dereferencing an empty result.
    std::string session_text() const { return get_log_file() ? read_file(*get_log_file()) : std::string(); }

    TempHome home;
};

TEST_F(SessionLog, FileAndConsoleLinesHaveTheirLayoutsAndLevels) {
    ::testing::internal::CaptureStderr();
    // Without verbose the file starts at INFO and the console at WARNING: the debug line reaches
    // neither, and "Universe 3 ready" reaches only the file.
    const fs::path dir = setup_logging(false);
    auto& logger = log::get_logger("dmx.engine");
    logger.debug("hidden {}", 1);
    logger.info("Universe {} ready", 3);
    logger.warning("Sender lost");
    log::get_logger("core.fixture_builder").critical("all {}", "bad");
    const std::string console = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(dir, home.app_data() / "logs");
    ASSERT_TRUE(get_log_file());
    EXPECT_EQ(get_log_file()->parent_path(), dir);
    EXPECT_TRUE(
        std::regex_match(get_log_file()->filename().string(), std::regex(R"(spotwright-\d{8}-\d{6}\.log)")));

    const std::string file = session_text();
    // Level names are padded to eight characters so that the columns line up. The time and the
    // brackets around the logger name belong to the file; the console has neither.
    EXPECT_TRUE(std::regex_match(
        file, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO     \[dmx\.engine\] Universe 3 ready
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d WARNING  \[dmx\.engine\] Sender lost
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d CRITICAL \[core\.fixture_builder\] all bad
)"))) << file;
    EXPECT_EQ(console, "WARNING  dmx.engine: Sender lost\nCRITICAL core.fixture_builder: all bad\n");
}

TEST_F(SessionLog, VerboseShowsDebugExceptForQuietedLibraries) {
    ::testing::internal::CaptureStderr();
    setup_logging(true);
    log::get_logger("video.ndi").debug("frame {}", 7);
    // This name has a threshold above INFO even in a verbose session, and its record is missing
    // from the file as well as from the console. Quieted does not mean silent: the warning from
    // "qt.network" still comes through.
    log::get_logger("qt.network.access").info("chatter");
    log::get_logger("qt.network").warning("kept");
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "DEBUG    video.ndi: frame 7\nWARNING  qt.network: kept\n");
    EXPECT_NE(session_text().find("DEBUG    [video.ndi] frame 7"), std::string::npos);
    EXPECT_EQ(session_text().find("chatter"), std::string::npos);
}

TEST_F(SessionLog, SecondSetupChangesNothing) {
    const fs::path first = setup_logging(false);
    const auto sinks = log::attached_sinks();
    // Asks for verbose, yet the folder, sinks and thresholds of the first call stay. If a second
    // set of sinks were attached, each record would be written twice.
    const fs::path second = setup_logging(true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(log::attached_sinks(), sinks);
    log::get_logger("x").debug("still hidden");
    EXPECT_EQ(session_text().find("still hidden"), std::string::npos);
}

TEST_F(SessionLog, QtMessagesReachTheLog) {
    setup_logging(false);
    // Goes through Qt's own message function, so it arrives only if setup_logging has hooked Qt's
    // message handling. Such records carry the logger name "qt".
    qWarning("from qt %d", 5);
    EXPECT_NE(session_text().find("WARNING  [qt] from qt 5"), std::string::npos);
}

TEST_F(SessionLog, AFileWhereTheLogFolderBelongsSendsTheSessionToTheFallback) {
    // A plain file under the folder's name keeps the folder from being created, which forces the
    // fallback.
    write_file(home.app_data() / "logs", "in the way");
    const fs::path dir = setup_logging(false);
    EXPECT_EQ(dir, home.temp_app_data() / "logs");
    // The folder in use has to be reported everywhere: by the return value, by get_log_dir, in the
    // session file's path and in the place of the marker.
    EXPECT_EQ(get_log_dir(), dir);
    ASSERT_TRUE(get_log_file());
    EXPECT_EQ(get_log_file()->parent_path(), dir);
    write_session_marker();
    EXPECT_TRUE(fs::exists(dir / ".session_active"));
}

TEST_F(SessionLog, WithNoUsableFolderLoggingGoesToTheConsoleOnly) {
    write_file(home.app_data() / "logs", "x");
    // With the fallback blocked as well, no file can be opened. Setup still returns the
    // first-choice folder and does not throw.
    write_file(home.temp_app_data() / "logs", "x");
    ::testing::internal::CaptureStderr();
    const fs::path dir = setup_logging(false);
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "WARNING  root: Could not open a log file; logging to console only.\n");
    EXPECT_EQ(dir, home.app_data() / "logs");
    EXPECT_FALSE(get_log_file());
    write_session_marker();  // the folder is a file: the failure is ignored
    EXPECT_FALSE(session_crashed());
    // The window is told too, when it comes.
    std::vector<std::string> notices;
    // The handler is set long after the failure and still gets the notice, so the notice must be
    // kept until someone can take it.
    set_log_notice_handler([&](const std::string& notice) { notices.push_back(notice); });
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "No session log file could be opened in " + (home.app_data() / "logs").string() +
                              " nor in " + (home.temp_app_data() / "logs").string() +
                              "; this session logs to the console only, and Export Logs will not hold it.");
}

TEST_F(SessionLog, TwoStartsInOneSecondShareTheFile) {
    setup_logging(false);
    log::get_logger("app").info("first");
    const fs::path file = *get_log_file();
    detail::reset_for_tests();
    setup_logging(false);
    log::get_logger("app").info("second");
    // File names carry the time to the second. If the clock ticks over between the two starts the
    // names differ and there is nothing to compare, so the check is skipped.
    if (*get_log_file() == file) {
        const std::string text = read_file(file);
        // Proves that the second start appends. Had it truncated the file, find("first") would
        // return npos, the largest value, and the comparison would fail.
        EXPECT_LT(text.find("first"), text.find("second"));
    }
}

// A session that writes more than a part holds goes on in the next part; the marker and the
// session file stay the first part.
TEST_F(SessionLog, TheSessionFileIsCutAtTheFileLimit) {
    setup_logging(false);
    const fs::path first = *get_log_file();
    const std::string record(10000, 'x');
    auto& logger = log::get_logger("app");
    // Counts only the message bytes and goes two records, 20000 bytes, past the limit. The time,
    // level and name on each line add to that, so the first part is sure to overflow.
    for (std::size_t written = 0; written < MAX_LOG_FILE_BYTES + 2 * record.size(); written += record.size())
        logger.info("{}", record);
    logger.info("the newest");
    EXPECT_LE(fs::file_size(first), MAX_LOG_FILE_BYTES);
    const fs::path second = session_part_path(first, 2);
    EXPECT_NE(read_file(second).find("the newest"), std::string::npos);
    // The listing must put a later part straight after the first part of its session.
    EXPECT_EQ(list_session_logs(first.parent_path()), (std::vector<fs::path>{first, second}));
    EXPECT_EQ(*get_log_file(), first);
}

TEST_F(SessionLog, PruningKeepsTheNewestTwentySessionFiles) {
    const fs::path dir = home.app_data() / "logs";
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 21; ++i) {
        const fs::path file = dir / ("spotwright-old" + std::to_string(i) + ".log");
        write_file(file, "x");
        // Ages run from 100 hours for number 0 down to 80 hours for number 20, so a higher number
        // is a newer file.
        fs::last_write_time(file, now - std::chrono::hours(100 - i));
    }
    write_file(dir / "notes.txt", "kept");
    write_file(dir / ".session_active", "pid=1\n");
    // By far the oldest file in the folder, so it would be the first to go if pruning looked at
    // more than session file names.
    fs::last_write_time(dir / "notes.txt", now - std::chrono::hours(1000));

    // Twenty are kept, so two of the 22 must go: numbers 0 and 1, the oldest.
    setup_logging(false);  // the new session file makes 22
    EXPECT_FALSE(fs::exists(dir / "spotwright-old0.log"));
    EXPECT_FALSE(fs::exists(dir / "spotwright-old1.log"));
    EXPECT_TRUE(fs::exists(dir / "spotwright-old2.log"));
    EXPECT_TRUE(fs::exists(*get_log_file()));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir / ".session_active"));

    detail::cleanup_old_sessions(dir);  // exactly 20 remain: nothing more goes
    int remaining = 0;
    for (const auto& entry : fs::directory_iterator(dir)) remaining += entry.path().extension() == ".log";
    EXPECT_EQ(remaining, 20);
}

TEST_F(SessionLog, PruningStopsAtTheFirstFileThatCannotBeDeleted) {
    const fs::path dir = home.root() / "logs";
    const auto now = fs::file_time_type::clock::now();
    // The oldest "file" is a folder with content, which cannot be removed.
    write_file(dir / "spotwright-stuck.log" / "inside", "x");
    // Set only after the file inside is written, because creating that file renews the folder's
    // own modification time.
    fs::last_write_time(dir / "spotwright-stuck.log", now - std::chrono::hours(500));
    for (int i = 0; i < 21; ++i) {
        const fs::path file = dir / ("spotwright-" + std::to_string(i) + ".log");
        write_file(file, "x");
        fs::last_write_time(file, now - std::chrono::hours(100 - i));
    }
    // There are 22 matching names, so two are due: the stuck folder first, then number 0. Pruning
    // gives up at the folder, which is why number 0 is still there.
    detail::cleanup_old_sessions(dir);
    EXPECT_TRUE(fs::exists(dir / "spotwright-stuck.log"));
    EXPECT_TRUE(fs::exists(dir / "spotwright-0.log"));
    // A missing folder must be passed over quietly; an exception here would fail the test.
    detail::cleanup_old_sessions(home.root() / "no-such-folder");
}

TEST_F(SessionLog, MarkerLinesAndCrashedSessionLookup) {
    EXPECT_FALSE(session_crashed());
    // Before setup_logging there is no session to mark, so these calls must neither throw nor
    // leave a marker behind.
    write_session_marker();
    remove_session_marker();
    EXPECT_FALSE(get_crashed_session_log());
    EXPECT_FALSE(fs::exists(home.app_data() / "logs" / ".session_active"));

    const fs::path dir = setup_logging(false);
    EXPECT_FALSE(session_crashed());
    write_session_marker();
    // A marker written by the running session counts too. A caller that wants to know about the
    // session before must therefore ask before it writes its own marker.
    EXPECT_TRUE(session_crashed());
    const std::string marker = read_file(dir / ".session_active");
    // The start time is in UTC, and its microseconds are optional because they are left out when
    // they are zero. The log file is given by its bare name, without a folder.
    const std::regex layout(
        "pid=" + std::to_string(::getpid()) +
        "\nstarted=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\\+00:00\nlogfile=" +
        get_log_file()->filename().string() + "\n");
    EXPECT_TRUE(std::regex_match(marker, layout)) << marker;
    EXPECT_EQ(get_crashed_session_log(), get_log_file());

    // The rows cover line ends and blanks around the name, a missing line, a name whose file does
    // not exist, and an empty name. A log counts as found only if the file is there.
    const struct {
        const char* content;
        bool found;
    } cases[] = {
        {"pid=1\r\nlogfile=  {file}  \r\n", true},
        {"pid=1\nstarted=x\n", false},
        {"logfile=gone.log\nlogfile={file}\n", false},  // only the first such line counts
        {"logfile=\n", false},
    };
    for (const auto& c : cases) {
        std::string content = c.content;
        const auto at = content.find("{file}");
        // The real name holds the start time and is known only now, so it replaces the six
        // characters of "{file}".
        if (at != std::string::npos) content.replace(at, 6, get_log_file()->filename().string());
        write_file(dir / ".session_active", content);
        EXPECT_EQ(get_crashed_session_log().has_value(), c.found) << c.content;
    }

    remove_session_marker();
    // Removing a marker that is already gone must do nothing.
    remove_session_marker();
    EXPECT_FALSE(session_crashed());
    EXPECT_FALSE(get_crashed_session_log());
}

// A session whose data disk was full kept its log and marker in the temporary folder: the next
// start, on the freed disk, still finds them, and once asked about, the marker goes (this session's
// own stays).
TEST_F(SessionLog, AMarkerInEitherLogPlaceIsSeenUntilAskedAbout) {
    const fs::path fallback = home.temp_app_data() / "logs";
    write_file(fallback / "spotwright-20240101-000000.log", "the crashed session\n");
    write_file(fallback / ".session_active", "pid=1\nlogfile=spotwright-20240101-000000.log\n");
    const fs::path dir = setup_logging(false);
    ASSERT_EQ(dir, home.app_data() / "logs");
    // The folder in use comes first and the fallback second; both are searched for a marker.
    EXPECT_EQ(log_places(), (std::vector<fs::path>{dir, fallback}));
    EXPECT_TRUE(session_crashed());
    // The name in the marker is resolved in the marker's own folder, not in the folder of the
    // running session.
    EXPECT_EQ(get_crashed_session_log(), fallback / "spotwright-20240101-000000.log");
    write_session_marker();
    // Must spare the marker written one line earlier, which belongs to this session, and remove
    // the one in the fallback.
    clear_crashed_session_markers();
    EXPECT_FALSE(fs::exists(fallback / ".session_active"));
    EXPECT_TRUE(fs::exists(dir / ".session_active"));
    remove_session_marker();
    EXPECT_FALSE(session_crashed());
}

// A FIFO at the marker is read without waiting for a writer, and neither it nor a link counts as a
// marker; writing the marker replaces either without opening it.
TEST_F(SessionLog, AFifoOrALinkAtTheMarkerIsNoMarkerAndIsReplaced) {
    const fs::path dir = setup_logging(false);
    const fs::path marker = dir / ".session_active";
    const fs::path target = home.root() / "show.spw";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        // The content would pass as a valid marker naming an existing log, so following the link
        // would report a crash.
        write_file(target, "logfile=" + get_log_file()->filename().string() + "\n");
        if (fifo) {
            ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
        } else {
            fs::create_symlink(target, marker);
        }
        EXPECT_FALSE(session_crashed());
        EXPECT_FALSE(get_crashed_session_log());
        write_session_marker();
        // symlink_status looks at the marker itself. A plain status call would follow a link and
        // report the regular file behind it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(marker)));
        // If the marker had been written through the link, this file would now hold the marker's
        // lines.
        EXPECT_EQ(read_file(target), "logfile=" + get_log_file()->filename().string() + "\n");
        // Clears the path for the next round, since a link cannot be created where something
        // already exists.
        remove_session_marker();
    }
}

TEST(MarkerTime, IsoFormWithOptionalMicroseconds) {
    using namespace std::chrono;
    const system_clock::time_point base{seconds{1766318400}};  // 2025-12-21 12:00:00 UTC
    EXPECT_EQ(detail::format_marker_time(base), "2025-12-21T12:00:00+00:00");
    // 1500 microseconds are written as .001500, padded to six digits; a whole second has no
    // fraction at all.
    EXPECT_EQ(detail::format_marker_time(base + microseconds{1500}), "2025-12-21T12:00:00.001500+00:00");
}

TEST(LogDir, BeforeSetupIsAnError) {
    detail::reset_for_tests();
    try {
        get_log_dir();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "setup_logging() has not been called yet");
    }
    // Unlike get_log_dir, asking for the file before setup is no error and gives an empty result.
    EXPECT_FALSE(get_log_file());
}

TEST_F(SessionLog, UnhandledErrorsAreLoggedOnceThenHandedOn) {
    setup_logging(false);
    std::vector<std::string> handed_on;
    // Takes the place of the handler that errors are passed on to, so the test can record them.
    detail::set_orig_excepthook_for_tests(
        [&](std::exception_ptr error) { handed_on.push_back(log::describe_exception(error)); });
    install_excepthook();
    ::testing::internal::CaptureStderr();
    // The error is raised on a second thread and reported from inside the catch block, where
    // current_exception still refers to it.
    std::thread worker([] {
        try {
            throw std::out_of_range("universe 99999");
        } catch (...) {
            report_unhandled_exception(std::current_exception());
        }
    });
    // The worker fills handed_on, so it must have finished before the vector is read.
    worker.join();
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "CRITICAL spotwright.crash: Unhandled exception\nstd::out_of_range: universe 99999\n");
    const std::string file = session_text();
    EXPECT_NE(
        file.find("CRITICAL [spotwright.crash] Unhandled exception\nstd::out_of_range: universe 99999\n"),
        std::string::npos);
    ASSERT_EQ(handed_on.size(), 1u);
    EXPECT_EQ(handed_on[0], "std::out_of_range: universe 99999");
}

TEST(LogFacility, ThresholdsAreInheritedByName) {
    detail::reset_for_tests();
    auto& parent = log::get_logger("ui.home");
    auto& child = log::get_logger("ui.home.canvas.model");
    log::root_logger().set_level(log::Level::Debug);
    // No level is set on the child or its parent yet, so the root's applies. Later the nearest
    // ancestor with a level wins, although "ui.home.canvas" in between was never requested.
    EXPECT_EQ(child.effective_level(), log::Level::Debug);
    parent.set_level(log::Level::Error);
    EXPECT_EQ(child.effective_level(), log::Level::Error);
    // Inheritance goes by whole dotted parts: "ui.homework" begins with the same letters as
    // "ui.home" but is not below it, so it keeps the root's level.
    EXPECT_EQ(log::get_logger("ui.homework").effective_level(), log::Level::Debug);
    child.set_level(log::Level::Info);
    EXPECT_EQ(child.effective_level(), log::Level::Info);
    // The same name always leads to the same logger object, so references taken earlier stay in
    // step with later lookups.
    EXPECT_EQ(&log::get_logger("ui.home"), &parent);
}

// The key decides, not the message: "again" is dropped because "u1" was used, and "u2" is counted
// separately. The result says whether the record was logged, and forget_once opens that key again.
TEST(LogFacility, LogOncePerKey) {
    detail::reset_for_tests();
    auto& logger = log::get_logger("dmx.engine.once");
    EXPECT_TRUE(logger.log_once(log::Level::Warning, "u1", "first"));
    EXPECT_FALSE(logger.log_once(log::Level::Warning, "u1", "again"));
    EXPECT_TRUE(logger.log_once(log::Level::Warning, "u2", "other"));
    logger.forget_once("u1");
    EXPECT_TRUE(logger.log_once(log::Level::Warning, "u1", "back"));
}

}  // namespace
}  // namespace spotwright::core::log_config
