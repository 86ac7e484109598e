// A show machine whose start preferences are damaged, or name a FIFO as the last show, starts and
// says why no show was reopened, instead of coming up empty without a word or hanging at the start.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace spotwright::show_test
