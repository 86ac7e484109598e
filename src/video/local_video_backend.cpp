#include "video/local_video_backend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>
#include <mutex>

namespace spotwright::video {

namespace {

VideoFormat to_format(const QCameraFormat& format) {
    return VideoFormat{format.resolution(), format.pixelFormat(), format.minFrameRate(),
                       format.maxFrameRate()};
}

VideoInput to_input(const QCameraDevice& device) {
    VideoInput input{device.id(), device.description(), {}};
    for (const QCameraFormat& format : device.videoFormats()) input.formats.push_back(to_format(format));
    return input;
}

// The platform's device of that id, or a null device.
QCameraDevice device_for(const VideoInput& input) {
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (device.id() == input.id) return device;
    }
    return {};
}

// The frame callback as the sink's (possibly foreign) thread reaches it: once disconnected, no
// call starts, and disconnecting waits for one that is running.
struct FrameGate {
    std::mutex mutex;  // guards open and the calls of frame
    bool open = true;
    std::function<void(const QVideoFrame&)> frame;
};

class QtCameraSession final : public CameraSession {
public:
    explicit QtCameraSession(CameraCallbacks callbacks)
        : _callbacks(std::move(callbacks)), _gate(std::make_shared<FrameGate>()) {
        _gate->frame = _callbacks.frame;
        _capture.setCamera(&_camera);
        _capture.setVideoSink(&_sink);
        QObject::connect(
            &_sink, &QVideoSink::videoFrameChanged, &_sink,
            [gate = _gate](const QVideoFrame& frame) {
                std::lock_guard lock(gate->mutex);
                if (gate->open && gate->frame) gate->frame(frame);
            },
            Qt::DirectConnection);
        QObject::connect(&_camera, &QCamera::activeChanged, &_camera, [this](bool active) {
            if (_callbacks.active_changed) _callbacks.active_changed(active);
        });
        QObject::connect(&_camera, &QCamera::errorOccurred, &_camera,
                         [this](QCamera::Error, const QString& text) {
                             if (_callbacks.error_occurred) _callbacks.error_occurred(text);
                         });
    }
    ~QtCameraSession() override {
        disconnect_frames();
        _camera.stop();
        detach();
    }

    void set_device(const VideoInput& input) override { _camera.setCameraDevice(device_for(input)); }
    std::optional<VideoInput> current_device() const override {
        const QCameraDevice device = _camera.cameraDevice();
        if (device.isNull()) return std::nullopt;
        return to_input(device);
    }
    void set_format(const VideoFormat& wanted) override {
        for (const QCameraFormat& format : _camera.cameraDevice().videoFormats()) {
            if (to_format(format) == wanted) {
                _camera.setCameraFormat(format);
                return;
            }
        }
    }
    // A camera without a device would show the platform's test pattern as if it were a picture.
    void start() override {
        if (!_camera.cameraDevice().isNull()) _camera.start();
    }
    void stop() override { _camera.stop(); }
    bool active() const override { return _camera.isActive(); }
    void disconnect_frames() override {
        std::lock_guard lock(_gate->mutex);
        _gate->open = false;
    }
    void detach() override {
        _capture.setVideoSink(nullptr);
        _capture.setCamera(nullptr);
    }

private:
    const CameraCallbacks _callbacks;
    const std::shared_ptr<FrameGate> _gate;
    // Made in this order; the destructor detaches the sink and the camera before they go.
    QMediaCaptureSession _capture;
    QCamera _camera;
    QVideoSink _sink;
};

class QtVideoBackend final : public LocalVideoBackend {
public:
    // Made where the first receiver is built, on the GUI thread: the first device query sets up Qt's
    // media integration, whose objects then belong to that thread rather than to a receiver thread
    // that ends.
    QtVideoBackend() { QMediaDevices::videoInputs(); }

    std::vector<VideoInput> video_inputs() const override {
        std::vector<VideoInput> inputs;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) inputs.push_back(to_input(device));
        return inputs;
    }
    std::optional<VideoInput> default_input() const override {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) return std::nullopt;
        return to_input(device);
    }
    std::unique_ptr<CameraSession> make_session(CameraCallbacks callbacks) override {
        return std::make_unique<QtCameraSession>(std::move(callbacks));
    }
};

}  // namespace

LocalVideoBackend& qt_video_backend() {
    static QtVideoBackend backend;
    return backend;
}

}  // namespace spotwright::video
