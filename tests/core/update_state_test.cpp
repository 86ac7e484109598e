/*
 * Checks how update state is written to disk and read back, and how its date texts are parsed,
 * formatted and produced from a clock. The file tests save through Peer or write the file by hand,
 * then construct a manager, since loading happens in the constructor. The date tests call the
 * detail functions directly; those that depend on local time set TZ for the length of a block.
 * Saved and loaded snapshots are compared whole, so a field lost on either side shows up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/update/update_manager.h"
#include "support/temp_home.h"
#include "update_manager_test_peer.h"

namespace spotwright::core {

// Stands outside the unnamed namespace below so that argument-dependent lookup can find it from
// GoogleTest's printers.
void PrintTo(const DateTimeValue& value, std::ostream* out) {
    *out << detail::iso_text(value);
}

namespace {

namespace fs = std::filesystem;
using Peer = UpdateManagerTestPeer;

// An empty address gives an unconfigured manager, which the load test uses to select the other
// fallback message.
release_config::ReleaseConfig with_manifest(std::string url) {
    release_config::ReleaseConfig config;
    config.update_manifest_url = std::move(url);
    return config;
}

// Sets TZ while it lives.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ")) _old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts back the old value, or removes TZ if there was none; an empty value and an unset one
    // are different settings. The tzset call is needed for the C library to take up the change. TZ
    // belongs to the whole process, so without this later tests would run in the wrong zone.
    ~TimeZone() {
        if (_old) {
            ::setenv("TZ", _old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at construction.
    std::optional<std::string> _old;
};

TEST(UpdateState, WrittenFileIsSortedAsciiWithoutFinalLineBreak) {
    test::TempHome home;
    UpdateManager manager(with_manifest("https://updates.example.com/m"));
    Peer::snapshot(manager) = {"1.0.1",     "2026-01-01", "https://dl.example.com/x",  "",
                               "Café prêt", "info",       "2026-01-02T03:04:05+00:00", true};
    Peer::persist_state(manager);
    EXPECT_EQ(test::read_file(manager.state_path()),
              "{\n"
              "  \"download_url\": \"https://dl.example.com/x\",\n"
              "  \"last_checked_at\": \"2026-01-02T03:04:05+00:00\",\n"
              "  \"latest_version\": \"1.0.1\",\n"
              "  \"message\": \"Caf\\u00e9 pr\\u00eat\",\n"
              "  \"notes_url\": \"\",\n"
              "  \"release_date\": \"2026-01-01\",\n"
              "  \"severity\": \"info\",\n"
              "  \"update_available\": true\n"
              "}");
    // A second manager under the same home reads the file in its constructor and must arrive at an
    // equal snapshot.
    UpdateManager reloaded(with_manifest("https://updates.example.com/m"));
    EXPECT_EQ(reloaded.snapshot(), manager.snapshot());
}

TEST(UpdateState, WriteMakesTheFoldersAndReplacesTheFile) {
    test::TempHome home;
    const fs::path path = home.root() / "a" / "b" / "state.json";
    write_json_file(path, JsonObject{{"b", 1}, {"a", "x"}});
    // The second write replaces the whole object: keys a and b are gone, not merged with z.
    write_json_file(path, JsonObject{{"z", nullptr}});
    EXPECT_EQ(test::read_file(path), "{\n  \"z\": null\n}");
    // A single entry in the folder means that no helper file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
    // A folder at the target path makes the write impossible, and the failure must reach the
    // caller as an exception.
    fs::create_directories(home.root() / "folder.json");
    EXPECT_THROW(write_json_file(home.root() / "folder.json", JsonObject{}), std::exception);
}

// Text fields accept other JSON types: 2 is read as "2", while null, false, [] and 0.0 become
// empty. An empty message falls back to the default for a configured or unconfigured manager, and
// an empty severity to "info", but an unknown one such as "odd" is kept. Blanks are not trimmed. A
// broken file, or one that holds no object, counts as no file.
TEST(UpdateState, LoadTakesTextFormsAndFallbacks) {
    // The flag goes by whether the value is empty or zero, not by its wording: the string "false"
    // and the list [1] give true, 0 and null give false.
    const struct {
        const char* file;
        bool configured;
        UpdateSnapshot expected;
    } cases[] = {
        {nullptr, true, {"", "", "", "", "No update check performed yet.", "info", "", false}},
        {nullptr, false, {"", "", "", "", "Update checks are not configured.", "info", "", false}},
        {R"({"update_available": "false", "latest_version": 2, "severity": "", "message": null})",
         true,
         {"2", "", "", "", "No update check performed yet.", "info", "", true}},
        {R"({"update_available": 0, "message": "", "severity": "odd", "release_date": " 2026-01-01 "})",
         false,
         {"", " 2026-01-01 ", "", "", "Update checks are not configured.", "odd", "", false}},
        {R"({"update_available": null, "download_url": false, "notes_url": [], "last_checked_at": 0.0})",
         true,
         {"", "", "", "", "No update check performed yet.", "info", "", false}},
        {R"({"update_available": [1], "notes_url": "ftp://x", "extra": 1})",
         true,
         {"", "", "", "ftp://x", "No update check performed yet.", "info", "", true}},
        // Cut off in the middle of a write.
        {"{\n  \"download_url\": \"https://dl.exa",
         true,
         {"", "", "", "", "No update check performed yet.", "info", "", false}},
        {"[true]", true, {"", "", "", "", "No update check performed yet.", "info", "", false}},
    };
    for (const auto& c : cases) {
        // Each case gets a home of its own, so no state file carries over, and the file has to be
        // there before the manager is constructed.
        test::TempHome home;
        if (c.file) test::write_file(home.app_data() / "runtime" / "update_state.json", c.file);
        UpdateManager manager(with_manifest(c.configured ? "https://updates.example.com/m" : ""));
        EXPECT_EQ(manager.snapshot(), c.expected) << (c.file ? c.file : "no file");
    }
}

TEST(UpdateState, ParseDateTime) {
    // Offsets are given in seconds and stored in microseconds: -02:30 is -9000 s, and +01:00:30 is
    // 3630 s.
    const auto zoned = [](int y, int mo, int d, int h, int mi, int s, int us, std::int64_t offset_s) {
        return DateTimeValue{y, mo, d, h, mi, s, us, offset_s * 1'000'000};
    };
    // No offset at all means local time, which is distinct from an offset of zero.
    const auto local = [](int y, int mo, int d, int h, int mi, int s, int us) {
        return DateTimeValue{y, mo, d, h, mi, s, us, std::nullopt};
    };
    // Any single character may separate date and time, and the time may end after the hour or the
    // minute. A fraction of three or six digits is read, one of four is refused. Offsets need
    // their colon and must stay below 24 hours. Surrounding blanks are not trimmed, and dates must
    // exist: 29 February passes in 2024 but not in 2026.
    const struct {
        const char* text;
        std::optional<DateTimeValue> expected;
    } cases[] = {
        {"2026-03-04T05:06:07Z", zoned(2026, 3, 4, 5, 6, 7, 0, 0)},
        {"2026-03-04T05:06:07+00:00", zoned(2026, 3, 4, 5, 6, 7, 0, 0)},
        {"2026-03-04", local(2026, 3, 4, 0, 0, 0, 0)},
        {"2026-03-04 05", local(2026, 3, 4, 5, 0, 0, 0)},
        {"2026-03-04x05:06", local(2026, 3, 4, 5, 6, 0, 0)},
        {"2026-03-04T05:06:07.123", local(2026, 3, 4, 5, 6, 7, 123000)},
        {"2026-03-04T05:06:07.123456-02:30", zoned(2026, 3, 4, 5, 6, 7, 123456, -9000)},
        {"2026-03-04T05:06+01:00:30", zoned(2026, 3, 4, 5, 6, 0, 0, 3630)},
        {"2024-02-29T23:59:59", local(2024, 2, 29, 23, 59, 59, 0)},
        {"2026-03-04T05:06:07.1234", std::nullopt},
        {" 2026-03-04", std::nullopt},
        {"2026-03-04 ", std::nullopt},
        {"2026-03-04T05:06:07+0100", std::nullopt},
        {"2026-03-04T05:06:07+01:00:30.123", std::nullopt},
        {"", std::nullopt},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"2026-03-04T24:00", std::nullopt},
        {"2026-03-04T05:60", std::nullopt},
        {"2026-03-04T05:06:07+24:00", std::nullopt},
        {"2026-W10-1", std::nullopt},
        {"2026-063", std::nullopt},
        {"20260304", std::nullopt},
        {"not a date", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::parse_dt(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(UpdateState, FormatInTheLocalTimeZone) {
    {
        TimeZone utc("UTC0");
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04T23:30:59Z")), "2026-03-04 23:30");
        // An offset of -01:00 puts this at 00:30:59.999999 UTC on the next day. Seconds are cut
        // off, not rounded up to 00:31.
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04T23:30:59.999999-01:00")), "2026-03-05 00:30");
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04")), "2026-03-04 00:00");
    }
    {
        // POSIX zone strings count hours west of Greenwich, so "-1" here is one hour ahead of UTC.
        TimeZone plus_one("<+01>-1");
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04T23:30:59Z")), "2026-03-05 00:30");
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04T23:30:59+00:00")), "2026-03-05 00:30");
        // A local time stands as it is.
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04T23:30")), "2026-03-04 23:30");
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04")), "2026-03-04 00:00");
        EXPECT_EQ(detail::fmt_dt(std::nullopt), "Never");
        // An offset without a colon does not parse, so the text ends up as "Never", just like a
        // missing time.
        EXPECT_EQ(detail::fmt_dt(detail::parse_dt("2026-03-04T05:06:07+0100")), "Never");
    }
}

TEST(UpdateState, NowInUtc) {
    const std::int64_t base = 1'767'323'045LL * 1'000'000;  // 2026-01-02T03:04:05Z
    EXPECT_EQ(detail::iso_text(detail::utc_now(base)), "2026-01-02T03:04:05+00:00");
    // The fraction is written only when it is not zero, and then with six digits: 7 microseconds
    // become .000007.
    EXPECT_EQ(detail::iso_text(detail::utc_now(base + 7)), "2026-01-02T03:04:05.000007+00:00");
    // One microsecond before the epoch must borrow from the seconds; a division rounding toward
    // zero would give second 0 with a negative fraction.
    EXPECT_EQ(detail::iso_text(detail::utc_now(-1)), "1969-12-31T23:59:59.999999+00:00");
    EXPECT_EQ(detail::parse_dt(detail::iso_text(detail::utc_now(base + 250'000))),
              detail::utc_now(base + 250'000));
    // The real clock is zoned in UTC and reads back.
    const DateTimeValue now = detail::utc_now();
    // The offset must be present and zero; an absent one would make the time count as local.
    EXPECT_EQ(now.offset_us, 0);
    EXPECT_EQ(detail::parse_dt(detail::iso_text(now)), now);
}

}  // namespace
}  // namespace spotwright::core
