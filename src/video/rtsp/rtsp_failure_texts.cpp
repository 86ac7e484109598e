/*
 * Turns a failure's description into one fixed headline, and a delay into the sentence about the
 * next try. The headline comes from an ordered table of phrases, with a general text when none
 * matches. The countdown sentences and the test that recognises them repeat the same wording, so a
 * change to one must be made in the other.
 */
#include "video/rtsp/rtsp_failure_texts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace spotwright::video::rtsp {

namespace {

// The words must be lower case, because they are searched for in a lower-cased description.
struct Cause {
    std::initializer_list<const char*> words;
    const char* headline;
};

// In the order they are tested: a description naming two causes takes the first.
const std::array<Cause, 8>& causes() {
    static const std::array<Cause, 8> list{{
        {{"401 unauthorized", "authorization failed", "unauthorized"}, AUTH_FAILED_TEXT},
        {{"404 not found"}, NOT_FOUND_TEXT},
        {{"403 forbidden"}, FORBIDDEN_TEXT},
        {{"timed out", "timeout"}, TIMED_OUT_TEXT},
        {{"connection refused", "refused"}, REFUSED_TEXT},
        // The own client's words, and FFmpeg's for an answer it cannot read.
        {{"is not rtsp", "invalid data found when processing input"}, NOT_RTSP_TEXT},
        {{"no video stream found"}, NO_VIDEO_TEXT},
        {{"names no transport"}, NO_TRANSPORT_TEXT},
    }};
    return list;
}

}  // namespace

QString failure_headline(const QString& detail) {
    const QString lower = detail.toLower();
    for (const Cause& cause : causes()) {
        if (std::any_of(cause.words.begin(), cause.words.end(),
                        [&](const char* word) { return lower.contains(QLatin1String(word)); }))
            return QString::fromLatin1(cause.headline);
    }
    return QString::fromLatin1(NOT_OPENED_TEXT);
}

QString retry_line(double delay_s, bool slow) {
    // Rounds to the nearest second but never shows 0: 0.3 gives 1, 2.4 gives 2.
    const int seconds = std::max(1, static_cast<int>(std::lround(delay_s)));
    return slow ? QStringLiteral("Trying again every %1 s.").arg(seconds)
                : QStringLiteral("Trying again in %1 s.").arg(seconds);
}

QString retry_count_down_line(double left_s) {
    if (left_s <= 0.0) return QStringLiteral("Trying again now\u2026");
    // Rounding up keeps 0 from showing while time is left: 2.1 shows 3, 0.2 shows 1.
    return QStringLiteral("Trying again in %1 s.").arg(static_cast<int>(std::ceil(left_s)));
}

// Also true for the waiting form of retry_line, but not for its "every" form.
bool is_retry_count_down_line(const QString& line) {
    return line.startsWith(QLatin1String("Trying again in ")) ||
           line == QStringLiteral("Trying again now\u2026");
}

}  // namespace spotwright::video::rtsp
