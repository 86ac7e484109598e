/*
 * Starts and ends a stream worker for the receiver, and posts the worker's status items to the
 * control block.
 */
#include "video/stream/stream_channel.h"

namespace spotwright::video::stream {

worker::WorkerLink start_stream_worker(const std::string& kind, const worker::SharedBlock& frames) {
    return worker::start_worker(kind, frames);
}

void stop_stream_worker(std::optional<worker::WorkerLink>& link, core::log::Logger& log) {
    if (!link) return;
    if (!link->control.post_control(core::JsonObject{{"cmd", "stop"}})) {
        log.debug("ctrl_q full during shutdown, stop not sent (queue full)");
    }
    // Runs even when the stop message was not queued; the three waits then bound the end at about
    // 1.5 + 0.5 + 0.2 = 2.2 seconds.
    link->process.finish(STOP_WAITS);
    link.reset();
}

void qput(const worker::ControlBlock& control, const core::Json& message) {
    control.post_status(message);
}

void qevent(const worker::ControlBlock& control, const std::string& kind, const std::string& message) {
    qput(control, core::JsonObject{{"kind", kind}, {"message", message}});
}

}  // namespace spotwright::video::stream
