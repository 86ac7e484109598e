// The update state file and the time texts of the update checker.
#include <fmt/format.h>

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/file_io.h"
#include "core/loose_values.h"
#include "core/update/update_manager.h"

namespace spotwright::core {

namespace {

namespace chrono = std::chrono;

constexpr std::int64_t MICROS_PER_SECOND = 1'000'000;

// Microseconds since the Unix epoch of the fields read as UTC.
std::int64_t fields_as_utc_us(const DateTimeValue& v) {
    // Converting to sys_days counts whole days from 1970-01-01, so the fields must form a real
    // date; parse_dt refuses others before it returns a value.
    const chrono::sys_days day = chrono::year_month_day{
        chrono::year{v.year}, chrono::month{unsigned(v.month)}, chrono::day{unsigned(v.day)}};
    // The day count is widened to 64 bits before it is multiplied. 1970-01-02 00:00:01 gives 1 *
    // 86400 + 1 = 86401 seconds.
    const std::int64_t seconds =
        std::int64_t(day.time_since_epoch().count()) * 86400 + v.hour * 3600 + v.minute * 60 + v.second;
    return seconds * MICROS_PER_SECOND + v.microsecond;
}

// A strict reader over the code points of one text.
class Reader {
public:
    explicit Reader(std::u32string text) : _text(std::move(text)) {}
    bool at_end() const { return _pos == _text.size(); }
    // Moves on only when the character matches, so callers can probe for an optional part and
    // carry on from the same place if it is absent.
    bool take(char32_t c) {
        if (at_end() || _text[_pos] != c) return false;
        ++_pos;
        return true;
    }
    // Exactly `count` digits.
    std::optional<int> digits(std::size_t count) {
        int value = 0;
        // The digits are checked ahead of `_pos`, which moves once all have passed; a failed read
        // leaves the position unchanged.
        for (std::size_t i = 0; i < count; ++i) {
            if (_pos + i >= _text.size() || _text[_pos + i] < U'0' || _text[_pos + i] > U'9')
                return std::nullopt;
            value = value * 10 + int(_text[_pos + i] - U'0');
        }
        _pos += count;
        return value;
    }
    // Counts the digits ahead without taking them, so read_fraction can choose by length before it
    // reads.
    std::size_t digit_run() const {
        std::size_t n = 0;
        while (_pos + n < _text.size() && _text[_pos + n] >= U'0' && _text[_pos + n] <= U'9') ++n;
        return n;
    }
    // The 0 returned at the end matches neither sign of an offset, so callers need no separate end
    // check.
    char32_t peek() const { return at_end() ? 0 : _text[_pos]; }
    // Has no bounds check: the caller must first know, from at_end() or peek(), that a character
    // is there.
    void skip() { ++_pos; }

private:
    std::u32string _text;
    std::size_t _pos = 0;
};

// "." and exactly three or six digits, as microseconds; `allow_three` false for an offset.
std::optional<int> read_fraction(Reader& in, bool allow_three) {
    // The whole run is measured, so ".1234" is refused rather than read as three digits with one
    // left over. The caller has already taken the ".".
    const std::size_t n = in.digit_run();
    if (n == 6) return in.digits(6);
    // "125" becomes 125 * 1000 = 125000 microseconds. The run is known to be three digits, so the
    // optional holds a value here.
    if (n == 3 && allow_three) return *in.digits(3) * 1000;
    return std::nullopt;
}

// HH, then ":MM", then ":SS" (each optional after the first); false on a malformed part.
bool read_clock(Reader& in, int& hour, int& minute, int& second, bool& has_seconds) {
    const auto h = in.digits(2);
    if (!h) return false;
    hour = *h;
    // Without a colon the clock ends here and later parts keep the caller's values; in "10+02:00"
    // the reader is left on the "+" for parse_dt.
    if (!in.take(U':')) return true;
    const auto m = in.digits(2);
    if (!m) return false;
    minute = *m;
    if (!in.take(U':')) return true;
    const auto s = in.digits(2);
    if (!s) return false;
    second = *s;
    // Tells parse_dt that a fraction may follow. In "10:30.500" it stays false, the "." is left
    // unread and the text is refused as having a remainder.
    has_seconds = true;
    return true;
}

}  // namespace

DateTimeValue detail::utc_now() {
    const auto now = chrono::time_point_cast<chrono::microseconds>(chrono::system_clock::now());
    return detail::utc_now(now.time_since_epoch().count());
}

DateTimeValue detail::utc_now(std::int64_t unix_microseconds) {
    const chrono::sys_time<chrono::microseconds> point{chrono::microseconds{unix_microseconds}};
    // Rounding down instead of towards zero keeps the time of day non-negative before 1970: -1
    // microsecond is 1969-12-31 23:59:59.999999.
    const auto day = chrono::floor<chrono::days>(point);
    const chrono::year_month_day date{day};
    const chrono::hh_mm_ss time{point - day};
    DateTimeValue value;
    value.year = int(date.year());
    value.month = int(unsigned(date.month()));
    value.day = int(unsigned(date.day()));
    value.hour = int(time.hours().count());
    value.minute = int(time.minutes().count());
    value.second = int(time.seconds().count());
    value.microsecond = int(time.subseconds().count());
    // A zero offset differs from none: iso_text writes "+00:00" for it, and fmt_dt converts the
    // value to local time instead of printing its fields as they stand.
    value.offset_us = 0;
    return value;
}

std::string detail::iso_text(const DateTimeValue& v) {
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.year, v.month, v.day, v.hour,
                                   v.minute, v.second);
    // Written only when non-zero and padded to six digits, a length read_fraction accepts: 250
    // becomes ".000250".
    if (v.microsecond != 0) text += fmt::format(".{:06}", v.microsecond);
    if (v.offset_us) {
        const std::int64_t total = *v.offset_us;
        // The sign is split off so that the divisions work on a non-negative number: -12600000000
        // is 12600 seconds, written "-03:30".
        const std::int64_t magnitude = total < 0 ? -total : total;
        const std::int64_t seconds = magnitude / MICROS_PER_SECOND;
        text += fmt::format("{}{:02}:{:02}", total < 0 ? '-' : '+', seconds / 3600, seconds / 60 % 60);
        // The seconds are also written when just the microseconds are non-zero, because parse_dt
        // takes an offset's fraction only after its seconds.
        if (seconds % 60 != 0 || magnitude % MICROS_PER_SECOND != 0)
            text += fmt::format(":{:02}", seconds % 60);
        if (magnitude % MICROS_PER_SECOND != 0) text += fmt::format(".{:06}", magnitude % MICROS_PER_SECOND);
    }
    return text;
}

std::optional<DateTimeValue> detail::parse_dt(std::string_view value) {
    if (value.empty()) return std::nullopt;
    QString text = QString::fromUtf8(value.data(), qsizetype(value.size()));
    // Turns the UTC suffix into a numeric offset, so the offset code below handles both spellings.
    text.replace(u'Z', QStringLiteral("+00:00"));
    Reader in(text.toStdU32String());

    DateTimeValue result;
    const auto year = in.digits(4);
    if (!year || !in.take(U'-')) return std::nullopt;
    const auto month = in.digits(2);
    if (!month || !in.take(U'-')) return std::nullopt;
    const auto day = in.digits(2);
    if (!day) return std::nullopt;
    result.year = *year;
    result.month = *month;
    result.day = *day;

    // A date alone is accepted. Once anything follows it, at least a separator and a two-digit
    // hour are required, so "2024-05-01T" is refused.
    if (!in.at_end()) {
        in.skip();  // any one separator character
        bool has_seconds = false;
        if (!read_clock(in, result.hour, result.minute, result.second, has_seconds)) return std::nullopt;
        if (has_seconds && in.take(U'.')) {
            const auto fraction = read_fraction(in, true);
            if (!fraction) return std::nullopt;
            result.microsecond = *fraction;
        }
        if (in.peek() == U'+' || in.peek() == U'-') {
            const bool negative = in.peek() == U'-';
            in.skip();
            const auto hours = in.digits(2);
            // The offset's minutes are mandatory: "+02:00" passes, "+02" does not.
            if (!hours || !in.take(U':')) return std::nullopt;
            const auto minutes = in.digits(2);
            if (!minutes) return std::nullopt;
            int seconds = 0;
            int micros = 0;
            if (in.take(U':')) {
                const auto s = in.digits(2);
                if (!s) return std::nullopt;
                seconds = *s;
                if (in.take(U'.')) {
                    const auto fraction = read_fraction(in, false);
                    if (!fraction) return std::nullopt;
                    micros = *fraction;
                }
            }
            // Keeps the offset's magnitude below 24 hours.
            if (*hours > 23 || *minutes > 59 || seconds > 59) return std::nullopt;
            // "-03:30" gives 3 * 3600 + 30 * 60 = 12600 seconds, stored as -12600000000
            // microseconds.
            const std::int64_t offset =
                (std::int64_t(*hours) * 3600 + *minutes * 60 + seconds) * MICROS_PER_SECOND + micros;
            result.offset_us = negative ? -offset : offset;
        }
        // Any remaining text refuses the whole value, not just the tail.
        if (!in.at_end()) return std::nullopt;
    }

    // The digits were checked for form alone until now. Two digits give at most 99, which the
    // chrono types can hold, and ok() then refuses dates such as 2023-02-29.
    const chrono::year_month_day date{chrono::year{result.year}, chrono::month{unsigned(result.month)},
                                      chrono::day{unsigned(result.day)}};
    // The year has its own test because chrono accepts year 0.
    if (result.year < 1 || !date.ok()) return std::nullopt;
    // Neither 24:00 nor a leap second written as :60 is accepted.
    if (result.hour > 23 || result.minute > 59 || result.second > 59) return std::nullopt;
    return result;
}

std::string detail::fmt_dt(const std::optional<DateTimeValue>& value) {
    if (!value) return "Never";
    // Without an offset the instant is unknown, so the fields are shown as written, with no
    // conversion to local time.
    if (!value->offset_us) {
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", value->year, value->month, value->day,
                           value->hour, value->minute);
    }
    // An offset is local time minus UTC, so it is subtracted: 10:00 at +02:00 is 08:00 UTC.
    const std::int64_t utc_us = fields_as_utc_us(*value) - *value->offset_us;
    // Whole milliseconds towards the past keep the minute: Qt's clock has no microseconds.
    const std::int64_t utc_ms = utc_us >= 0 ? utc_us / 1000 : -((-utc_us + 999) / 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::UTC).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", date.year(), date.month(), date.day(), time.hour(),
                       time.minute());
}

// Creates missing parent directories before writing, and sorts the keys so that the order in which
// callers list them does not affect the file.
void write_json_file(const std::filesystem::path& path, const JsonObject& data) {
    std::filesystem::create_directories(path.parent_path());
    file_io::replace_file_contents(path, dump_json_pretty(sorted_keys_copy(Json(data)), true));
}

// The clock from `_services` takes precedence when one is set; otherwise the system clock is read.
std::string UpdateManager::_now_text() const {
    return detail::iso_text(_services.utc_now_us ? detail::utc_now(_services.utc_now_us())
                                                 : detail::utc_now());
}

// The keys must stay the same as those _load_state looks up, or a value is written and then not
// read back.
void UpdateManager::_persist_state() {
    write_json_file(_state_path, JsonObject{
                                     {"latest_version", _snapshot.latest_version},
                                     {"release_date", _snapshot.release_date},
                                     {"download_url", _snapshot.download_url},
                                     {"notes_url", _snapshot.notes_url},
                                     {"message", _snapshot.message},
                                     {"severity", _snapshot.severity},
                                     {"last_checked_at", _snapshot.last_checked_at},
                                     {"update_available", _snapshot.update_available},
                                 });
}

void UpdateManager::_load_state() {
    const JsonObject data = app_paths::load_optional_json(_state_path);
    // A missing or falsy value gives the fallback, so a message saved as empty comes back as the
    // default sentence. Other values that are not strings are turned into text.
    const auto text = [&](std::string_view key, std::string fallback) -> std::string {
        const Json* value = data.find(key);
        if (!value || !truthy(*value)) return fallback;
        return value->is_string() ? value->as_string() : display_text(*value);
    };
    // Filled apart and moved in at the end, so an exception while reading leaves the old
    // `_snapshot` in place.
    UpdateSnapshot loaded;
    loaded.latest_version = text("latest_version", {});
    loaded.release_date = text("release_date", {});
    loaded.download_url = text("download_url", {});
    loaded.notes_url = text("notes_url", {});
    loaded.message = text("message", _updates_configured() ? "No update check performed yet."
                                                           : "Update checks are not configured.");
    loaded.severity = text("severity", "info");
    loaded.last_checked_at = text("last_checked_at", {});
    const Json* available = data.find("update_available");
    // A missing key means that no update is available.
    loaded.update_available = available && truthy(*available);
    _snapshot = std::move(loaded);
}

}  // namespace spotwright::core
