#include "core/start_preferences.h"

#include <gtest/gtest.h>

#include <QDir>

#include "core/app_paths.h"
#include "core/json.h"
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
    };
    const Case cases[] = {
        {nullptr, std::nullopt, false},  // no file
        {"", std::nullopt, false},
        {"not json", std::nullopt, false},
        {"[]", std::nullopt, false},
        {R"({"last_project": "/shows/a.spw", "reopen_last_show_at_start": true})", fs::path("/shows/a.spw"),
         true},
        {R"({"last_project": "relative.spw", "reopen_last_show_at_start": 1})", std::nullopt, false},
        {R"({"last_project": "", "reopen_last_show_at_start": "true"})", std::nullopt, false},
        {R"({"last_project": 7, "reopen_last_show_at_start": false})", std::nullopt, false},
    };
    for (const Case& c : cases) {
        if (c.text == nullptr) {
            fs::remove(get_start_preferences_path());
        } else {
            write_file(get_start_preferences_path(), c.text);
        }
        const StartPreferences prefs = load_start_preferences();
        EXPECT_EQ(prefs.last_project, c.last) << (c.text ? c.text : "no file");
        EXPECT_EQ(prefs.reopen_last_show_at_start, c.reopen) << (c.text ? c.text : "no file");
    }
}

TEST(StartPreferences, EachWriteKeepsTheOtherKeyAndAPathIsMadeAbsolute) {
    TempHome home;
    write_file(get_start_preferences_path(), "damaged {");
    set_reopen_last_show_at_start(true);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(home.root().string())));
    remember_last_project("shows/../Hamlet.spw");
    QDir::setCurrent(before);
    StartPreferences prefs = load_start_preferences();
    EXPECT_EQ(prefs.last_project, home.root() / "Hamlet.spw");
    EXPECT_TRUE(prefs.reopen_last_show_at_start);

    set_reopen_last_show_at_start(false);
    prefs = load_start_preferences();
    EXPECT_EQ(prefs.last_project, home.root() / "Hamlet.spw");
    EXPECT_FALSE(prefs.reopen_last_show_at_start);
    EXPECT_EQ(parse_json(read_file(get_start_preferences_path())),
              parse_json(R"({"reopen_last_show_at_start": false, "last_project": ")" +
                         (home.root() / "Hamlet.spw").string() + R"("})"));
}

// Remembering never fails an open or a save: a file that cannot be written is a warning.
TEST(StartPreferences, AWriteThatFailsIsLoggedAndThrowsNothing) {
    TempHome home;
    fs::create_directories(get_start_preferences_path());  // a folder where the file belongs
    test::LogCapture logs;
    EXPECT_NO_THROW(remember_last_project("/shows/a.spw"));
    EXPECT_NO_THROW(set_reopen_last_show_at_start(true));
    EXPECT_EQ(logs.count("WARNING core.start_preferences: Could not write the start preferences"), 2);
    EXPECT_EQ(load_start_preferences().last_project, std::nullopt);
}

}  // namespace
}  // namespace spotwright::core::start_preferences
