#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>

#include "server_process.h"

namespace spotwright::test {
namespace {

namespace fs = std::filesystem;

TEST(ServerStartup, RunsShowsTheWindowAndQuitsInOrder) {
    ServerHome server_home;
    auto server = server_home.start();
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED)) << server_home.all_logs();

    const std::string logs = server_home.all_logs();
    EXPECT_NE(logs.find("INFO     [spotwright.startup] Spotwright server starting (v1.0.0)"),
              std::string::npos);
    EXPECT_EQ(server_home.marker_text().rfind(pid_line(*server), 0), 0u) << server_home.marker_text();
    EXPECT_TRUE(fs::exists(server_home.lock_file()));
    // The built-in fixture types were seeded into the user's library.
    EXPECT_TRUE(fs::exists(server_home.home.app_data() / "fixtures" / "generic_spot_16_bit.json"));

    EXPECT_EQ(quit(*server), 0);
    EXPECT_FALSE(fs::exists(server_home.marker()));
    EXPECT_FALSE(fs::exists(server_home.lock_file()));
    EXPECT_EQ(server_home.count_in_logs("Server workspace shut down"), 1);
    EXPECT_EQ(server_home.count_in_logs(CRASH_RECOVERY), 0);
}

TEST(ServerStartup, SecondStartRaisesTheRunningServerAndEnds) {
    ServerHome server_home;
    auto first = server_home.start();
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED));

    QElapsedTimer elapsed;
    elapsed.start();
    auto second = server_home.start();
    ASSERT_TRUE(second->waitForFinished(START_TIMEOUT_MS));
    EXPECT_LT(elapsed.elapsed(), 10000);  // a second in practice; the margin is for busy machines
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);

    EXPECT_TRUE(server_home.wait_for_log("Bringing the main window to the front"));
    EXPECT_EQ(
        server_home.count_in_logs("[core.single_instance] Another instance is already running for server"),
        1);
    EXPECT_EQ(server_home.count_in_logs(WINDOW_LOADED), 1);  // the second one loaded no window
    // The marker still belongs to the running server.
    EXPECT_EQ(server_home.marker_text().rfind(pid_line(*first), 0), 0u);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(server_home.count_in_logs(CRASH_RECOVERY), 0);

    EXPECT_EQ(quit(*first), 0);
}

TEST(ServerStartup, KilledRunLeadsToOneCrashRecoveryOffer) {
    ServerHome server_home;
    auto crashed = server_home.start();
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED));
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(START_TIMEOUT_MS));
    ASSERT_TRUE(fs::exists(server_home.marker()));

    auto next = server_home.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server_home.count_in_logs(WINDOW_LOADED) == 2; }, START_TIMEOUT_MS));
    EXPECT_TRUE(server_home.wait_for_log(CRASH_RECOVERY));
    EXPECT_EQ(server_home.count_in_logs(CRASH_RECOVERY), 1);
    EXPECT_EQ(server_home.marker_text().rfind(pid_line(*next), 0), 0u);  // the new run's marker
    EXPECT_EQ(quit(*next), 0);

    auto after_clean_quit = server_home.start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server_home.count_in_logs(WINDOW_LOADED) == 3; }, START_TIMEOUT_MS));
    EXPECT_EQ(quit(*after_clean_quit), 0);
    EXPECT_EQ(server_home.count_in_logs(CRASH_RECOVERY), 1);
}

// Something other than a marker at the marker's name, put there by whoever may write in the log
// folder: a FIFO must not hold the start in open() for good, and a link must not have its target
// written through (a show file linked there would be lost). Neither is a crash to ask about.
TEST(ServerStartup, AFifoOrALinkAtTheMarkerNeitherHoldsTheStartNorIsWrittenThrough) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "symbolic link");
        ServerHome server_home;
        fs::create_directories(server_home.log_dir());
        const fs::path show = server_home.home.root() / "Hamlet.spw";
        write_file(show, "the show's own bytes");
        if (fifo) {
            ASSERT_EQ(::mkfifo(server_home.marker().c_str(), 0600), 0);
        } else {
            fs::create_symlink(show, server_home.marker());
        }
        auto server = server_home.start();
        ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED)) << server_home.all_logs();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(server_home.marker())));
        EXPECT_EQ(server_home.marker_text().rfind(pid_line(*server), 0), 0u) << server_home.marker_text();
        EXPECT_EQ(read_file(show), "the show's own bytes");
        EXPECT_EQ(server_home.count_in_logs(CRASH_RECOVERY), 0);
        EXPECT_EQ(quit(*server), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(server_home.marker())));
        EXPECT_EQ(read_file(show), "the show's own bytes");
    }
}

TEST(ServerStartup, MissingMainWindowEndsWithExitOneAndNoMarker) {
    ServerHome server_home;
    // A copy of the program whose assets folder lacks the main window's page (the secondary windows'
    // pages are there: their hosts load them while the workspace is built).
    const fs::path program_dir = server_home.home.root() / "program";
    fs::create_directories(program_dir / "assets");
    fs::copy_file(server_executable(), program_dir / "spotwright");
    fs::copy(server_executable().parent_path() / "assets" / "qml", program_dir / "assets" / "qml",
             fs::copy_options::recursive);
    fs::remove(program_dir / "assets" / "qml" / "spotwright" / "pages" / "ServerWindow.qml");

    auto broken = server_home.start({}, program_dir / "spotwright");
    ASSERT_TRUE(broken->waitForFinished(START_TIMEOUT_MS));
    EXPECT_EQ(broken->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(broken->exitCode(), 1);
    const std::string logs = server_home.all_logs();
    const auto failure =
        logs.find("ERROR    [spotwright.startup] Failed to start single-engine QML workspace\n");
    ASSERT_NE(failure, std::string::npos) << logs;
    // The error report follows the message, and the unhandled-error hook reports it once more.
    EXPECT_NE(logs.find("Failed to load ServerWindow.qml", failure), std::string::npos);
    EXPECT_NE(logs.find("CRITICAL [spotwright.crash] Unhandled exception", failure), std::string::npos);
    EXPECT_NE(logs.find("QML root not found: "), std::string::npos);
    EXPECT_FALSE(fs::exists(server_home.marker()));

    auto next = server_home.start();
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED));
    EXPECT_EQ(quit(*next), 0);
    EXPECT_EQ(server_home.count_in_logs(CRASH_RECOVERY), 0);
}

TEST(ServerStartup, VerboseOnlyForTheWholeOption) {
    struct Case {
        QStringList args;
        bool verbose;
    };
    // An argument that only looks like one of the two ("-vv", "--Verbose", "--verbose=1", "-V") is
    // an unknown option, which ends the start (ServerCommandLine.AnUnknownOptionEndsTheStart).
    const Case cases[] = {
        {{QStringLiteral("show.spw"), QStringLiteral("-v")}, true},
        {{QStringLiteral("--verbose")}, true},
        {{}, false},
    };
    for (const Case& c : cases) {
        ServerHome server_home;
        auto server = server_home.start(c.args);
        ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED));
        EXPECT_EQ(quit(*server), 0);
        EXPECT_EQ(server_home.count_in_logs(" DEBUG    [") > 0, c.verbose) << c.args.join(' ').toStdString();
    }
}

TEST(ServerStartup, LoggingRulesOfTheUserAreKept) {
    ServerHome server_home;
    const QByteArray previous = qgetenv("QT_LOGGING_RULES");
    const bool had_previous = qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    // Qt's own messages reach the session log, so a rule of the user's shows there.
    qputenv("QT_LOGGING_RULES", "qt.qml.import=true");
    auto server = server_home.start({QStringLiteral("--verbose")});
    if (had_previous) {
        qputenv("QT_LOGGING_RULES", previous);
    } else {
        qunsetenv("QT_LOGGING_RULES");
    }
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED));
    EXPECT_EQ(quit(*server), 0);
    EXPECT_GT(server_home.count_in_logs("[qt.qml.import] "), 0);
}

TEST(ServerStartup, WorkerStartSetsUpNothingOfTheServer) {
    ServerHome server_home;
    auto worker =
        server_home.start({QStringLiteral("--spotwright-worker"), QStringLiteral("no-such-worker")});
    ASSERT_TRUE(worker->waitForFinished(START_TIMEOUT_MS));
    EXPECT_EQ(worker->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(worker->exitCode(), 0);
    EXPECT_NE(worker->readAllStandardError().toStdString().find("Unknown worker kind: no-such-worker"),
              std::string::npos);
    // No session log, no marker, no instance lock.
    EXPECT_FALSE(fs::exists(server_home.home.app_data()));
}

}  // namespace
}  // namespace spotwright::test
