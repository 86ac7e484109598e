#include "video/stream/stream_receiver.h"

#include <QImage>
#include <QMutexLocker>
#include <exception>

#include "core/loose_values.h"
#include "core/thread_failure.h"
#include "video/stream/stream_channel.h"

namespace spotwright::video::stream {

namespace {

// A config that met a full control_messages is offered again after this long: the worker empties the queue at
// its next pass, and says nothing when it has.
constexpr double CONFIG_RETRY_S = 0.01;
// A worker that died holding a slot's lock is noticed by the robust lock at once; a live one holds
// it only for one write into the slot the reader is not copying, so this wait is never reached in
// practice.
constexpr double FRAME_LOCK_TIMEOUT_S = 0.5;
constexpr double END_CHECK_S = 0.05;

}  // namespace

StreamReceiverThread::StreamReceiverThread(std::string worker_kind, core::log::Logger& log, QObject* parent)
    : VideoReceiver(parent), _log(log), _outage(log), _worker_kind(std::move(worker_kind)) {}

StreamReceiverThread::~StreamReceiverThread() {
    _end_thread();
}

void StreamReceiverThread::set_config(const core::Json& cfg) {
    {
        QMutexLocker lock(&_cfg_lock);
        const core::Json next = cfg.is_object() ? cfg : core::Json::object();
        if (_cfg_hash(next) != _cfg_hash(_cfg)) _clear_failure();
        _cfg = next;
    }
    _wake.ring();
}

core::Json StreamReceiverThread::_read_cfg() const {
    QMutexLocker lock(&_cfg_lock);
    return _cfg;
}

void StreamReceiverThread::_stop(bool wait) {
    _running.store(false);
    _wake.ring();
    if (wait && isRunning()) _wait_bounded(_stop_wait_ms, _log);
}

void StreamReceiverThread::run() {
    core::log_config::run_reporting_failures(_thread_name(), [this] { _run(); });
}

void StreamReceiverThread::_run() {
    _running.store(true);
    if (stop_requested()) return;
    try {
        _frames = worker::SharedBlock::create("spotwright-stream-frames", SHM_SIZE * worker::FRAME_SLOTS);
    } catch (...) {
        _log.log_exc(core::log::Level::Warning, "frame block could not be made");
        return;
    }
    _link.reset();
    _last_seq = -1;
    std::exception_ptr failure;
    try {
        _pass_loop();
    } catch (...) {
        failure = std::current_exception();
    }
    _stop_worker();
    // The block has no name in the file system: closing the last mapping removes it.
    _frames.close();
    if (failure) std::rethrow_exception(failure);  // reported once the worker and block are gone
}

void StreamReceiverThread::_stop_worker() {
    stop_stream_worker(_link, _log);
}

bool StreamReceiverThread::_handle_status_item(const core::Json& item) {
    _set_status(QString::fromStdString(core::display_text(item)));
    return true;
}

void StreamReceiverThread::_pass_loop() {
    while (_running.load() && !stop_requested()) {
        const core::Json cfg = _read_cfg();
        const QString hash = _cfg_hash(cfg);
        bool push_cfg = hash != _cfg_hash_val;
        if (push_cfg) {
            _cfg_hash_val = hash;
            _clear_failure();
            _outage.reset();
            _outage.set_subject(_log_subject(cfg));
            _on_cfg_changed();
        }
        // What a worker posted just before it ended (a restart it asked for, its last status) is
        // read before the worker is replaced, so the next worker starts from it.
        if (_link && !_link->process.alive()) _drain_status();
        if (!_link || !_link->process.alive()) {
            if (!_may_start_worker()) {
                // A new configuration, the stop or the kind's own deadline changes that.
                _link.reset();
                _wait(_deadline_wait());
                continue;
            }
            if (_link) _on_worker_exited();
            _link.reset();
            _link = start_stream_worker(_worker_kind, _frames);
            _on_worker_started();
            push_cfg = true;
        }
        if (push_cfg) {
            _on_config_due();
            _config_pending = true;
        }
        // A config that met a full control_messages is offered again in every pass until it is taken.
        if (_config_pending) {
            if (_link->control.post_control(_config_message(cfg))) {
                _config_pending = false;
                _config_failure_logged = false;
            } else if (!_config_failure_logged) {
                _log.debug("ctrl_q full, config not sent (queue full)");
                _config_failure_logged = true;
            }
        }

        _drain_status();
        if (!_link) {
            _wait(_deadline_wait());
            continue;
        }
        if (_check_deadline()) continue;
        _take_frame();
        _wait(_config_pending ? CONFIG_RETRY_S : _deadline_wait());
    }
}

void StreamReceiverThread::_wait(double seconds) {
    if (_running.load() && !stop_requested()) {
        // Without a descriptor for the worker's end, its end is looked for now and then.
        if (_link && _link->process.end_fd() < 0 && (seconds < 0.0 || seconds > END_CHECK_S))
            seconds = END_CHECK_S;
        if (_link) {
            worker::wait_readable({_wake.fd(), _link->control.parent_bell().fd(), _link->process.end_fd()},
                                  seconds);
        } else {
            worker::wait_readable({_wake.fd()}, seconds);
        }
    }
    // Whatever rang is taken up by the pass that follows.
    _wake.clear();
    if (_link) _link->control.parent_bell().clear();
}

void StreamReceiverThread::_drain_status() {
    while (_link) {
        const std::optional<core::Json> item = _link->control.status_messages().get_json();
        if (!item) break;
        if (!_handle_status_item(*item)) break;
    }
}

void StreamReceiverThread::_take_frame() {
    QImage image;
    worker::FrameHeader header{};
    const worker::FrameTake took = worker::take_newest_frame(
        _frames, _link->control, _last_seq, FRAME_LOCK_TIMEOUT_S, header, [&](const worker::FrameHeader& h) {
            // The frame goes straight from the block into the image's own pixels.
            image = QImage(h.width, h.height, QImage::Format_ARGB32);
            return image.isNull() ? nullptr : image.bits();
        });
    if (took == worker::FrameTake::BadHeader && !_frame_warned) {
        _log.warning("frame header of {}x{}, stride {}, {} bytes refused", header.width, header.height,
                     header.stride, header.bytes);
        _frame_warned = true;
    }
    if (took != worker::FrameTake::Taken) return;
    _publish_frame(image, header.capture_ns);
    _clear_failure();
    _outage.recovered();
    _on_frame_published();
    _last_seq = header.sequence;
}

}  // namespace spotwright::video::stream
