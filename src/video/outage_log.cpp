/*
 * Treats a run of failed() calls as one outage, opened by the first and closed by recovered() or
 * reset(); the count and the set of logged texts live just as long.
 */
#include "video/outage_log.h"

#include <chrono>

namespace spotwright::video {

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

OutageLog::OutageLog(core::log::Logger& log, Clock clock)
    : _log(log), _clock(clock ? std::move(clock) : Clock(steady_seconds)) {}

void OutageLog::failed(const std::string& reason) {
    _failures += 1;
    const bool first = !_down_since;
    if (first) _down_since = _clock();
    // Failures A, A, B log A as down, nothing for the repeat, then B as still down after 3
    // attempts.
    if (!_reasons_logged.insert(reason).second) return;
    if (first) {
        _log.warning("{} is down: {}", _subject, reason);
    } else {
        _log.warning("{} is still down ({} failed attempt(s) so far), now: {}", _subject, _failures, reason);
    }
}

void OutageLog::recovered() {
    if (!_down_since) return;
    _log.info("{} is back after {} failed attempt(s) and {:.1f} s down", _subject, _failures,
              _clock() - *_down_since);
    // Comes last, since the line above still needs the count and start time.
    reset();
}

void OutageLog::reset() {
    _down_since.reset();
    _failures = 0;
    _reasons_logged.clear();
}

}  // namespace spotwright::video
