/*
 * Checks what start preferences come back from their JSON file after a write, and what a caller
 * gets when that file is missing, damaged, foreign or unwritable. Each test opens with its own
 * TempHome, because get_start_preferences_path() resolves inside it. The file is then planted with
 * write_file or written by the setters, and load_start_preferences() reads it back. Setters change
 * their own key and keep the others; faults come back as text, in unreadable from a load and as
 * the result of a setter, and also reach the log.
 */
#include "core/start_preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/text.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace spotwright::core::start_preferences {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;
using test::write_file;

TEST(StartPreferences, LivesInTheDataFolderAndReadsOnlyWhatItWrote) {
    TempHome home;
    EXPECT_EQ(get_start_preferences_path(), home.app_data() / "start_preferences.json");
    struct Case {
        const char* text;
        std::optional<fs::path> last;
        bool reopen;
        const char* fault;  // none: nothing is wrong with the file
    };
    // A well-formed object with an unusable value is no fault: that key alone falls back to its
    // default. The number 1 and the text "true" are not taken for true, and a relative, empty or
    // numeric last_project reads as none.
    const Case cases[] = {
        {nullptr, std::nullopt, false, nullptr},  // no file
        {"", std::nullopt, false, "the file is empty"},
        {"not json", std::nullopt, false, "not valid JSON"},
        {"[]", std::nullopt, false, "not a JSON object"},
        {R"({"last_project": "/shows/a.spw", "reopen_last_show_at_start": true})", fs::path("/shows/a.spw"),
         true, nullptr},
        {R"({"last_project": "relative.spw", "reopen_last_show_at_start": 1})", std::nullopt, false, nullptr},
        {R"({"last_project": "", "reopen_last_show_at_start": "true"})", std::nullopt, false, nullptr},
        {R"({"last_project": 7, "reopen_last_show_at_start": false})", std::nullopt, false, nullptr},
    };
    for (const Case& c : cases) {
        if (c.text == nullptr) {
            // Removing a missing file is no error for fs::remove, so this row also runs on the
            // fresh home.
            fs::remove(get_start_preferences_path());
        } else {
            write_file(get_start_preferences_path(), c.text);
        }
        const StartPreferences prefs = load_start_preferences();
        const char* name = c.text ? c.text : "no file";
        EXPECT_EQ(prefs.last_project, c.last) << name;
        EXPECT_EQ(prefs.reopen_last_show_at_start, c.reopen) << name;
        EXPECT_EQ(prefs.unreadable.has_value(), c.fault != nullptr) << name;
        if (c.fault && prefs.unreadable) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix check: more detail may follow the fault.
            EXPECT_EQ(prefs.unreadable->rfind(get_start_preferences_path().string() + ": " + c.fault, 0), 0u)
                << *prefs.unreadable;
        }
    }
}

// A file that cannot be used is said once per session and fault, naming the file; one that is not
// a regular file (a FIFO nobody writes to) is not waited for.
TEST(StartPreferences, AnUnusableFileIsOneWarningNamingItAndNeverBlocks) {
    TempHome home;
    test::LogCapture logs;
    const fs::path path = get_start_preferences_path();
    write_file(path, R"({"reopen_last_show_at_start": tru)");
    for (int start_step = 0; start_step < 3; ++start_step) load_start_preferences();
    EXPECT_EQ(logs.count("WARNING core.start_preferences: Cannot use the start preferences " + path.string() +
                         " (not valid JSON"),
              1);

    // The path has to be free, as mkfifo fails on an existing name. A plain blocking open for
    // reading would then wait for a writer and hang the test.
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const StartPreferences prefs = load_start_preferences();
    EXPECT_EQ(prefs.unreadable, path.string() + ": not a regular file");
    EXPECT_FALSE(prefs.reopen_last_show_at_start);
    // A new fault at the same path is logged again, since the earlier warning covered only the
    // JSON error.
    EXPECT_EQ(logs.count("Cannot use the start preferences " + path.string() + " (not a regular file)"), 1);
}

TEST(StartPreferences, EachWriteKeepsTheOtherKeyAndAPathIsMadeAbsolute) {
    TempHome home;
    // There is nothing to keep in a damaged file, so the first setter replaces it with a readable
    // one.
    write_file(get_start_preferences_path(), "damaged {");
    set_reopen_last_show_at_start(true);
    // The working folder belongs to the whole process, so it is put back before later tests run.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(home.root().string())));
    // Resolved against the working folder and tidied: root/shows/../Hamlet.spw becomes
    // root/Hamlet.spw.
    remember_last_project("shows/../Hamlet.spw");
    QDir::setCurrent(before);
    StartPreferences prefs = load_start_preferences();
    EXPECT_EQ(prefs.last_project, home.root() / "Hamlet.spw");
    EXPECT_TRUE(prefs.reopen_last_show_at_start);

    set_reopen_last_show_at_start(false);
    prefs = load_start_preferences();
    EXPECT_EQ(prefs.last_project, home.root() / "Hamlet.spw");
    EXPECT_FALSE(prefs.reopen_last_show_at_start);
    // Comparing parsed values ignores white space and still shows that the file holds these two
    // keys and no others.
    EXPECT_EQ(parse_json(read_file(get_start_preferences_path())),
              parse_json(R"({"reopen_last_show_at_start": false, "last_project": ")" +
                         (home.root() / "Hamlet.spw").string() + R"("})"));
}

// A show whose name is no UTF-8 (Latin-1, from another machine) is remembered byte for byte, and the
// file stays JSON that any reader takes; a UTF-8 name is kept as the plain path it always was.
TEST(StartPreferences, ALastProjectWhoseNameIsNoUtf8ComesBackByteForByte) {
    TempHome home;
    set_reopen_last_show_at_start(true);
    // The split literal stops the \xe9 escape from swallowing the c after it, which is a hex digit
    // too. The percent sign must also come back as it is.
    const fs::path latin1 = home.root() /
                            "d\xe9"
                            "cors" /
                            "caf\xe9 100%.spw";
    EXPECT_FALSE(remember_last_project(latin1).has_value());
    const StartPreferences prefs = load_start_preferences();
    EXPECT_EQ(prefs.last_project, latin1);
    EXPECT_FALSE(prefs.unreadable.has_value()) << *prefs.unreadable;
    EXPECT_TRUE(prefs.reopen_last_show_at_start);
    const std::string text = read_file(get_start_preferences_path());
    EXPECT_EQ(decode_utf8_dropping_invalid(text), text) << "the file is UTF-8 throughout";

    remember_last_project(home.root() / "caf\xc3\xa9.spw");
    EXPECT_EQ(parse_json(read_file(get_start_preferences_path())).at("last_project").as_string(),
              (home.root() / "caf\xc3\xa9.spw").string());
    EXPECT_EQ(load_start_preferences().last_project, home.root() / "caf\xc3\xa9.spw");
}

// The window's place and the interface size come back as stored; a damaged or foreign record
// reads as none and as 1, and a stored size is kept within the offered range.
TEST(StartPreferences, TheWindowPlaceAndTheInterfaceSizeComeBack) {
    TempHome home;
    EXPECT_FALSE(load_start_preferences().window_geometry.has_value());
    EXPECT_EQ(load_start_preferences().ui_scale, 1.0);
    EXPECT_FALSE(load_start_preferences().ui_scale_stored) << "no size chosen yet";
    remember_last_project("/shows/a.spw");
    remember_window_geometry({40, -10, 1280, 760, true, 1.25});
    set_ui_scale(1.5);
    StartPreferences prefs = load_start_preferences();
    EXPECT_EQ(prefs.window_geometry, (WindowGeometry{40, -10, 1280, 760, true, 1.25}))
        << "with the size it was stored at";
    EXPECT_EQ(prefs.ui_scale, 1.5);
    EXPECT_TRUE(prefs.ui_scale_stored);
    EXPECT_EQ(prefs.last_project, fs::path("/shows/a.spw"));
    // 9.0 comes back as the upper limit, whereas an out-of-range number found in the file, such as
    // the 0.1 below, reads as 1.
    set_ui_scale(9.0);
    EXPECT_EQ(load_start_preferences().ui_scale, UI_SCALE_MAX);

    // A record needs numeric x, y, width and height that fit, and a width of 0 is refused; 1e300
    // is a valid JSON number but far beyond an integer coordinate. The rows leave out the other
    // two members, which are optional.
    const std::pair<const char*, bool> geometries[] = {
        {R"({"x": 1, "y": 2, "width": 800, "height": 600})", true},
        {R"({"x": 1, "y": 2, "width": 0, "height": 600})", false},
        {R"({"x": 1, "y": 2, "width": "800", "height": 600})", false},
        {R"({"x": 1e300, "y": 2, "width": 800, "height": 600})", false},
        {R"([1, 2, 800, 600])", false},
    };
    for (const auto& [text, kept] : geometries) {
        write_file(get_start_preferences_path(),
                   std::string(R"({"ui_scale": 0.1, "window_geometry": )") + text + "}");
        prefs = load_start_preferences();
        EXPECT_EQ(prefs.window_geometry.has_value(), kept) << text;
        EXPECT_EQ(prefs.ui_scale, 1.0) << "outside the range reads as 1";
        EXPECT_FALSE(prefs.ui_scale_stored);
        if (kept) {
            EXPECT_EQ(prefs.window_geometry->scale, 1.0) << "stored at no size: at 1";
        }
    }
}

// Remembering never fails an open or a save: a file that cannot be written is a warning.
TEST(StartPreferences, AWriteThatFailsIsLoggedAndThrowsNothing) {
    TempHome home;
    // A folder makes both the write and the later load fail, whatever rights the test runs with.
    fs::create_directories(get_start_preferences_path());  // a folder where the file belongs
    test::LogCapture logs;
    EXPECT_EQ(remember_last_project("/shows/a.spw"),
              get_start_preferences_path().string() + ": Is a directory");
    EXPECT_TRUE(set_reopen_last_show_at_start(true).has_value());
    // Each failed write logs its own warning, unlike repeated loads of a damaged file.
    EXPECT_EQ(logs.count("WARNING core.start_preferences: Could not write the start preferences"), 2);
    EXPECT_EQ(load_start_preferences().last_project, std::nullopt);
}

}  // namespace
}  // namespace spotwright::core::start_preferences
