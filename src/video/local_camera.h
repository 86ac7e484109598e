// The receiver for a local capture device: a thread with its own event loop that binds the device
// the zone's `video_feed`.`camera` record names, checks for a new record every 100 ms, and publishes
// every frame the device delivers as a Format_ARGB32 image, from the thread that delivers it.
#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVideoFrame>
#include <atomic>
#include <optional>
#include <set>
#include <string>

#include "core/json.h"
#include "video/base.h"
#include "video/local_video_backend.h"

class QTimer;

namespace spotwright::video {

// Qt Multimedia is linked into the program, so the capture facility is always there.
inline constexpr bool QMM_AVAILABLE = true;
bool local_camera_is_available();

// The frame as a Format_ARGB32 image that owns its pixels; a null image when the frame gives none.
// NV12, NV21, YUYV, UYVY, BGRA and BGRX frames in memory are converted in one pass; any other frame
// goes through QVideoFrame::toImage. Needs a QGuiApplication. Any thread.
QImage video_frame_to_argb32(const QVideoFrame& frame);

// Built, configured, started and stopped on the GUI thread, where the object lives. Everything that
// touches the device is made inside run, in the receiver's thread; frames are converted and
// published in the thread that delivers them. Status texts report the device side: waiting, not
// found, connecting, connected, stopped, error. Nothing retries: only a changed record moves it.
// A saved device that is gone and replaced by the default input is told as the runtime event
// {"kind": "device_substituted", "message": ...}, so the picture is never taken for the saved one.
class LocalCameraReceiverThread : public VideoReceiver {
    Q_OBJECT
public:
    static constexpr int CHECK_INTERVAL_MS = 100;
    static constexpr int MAX_W = 1920;
    static constexpr int MAX_H = 1080;
    static constexpr unsigned long STOP_WAIT_MS = 3000;

    // `backend` outlives the receiver; a null backend stands for an absent capture facility, which
    // behaves as one without inputs.
    explicit LocalCameraReceiverThread(QObject* parent = nullptr,
                                       LocalVideoBackend* backend = &qt_video_backend());

    // Keeps a copy of the record; the next check, at most 100 ms later, takes it up. Any thread.
    void set_config(const core::Json& cfg) override;

protected:
    // Lowers the running flag; with `wait`, waits for the thread at most 3000 ms.
    void _stop(bool wait) override;
    void run() override;

private:
    struct Run;

    core::Json _read_cfg() const;
    void _check(Run& run);
    void _shutdown_runtime(Run& run);
    void _apply_cfg(CameraSession* camera, const core::Json& cfg);
    std::optional<VideoInput> _resolve_device(const QString& device_id, const QString& name) const;
    // No device to show: the camera stopped, the status and the standing failure say so.
    void _device_missing(CameraSession* camera);
    void _pick_format(CameraSession& camera);
    void _on_frame(const QVideoFrame& frame);
    // Logs each text once in this receiver's life; from the receiver's or a frame-delivering thread.
    void _log_failure(const char* step, const std::string& what);

    LocalVideoBackend* const _backend;
    std::atomic<bool> _running{false};
    mutable QMutex _cfg_lock;  // guards _cfg
    core::Json _cfg = core::Json::object();
    std::string _cfg_applied;  // receiver thread only
    QMutex _failures_lock;     // guards _failures_logged
    std::set<std::string> _failures_logged;
};

}  // namespace spotwright::video
