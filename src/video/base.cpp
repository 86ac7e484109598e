/*
 * Shares a receiver thread's results with its consumers: the newest frame under a rising sequence
 * number, recent capture times, the status text and the standing failure. Publishing stores a
 * frame under the frame lock and then signals it, and consumers can also poll with the last number
 * they saw. Texts have a separate lock. Stopping sets a flag, calls the _stop() hook and can wait
 * for the thread with a bound.
 */
#include "video/base.h"

#include <QDeadlineTimer>
#include <QMetaType>
#include <QMutexLocker>

namespace spotwright::video {

VideoReceiver::VideoReceiver(QObject* parent) : QThread(parent) {
    // Queued runtime_event connections carry the record by value.
    qRegisterMetaType<core::Json>("spotwright::core::Json");
}

void VideoReceiver::stop(bool wait) {
    // Set before the hook runs, so that code woken by _stop() already finds the request.
    _stop_requested.store(true);
    _stop(wait);
}

bool VideoReceiver::_wait_bounded(int bound_ms, core::log::Logger& log) {
    if (QThread::wait(QDeadlineTimer(bound_ms))) return true;
    log.warning("{} did not end within {} ms", _thread_name(), bound_ms);
    return false;
}

void VideoReceiver::_end_thread(int bound_ms, core::log::Logger& log) {
    stop(false);
    if (_wait_bounded(bound_ms, log)) return;
    // The bound decides just when to warn; this second wait has no limit, so the method returns
    // only once the thread has ended.
    QThread::wait();
    log.warning("{} ended only after its bound", _thread_name());
}

PeekedFrame VideoReceiver::peek_frame(int last_seq) const {
    QMutexLocker lock(&_frame_lock);
    const int seq = _cached_seq;
    // The current number is returned either way; the image comes along only if it is newer than
    // the caller's.
    if (seq > last_seq) return {seq, _cached_frame};
    return {seq, std::nullopt};
}

QString VideoReceiver::describe() const {
    return QStringLiteral("<%1 at 0x%2>")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(reinterpret_cast<quintptr>(this), 0, 16);
}

std::optional<std::int64_t> VideoReceiver::frame_capture_ns(int seq) const {
    QMutexLocker lock(&_frame_lock);
    const auto& [kept_seq, capture_ns] = _capture_times[static_cast<std::size_t>(seq) % CAPTURE_TIMES_KEPT];
    // Slots are reused in turn, so a number that has been overwritten no longer matches its slot
    // and gives no time. A capture time of 0 means none was recorded.
    if (seq <= 0 || kept_seq != seq || capture_ns == 0) return std::nullopt;
    return capture_ns;
}

void VideoReceiver::_publish_frame(const QImage& img, std::int64_t capture_ns) {
    int seq = 0;
    {
        QMutexLocker lock(&_frame_lock);
        seq = ++_cached_seq;
        _cached_frame = img;
        _capture_times[static_cast<std::size_t>(seq) % CAPTURE_TIMES_KEPT] = {seq, capture_ns};
    }
    // Emitted after the lock is released, because a directly connected slot may call peek_frame(),
    // which takes the same lock.
    emit frame_ready(seq, img);
}

void VideoReceiver::_set_status(const QString& msg) {
    QString changed;
    {
        QMutexLocker lock(&_state_lock);
        // A null text compares equal to the empty one, so "no status" is signalled as the empty text.
        if (msg == _last_status) return;
        _last_status = msg.isNull() ? QStringLiteral("") : msg;
        changed = _last_status;
    }
    emit status_changed(changed);
}

QString VideoReceiver::status() const {
    QMutexLocker lock(&_state_lock);
    return _last_status;
}

QString VideoReceiver::standing_failure() const {
    QMutexLocker lock(&_state_lock);
    return _failure;
}

void VideoReceiver::_set_failure(const QString& text) {
    QMutexLocker lock(&_state_lock);
    _failure = text;
}

void VideoReceiver::_emit_runtime_event(const core::Json& event) {
    if (!event.is_object()) return;
    emit runtime_event(core::Json(event));
}

}  // namespace spotwright::video
