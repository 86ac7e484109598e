// The session log cut into parts: numbered parts of a bounded size that keep the session's first and
// newest, stay within the folder's twenty session files, sort for the export in the order they were
// written, and a part that cannot be opened loses no record.
#include "core/log/session_log_file.h"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/log/log_export.h"
#include "core/log/log_sinks.h"
#include "core/log_config.h"
#include "support/temp_home.h"

namespace spotwright::core::log_config {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A session file in its own folder, written record by record in the program's file layout.
struct Session {
    Session(SessionLogFile::Limits limits, std::function<void()> after_new_part = {})
        : dir(home.root() / "logs"), first(dir / "spotwright-20240131-174502.log") {
        fs::create_directories(dir);
        sink = std::make_shared<SessionLogFile>(first, limits, std::move(after_new_part));
        sink->set_formatter(log::make_file_formatter());
    }
    // "record NNN", padded so that the line is a hundred bytes.
    void write(int number) {
        const std::string text = "record " + std::to_string(1000 + number).substr(1) + std::string(53, '.');
        sink->log(spdlog::details::log_msg("test", spdlog::level::info, text));
        sink->flush();
    }
    std::vector<fs::path> files() const { return list_session_logs(dir); }

    test::TempHome home;
    fs::path dir;
    fs::path first;
    std::shared_ptr<SessionLogFile> sink;
};

// The record numbers a file holds, in order.
std::vector<int> records_in(const fs::path& file) {
    std::vector<int> numbers;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("record ");
        if (at != std::string::npos) numbers.push_back(std::stoi(line.substr(at + 7, 3)));
    }
    return numbers;
}

TEST(SessionLogFile, GoesOnInNumberedPartsKeepingTheFirstAndTheNewestInWritingOrder) {
    int new_parts = 0;
    Session session({1000, 3}, [&] { ++new_parts; });
    for (int i = 0; i < 60; ++i) session.write(i);

    // Ten records a part: six parts were begun, the first and the newest two are left.
    EXPECT_EQ(new_parts, 5);
    const std::vector<fs::path> expected{session.first, session_part_path(session.first, 5),
                                         session_part_path(session.first, 6)};
    ASSERT_EQ(session.files(), expected);  // the export's order
    EXPECT_EQ(expected[1].filename(), "spotwright-20240131-174502_000005.log");
    EXPECT_EQ(session.sink->current_part(), expected[2]);
    std::vector<int> kept;
    for (const fs::path& file : expected) {
        EXPECT_LE(fs::file_size(file), 1000u) << file;
        const std::vector<int> numbers = records_in(file);
        kept.insert(kept.end(), numbers.begin(), numbers.end());
    }
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), 0);  // the start of the session
    EXPECT_EQ(kept.back(), 59);  // and its newest record
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i] != kept[i - 1] + 1) {
            EXPECT_EQ(i, records_in(expected[0]).size()) << "a gap inside a part";
        }
    }

    // A record longer than a part goes whole into a part of its own.
    session.sink->log(
        spdlog::details::log_msg("test", spdlog::level::info, std::string(3000, 'x') + " record 999"));
    session.sink->flush();
    EXPECT_EQ(session.sink->current_part(), session_part_path(session.first, 7));
    EXPECT_EQ(records_in(*session.sink->current_part()), std::vector<int>{999});
}

TEST(SessionLogFile, NewPartsStayWithinTheTwentySessionFilesOfTheFolder) {
    fs::path dir;
    Session session({500, 4}, [&] { detail::cleanup_old_sessions(dir); });
    dir = session.dir;
    // Nineteen earlier sessions, a day apart and written in that order.
    const auto day_one = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (int i = 0; i < 19; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "spotwright-202301%02d-090000.log", i + 1);
        write_file(dir / name, "earlier session\n");
        fs::last_write_time(dir / name, day_one + std::chrono::hours(24 * i));
    }
    write_file(dir / "notes.txt", "not a session file\n");
    for (int i = 0; i < 40; ++i) session.write(i);

    const std::vector<fs::path> files = session.files();
    EXPECT_EQ(files.size(), static_cast<std::size_t>(MAX_KEPT_SESSIONS));
    // The oldest earlier sessions went first; this session keeps its first part and its newest.
    EXPECT_FALSE(fs::exists(dir / "spotwright-20230101-090000.log"));
    EXPECT_TRUE(fs::exists(dir / "spotwright-20230119-090000.log"));
    EXPECT_TRUE(fs::exists(session.first));
    EXPECT_TRUE(fs::exists(*session.sink->current_part()));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

TEST(SessionLogFile, APartThatCannotBeOpenedKeepsTheRecordsInTheCurrentOne) {
    Session session({1000, 3});
    // Something that is no file stands where the second part would go.
    fs::create_directories(session_part_path(session.first, 2));
    for (int i = 0; i < 15; ++i) session.write(i);
    EXPECT_EQ(session.sink->current_part(), session.first);
    EXPECT_EQ(records_in(session.first).size(), 15u);

    // Once it is gone, the next try (an eighth of a part later) begins the part.
    fs::remove(session_part_path(session.first, 2));
    for (int i = 15; i < 18; ++i) session.write(i);
    EXPECT_EQ(session.sink->current_part(), session_part_path(session.first, 2));
    std::vector<int> all = records_in(session.first);
    const std::vector<int> second = records_in(*session.sink->current_part());
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(all.size(), 18u);
    EXPECT_EQ(all.back(), 17);
}

}  // namespace
}  // namespace spotwright::core::log_config
