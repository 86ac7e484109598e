#include "video/ndi/ndi_receiver.h"

#include <QCryptographicHash>
#include <QImage>
#include <QMutexLocker>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/py_convert.h"
#include "video/ndi/ndi_worker.h"
#include "video/worker/channel.h"

namespace spotwright::video::ndi {

namespace {

auto& LOG = core::log::get_logger("video.ndi");

constexpr double FRAME_LOCK_TIMEOUT_S = 0.1;
constexpr auto POLL_SLEEP = std::chrono::milliseconds(3);

core::Json member_or(const core::Json& record, const char* key, const core::Json& missing) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value == nullptr ? missing : *value;
}

}  // namespace

struct RunState {
    worker::SharedBlock frames;
    worker::WorkerLink link;
    std::int64_t last_seq = -1;
    bool ctrl_full_reported = false;
    std::vector<std::uint8_t> buffer;
};

NDIReceiverThread::NDIReceiverThread(QObject* parent) : VideoReceiver(parent) {}

NDIReceiverThread::~NDIReceiverThread() {
    _running.store(false);
    wait();
}

void NDIReceiverThread::set_config(const core::Json& cfg) {
    QMutexLocker lock(&_cfg_lock);
    _cfg = cfg.is_object() ? cfg : core::Json::object();
}

core::Json NDIReceiverThread::_read_cfg() const {
    QMutexLocker lock(&_cfg_lock);
    return _cfg;
}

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

void NDIReceiverThread::_stop(bool wait) {
    _running.store(false);
    if (wait && isRunning()) QThread::wait(STOP_TIMEOUT_MS);
}

void NDIReceiverThread::run() {
    _running.store(true);
    if (stop_requested()) return;
    RunState state;
    try {
        state.frames = worker::SharedBlock::create("spotwright-ndi-frames", SHM_SIZE);
        // Spawned from this thread: the child's death signal follows the thread that started it.
        state.link = worker::start_worker(NDI_WORKER_KIND, state.frames);
        _poll_loop(state);
    } catch (...) {
        LOG.exception("NDI receiver run failed");
    }
    if (state.link.process.started()) {
        if (!state.link.control.ctrl_q().put_json(core::JsonObject{{"cmd", "stop"}})) {
            LOG.debug("ctrl_q full during shutdown, stop not sent");
        }
        state.link.process.finish({STOP_WAIT_S, TERMINATE_WAIT_S, KILL_WAIT_S});
    }
    // The frame block has no name: closing the last mapping and descriptor removes it.
    state.frames.close();
}

void NDIReceiverThread::_poll_loop(RunState& state) {
    const worker::ControlBlock& control = state.link.control;
    while (_running.load() && !stop_requested()) {
        const core::Json cfg = _read_cfg();
        const QString ser = cfg_hash(cfg);
        if (ser != _cfg_serialized) {
            core::JsonObject message{{"cmd", "config"}, {"cfg", cfg}};
            // The hash is recorded only once the message is on its way, so a full queue is retried
            // in the next cycle.
            if (control.ctrl_q().put_json(core::Json(std::move(message)))) {
                _cfg_serialized = ser;
                state.ctrl_full_reported = false;
            } else if (!state.ctrl_full_reported) {
                LOG.debug("ctrl_q full, config not sent");
                state.ctrl_full_reported = true;
            }
        }

        while (auto text = control.status_q().get_json()) {
            _set_status(QString::fromStdString(core::py_str(*text)));
        }

        if (auto record = worker::take_newest(control.meta_q())) {
            if (auto notice = worker::usable_notice(*record, state.last_seq, state.frames.size())) {
                bool copied = false;
                try {
                    const auto result = worker::copy_frame_out(state.frames, control, notice->nbytes,
                                                               state.buffer, FRAME_LOCK_TIMEOUT_S);
                    if (result == worker::LockResult::TimedOut) {
                        LOG.warning("NDI frame_lock acquire timed out");
                    } else if (result == worker::LockResult::OwnerDied) {
                        LOG.warning("NDI shm read error: the worker died holding the frame lock");
                    } else {
                        copied = true;
                    }
                } catch (...) {
                    LOG.log_exc(core::log::Level::Warning, "NDI shm read error");
                }
                if (copied) {
                    try {
                        const std::size_t expected =
                            static_cast<std::size_t>(notice->w) * static_cast<std::size_t>(notice->h) * 4;
                        if (state.buffer.size() != expected) {
                            throw std::runtime_error("frame of " + std::to_string(state.buffer.size()) +
                                                     " bytes is not " + std::to_string(notice->w) + "x" +
                                                     std::to_string(notice->h) + "x4");
                        }
                        const QImage view(state.buffer.data(), notice->w, notice->h, notice->w * 4,
                                          QImage::Format_ARGB32);
                        _publish_frame(view.copy());
                        state.last_seq = notice->seq;
                    } catch (...) {
                        LOG.log_exc(core::log::Level::Warning, "NDI frame build error");
                    }
                }
            }
        }

        if (!state.link.process.alive()) {
            LOG.warning("NDI worker process exited unexpectedly (exitcode={})",
                        state.link.process.exit_code().value_or(-1));
            return;
        }
        std::this_thread::sleep_for(POLL_SLEEP);
    }
}

}  // namespace spotwright::video::ndi
