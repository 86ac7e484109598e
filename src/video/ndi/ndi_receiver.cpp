/*
 * Runs an NDI receive worker in a child process and passes its frames and status texts on from a
 * thread of its own. set_config() and _stop() change shared state and then ring a bell; the poll
 * loop wakes, sends a changed config, drains the status texts, takes the newest frame and checks
 * that the worker is alive. Frames come through a shared memory block, texts and commands through
 * a control block. Whichever way the loop ends, _run() stops the worker before it closes the
 * block.
 */
#include "video/ndi/ndi_receiver.h"

#include <QCryptographicHash>
#include <QImage>
#include <QMutexLocker>
#include <exception>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/thread_failure.h"
#include "video/ndi/ndi_worker.h"
#include "video/worker/channel.h"

namespace spotwright::video::ndi {

namespace {

auto& LOG = core::log::get_logger("video.ndi");

// Bounds how long a frame take may wait for the lock, so a stuck worker cannot hold up the loop
// for good.
constexpr double FRAME_LOCK_TIMEOUT_S = 0.1;
// A config that found control_messages full is offered again after this long.
constexpr double CONFIG_RETRY_S = 0.01;
// Without a descriptor for the worker's end, its end is looked for this often.
constexpr double END_CHECK_S = 0.05;

core::Json member_or(const core::Json& record, const char* key, const core::Json& missing) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value == nullptr ? missing : *value;
}

}  // namespace

// Tells a worker that ended on purpose, for want of a usable runtime, from one that broke down;
// the match is exact.
bool is_ndi_worker_end_text(const QString& text) {
    return text == QLatin1String(NDI_RUNTIME_NOT_FOUND_TEXT) ||
           text == QLatin1String(NDI_RUNTIME_NOT_AVAILABLE_TEXT) ||
           text == QLatin1String(NDI_INIT_FAILED_TEXT);
}

struct RunState {
    worker::SharedBlock frames;
    worker::WorkerLink link;
    // Sequence of the last published frame; -1 until there is one.
    std::int64_t last_seq = -1;
    // Limits the log to one line per spell of a full queue, although the send is retried every 10
    // ms.
    bool ctrl_full_reported = false;
};

NDIReceiverThread::NDIReceiverThread(QObject* parent) : VideoReceiver(parent) {}

NDIReceiverThread::~NDIReceiverThread() {
    _end_thread(_stop_timeout_ms, LOG);
}

// A config that is not an object is stored as an empty one. The bell is rung after the store, so
// the woken loop reads the new value.
void NDIReceiverThread::set_config(const core::Json& cfg) {
    {
        QMutexLocker lock(&_cfg_lock);
        _cfg = cfg.is_object() ? cfg : core::Json::object();
    }
    _wake.ring();
}

core::Json NDIReceiverThread::_read_cfg() const {
    QMutexLocker lock(&_cfg_lock);
    return _cfg;
}

// Covers just the fields listed, so a change elsewhere in the config is not sent to the worker.
// Defaults are filled in first: a config without a bandwidth hashes the same as one that says
// "high".
QString NDIReceiverThread::cfg_hash(const core::Json& cfg) {
    core::Json ndi = member_or(cfg, "ndi", core::Json::object());
    if (!ndi.is_object()) ndi = core::Json::object();
    core::JsonArray key = {member_or(cfg, "protocol", ""), member_or(ndi, "source_name", ""),
                           member_or(ndi, "client_name", ""), member_or(ndi, "stream_name", ""),
                           member_or(ndi, "bandwidth", "high")};
    const std::string text = core::dump_json(core::Json(std::move(key)));
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

// The flag is cleared before the bell: the other way round, the loop could wake, still see it set
// and go back to waiting.
void NDIReceiverThread::_stop(bool wait) {
    _running.store(false);
    _wake.ring();
    if (wait && isRunning()) _wait_bounded(_stop_timeout_ms, LOG);
}

void NDIReceiverThread::run() {
    core::log_config::run_reporting_failures(_thread_name(), [this] { _run(); });
}

void NDIReceiverThread::_run() {
    // This store would overwrite a false left by an earlier _stop(), so stop_requested() is asked
    // as well, here and in the loop.
    _running.store(true);
    if (stop_requested()) return;
    RunState state;
    // Holds the error while the worker and the block are shut down below.
    std::exception_ptr failure;
    try {
        state.frames = worker::SharedBlock::create("spotwright-ndi-frames", SHM_SIZE * worker::FRAME_SLOTS);
        // Spawned from this thread: the child's death signal follows the thread that started it.
        state.link = worker::start_worker(NDI_WORKER_KIND, state.frames);
        _poll_loop(state);
    } catch (...) {
        failure = std::current_exception();
    }
    // Not started when creating the block or the worker failed. A stop command that finds the
    // queue full is only logged, as finish() follows in either case with its own time limits.
    if (state.link.process.started()) {
        if (!state.link.control.post_control(core::JsonObject{{"cmd", "stop"}})) {
            LOG.debug("ctrl_q full during shutdown, stop not sent");
        }
        state.link.process.finish({STOP_WAIT_S, TERMINATE_WAIT_S, KILL_WAIT_S});
    }
    // The frame block has no name: closing the last mapping and descriptor removes it.
    state.frames.close();
    if (failure) std::rethrow_exception(failure);  // reported once the worker and block are gone
}

void NDIReceiverThread::_poll_loop(RunState& state) {
    const worker::ControlBlock& control = state.link.control;
    while (_running.load() && !stop_requested()) {
        const core::Json cfg = _read_cfg();
        const QString ser = cfg_hash(cfg);
        bool config_pending = false;
        if (ser != _cfg_serialized) {
            core::JsonObject message{{"cmd", "config"}, {"cfg", cfg}};
            // The hash is recorded only once the message is on its way, so a full queue is retried
            // in the next cycle.
            if (control.post_control(core::Json(std::move(message)))) {
                _cfg_serialized = ser;
                state.ctrl_full_reported = false;
            } else {
                config_pending = true;
                if (!state.ctrl_full_reported) {
                    LOG.debug("ctrl_q full, config not sent");
                    state.ctrl_full_reported = true;
                }
            }
        }

        while (auto text = control.status_messages().get_json()) {
            _set_status(QString::fromStdString(core::display_text(*text)));
        }

        _take_frame(state);

        // Checked after the first drain, so a text the worker posted between that drain and its
        // end needs the second one below.
        if (!state.link.process.alive()) {
            // What it said just before it ended is read first: it is the reason it ended.
            while (auto text = control.status_messages().get_json()) {
                _set_status(QString::fromStdString(core::display_text(*text)));
            }
            const int code = state.link.process.exit_code().value_or(-1);
            const QString said = status();
            // The worker's own text stands only with exit code 0. A known text with code 1, or
            // code 0 with some other text, gives the general message; a missing exit code shows as
            // -1.
            const bool told = code == 0 && is_ndi_worker_end_text(said);
            const QString reason =
                told ? said : QStringLiteral("NDI worker stopped unexpectedly (exit code %1).").arg(code);
            LOG.warning("NDI worker process exited unexpectedly (exitcode={}): {}", code,
                        reason.toStdString());
            // Nothing starts it again: the failure stands for every consumer, late ones too.
            _set_failure(reason);
            _set_status(reason);
            return;
        }
        // A negative value means no retry is due. With a config pending and no end descriptor the
        // wait stays at 0.01 s; with nothing pending it becomes 0.05 s.
        double wait_s = config_pending ? CONFIG_RETRY_S : -1.0;
        if (state.link.process.end_fd() < 0 && (wait_s < 0.0 || wait_s > END_CHECK_S)) wait_s = END_CHECK_S;
        if (_running.load() && !stop_requested()) {
            worker::wait_readable({_wake.fd(), control.parent_bell().fd(), state.link.process.end_fd()},
                                  wait_s);
        }
        // Cleared before the next pass reads the state: a ring that comes later ends the next
        // wait, and one that came earlier is covered by that read. Clearing after the reads could
        // lose a change.
        _wake.clear();
        control.parent_bell().clear();
    }
}

// Copies at most one frame per call. Failures are logged and the loop goes on, so one bad frame
// does not end the run.
void NDIReceiverThread::_take_frame(RunState& state) {
    QImage image;
    worker::FrameHeader header{};
    worker::FrameTake took = worker::FrameTake::None;
    try {
        took = worker::take_newest_frame(state.frames, state.link.control, state.last_seq,
                                         FRAME_LOCK_TIMEOUT_S, header, [&](const worker::FrameHeader& h) {
                                             // The image is made once the header gives its size.
                                             // On a little-endian machine Format_ARGB32 lies in
                                             // memory as blue, green, red, alpha, the worker's
                                             // order, so no conversion follows. An image that
                                             // cannot be allocated yields a null target.
                                             image = QImage(h.width, h.height, QImage::Format_ARGB32);
                                             return image.isNull() ? nullptr : image.bits();
                                         });
    } catch (...) {
        LOG.log_caught(core::log::Level::Warning, "NDI shm read error");
        return;
    }
    switch (took) {
        case worker::FrameTake::Taken:
            break;
        case worker::FrameTake::TimedOut:
            LOG.warning("NDI frame_lock acquire timed out");
            return;
        case worker::FrameTake::OwnerDied:
            LOG.warning("NDI shm read error: the worker died holding the frame lock");
            return;
        case worker::FrameTake::BadHeader:
        case worker::FrameTake::NoTarget:
            LOG.warning("NDI frame build error: a frame of {}x{}, stride {}, {} bytes", header.width,
                        header.height, header.stride, header.bytes);
            return;
        case worker::FrameTake::None:
            return;
    }
    try {
        _publish_frame(image, header.capture_ns);
        // Stored only after publishing, so a frame whose publishing threw is not recorded as seen.
        state.last_seq = header.sequence;
    } catch (...) {
        LOG.log_caught(core::log::Level::Warning, "NDI frame build error");
    }
}

}  // namespace spotwright::video::ndi
