// The RTSP receiver's start-up tracking: phases, the 10-second deadline, failed starts with their
// user texts and the back-off before the next start.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/log.h"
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
    const QString lower = trimmed.toLower();
    QString title;
    if (lower.contains(QLatin1String("401 unauthorized")) ||
        lower.contains(QLatin1String("authorization failed")) ||
        lower.contains(QLatin1String("unauthorized"))) {
        title = QStringLiteral("RTSP authentication failed.");
    } else if (lower.contains(QLatin1String("timed out")) || lower.contains(QLatin1String("timeout"))) {
        title = QStringLiteral("RTSP connection timed out.");
    } else if (lower.contains(QLatin1String("connection refused")) ||
               lower.contains(QLatin1String("refused"))) {
        title = QStringLiteral("RTSP connection was refused.");
    } else {
        title = QStringLiteral("RTSP stream could not be opened.");
    }
    if (trimmed.isEmpty()) return title;
    return title + QStringLiteral("\n\nDetails: ") + trimmed;
}

void RTSPReceiverThread::_on_cfg_changed() {
    _first_frame_due = true;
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
    const double delay = startup_retry_delay(_startup_failures, slow);
    _startup_failures += 1;
    _startup_retry_at = _clock() + delay;
    const QString text =
        slow ? message + QStringLiteral("\n\nRetrying every %1 seconds.").arg(static_cast<int>(delay))
             : message;
    // A camera that stays away fails every few seconds: each text is logged once while it stays.
    _outage.failed(text.simplified().toStdString());
    LOG.debug("RTSP start failed ({} in a row); trying again in {} s", _startup_failures, delay);
    // A consumer that connects while the failure stands (the settings page opened later) reads it.
    _set_failure(text);
    _event(QStringLiteral("startup_failed"), text);
    _set_status(text);
}

void RTSPReceiverThread::_apply_worker_event(const QString& kind, const QString& message) {
    if (kind == QLatin1String("startup_connecting")) {
        _event(kind, message);
    } else if (kind == QLatin1String("startup_connected")) {
        _mark_running();
        _first_frame_due = true;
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
