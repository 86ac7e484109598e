// The built program with a project on its command line: it opens at start as File > Open would, a
// damaged one is reported and the program runs on, and a later start hands its project to the
// running program. Paths are given relative to the folder the program starts in.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <filesystem>

#include "core/app_paths.h"
#include "core/start_preferences.h"
#include "project_io/project.h"
#include "server_process.h"

namespace spotwright::test {
namespace {

namespace fs = std::filesystem;

fs::path saved_project(const fs::path& path) {
    fs::create_directories(path.parent_path());
    project_io::Project project = project_io::Project::new_empty();
    project.save(path);
    return path;
}

// --help and --version answer on the standard output and end before anything starts: no session
// log, no instance lock, no window (so a running program is not asked to open anything either).
TEST(ServerCommandLine, HelpAndVersionAnswerAndEndBeforeAnythingStarts) {
    struct Case {
        QStringList args;
        const char* starts_with;
        const char* holds;  // empty: the output is exactly starts_with
    };
    const std::string version = std::string("Spotwright ") + core::app_paths::APP_VERSION + "\n";
    const Case cases[] = {
        {{u"--help"_qs},
         "Usage: spotwright [OPTION]... [PROJECT]\n",
         "--version    print the version and exit"},
        {{u"-h"_qs}, "Usage: spotwright", "-v, --verbose"},
        {{u"-v"_qs, u"Hamlet.spw"_qs, u"--help"_qs}, "Usage: spotwright", "PROJECT"},
        {{u"--version"_qs}, version.c_str(), ""},
        {{u"--version"_qs, u"--help"_qs}, "Usage: spotwright", "-h, --help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        ServerHome server_home;
        auto server = server_home.start(c.args);
        ASSERT_TRUE(server->waitForFinished(START_TIMEOUT_MS));
        EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server->exitCode(), 0);
        const std::string out = server->readAllStandardOutput().toStdString();
        EXPECT_EQ(out.rfind(c.starts_with, 0), 0u) << out;
        EXPECT_NE(out.find(c.holds), std::string::npos) << out;
        if (*c.holds == '\0') {
            EXPECT_EQ(out, c.starts_with);
        }
        EXPECT_EQ(server->readAllStandardError().toStdString(), "");
        EXPECT_FALSE(fs::exists(server_home.log_dir())) << "a session started";
        EXPECT_FALSE(fs::exists(server_home.lock_file()));
    }
}

// An option the program does not take ends the start at once with status 2 and says so, pointing
// to --help: nothing of a show starts (no session log, no lock, no window, no DMX), since a mistyped
// option on a show machine must not look like a start.
TEST(ServerCommandLine, AnUnknownOptionEndsTheStart) {
    for (const char* option : {"--bogus", "-x", "-V", "-vv", "--Verbose", "--verbose=1", "-"}) {
        SCOPED_TRACE(option);
        ServerHome server_home;
        auto server = server_home.start({QStringLiteral("-v"), QString::fromLatin1(option), u"show.spw"_qs});
        ASSERT_TRUE(server->waitForFinished(START_TIMEOUT_MS));
        EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server->exitCode(), 2);
        EXPECT_EQ(server->readAllStandardError().toStdString(),
                  "spotwright: unknown option '" + std::string(option) +
                      "'\nTry 'spotwright --help' for the options it takes.\n");
        EXPECT_EQ(server->readAllStandardOutput().toStdString(), "");
        EXPECT_FALSE(fs::exists(server_home.log_dir())) << "a session started";
        EXPECT_FALSE(fs::exists(server_home.lock_file()));
    }
    // After "--" it is a project's name, and Qt's own options are Qt's.
    ServerHome server_home;
    auto server = server_home.start({u"-platform"_qs, u"offscreen"_qs, u"--"_qs, u"--bogus"_qs});
    ASSERT_TRUE(server_home.wait_for_log("Failed to open project: ")) << server_home.all_logs();
    // The open comes before the window's load.
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED)) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs(WINDOW_LOADED), 1);
    EXPECT_EQ(quit(*server), 0);
}

// The same answer where no display is there at all, as on a show machine started from a console
// before its desktop: the check comes before anything that needs one.
TEST(ServerCommandLine, AnUnknownOptionEndsTheStartWithoutADisplay) {
    for (const QStringList& args :
         {QStringList{u"--bogus"_qs}, QStringList{u"-platform"_qs, u"xcb"_qs, u"-x"_qs},
          QStringList{u"--style=Fusion"_qs, u"--verbose"_qs, u"--bogus=1"_qs}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        ServerHome server_home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(QString::fromStdString(server_executable().string()), args);
        ASSERT_TRUE(server.waitForFinished(START_TIMEOUT_MS));
        EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.exitCode(), 2);
        EXPECT_EQ(server.readAllStandardError().toStdString(),
                  "spotwright: unknown option '" + args.last().toStdString() +
                      "'\nTry 'spotwright --help' for the options it takes.\n");
        EXPECT_FALSE(fs::exists(server_home.log_dir())) << "a session started";
    }
}

TEST(ServerCommandLine, AProjectNamedOnTheCommandLineOpensAtStartAndIsRemembered) {
    ServerHome server_home;
    const fs::path shows = server_home.home.root() / "shows";
    const fs::path show = saved_project(shows / "Hamlet.spw");
    auto server = server_home.start({QStringLiteral("-v"), QStringLiteral("Hamlet.spw")}, {}, shows);
    ASSERT_TRUE(server_home.wait_for_log("Project loaded: " + show.string())) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs("Opening the project named on the command line: " + show.string()),
              1);
    EXPECT_EQ(server_home.count_in_logs(" DEBUG    [") > 0, true) << "-v still counts beside a project";
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED)) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs(WINDOW_LOADED), 1);
    EXPECT_EQ(quit(*server), 0);
    EXPECT_EQ(core::start_preferences::load_start_preferences().last_project, show);
}

TEST(ServerCommandLine, ADamagedProjectIsReportedAndTheServerRunsOnUntitled) {
    ServerHome server_home;
    const fs::path damaged = server_home.home.root() / "damaged.spw";
    write_file(damaged, "SPW\x01\x01 not a stream");
    auto server = server_home.start({QStringLiteral("--"), QString::fromStdString(damaged.string())});
    ASSERT_TRUE(server_home.wait_for_log("ERROR    [ui.qml_shell.server_workspace] Failed to open project: " +
                                         damaged.string()))
        << server_home.all_logs();
    EXPECT_TRUE(server_home.wait_for_log("Alert shown: Open error"));
    EXPECT_EQ(server_home.count_in_logs("Project loaded: "), 0);
    EXPECT_EQ(server->state(), QProcess::Running);
    EXPECT_EQ(quit(*server), 0);
    EXPECT_EQ(core::start_preferences::load_start_preferences().last_project, std::nullopt);
}

// A project that is not there: the log line holds the alert's words, and nothing of the error
// report of the file system library.
TEST(ServerCommandLine, AMissingProjectIsLoggedInTheAlertsWords) {
    ServerHome server_home;
    const fs::path missing = server_home.home.root() / "gone.spw";
    auto server = server_home.start({QString::fromStdString(missing.string())});
    const std::string line =
        "ERROR    [ui.qml_shell.server_workspace] Failed to open project: " + missing.string() +
        ": the file does not exist\n";
    ASSERT_TRUE(server_home.wait_for_log(line)) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs("filesystem error"), 0) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs("No such file or directory"), 0) << server_home.all_logs();
    EXPECT_TRUE(server_home.wait_for_log("Alert shown: Open error (danger)"));
    EXPECT_EQ(quit(*server), 0);
}

TEST(ServerCommandLine, ALaterStartHandsItsProjectToTheRunningServer) {
    ServerHome server_home;
    auto first = server_home.start();
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED));
    const fs::path elsewhere = server_home.home.root() / "elsewhere";
    const fs::path show = saved_project(elsewhere / "Othello.spw");

    QElapsedTimer elapsed;
    elapsed.start();
    auto second = server_home.start({QStringLiteral("Othello.spw")}, {}, elsewhere);
    ASSERT_TRUE(second->waitForFinished(START_TIMEOUT_MS));
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(server_home.count_in_logs("Handing " + show.string() + " to the running instance"), 1);

    ASSERT_TRUE(server_home.wait_for_log("Project loaded: " + show.string())) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs("Opening " + show.string() + " handed over by a later start"), 1);
    EXPECT_EQ(server_home.count_in_logs("Bringing the main window to the front"), 1);
    EXPECT_EQ(server_home.count_in_logs(WINDOW_LOADED), 1);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(quit(*first), 0);
}

}  // namespace
}  // namespace spotwright::test
