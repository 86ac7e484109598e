/*
 * Runs a capture device on a thread of its own. A timer there compares the stored record with the
 * last one applied and, on a change, resolves a device, binds it, picks a format and starts it.
 * Other threads steer it through the record under its mutex and the atomic running flag, not
 * through the camera session. Frames pass from the session's callback through conversion to
 * _publish_frame, while device changes and errors go out as status texts and failures. Lowering
 * the flag does not end the thread by itself: the next check sees it, tears the session down and
 * leaves the event loop.
 */
#include "video/local_camera.h"

#include <QMutexLocker>
#include <QTimer>
#include <memory>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "video/local_device.h"
#include "video/log_text.h"

namespace spotwright::video {

namespace {

core::log::Logger& log() {
    static auto& LOG = core::log::get_logger("video.local_camera");
    return LOG;
}

// The member's text form, trimmed; a missing, null, empty, false or zero value is the empty text.
QString trimmed_member(const core::Json& record, std::string_view key) {
    const core::Json* value = record.find(key);
    if (value == nullptr || !core::truthy(*value)) return QString();
    return QString::fromStdString(core::display_text(*value)).trimmed();
}

}  // namespace

bool local_camera_is_available() {
    return QMM_AVAILABLE;
}

// The objects of one run, made and destroyed in the receiver's thread.
struct LocalCameraReceiverThread::Run {
    // Members go in reverse order: the timer first, then the camera, and last the context that the
    // timer's connection is bound to.
    QObject context;  // the receiver object itself lives on the GUI thread
    std::unique_ptr<CameraSession> camera;
    QTimer timer;
};

LocalCameraReceiverThread::LocalCameraReceiverThread(QObject* parent, LocalVideoBackend* backend)
    : VideoReceiver(parent), _backend(backend) {}

void LocalCameraReceiverThread::set_config(const core::Json& cfg) {
    QMutexLocker lock(&_cfg_lock);
    // A value that is not an object is kept as an empty record, which _apply_cfg treats as no
    // device selected.
    _cfg = cfg.is_object() ? cfg : core::Json::object();
}

core::Json LocalCameraReceiverThread::_read_cfg() const {
    QMutexLocker lock(&_cfg_lock);
    // Returns a copy, so the lock is not held while the record is compared and a device is opened.
    return _cfg;
}

void LocalCameraReceiverThread::_stop(bool wait) {
    _running.store(false);
    log().debug("Stopping local camera receiver {} wait={}", utf8(describe()), wait ? "True" : "False");
    // The loop notices the lowered flag only at its next check, so the wait covers up to 100 ms
    // plus the teardown. It is bounded: returning does not prove that the thread has ended.
    if (wait && isRunning()) this->wait(STOP_WAIT_MS);
}

void LocalCameraReceiverThread::run() {
    _running.store(true);
    // A stop asked before this thread began must not be overwritten.
    if (stop_requested()) _running.store(false);
    log().info("Starting local camera receiver thread {}", utf8(describe()));

    // The callbacks and the timer's lambda refer to this local, so it has to outlive exec().
    Run run;
    CameraCallbacks callbacks;
    callbacks.frame = [this](const QVideoFrame& frame) { _on_frame(frame); };
    callbacks.active_changed = [this, &run](bool active) {
        // Inactive may also be the result of this class's own stop() calls, for example while
        // switching devices.
        if (!active) {
            _set_status(QStringLiteral("Local device stopped."));
            return;
        }
        const std::optional<VideoInput> device = run.camera ? run.camera->current_device() : std::nullopt;
        _clear_failure();
        _set_status(QStringLiteral("Connected: ") + (device ? device->description : QString()));
    };
    callbacks.error_occurred = [this](const QString& text) {
        const QString status = QStringLiteral("Local device error: ") + text;
        // The platform tells an error once, and nothing retries: one line per error.
        log().warning("Local camera receiver {} device error: {}", utf8(describe()), utf8(text));
        // Within this class the failure stands until the camera becomes active or a record naming
        // a device is applied.
        _set_failure(status);
        _set_status(status);
    };
    if (_backend != nullptr) {
        try {
            run.camera = _backend->make_session(std::move(callbacks));
        } catch (const std::exception& error) {
            // Goes on as a facility without inputs.
            _log_failure("camera set-up", error.what());
        }
    }

    _set_status(QStringLiteral("Waiting for local video device..."));
    run.timer.setInterval(CHECK_INTERVAL_MS);
    // The context object lives in this thread, so the check runs here; the receiver itself belongs
    // to the GUI thread and would draw the call there.
    QObject::connect(&run.timer, &QTimer::timeout, &run.context, [this, &run] { _check(run); });
    run.timer.start();

    exec();

    // Reached however the loop ended. After _shutdown_runtime this repeats the teardown; after a
    // quit() from a catch handler in _check it may be the first complete one.
    _running.store(false);
    run.timer.stop();
    if (run.camera) {
        run.camera->stop();
        run.camera->detach();
    }
    log().info("Local camera receiver thread exited {}", utf8(describe()));
}

void LocalCameraReceiverThread::_check(Run& run) {
    try {
        if (!_running.load()) {
            _shutdown_runtime(run);
            return;
        }
        const core::Json cfg = _read_cfg();
        std::string text = core::dump_json(cfg);
        // Records are compared by their JSON text. _cfg_applied starts as the empty string, which
        // no JSON text equals, so the first check applies even an empty record. Setting an
        // unchanged record again does not rebind the device.
        if (text == _cfg_applied) return;
        // Stored first, so a record whose apply fails is not tried again.
        _cfg_applied = std::move(text);
        _apply_cfg(run.camera.get(), cfg);
    } catch (const std::exception& error) {
        _log_failure("check", error.what());
        // A shutdown that threw may have stopped the timer without reaching its own quit(); with
        // no further check to come, the loop would run on.
        if (!_running.load()) quit();
    } catch (...) {
        _log_failure("check", "unknown error");
        if (!_running.load()) quit();
    }
}

void LocalCameraReceiverThread::_shutdown_runtime(Run& run) {
    log().info("Shutting down local camera receiver thread {}", utf8(describe()));
    // Frames are cut off before the device stops. The Qt session's disconnect_frames waits for a
    // frame call in progress, so none reaches _on_frame after it returns.
    if (run.camera) {
        try {
            run.camera->disconnect_frames();
        } catch (...) {  // NOLINT(bugprone-empty-catch): the teardown goes on regardless
        }
    }
    run.timer.stop();
    if (run.camera) {
        run.camera->stop();
        run.camera->detach();
    }
    quit();
}

void LocalCameraReceiverThread::_apply_cfg(CameraSession* camera, const core::Json& cfg) {
    const core::Json* entry = cfg.find("camera");
    static const core::Json EMPTY = core::Json::object();
    // Refers to the entry inside cfg or to the static empty object, without a copy.
    const core::Json& record = entry != nullptr && entry->is_object() ? *entry : EMPTY;
    const QString device_id = trimmed_member(record, "device_id");
    const QString name = trimmed_member(record, "name");

    if (device_id.isEmpty() && name.isEmpty()) {
        log().debug("Local camera receiver {} waiting for device selection", utf8(describe()));
        if (camera) camera->stop();
        _set_status(QStringLiteral("Waiting for local video device..."));
        return;
    }
    _clear_failure();
    const std::optional<VideoInput> device = _resolve_device(device_id, name);
    if (!device || camera == nullptr) {
        log().warning("Local camera receiver {} could not resolve device id='{}' name='{}'", utf8(describe()),
                      utf8(device_id), utf8(name));
        _device_missing(camera);
        return;
    }
    // A change elsewhere in the record leaves a picture that is already running from the same
    // device undisturbed.
    if (camera->current_device() == device && camera->active()) return;

    const QString shown = device->description.isEmpty() ? name : device->description;
    log().info("Local camera receiver {} binding device='{}' id='{}'", utf8(describe()), utf8(shown),
               utf8(detail::device_id_text(device->id)));
    camera->stop();
    camera->set_device(*device);
    // A device gone since it was listed leaves the camera without one, and a camera started
    // without a device shows the platform's test pattern, which looks like a live picture.
    if (!camera->current_device()) {
        log().warning("Local camera receiver {} lost device '{}' before binding it", utf8(describe()),
                      utf8(shown));
        _device_missing(camera);
        return;
    }
    // The format comes from the bound device's own list, so this has to follow set_device, and it
    // precedes start() so that the camera opens with it.
    _pick_format(*camera);
    camera->start();
    _set_status(QStringLiteral("Connecting to ") + shown + QStringLiteral("..."));
    // A match on either saved value is enough. With id "ab" and name "Cam A" saved, a device "cam
    // a" with id "cd" is no substitute, but "Cam B" with id "cd" is. An empty value counts as
    // unmatched; both empty returned earlier.
    const bool substituted = (device_id.isEmpty() || detail::device_id_text(device->id) != device_id) &&
                             (name.isEmpty() || device->description.trimmed().toLower() != name.toLower());
    if (substituted) {
        const QString saved = name.isEmpty() ? device_id : name;
        _emit_runtime_event(core::JsonObject{
            {"kind", "device_substituted"},
            {"message", QStringLiteral("Saved camera \"%1\" is not connected: showing \"%2\".")
                            .arg(saved, shown)
                            .toStdString()}});
    }
}

void LocalCameraReceiverThread::_device_missing(CameraSession* camera) {
    // Stopping comes first, so that "not found" replaces any "stopped" status the stop brings
    // about.
    if (camera) camera->stop();
    const QString text = QStringLiteral("Local video device not found.");
    _set_failure(text);
    _set_status(text);
}

std::optional<VideoInput> LocalCameraReceiverThread::_resolve_device(const QString& device_id,
                                                                     const QString& name) const {
    if (_backend == nullptr) return std::nullopt;
    const std::vector<VideoInput> inputs = _backend->video_inputs();
    if (!device_id.isEmpty()) {
        for (const VideoInput& input : inputs) {
            if (detail::device_id_text(input.id) == device_id) return input;
        }
    }
    if (!name.isEmpty()) {
        const QString wanted = name.trimmed().toLower();
        for (const VideoInput& input : inputs) {
            if (input.description.trimmed().toLower() == wanted) return input;
        }
    }
    // With inputs present but none matching, the default is returned, and _apply_cfg reports it as
    // a substitute.
    if (inputs.empty()) return std::nullopt;
    return _backend->default_input();
}

void LocalCameraReceiverThread::_pick_format(CameraSession& camera) {
    const std::optional<VideoInput> device = camera.current_device();
    if (!device) return;
    const VideoFormat* best = nullptr;
    long long best_px = 0;
    // Takes the largest area within 1920x1080: of 1280x720 (921600), 1920x1080 (2073600) and
    // 3840x2160, the second wins and the third is skipped. Equal areas keep the first listed,
    // whatever its frame rate. If nothing fits, no format is set.
    for (const VideoFormat& format : device->formats) {
        const int width = format.resolution.width();
        const int height = format.resolution.height();
        if (width > MAX_W || height > MAX_H) continue;
        const long long px = static_cast<long long>(width) * height;
        if (px > best_px) {
            best = &format;
            best_px = px;
        }
    }
    if (best != nullptr) camera.set_format(*best);
}

void LocalCameraReceiverThread::_on_frame(const QVideoFrame& frame) {
    try {
        // Frames still arriving after a stop request are dropped before the costly conversion.
        if (!_running.load() || !frame.isValid()) return;
        QImage image = video_frame_to_argb32(frame);
        if (image.isNull()) return;
        _publish_frame(image);
    } catch (const std::exception& error) {
        _log_failure("frame handling", error.what());
    } catch (...) {
        _log_failure("frame handling", "unknown error");
    }
}

void LocalCameraReceiverThread::_log_failure(const char* step, const std::string& what) {
    std::string message = "Local camera receiver " + utf8(describe()) + " " + step + " failed: " + what;
    {
        QMutexLocker lock(&_failures_lock);
        // A failure repeated on every frame is logged once. The text includes describe(), so a
        // changed description counts as new.
        if (!_failures_logged.insert(message).second) return;
    }
    log().error("{}", message);
}

}  // namespace spotwright::video
