#include "video/stream/stream_receiver.h"

#include <QImage>
#include <QMutexLocker>
#include <cstring>
#include <thread>

#include "core/py_convert.h"
#include "video/stream/stream_channel.h"

namespace spotwright::video::stream {

namespace {

constexpr auto PASS_SLEEP = std::chrono::milliseconds(3);
constexpr auto FAILURE_SLEEP = std::chrono::milliseconds(10);
// A worker that died holding the frame lock is noticed by the robust lock at once; a live one holds
// it only for one copy, so this wait is never reached in practice.
constexpr double FRAME_LOCK_TIMEOUT_S = 0.5;

}  // namespace

StreamReceiverThread::StreamReceiverThread(std::string worker_kind, core::log::Logger& log, QObject* parent)
    : VideoReceiver(parent), _log(log), _worker_kind(std::move(worker_kind)) {}

StreamReceiverThread::~StreamReceiverThread() {
    _running.store(false);
    wait();
}

void StreamReceiverThread::set_config(const core::Json& cfg) {
    QMutexLocker lock(&_cfg_lock);
    _cfg = cfg.is_object() ? cfg : core::Json::object();
}

core::Json StreamReceiverThread::_read_cfg() const {
    QMutexLocker lock(&_cfg_lock);
    return _cfg;
}

void StreamReceiverThread::_stop(bool wait) {
    _running.store(false);
    if (wait && isRunning()) QThread::wait(STOP_WAIT_MS);
}

void StreamReceiverThread::run() {
    _running.store(true);
    if (stop_requested()) return;
    try {
        _frames = worker::SharedBlock::create("spotwright-stream-frames", SHM_SIZE);
    } catch (...) {
        _log.log_exc(core::log::Level::Warning, "frame block could not be made");
        return;
    }
    _link.reset();
    _last_seq = -1;
    try {
        _pass_loop();
    } catch (...) {
        _log.exception("stream receiver run failed");
    }
    _stop_worker();
    // The block has no name in the file system: closing the last mapping removes it.
    _frames.close();
}

void StreamReceiverThread::_stop_worker() {
    stop_stream_worker(_link, _log);
}

bool StreamReceiverThread::_handle_status_item(const core::Json& item) {
    _set_status(QString::fromStdString(core::py_str(item)));
    return true;
}

void StreamReceiverThread::_pass_loop() {
    while (_running.load() && !stop_requested()) {
        const core::Json cfg = _read_cfg();
        const QString hash = _cfg_hash(cfg);
        bool push_cfg = hash != _cfg_hash_val;
        if (push_cfg) {
            _cfg_hash_val = hash;
            _on_cfg_changed();
        }
        // What a worker posted just before it ended (a restart it asked for, its last status) is
        // read before the worker is replaced, so the next worker starts from it.
        if (_link && !_link->process.alive()) _drain_status();
        if (!_link || !_link->process.alive()) {
            if (!_may_start_worker()) {
                std::this_thread::sleep_for(FAILURE_SLEEP);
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
        // A config that met a full ctrl_q is offered again in every pass until it is taken.
        if (_config_pending) {
            if (_link->control.ctrl_q().put_json(_config_message(cfg))) {
                _config_pending = false;
                _config_failure_logged = false;
            } else if (!_config_failure_logged) {
                _log.debug("ctrl_q full, config not sent (queue full)");
                _config_failure_logged = true;
            }
        }

        _drain_status();
        if (!_link) {
            std::this_thread::sleep_for(PASS_SLEEP);
            continue;
        }
        if (_check_deadline()) continue;
        _take_frame();
        std::this_thread::sleep_for(PASS_SLEEP);
    }
}

void StreamReceiverThread::_drain_status() {
    while (_link) {
        const std::optional<core::Json> item = _link->control.status_q().get_json();
        if (!item) break;
        if (!_handle_status_item(*item)) break;
    }
}

void StreamReceiverThread::_take_frame() {
    const std::optional<core::Json> meta = worker::take_newest(_link->control.meta_q());
    if (!meta) return;
    const std::optional<worker::FrameNotice> notice = worker::usable_notice(*meta, _last_seq, _frames.size());
    if (!notice) return;
    if (notice->nbytes != static_cast<std::size_t>(notice->w) * static_cast<std::size_t>(notice->h) * 4) {
        _log.log_once(
            core::log::Level::Warning, "stream-frame-size",
            fmt::format("frame meta of {} bytes does not match {}x{}", notice->nbytes, notice->w, notice->h));
        return;
    }
    // The frame goes straight from the block into the image's own pixels.
    QImage image(notice->w, notice->h, QImage::Format_ARGB32);
    if (image.isNull()) return;
    worker::FrameLock lock = _link->control.frame_lock();
    const worker::LockResult result = lock.try_lock_for(FRAME_LOCK_TIMEOUT_S);
    if (result != worker::LockResult::Acquired) return;
    std::memcpy(image.bits(), _frames.data(), notice->nbytes);
    lock.unlock();
    _publish_frame(image);
    _on_frame_published();
    _last_seq = notice->seq;
}

}  // namespace spotwright::video::stream
