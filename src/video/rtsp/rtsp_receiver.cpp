/*
 * Steers an RTSP stream worker from the receiver thread: it builds the configuration message,
 * reads the worker's status items and watches the clock. A failed start, whether the worker
 * reports it or the deadline passes, is recorded with a retry time and the worker is stopped. A
 * published frame marks the stream as running and ends the wait for a picture. The hooks work on
 * shared start-up fields, which decide how an exit is told and how long the thread may sleep.
 */
#include "video/rtsp/rtsp_receiver.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video/stream/stream_module.h"
#include "video/stream/worker_api.h"
#include "video/url_masking.h"

namespace spotwright::video::rtsp {

namespace {

auto& LOG = core::log::get_logger("video.rtsp");

// While a start-up deadline or a retry after a failed start stands, the thread looks at its clock at
// least this often (the clock may be another than the system's).
constexpr double DEADLINE_CHECK_S = 0.05;

core::Json member_or(const core::Json& record, const char* key, const core::Json& missing) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value == nullptr ? missing : *value;
}

}  // namespace

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool rtsp_is_available() {
    return ::access(stream::stream_module_path().c_str(), R_OK) == 0;
}

RTSPReceiverThread::RTSPReceiverThread(QObject* parent, MonotonicClock clock, std::string worker_kind)
    : StreamReceiverThread(std::move(worker_kind), LOG, parent), _clock(std::move(clock)) {}

RTSPReceiverThread::~RTSPReceiverThread() {
    _end_thread();  // the thread calls this kind's hooks: it ends before they go
}

QString RTSPReceiverThread::cfg_hash(const core::Json& cfg) {
    core::Json rtsp = member_or(cfg, "rtsp", core::Json::object());
    if (!rtsp.is_object()) rtsp = core::Json::object();
    // Absent members are filled in before hashing, so a configuration without a transport and one
    // that says "udp" get the same hash. A new _connect_generation alone changes the hash, even
    // with the same URL.
    core::JsonArray key = {member_or(rtsp, "url", ""), member_or(rtsp, "transport", "udp"),
                           member_or(rtsp, "low_latency", true),
                           member_or(rtsp, "_connect_generation", core::Json(std::int64_t{0}))};
    const std::string text = core::dump_json(core::Json(std::move(key)));
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

core::Json RTSPReceiverThread::_config_message(const core::Json& cfg) const {
    // resume_started_stream is true once this configuration has connected or shown a frame; a
    // failed start or a changed configuration clears it.
    return core::JsonObject{{"cmd", "config"}, {"cfg", cfg}, {"resume_started_stream", _has_started_stream}};
}

void RTSPReceiverThread::_on_worker_started() {
    _restart_expected = false;
    _startup_retry_at.reset();
    _first_frame_due = true;
}

void RTSPReceiverThread::_on_worker_exited() {
    // A requested restart before any stream ran passes silently. Once a stream has run, the exit
    // is told as a reconnection, whether or not it was requested.
    if (!_restart_expected && !_has_started_stream) {
        LOG.warning("RTSP worker exited unexpectedly; restarting");
        _set_status(QStringLiteral("Restarting stream worker..."));
    } else if (_has_started_stream) {
        _event(QStringLiteral("reconnect_attempt"), QStringLiteral("Reconnecting to RTSP stream..."));
    }
}

void RTSPReceiverThread::_on_config_due() {
    // A worker that takes over a stream that already ran gets no start-up deadline.
    if (!_has_started_stream) _begin_startup_attempt();
}

bool RTSPReceiverThread::_handle_status_item(const core::Json& item) {
    QString kind = QStringLiteral("status");
    QString message;
    if (!item.is_object()) {
        message = QString::fromStdString(core::truthy(item) ? core::display_text(item) : std::string());
    } else {
        const core::Json* k = item.find("kind");
        if (k != nullptr) kind = QString::fromStdString(core::display_text(*k));
        const core::Json* m = item.find("message");
        if (m != nullptr && core::truthy(*m)) message = QString::fromStdString(core::display_text(*m));
    }
    // Masked ahead of the branches, because the message goes on to the log, the events, the
    // failure text and the status.
    message = mask_url_passwords(message);
    if (kind == QLatin1String("startup_failed")) {
        _set_startup_failure(detail::format_terminal_startup_failure(message),
                             detail::is_slow_retry_failure(message));
        _stop_worker();
        return false;
    }
    if (kind == QLatin1String(SECOND_STREAM_EVENT) || kind == QLatin1String(RTP_REFUSED_EVENT)) {
        // Told by the worker at most every few seconds; the feed's state stays as it is.
        LOG.warning("{}: {}", _log_subject(_read_cfg()), message.toStdString());
        _event(kind, message);
        return true;
    }
    if (kind == QLatin1String(stream::UNDECODABLE_EVENT)) {
        // The feed's health says it on the tile and logs it.
        _event(kind, message);
        return true;
    }
    // Kinds it does not know, such as the default "status", change no start-up state and just set
    // the status text.
    _apply_worker_event(kind, message);
    _set_status(message);
    return true;
}

bool RTSPReceiverThread::_check_deadline() {
    // The result is not used: telling a missing picture leaves the worker running, while true from
    // this method goes with a stopped worker.
    _check_no_picture();
    if (_startup_phase != QLatin1String("connecting") || !_startup_deadline) return false;
    if (_clock() < *_startup_deadline) return false;
    _set_startup_failure(
        QString::fromLatin1(STARTUP_TIMEOUT_PREFIX) +
            QStringLiteral("%1 seconds.").arg(static_cast<int>(INITIAL_CONNECT_TIMEOUT_SECS)),
        false);
    _stop_worker();
    return true;
}

double RTSPReceiverThread::_deadline_wait() const {
    std::optional<double> due;
    if (_startup_phase == QLatin1String("connecting") && _startup_deadline) due = _startup_deadline;
    if (_startup_retry_at && (!due || *_startup_retry_at < *due)) due = _startup_retry_at;
    // Left out once told: its time then lies in the past and would turn the wait into 0 on every
    // pass.
    if (_picture_awaited_since && !_no_picture_told) {
        const double told_at = *_picture_awaited_since + NO_PICTURE_AFTER_CONNECT_SECS;
        if (!due || told_at < *due) due = told_at;
    }
    if (!due) return -1.0;
    // With 7 s left this gives 0.05, with 0.02 s left 0.02, and 0 when overdue.
    return std::clamp(*due - _clock(), 0.0, DEADLINE_CHECK_S);
}

void RTSPReceiverThread::_on_frame_published() {
    _mark_running();
    // Clearing the start time lets the next connection begin a new wait; while it is set,
    // reconnections keep the old one.
    _picture_awaited_since.reset();
    _no_picture_told = false;
    if (!_first_frame_due) return;
    _first_frame_due = false;
    _emit_runtime_event(core::JsonObject{{"kind", "frame_ready"}});
}

std::string RTSPReceiverThread::_log_subject(const core::Json& cfg) const {
    const core::Json rtsp = member_or(cfg, "rtsp", core::Json::object());
    const core::Json url = member_or(rtsp, "url", "");
    return "RTSP stream " +
           mask_url_passwords(QString::fromStdString(core::display_text(url)).trimmed()).toStdString();
}

void RTSPReceiverThread::_event(const QString& kind, const QString& message) {
    _emit_runtime_event(core::JsonObject{{"kind", kind.toStdString()}, {"message", message.toStdString()}});
}

}  // namespace spotwright::video::rtsp
