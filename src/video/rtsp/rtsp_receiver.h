// The receiver of zones whose video_feed selects an RTSP stream (logger "video.rtsp"). A stream
// worker opens and decodes the stream in its own process; this thread keeps the start-up tracking:
// a first connection must come within 10 seconds. A failed start is tried again by a new worker
// after a back-off (1, 2, 4, 8 s, then every 10 s), so a camera that comes up after the desk appears
// by itself; a refused login or a missing path (401, 403, 404) is tried again only once a minute.
// Each failure text names its cause (rtsp_failure_texts.h) and when the next try comes, and the
// runtime event "startup_failed" carries that wait as "retry_in_s". A session that connects but
// brings no picture within NO_PICTURE_AFTER_CONNECT_SECS is told as the runtime event
// "no_picture" and stands as the failure until a picture comes. A change of the config hash starts
// over at once. Worker messages are shown with URL passwords masked. The first frame of each
// connection is told as the runtime event {"kind": "frame_ready"}; later frames only as
// frame_ready signals, so no record is made per frame.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "video/stream/stream_receiver.h"

namespace spotwright::video::rtsp {

inline constexpr double INITIAL_CONNECT_TIMEOUT_SECS = 10.0;
// The wait before the next start after a failed one: doubling from the first, up to the cap.
inline constexpr double STARTUP_RETRY_FIRST_SECS = 1.0;
inline constexpr double STARTUP_RETRY_MAX_SECS = 10.0;
// After a failure that waiting does not mend by itself (wrong credentials or path).
inline constexpr double STARTUP_RETRY_SLOW_SECS = 60.0;
// A session that has connected but brought no picture for this long is told as such (the worker
// goes on reconnecting it).
inline constexpr double NO_PICTURE_AFTER_CONNECT_SECS = 5.0;
// Worker events of datagrams refused on a UDP session's RTP port: a second stream from the camera's
// address ("second_stream", which the feed's tile tells), and datagrams that are no stream
// ("rtp_refused"). Each is logged as a warning and passed on as a runtime event; neither changes
// the status.
inline constexpr const char* SECOND_STREAM_EVENT = "second_stream";
inline constexpr const char* RTP_REFUSED_EVENT = "rtp_refused";
// The worker kind on the command line.
inline constexpr const char* RTSP_WORKER_KIND = "rtsp";

// Monotonic seconds.
using MonotonicClock = std::function<double()>;
double steady_seconds();

namespace detail {
// The user text of a start-up failure from the worker's detail.
QString format_terminal_startup_failure(const QString& detail);
// True for a detail that no wait mends: the server refused the credentials (401) or has no such
// stream (404).
bool is_slow_retry_failure(const QString& detail);
}  // namespace detail

// Whether the stream module (the worker's decoding code) is beside the executable; it is not loaded.
bool rtsp_is_available();

class RTSPReceiverThread : public stream::StreamReceiverThread {
    Q_OBJECT
public:
    // `clock` drives the start-up deadline; `worker_kind` names the worker started (tests script it).
    explicit RTSPReceiverThread(QObject* parent = nullptr, MonotonicClock clock = steady_seconds,
                                std::string worker_kind = RTSP_WORKER_KIND);
    ~RTSPReceiverThread() override;

    // MD5 of the JSON array [url, transport, low_latency, _connect_generation] of the `rtsp` part
    // (defaults "", "udp", true, 0), as 32 lower-case hexadecimal digits.
    static QString cfg_hash(const core::Json& cfg);

protected:
    QString _cfg_hash(const core::Json& cfg) const override { return cfg_hash(cfg); }
    core::Json _config_message(const core::Json& cfg) const override;
    void _on_cfg_changed() override;
    bool _may_start_worker() const override;
    void _on_worker_exited() override;
    void _on_worker_started() override;
    void _on_config_due() override;
    bool _handle_status_item(const core::Json& item) override;
    bool _check_deadline() override;
    double _deadline_wait() const override;
    void _on_frame_published() override;
    std::string _log_subject(const core::Json& cfg) const override;

private:
    void _begin_startup_attempt();
    void _mark_running();
    // Records a failed start: the worker is stopped by the caller, and the next start waits for the
    // back-off. `slow` failures wait a minute and their text says so.
    void _set_startup_failure(const QString& message, bool slow);
    // Tells a session without a picture once NO_PICTURE_AFTER_CONNECT_SECS have passed since it
    // first connected: the status, the standing failure and the runtime event "no_picture". True
    // when it told it now.
    bool _check_no_picture();
    // The event table for every worker message but "startup_failed".
    void _apply_worker_event(const QString& kind, const QString& message);
    void _event(const QString& kind, const QString& message);

    MonotonicClock _clock;
    // Start-up tracking, receiver thread only.
    QString _startup_phase = QStringLiteral("idle");
    std::optional<double> _startup_deadline;
    // When the next start may begin after a failed one; none while no failure stands.
    std::optional<double> _startup_retry_at;
    // Failed starts in a row since the config hash changed or a stream ran.
    int _startup_failures = 0;
    bool _has_started_stream = false;
    bool _restart_expected = false;
    // The next published frame is the first of a connection: it, and not every frame, is told as
    // the runtime event "frame_ready".
    bool _first_frame_due = true;
    // Since when a connected session has brought no picture (none once one came, or since the
    // configuration changed or a start failed), and whether that has been told.
    std::optional<double> _picture_awaited_since;
    bool _no_picture_told = false;
};

}  // namespace spotwright::video::rtsp
