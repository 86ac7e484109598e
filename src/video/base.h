// The receiver every live video feed reaches its consumers through: a thread object that publishes
// the newest frame with its sequence number, a status text signalled only when it changes, and
// runtime event records.
#pragma once

#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "core/log/log.h"

namespace spotwright::video {

// The newest frame's sequence number, with the frame when it is newer than the one asked about.
using PeekedFrame = std::pair<int, std::optional<QImage>>;

// Base of every receiver kind. Built, configured, started and stopped only by the feed manager on
// the GUI thread; consumers connect its signals queued and call peek_frame from the GUI thread.
//
// Every kind implements set_config (keep a copy of the record under its own lock and return at once),
// _stop (end run; with `wait`, wait for the thread at most the kind's own limit) and run. The stop
// request is recorded here before _stop runs and is never cleared, so a receiver runs once and a stop
// that comes before run's first step is not lost: run checks stop_requested().
class VideoReceiver : public QThread {
    Q_OBJECT
public:
    explicit VideoReceiver(QObject* parent = nullptr);

    // The zone's video_feed record. GUI thread.
    virtual void set_config(const core::Json& cfg) = 0;

    // Asks run to end; with `wait`, waits for the thread at most the kind's limit, then returns
    // whether or not it has ended. GUI thread.
    void stop(bool wait = false);
    bool stop_requested() const { return _stop_requested.load(); }

    // The sequence number of the newest frame (0 before the first), with that frame only when its
    // number is greater than `last_seq`. The image is the cached one itself (no pixel copy).
    PeekedFrame peek_frame(int last_seq) const;

    // When the frame of `seq` arrived where it was captured (steady-clock nanoseconds: a worker's
    // decoder or capture), for the last CAPTURE_TIMES_KEPT frames; none when not known. Any thread.
    std::optional<std::int64_t> frame_capture_ns(int seq) const;
    static constexpr int CAPTURE_TIMES_KEPT = 16;

    // Class name and address, for log lines.
    QString describe() const;

    // What a consumer that connects late starts from, as the signals told it so far: the last status
    // text (empty before the first) and the failure that stands now (empty while none does: the
    // source has not failed, or it has since sent a picture or been given another source). Any
    // thread.
    QString status() const;
    QString standing_failure() const;

signals:
    void frame_ready(int seq, const QImage& image);
    void status_changed(const QString& status);
    // A record; its members keep their order.
    void runtime_event(const spotwright::core::Json& event);

protected:
    virtual void _stop(bool wait) = 0;

    // Waits for the thread at most `bound_ms`; a thread still running then is logged as a warning on
    // `log` and false returned. Never from the receiver's own thread.
    bool _wait_bounded(int bound_ms, core::log::Logger& log);
    // The first step of the most derived kind's destructor, before the kind's members go: stop(false),
    // then a wait of at most `bound_ms`; past that it logs and waits on, as a thread object destroyed
    // while its thread runs would end the program, and the kind's stop sequence bounds how long that
    // is. An owner that must go on at once (the feed manager) lets go of a receiver whose thread still
    // runs instead of destroying it.
    void _end_thread(int bound_ms, core::log::Logger& log);
    // The thread's failure report name: describe().
    std::string _thread_name() const { return describe().toStdString(); }

    // From the receiver's thread (for a local camera, the thread that delivers its frames): caches
    // the image, which the caller no longer writes, under the next sequence number with its capture
    // time (0: not known) and emits frame_ready outside the lock.
    void _publish_frame(const QImage& img, std::int64_t capture_ns = 0);
    // From the receiver's thread: signals the text only when it differs from the last one.
    void _set_status(const QString& msg);
    // From the receiver's thread: emits a copy of a record; anything else is dropped.
    void _emit_runtime_event(const core::Json& event);
    // The failure standing_failure reports, until _clear_failure. Any thread.
    void _set_failure(const QString& text);
    void _clear_failure() { _set_failure(QString()); }

private:
    mutable QMutex _frame_lock;  // guards _cached_frame, _cached_seq and _capture_times
    std::optional<QImage> _cached_frame;
    int _cached_seq = 0;
    // The capture times of the last frames, by sequence number.
    std::array<std::pair<int, std::int64_t>, CAPTURE_TIMES_KEPT> _capture_times{};
    mutable QMutex _state_lock;  // guards _last_status and _failure
    QString _last_status;
    QString _failure;
    std::atomic<bool> _stop_requested{false};
};

}  // namespace spotwright::video
