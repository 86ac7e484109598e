// The channel between a video receiver thread and its worker child: the frame block (the newest
// frame, BGRA rows without gaps from offset 0), the control block (frame lock and the queues
// meta_q, status_q and ctrl_q) and the worker process. The frame block lives for a receiver run; a
// control block is made for every worker start and inherited by that child only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "video/worker/control_block.h"
#include "video/worker/shared_block.h"
#include "video/worker/worker_process.h"

namespace spotwright::video::worker {

// A started worker and the control block made for it.
struct WorkerLink {
    ControlBlock control;
    WorkerProcess process;
};

// Makes a control block and starts `kind` with the frame block and it. The child's arguments are the
// two descriptor numbers and sizes only. Throws std::system_error.
WorkerLink start_worker(const std::string& kind, const SharedBlock& frames);

// The worker's view of the channel, from its arguments (descriptor and size of the frame block,
// then of the control block). Throws std::runtime_error for malformed arguments and
// std::system_error for descriptors that are not the blocks.
struct ChildChannel {
    SharedBlock frames;
    ControlBlock control;
};
ChildChannel attach_child_channel(const std::vector<std::string>& args);

// Child: writes a frame of h rows of w × 4 bytes (contiguous) into the block under the frame lock and
// posts its meta record {seq, w, h, nbytes} after raising `seq`, dropping the oldest record while
// meta_q is full. A frame larger than the block is neither written nor announced (false).
bool write_frame(const SharedBlock& frames, const ControlBlock& control, const std::uint8_t* pixels, int w,
                 int h, std::int64_t& seq);
// The same with the bytes written by `fill` into the block under the frame lock; when `fill`
// returns false (or throws) the frame is not announced and `seq` stays.
bool write_frame_with(const SharedBlock& frames, const ControlBlock& control, int w, int h, std::int64_t& seq,
                      const std::function<bool(std::uint8_t*)>& fill);

// Child: puts a record on meta_q; while it is full, takes the oldest off and tries again, and gives
// up when the queue was emptied in between.
void put_newest(SlotQueue queue, const core::Json& record);

// Parent: the newest item of meta_q, none when it was empty; older ones are discarded.
std::optional<core::Json> take_newest(SlotQueue queue);

// A frame announced by a meta record, when the record is usable: seq differs from `last_seq`,
// w > 0, h > 0 and 0 < nbytes <= block size.
struct FrameNotice {
    std::int64_t seq;
    int w;
    int h;
    std::size_t nbytes;
};
std::optional<FrameNotice> usable_notice(const core::Json& record, std::int64_t last_seq,
                                         std::size_t block_size);

// Parent: copies the first `nbytes` bytes of the block into `out` under the frame lock, waiting at
// most `timeout` seconds for it. Anything but Acquired means nothing was copied.
LockResult copy_frame_out(const SharedBlock& frames, const ControlBlock& control, std::size_t nbytes,
                          std::vector<std::uint8_t>& out, double timeout);

}  // namespace spotwright::video::worker
