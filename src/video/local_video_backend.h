// The seam between the local capture devices and the platform's multimedia framework: the video
// inputs as plain records, and one camera session per receiver run that reports its active state,
// its errors and its frames through callbacks. The Qt backend wraps Qt Multimedia; tests give a
// scripted one.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace spotwright::video {

// One capture format of a video input.
struct VideoFormat {
    QSize resolution;
    QVideoFrameFormat::PixelFormat pixel_format = QVideoFrameFormat::Format_Invalid;
    float min_frame_rate = 0;
    float max_frame_rate = 0;

    friend bool operator==(const VideoFormat&, const VideoFormat&) = default;
};

// One video input as the platform lists it.
struct VideoInput {
    QByteArray id;
    QString description;               // may be null or blank
    std::vector<VideoFormat> formats;  // in the platform's order

    friend bool operator==(const VideoInput&, const VideoInput&) = default;
};

// What a camera session reports, each in the thread the backend calls it from: active changes and
// errors in the thread that made the session, frames in the thread that delivers them.
struct CameraCallbacks {
    std::function<void(bool active)> active_changed;
    std::function<void(const QString& error_text)> error_occurred;
    std::function<void(const QVideoFrame& frame)> frame;
};

// The capture objects of one receiver run: made, used and destroyed in one thread.
class CameraSession {
public:
    virtual ~CameraSession() = default;

    virtual void set_device(const VideoInput& input) = 0;
    // The device the camera is set to; nothing when it has none.
    virtual std::optional<VideoInput> current_device() const = 0;
    // One of the current device's formats.
    virtual void set_format(const VideoFormat& format) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    // After this returns the frame callback is never called again.
    virtual void disconnect_frames() = 0;
    // Detaches the sink and then the camera from the capture object; harmless when repeated.
    virtual void detach() = 0;
};

class LocalVideoBackend {
public:
    virtual ~LocalVideoBackend() = default;

    // Asked afresh on every call, from any thread.
    virtual std::vector<VideoInput> video_inputs() const = 0;
    // The platform's default input; nothing when there is none.
    virtual std::optional<VideoInput> default_input() const = 0;
    // The capture object, camera (without a device) and sink, wired to `callbacks`. The session
    // belongs to the calling thread.
    virtual std::unique_ptr<CameraSession> make_session(CameraCallbacks callbacks) = 0;
};

// The process's one backend on Qt Multimedia. Frames to images need a QGuiApplication.
LocalVideoBackend& qt_video_backend();

}  // namespace spotwright::video
