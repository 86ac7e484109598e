// The log under connection churn: connections that close without logging in are counted per address
// and logged as one line per address and minute, while a session that logs in keeps its own lines.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/log/log_export.h"
#include "core/log/log_sinks.h"
#include "core/log/session_log_file.h"
#include "core/log_config.h"
#include "remote/server/quiet_connection_tally.h"
#include "server_test_support.h"
#include "support/temp_home.h"

namespace {

using namespace server_test;
namespace fs = std::filesystem;
using spotwright::remote::QuietConnectionTally;
using Count = QuietConnectionTally::Count;

TEST(QuietConnectionTally, CountsEachAddressOverAWindowThatOpensWithItsFirstConnection) {
    QuietConnectionTally tally(60.0);
    tally.count("10.0.0.7", 100.0);
    tally.count("10.0.0.7", 130.0);
    tally.count("10.0.0.8", 150.0);
    EXPECT_EQ(tally.take_due(159.9), std::vector<Count>{});
    EXPECT_EQ(tally.take_due(160.0), (std::vector<Count>{{"10.0.0.7", 2}}));
    EXPECT_EQ(tally.take_due(160.0), std::vector<Count>{});
    tally.count("10.0.0.7", 170.0);  // a new window of its own
    EXPECT_EQ(tally.take_due(209.9), std::vector<Count>{});
    EXPECT_EQ(tally.take_due(210.0), (std::vector<Count>{{"10.0.0.8", 1}}));
    tally.count("10.0.0.9", 211.0);
    EXPECT_EQ(tally.take_all(), (std::vector<Count>{{"10.0.0.7", 1}, {"10.0.0.9", 1}}));
    EXPECT_EQ(tally.take_all(), std::vector<Count>{});
}

const std::string PASSWORD = "Churn-2024";

// The program's session file at INFO, attached while it lives, with the root logger at INFO so that
// the debug records of the churn cost nothing.
struct SessionFile {
    SessionFile() : dir(home.root() / "logs") {
        namespace lc = spotwright::core::log_config;
        fs::create_directories(dir);
        sink = std::make_shared<lc::SessionLogFile>(
            dir / "spotwright-20240131-174502.log",
            lc::SessionLogFile::Limits{lc::MAX_LOG_FILE_BYTES, lc::MAX_SESSION_PARTS});
        sink->set_formatter(spotwright::core::log::make_file_formatter());
        sink->set_level(spotwright::core::log::to_spdlog_level(spotwright::core::log::Level::Info));
        root_before = root.level();
        root.set_level(spotwright::core::log::Level::Info);
        spotwright::core::log::attach_sink(sink);
    }
    ~SessionFile() {
        spotwright::core::log::detach_sink(sink);
        root.set_level(root_before);
    }
    std::string text() {
        sink->flush();
        std::string all;
        for (const auto& file : spotwright::core::list_session_logs(dir))
            all += spotwright::test::read_file(file);
        return all;
    }
    std::uintmax_t bytes() {
        sink->flush();
        std::uintmax_t total = 0;
        for (const auto& file : spotwright::core::list_session_logs(dir)) total += fs::file_size(file);
        return total;
    }

    spotwright::test::TempHome home;
    fs::path dir;
    std::shared_ptr<spotwright::core::log_config::SessionLogFile> sink;
    spotwright::core::log::Logger& root = spotwright::core::log::root_logger();
    std::optional<spotwright::core::log::Level> root_before;
};

// The connections the summary lines of `text` count, by address.
std::map<std::string, long> summarised(const std::string& text) {
    static const std::regex LINE(
        R"(Remote connections from (\S+) closed without logging in: (\d+) within the last minute)");
    std::map<std::string, long> counts;
    for (std::sregex_iterator it(text.begin(), text.end(), LINE), end; it != end; ++it)
        counts[(*it)[1]] += std::stol((*it)[2]);
    return counts;
}

TEST(RemoteServerChurnLog, TenThousandConnectionsThatNeverLogInCostTheLogALineAnAddressAMinute) {
    SessionFile log;
    FakeClock clock;
    Harness h(quick_limits(), &clock);
    h.server->set_security(4, PASSWORD);
    ASSERT_TRUE(h.start());

    std::string operator_id;
    {  // An operator logs in and leaves: its lines stay.
        RawClient member(h.port());
        operator_id = member.id();
        ASSERT_TRUE(member.line().has_value());
        member.send(R"({"type":"hello","password":")" + PASSWORD + "\"}\n");
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(member.line().has_value());
    }
    ASSERT_TRUE(h.wait_count(0));

    // Five hosts open connections fifty at a time and close them without a word.
    const char* const SOURCES[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    constexpr int CONNECTIONS = 10000;
    constexpr int BATCH = 50;
    for (int opened = 0; opened < CONNECTIONS; opened += BATCH) {
        std::vector<std::unique_ptr<RawClient>> batch;
        for (int k = 0; k < BATCH; ++k)
            batch.push_back(std::make_unique<RawClient>(h.port(), 0, SOURCES[(opened + k) % 5]));
        for (const auto& client : batch) ASSERT_TRUE(client->connected());
    }

    // A minute later the counts come out, the stragglers' in the minute after.
    const auto all_counted = [&] {
        long total = 0;
        for (const auto& [host, count] : summarised(log.text())) total += count;
        return total == CONNECTIONS;
    };
    auto next_minute = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for([&] {
        if (std::chrono::steady_clock::now() >= next_minute) {
            clock.advance(61.0);
            next_minute += 300ms;
        }
        return all_counted();
    }));
    h.server->stop();

    const std::string text = log.text();
    const std::map<std::string, long> counts = summarised(text);
    ASSERT_EQ(counts.size(), 5u) << text;
    for (const auto& [host, count] : counts) EXPECT_EQ(count, CONNECTIONS / 5) << host;
    EXPECT_LT(log.bytes(), 16u * 1024u) << "ten thousand connections grew the log this much";
    // Only the operator's connection has lines of its own.
    EXPECT_NE(text.find("Remote client connected: " + operator_id), std::string::npos) << text;
    EXPECT_NE(text.find("Remote client disconnected: " + operator_id), std::string::npos) << text;
    const auto lines_with = [&](const std::string& what) {
        long n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(lines_with("Remote client connected: "), 1);
    EXPECT_EQ(lines_with("Remote client disconnected: "), 1);
}

}  // namespace
