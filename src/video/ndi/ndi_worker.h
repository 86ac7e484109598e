// The NDI receive worker: the body of the child process an NDI receiver starts. It finds and connects
// the configured source, captures at most 25 frames per second, converts each to BGRA, reduces frames
// that are too large, writes each into a slot of the frame block and rings the parent's bell, and
// reports its state as short texts on the status queue. It learns its source only from the config
// messages of the control queue.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace spotwright::video::ndi {

// The frame block of an NDI receiver run: one 3840 × 2160 BGRA frame.
inline constexpr int SHM_MAX_W = 3840;
inline constexpr int SHM_MAX_H = 2160;
inline constexpr std::size_t SHM_SIZE = static_cast<std::size_t>(SHM_MAX_W) * SHM_MAX_H * 4;

// The worker kind on the command line.
inline constexpr const char* NDI_WORKER_KIND = "ndi";

// What the worker says before it ends by itself, having found no usable runtime or no receiver.
inline constexpr const char* NDI_RUNTIME_NOT_FOUND_TEXT = "NDI runtime library not found.";
inline constexpr const char* NDI_RUNTIME_NOT_AVAILABLE_TEXT = "NDI runtime not available.";
inline constexpr const char* NDI_INIT_FAILED_TEXT = "NDI worker init failed.";

// Entry of the worker start: args are the channel's descriptor numbers and sizes. Returns 0 after a
// stop message or a start-up that found no usable runtime; errors end it with 1.
int ndi_receiver_worker_main(const std::vector<std::string>& args);

}  // namespace spotwright::video::ndi
