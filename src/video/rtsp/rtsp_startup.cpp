// The RTSP receiver's start-up tracking: phases, the 10-second deadline, failed starts with their
// user texts and the back-off before the next start.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/log/log.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video/rtsp/rtsp_receiver.h"

namespace spotwright::video::rtsp {

namespace {

// The wait before start attempt number `failures` + 1, after `failures` failed starts in a row.
double startup_retry_delay(int failures, bool slow);

auto& LOG = core::log::get_logger("video.rtsp");

// FFmpeg's words for an answer that no wait mends: refused credentials, a forbidden or missing path.
constexpr std::array SLOW_RETRY_WORDS{"401 unauthorized", "authorization failed", "unauthorized",
                                      "403 forbidden",    "404 not found",        "not found"};

}  // namespace

bool detail::is_slow_retry_failure(const QString& detail) {
    const QString lower = detail.toLower();
    return std::any_of(SLOW_RETRY_WORDS.begin(), SLOW_RETRY_WORDS.end(),
                       [&](const char* word) { return lower.contains(QLatin1String(word)); });
}

namespace {

double startup_retry_delay(int failures, bool slow) {
    if (slow) return STARTUP_RETRY_SLOW_SECS;
    return std::min(STARTUP_RETRY_MAX_SECS,
                    STARTUP_RETRY_FIRST_SECS * std::ldexp(1.0, std::min(failures, 16)));
}

}  // namespace

bool RTSPReceiverThread::_may_start_worker() const {
    return !_startup_retry_at || _clock() >= *_startup_retry_at;
}

QString detail::format_terminal_startup_failure(const QString& detail) {
    const QString trimmed = detail.trimmed();
    const QString title = failure_headline(trimmed);
    if (trimmed.isEmpty()) return title;
    return title + QStringLiteral("\n\nDetails: ") + trimmed;
}

void RTSPReceiverThread::_on_cfg_changed() {
    _first_frame_due = true;
    _picture_awaited_since.reset();
    _no_picture_told = false;
    _startup_retry_at.reset();
    _startup_failures = 0;
    _startup_phase = QStringLiteral("idle");
    _startup_deadline.reset();
    _has_started_stream = false;
    _restart_expected = false;
}

void RTSPReceiverThread::_begin_startup_attempt() {
    _startup_phase = QStringLiteral("connecting");
    _startup_deadline = _clock() + INITIAL_CONNECT_TIMEOUT_SECS;
    _startup_retry_at.reset();
    _restart_expected = false;
}

void RTSPReceiverThread::_mark_running() {
    _startup_phase = QStringLiteral("running");
    _startup_deadline.reset();
    _startup_retry_at.reset();
    _startup_failures = 0;
    _has_started_stream = true;
    _restart_expected = false;
}

void RTSPReceiverThread::_set_startup_failure(const QString& message, bool slow) {
    _startup_phase = QStringLiteral("idle");
    _startup_deadline.reset();
    _has_started_stream = false;
    _restart_expected = false;
    // The next worker's connection starts its own wait for a picture.
    _picture_awaited_since.reset();
    const double delay = startup_retry_delay(_startup_failures, slow);
    _startup_failures += 1;
    _startup_retry_at = _clock() + delay;
    const QString text = message + QStringLiteral("\n\n") + retry_line(delay, slow);
    // A camera that stays away fails every few seconds: each cause is logged once while it stays
    // (without the next try, which changes each time).
    _outage.failed(message.simplified().toStdString());
    LOG.debug("RTSP start failed ({} in a row); trying again in {} s", _startup_failures, delay);
    // A consumer that connects while the failure stands (the settings page opened later) reads it.
    _set_failure(text);
    // The consumers count down to the next try themselves.
    _emit_runtime_event(
        core::JsonObject{{"kind", "startup_failed"}, {"message", text.toStdString()}, {"retry_in_s", delay}});
    _set_status(text);
}

bool RTSPReceiverThread::_check_no_picture() {
    if (_no_picture_told || !_picture_awaited_since) return false;
    if (_clock() < *_picture_awaited_since + NO_PICTURE_AFTER_CONNECT_SECS) return false;
    _no_picture_told = true;
    const QString text = QString::fromLatin1(NO_PICTURE_TEXT) +
                         QStringLiteral(
                             "\n\nDetails: The camera took the session but sent no picture within %1 s; "
                             "the program goes on reconnecting.")
                             .arg(static_cast<int>(NO_PICTURE_AFTER_CONNECT_SECS));
    _outage.failed(text.simplified().toStdString());
    // It stands until a picture comes, through the reconnections meanwhile.
    _set_failure(text);
    _event(QStringLiteral("no_picture"), text);
    _set_status(text);
    return true;
}

void RTSPReceiverThread::_apply_worker_event(const QString& kind, const QString& message) {
    if (kind == QLatin1String("startup_connecting")) {
        _event(kind, message);
    } else if (kind == QLatin1String("startup_connected")) {
        _mark_running();
        _first_frame_due = true;
        // Reconnections do not restart the wait: a camera that keeps taking the session without
        // sending a picture is told once.
        if (!_picture_awaited_since) _picture_awaited_since = _clock();
        _event(kind, message);
    } else if (kind == QLatin1String("stream_lost") || kind == QLatin1String("reconnect_failed") ||
               kind == QLatin1String("reconnect_attempt")) {
        if (kind != QLatin1String("reconnect_attempt")) _outage.failed(message.toStdString());
        _startup_phase = QStringLiteral("reconnecting");
        _startup_deadline.reset();
        _restart_expected = false;
        _event(kind, message);
    } else if (kind == QLatin1String("worker_restart_requested")) {
        if (_has_started_stream) _startup_phase = QStringLiteral("reconnecting");
        _startup_deadline.reset();
        _restart_expected = true;
        _event(kind, message);
    }
}

}  // namespace spotwright::video::rtsp
