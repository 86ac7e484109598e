// The RTSP receiver's start-up tracking: phases, the 10-second deadline, terminal failures and
// their user texts.
#include "video/rtsp/rtsp_receiver.h"

namespace spotwright::video::rtsp {

QString _format_terminal_startup_failure(const QString& detail) {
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
    _terminal_startup_failure = false;
    _startup_phase = QStringLiteral("idle");
    _startup_deadline.reset();
    _has_started_stream = false;
    _restart_expected = false;
}

void RTSPReceiverThread::_begin_startup_attempt() {
    _startup_phase = QStringLiteral("connecting");
    _startup_deadline = _clock() + INITIAL_CONNECT_TIMEOUT_SECS;
    _terminal_startup_failure = false;
    _restart_expected = false;
}

void RTSPReceiverThread::_mark_running() {
    _startup_phase = QStringLiteral("running");
    _startup_deadline.reset();
    _terminal_startup_failure = false;
    _has_started_stream = true;
    _restart_expected = false;
}

void RTSPReceiverThread::_set_terminal_startup_failure(const QString& message) {
    _startup_phase = QStringLiteral("idle");
    _startup_deadline.reset();
    _terminal_startup_failure = true;
    _has_started_stream = false;
    _restart_expected = false;
    _event(QStringLiteral("startup_failed"), message);
    _set_status(message);
}

void RTSPReceiverThread::_apply_worker_event(const QString& kind, const QString& message) {
    if (kind == QLatin1String("startup_connecting")) {
        _event(kind, message);
    } else if (kind == QLatin1String("startup_connected")) {
        _mark_running();
        _event(kind, message);
    } else if (kind == QLatin1String("stream_lost") || kind == QLatin1String("reconnect_failed") ||
               kind == QLatin1String("reconnect_attempt")) {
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
