// A show machine whose start preferences are damaged, or name a FIFO as the last show, starts and
// says why no show was reopened, instead of coming up empty without a word or hanging at the start.
// A FIFO or a link put at the preferences' temporary name neither holds the program nor redirects
// its write. An interface size stored on a larger screen is reduced at start to one that fits, one
// the software renderer would draw cut off is raised to one it draws whole, and either is said once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

constexpr const char* NOT_REOPENED_ALERT = "Alert shown: Last show not reopened (warning)";
constexpr const char* WINDOW_LOADED = "QmlAppEngine: root loaded from ServerWindow.qml";

using ShowStartPreferences = ShowTest;

TEST_F(ShowStartPreferences, DamagedPreferencesAreSaidNamingTheFile) {
    program = std::make_unique<ShowProgram>();
    const auto prefs = program->data_dir() / "start_preferences.json";
    test::write_file(prefs, "");  // what a full disk used to leave
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->wait_for_log(NOT_REOPENED_ALERT)) << program->logs();
    EXPECT_EQ(program->count_in_logs("WARNING  [core.start_preferences] Cannot use the start preferences " +
                                     prefs.string() + " (the file is empty)"),
              1);
    EXPECT_TRUE(program->running());
}

TEST_F(ShowStartPreferences, AFifoAsTheLastShowDoesNotHoldTheStart) {
    program = std::make_unique<ShowProgram>();
    const auto fifo = program->root() / "Hamlet.spw";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::write_file(program->data_dir() / "start_preferences.json",
                     core::dump_json(core::Json(core::JsonObject{{"last_project", fifo.string()},
                                                                 {"reopen_last_show_at_start", true}})));
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->wait_for_log(NOT_REOPENED_ALERT)) << program->logs();
    EXPECT_EQ(
        program->count_in_logs("Not reopening the last show " + fifo.string() + ": it is not a regular file"),
        1);
    EXPECT_EQ(program->count_in_logs(WINDOW_LOADED), 1);
    EXPECT_TRUE(program->running());
}

// The show opens, so the program remembers it in the preferences, through their temporary file.
TEST_F(ShowStartPreferences, AFifoOrALinkAtTheTemporaryNameNeitherHoldsNorRedirectsTheWrite) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        program = std::make_unique<ShowProgram>();
        const auto prefs = program->data_dir() / "start_preferences.json";
        const auto temporary = program->data_dir() / "start_preferences.json.tmp";
        const auto victim = program->root() / "victim.txt";
        test::write_file(victim, "keep me");
        std::filesystem::create_directories(program->data_dir());
        if (fifo) {
            ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(victim, temporary);
        }
        ShowSpec spec;
        spec.rows = {{"artnet", "out", 1, 0x0211, 1, "Rig"}};
        ASSERT_TRUE(start_show(spec));
        const auto remembers_the_show = [&] {
            return test::read_file(prefs).find(project_path.string()) != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!remembers_the_show() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool remembered = remembers_the_show();
        // A program held in open() ignores even SIGTERM: a reader lets it go on before it is stopped.
        if (fifo && !remembered) ::close(::open(temporary.c_str(), O_RDONLY | O_NONBLOCK));
        EXPECT_TRUE(remembered) << program->logs();
        EXPECT_TRUE(program->stop()) << "the program did not quit in order";
        EXPECT_EQ(program->exit_code(), 0);
        EXPECT_EQ(core::parse_json(test::read_file(prefs)).at("last_project"),
                  core::Json(project_path.string()));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
        EXPECT_EQ(test::read_file(victim), "keep me");
        program.reset();
        reader.reset();
    }
}

// 150 % was chosen on a larger screen; the show machine now has one of 1280 x 800. The program opens
// at 100 %, keeps that for the next start and says so once, in the window.
TEST_F(ShowStartPreferences, AnInterfaceSizeTheScreenCannotHoldIsReducedAndSaidOnce) {
    program = std::make_unique<ShowProgram>();
    const auto prefs = program->data_dir() / "start_preferences.json";
    test::write_file(prefs, R"({"ui_scale": 1.5})");
    const auto screens = program->root() / "screen.json";
    test::write_file(screens, R"({"screens": [{"name": "booth", "x": 0, "y": 0, "width": 1280, "height": 800,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + QByteArray::fromStdString(screens.string()));
    const bool started = program->start();
    qputenv("QT_QPA_PLATFORM", platform);
    ASSERT_TRUE(started);
    constexpr const char* SAID = "Alert shown: Interface size reduced (warning)";
    ASSERT_TRUE(program->wait_for_log(SAID)) << program->logs();
    EXPECT_EQ(program->count_in_logs(
                  "Interface size 150 % does not fit the screen's 1280 x 800 free pixels: 100 %"),
              1);
    EXPECT_EQ(core::parse_json(test::read_file(prefs)).at("ui_scale"), core::Json(1.0))
        << "kept for the next start";
    ASSERT_TRUE(program->stop());

    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + QByteArray::fromStdString(screens.string()));
    const bool again = program->start();
    qputenv("QT_QPA_PLATFORM", platform);
    ASSERT_TRUE(again);
    ASSERT_TRUE(program->wait_for_log(WINDOW_LOADED, 2)) << program->logs();
    EXPECT_EQ(program->count_in_logs(SAID), 1) << "said once";
}

// 75 % was chosen where a GPU draws the interface; this show machine has none (the offscreen screen
// gives no OpenGL), and the software renderer would draw the window's 1707 x 1067 layout unscaled into
// 1280 x 800 pixels. The program opens at 100 %, keeps that for the next start and says so once.
TEST_F(ShowStartPreferences, AnInterfaceSizeTheSoftwareRendererDrawsCutOffIsRaisedAndSaidOnce) {
    program = std::make_unique<ShowProgram>();
    const auto prefs = program->data_dir() / "start_preferences.json";
    test::write_file(prefs, R"({"ui_scale": 0.75})");
    constexpr const char* SAID = "Alert shown: Interface size raised (warning)";
    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->wait_for_log(start == 1 ? SAID : WINDOW_LOADED, start)) << program->logs();
        EXPECT_EQ(program->count_in_logs("Qt Quick draws in software"), start);
        EXPECT_EQ(program->count_in_logs("Interface size 75 % is drawn cut off by the software renderer on "
                                         "a screen of device pixel ratio 1: 100 % from now on"),
                  1);
        EXPECT_EQ(core::parse_json(test::read_file(prefs)).at("ui_scale"), core::Json(1.0))
            << "kept for the next start";
        ASSERT_TRUE(program->stop());
    }
    EXPECT_EQ(program->count_in_logs(SAID), 1) << "said once";
}

}  // namespace
}  // namespace spotwright::show_test
