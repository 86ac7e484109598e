// The stream module: the shared library beside the executable that holds the stream workers'
// decoding code (FFmpeg). Only the stream worker entries load it, by absolute path, so the program's
// own process never maps FFmpeg.
#pragma once

#include <string>
#include <vector>

namespace spotwright::video::stream {

// The module's absolute path: beside /proc/self/exe unless set_stream_module_path chose another.
std::string stream_module_path();
// Makes `path` (absolute) the module's path for this process; an empty path restores the default.
// A test executable, which lives elsewhere, calls it in its main before any worker runs.
void set_stream_module_path(const std::string& path);

// The plain text a worker sends when the module cannot be loaded.
inline constexpr const char* DECODING_UNAVAILABLE_TEXT = "Video decoding library not available.";

// Entry of the RTSP stream worker: points standard error at the null device, attaches the channel,
// loads the module and runs its loop. Without a loadable module it sends DECODING_UNAVAILABLE_TEXT
// and returns 0.
int rtsp_receiver_worker_main(const std::vector<std::string>& args);
// Entry of the SRT stream worker, the same way; the module's loop gets the external ffmpeg reader.
int srt_receiver_worker_main(const std::vector<std::string>& args);

}  // namespace spotwright::video::stream
