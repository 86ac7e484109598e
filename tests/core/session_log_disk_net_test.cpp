// The session log on a data disk that is full (a real small tmpfs): the file can be made there but
// takes no line, so the session goes on in the temporary fallback folder, or on the console where
// that is full too, and says so once, on the console and to the notice handler (the window). The
// log folder, the marker and the export follow it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/log/log_export.h"
#include "core/log_config.h"
#include "support/small_disk.h"
#include "support/temp_home.h"

namespace spotwright::core::log_config {
namespace {

namespace fs = std::filesystem;

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class SessionLogOnAFullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::small_disks_available()) GTEST_SKIP() << "needs root inside scripts/netns";
        detail::reset_for_tests();
    }
    void TearDown() override { detail::reset_for_tests(); }

    test::TempHome home;
};

TEST_F(SessionLogOnAFullDisk, GoesOnInTheTemporaryFolderAndSaysSoOnce) {
    test::SmallDisk data(home.app_data());
    ASSERT_TRUE(data.ok() && data.fill()) << data.why();
    std::vector<std::string> notices;
    ::testing::internal::CaptureStderr();
    setup_logging(false);
    log::get_logger("spotwright.startup").info("Spotwright server starting");
    set_log_notice_handler([&](const std::string& notice) { notices.push_back(notice); });
    log::get_logger("dmx.engine").info("Universe 3 ready");
    write_session_marker();
    const std::string console = ::testing::internal::GetCapturedStderr();

    const fs::path fallback = home.temp_app_data() / "logs";
    ASSERT_TRUE(get_log_file());
    const fs::path moved_to = *get_log_file();
    EXPECT_EQ(moved_to.parent_path(), fallback);
    EXPECT_EQ(get_log_dir(), fallback);
    const std::string notice = "The session log cannot be written to " +
                               (home.app_data() / "logs" / moved_to.filename()).string() +
                               " (No space left on device); it goes on in " + moved_to.string() + ".";
    ASSERT_EQ(notices, std::vector<std::string>{notice})
        << "the window hears of it once, also when told late";
    EXPECT_EQ(console, "WARNING  core.log_config: " + notice + "\n");

    // The fallback holds the whole session: the record that found the disk full, after the notice.
    const std::string text = test::read_file(moved_to);
    EXPECT_EQ(count_of(text, "WARNING  [core.log_config] " + notice), 1) << text;
    EXPECT_LT(text.find(notice), text.find("[spotwright.startup] Spotwright server starting")) << text;
    EXPECT_NE(text.find("[dmx.engine] Universe 3 ready"), std::string::npos) << text;
    // What the crash question finds and exports next time lies there too.
    EXPECT_TRUE(session_crashed());
    EXPECT_TRUE(fs::exists(fallback / SESSION_MARKER));
    EXPECT_EQ(list_session_logs(get_log_dir()), std::vector<fs::path>{moved_to});
    // The file the full disk took none of is gone: no empty log per session beside the real one.
    EXPECT_EQ(list_session_logs(home.app_data() / "logs"), std::vector<fs::path>{});
    EXPECT_EQ(list_session_logs(log_places()), std::vector<fs::path>{moved_to});
    remove_session_marker();
    EXPECT_FALSE(session_crashed());
}

TEST_F(SessionLogOnAFullDisk, WithTheTemporaryFolderFullTooTheConsoleTakesEveryLine) {
    test::SmallDisk data(home.app_data());
    test::SmallDisk temporary(home.temp());
    ASSERT_TRUE(data.ok() && data.fill() && temporary.ok() && temporary.fill());
    std::vector<std::string> notices;
    set_log_notice_handler([&](const std::string& notice) { notices.push_back(notice); });
    ::testing::internal::CaptureStderr();
    setup_logging(false);
    log::get_logger("spotwright.startup").info("Spotwright server starting");
    log::get_logger("dmx.engine").info("Universe 3 ready");
    log::get_logger("dmx.engine").debug("not at this level");
    const std::string console = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(get_log_file());
    ASSERT_EQ(notices.size(), 1u);
    const std::string from =
        "The session log cannot be written to " + (home.app_data() / "logs").string() + "/spotwright-";
    EXPECT_EQ(notices[0].rfind(from, 0), 0u) << notices[0];
    EXPECT_NE(notices[0].find("(No space left on device); the rest of this session is logged on the console "
                              "only."),
              std::string::npos)
        << notices[0];
    EXPECT_EQ(count_of(console, "WARNING  core.log_config: " + notices[0] + "\n"), 1) << console;
    EXPECT_NE(console.find("INFO     dmx.engine: Universe 3 ready\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("not at this level"), std::string::npos) << console;
}

}  // namespace
}  // namespace spotwright::core::log_config
