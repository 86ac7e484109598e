// The receiver side of the channel to a stream worker (RTSP, SRT): starting a worker over the frame
// block of a run and stopping it with the bounded stop sequence, and the worker side's status puts.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/log/log.h"
#include "video/worker/channel.h"

namespace spotwright::video::stream {

// A frame slot of a stream receiver run: one 1920 × 1080 BGRA frame; the frame block holds
// worker::FRAME_SLOTS of them.
inline constexpr int SHM_MAX_W = 1920;
inline constexpr int SHM_MAX_H = 1080;
inline constexpr std::size_t SHM_SIZE = static_cast<std::size_t>(SHM_MAX_W) * SHM_MAX_H * 4;

// Waits of the stop sequence, in seconds: for the worker to end after the stop message, after
// terminate and after kill.
inline constexpr worker::StopWaits STOP_WAITS{1.5, 0.5, 0.2};

// Starts a worker of `kind` with a new control block (frame lock and queues) over `frames`.
// Throws std::system_error.
worker::WorkerLink start_stream_worker(const std::string& kind, const worker::SharedBlock& frames);

// Sends the stop message (a full control_messages is logged at debug level on `log` and the stop goes on),
// then waits, terminates and kills as STOP_WAITS says. Nothing happens for no worker; the link is
// none afterwards.
void stop_stream_worker(std::optional<worker::WorkerLink>& link, core::log::Logger& log);

// Worker side: a status text or a worker event {kind, message} on status_messages, dropped when it is full;
// the receiver thread is woken for it.
void qput(const worker::ControlBlock& control, const core::Json& message);
void qevent(const worker::ControlBlock& control, const std::string& kind, const std::string& message);

}  // namespace spotwright::video::stream
