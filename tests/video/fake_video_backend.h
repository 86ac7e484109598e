// A scripted capture backend for the local camera tests: inputs, a default, failures of the input
// query, a journal of what the receiver did to its camera, and a camera whose active changes and
// errors the test posts into the receiver's thread and whose frames (real QVideoFrames) it delivers
// from a thread of its own.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "video/base.h"
#include "video/local_device.h"
#include "video/local_video_backend.h"

namespace spotwright::video::testing {

inline VideoInput video_input(QByteArray id, QString description, std::vector<VideoFormat> formats = {}) {
    return VideoInput{std::move(id), std::move(description), std::move(formats)};
}

inline VideoFormat video_format(int width, int height, float fps = 30) {
    return VideoFormat{QSize(width, height), QVideoFrameFormat::Format_YUYV, fps, fps};
}

// A frame of one pixel format whose every plane byte is written by `fill(plane, offset)`.
template <typename Fill>
QVideoFrame make_frame(QVideoFrameFormat::PixelFormat format, QSize size, Fill fill) {
    QVideoFrame frame(QVideoFrameFormat(size, format));
    if (!frame.map(QVideoFrame::WriteOnly)) return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        uchar* bits = frame.bits(plane);
        for (int i = 0; i < frame.mappedBytes(plane); ++i) bits[i] = fill(plane, i);
    }
    frame.unmap();
    return frame;
}

// The state of the last camera session, shared by the session (receiver thread) and the test.
class FakeCamera {
public:
    bool activate_on_start = true;

    // Into the receiver's thread, as the platform would report them.
    void post_error(const QString& text) {
        post([text](FakeCamera& camera) {
            if (camera._callbacks.error_occurred) camera._callbacks.error_occurred(text);
        });
    }
    void post_active(bool active) {
        post([active](FakeCamera& camera) { camera._set_active(active); });
    }
    // Delivers the frames one after another from a new thread and returns that thread's id once the
    // handler has returned for each.
    std::thread::id deliver(const std::vector<QVideoFrame>& frames) {
        std::thread::id id;
        std::thread worker([this, &frames, &id] {
            id = std::this_thread::get_id();
            for (const QVideoFrame& frame : frames) {
                std::lock_guard lock(_frame_mutex);
                if (_frames_open && _callbacks.frame) _callbacks.frame(frame);
            }
        });
        worker.join();
        return id;
    }
    std::vector<std::string> journal() const {
        std::lock_guard lock(_mutex);
        return _journal;
    }
    int count(const std::string& call) const {
        std::lock_guard lock(_mutex);
        return static_cast<int>(std::count(_journal.begin(), _journal.end(), call));
    }
    bool active() const { return _active.load(); }
    bool alive() const { return _alive.load(); }

private:
    friend class FakeCameraSession;

    void post(std::function<void(FakeCamera&)> action) {
        std::lock_guard lock(_mutex);
        if (_context)
            QMetaObject::invokeMethod(
                _context, [this, action] { action(*this); }, Qt::QueuedConnection);
    }
    void record(std::string call) {
        std::lock_guard lock(_mutex);
        _journal.push_back(std::move(call));
    }
    // Receiver thread.
    void _set_active(bool active) {
        if (_active.exchange(active) == active) return;
        if (_callbacks.active_changed) _callbacks.active_changed(active);
    }

    mutable std::mutex _mutex;  // guards _journal and _context
    std::vector<std::string> _journal;
    QPointer<QObject> _context;
    std::mutex _frame_mutex;  // guards _frames_open and the frame calls
    bool _frames_open = true;
    CameraCallbacks _callbacks;  // set before the session is handed out
    std::atomic<bool> _active{false};
    std::atomic<bool> _alive{true};
    int _start_generation = 0;  // receiver thread only
};

class FakeCameraSession final : public CameraSession {
public:
    FakeCameraSession(std::shared_ptr<FakeCamera> camera, CameraCallbacks callbacks)
        : _camera(std::move(camera)), _context(std::make_unique<QObject>()) {
        _camera->_callbacks = std::move(callbacks);
        std::lock_guard lock(_camera->_mutex);
        _camera->_context = _context.get();
    }
    ~FakeCameraSession() override {
        disconnect_frames();
        {
            std::lock_guard lock(_camera->_mutex);
            _camera->_context = nullptr;
        }
        _camera->_alive = false;
    }

    void set_device(const VideoInput& input) override {
        _camera->record("set_device " + detail::device_id_text(input.id).toStdString());
        _device = input;
    }
    std::optional<VideoInput> current_device() const override { return _device; }
    void set_format(const VideoFormat& format) override {
        _camera->record("set_format " + std::to_string(format.resolution.width()) + "x" +
                        std::to_string(format.resolution.height()) + "@" +
                        std::to_string(static_cast<int>(format.max_frame_rate)));
    }
    void start() override {
        _camera->record("start");
        if (!_camera->activate_on_start) return;
        // A device takes a moment to come up: active is reported from the event loop.
        const int generation = ++_camera->_start_generation;
        QMetaObject::invokeMethod(
            _context.get(),
            [camera = _camera, generation] {
                if (camera->_start_generation == generation) camera->_set_active(true);
            },
            Qt::QueuedConnection);
    }
    void stop() override {
        _camera->record("stop");
        ++_camera->_start_generation;
        _camera->_set_active(false);
    }
    bool active() const override { return _camera->_active.load(); }
    void disconnect_frames() override {
        std::lock_guard lock(_camera->_frame_mutex);
        _camera->_frames_open = false;
    }
    void detach() override { _camera->record("detach"); }

private:
    const std::shared_ptr<FakeCamera> _camera;
    std::unique_ptr<QObject> _context;  // made in the receiver's thread
    std::optional<VideoInput> _device;
};

class FakeVideoBackend final : public LocalVideoBackend {
public:
    void set_inputs(std::vector<VideoInput> inputs, std::optional<VideoInput> default_input) {
        std::lock_guard lock(_mutex);
        _inputs = std::move(inputs);
        _default = std::move(default_input);
    }
    // While set, the input query throws this text.
    void fail_inputs(std::optional<std::string> text) {
        std::lock_guard lock(_mutex);
        _failure = std::move(text);
    }
    int input_queries() const { return _queries.load(); }
    // The camera of the last session; nothing before the first.
    std::shared_ptr<FakeCamera> camera() const {
        std::lock_guard lock(_mutex);
        return _camera;
    }
    // Whether the next sessions report active after start.
    void set_activate_on_start(bool value) {
        std::lock_guard lock(_mutex);
        _activate_on_start = value;
    }

    std::vector<VideoInput> video_inputs() const override {
        std::lock_guard lock(_mutex);
        ++_queries;
        if (_failure) throw std::runtime_error(*_failure);
        return _inputs;
    }
    std::optional<VideoInput> default_input() const override {
        std::lock_guard lock(_mutex);
        return _default;
    }
    std::unique_ptr<CameraSession> make_session(CameraCallbacks callbacks) override {
        auto camera = std::make_shared<FakeCamera>();
        auto session = std::make_unique<FakeCameraSession>(camera, std::move(callbacks));
        std::lock_guard lock(_mutex);
        camera->activate_on_start = _activate_on_start;
        _camera = camera;
        return session;
    }

private:
    mutable std::mutex _mutex;  // guards everything below but _queries
    std::vector<VideoInput> _inputs;
    std::optional<VideoInput> _default;
    std::optional<std::string> _failure;
    std::shared_ptr<FakeCamera> _camera;
    bool _activate_on_start = true;
    mutable std::atomic<int> _queries{0};
};

// Carries a receiver's status texts and frames into the thread that made it, queued as consumers
// connect them, so QSignalSpy can record them there.
class ReceiverRelay : public QObject {
    Q_OBJECT
public:
    explicit ReceiverRelay(VideoReceiver& receiver) {
        connect(&receiver, &VideoReceiver::status_changed, this, &ReceiverRelay::status,
                Qt::QueuedConnection);
        connect(&receiver, &VideoReceiver::frame_ready, this, &ReceiverRelay::frame, Qt::QueuedConnection);
        connect(&receiver, &VideoReceiver::runtime_event, this, &ReceiverRelay::runtime_event,
                Qt::QueuedConnection);
    }

signals:
    void status(const QString& text);
    void frame(int seq, const QImage& image);
    void runtime_event(const spotwright::core::Json& record);
};

}  // namespace spotwright::video::testing
