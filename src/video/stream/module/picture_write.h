// Writing one decoded picture into the frame block, shared by the stream worker loops.
#pragma once

#include <cstdint>

#include "video/stream/module/worker_loop_api.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::stream {

// Writes the picture into the channel's frame block and advances `seq`. A picture larger than the
// block, or shorter than its size says, is dropped; the first drop while `overflow_warned` is false
// posts a status text and sets it. True when the picture was written.
bool write_picture(WorkerChannel& channel, const BgraFrame& frame, std::int64_t& seq, bool& overflow_warned);

}  // namespace spotwright::video::stream
