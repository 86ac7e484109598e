// The channel between a video receiver thread and its worker child: the frame block (FRAME_SLOTS
// slots, each the pixels of one frame from the slot's start), the control block (the slots' headers
// and locks, the queues status_messages and control_messages, the two bells) and the worker process. The
// frame block lives for a receiver run; a control block is made for every worker start and inherited by that
// child only.
//
// A frame crosses without text and without polling: the worker writes pixels and header into the
// slot that does not hold the newest frame, under that slot's lock, makes it the newest and rings
// the parent's bell; the parent, woken, copies the newest slot out under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// descriptor numbers and sizes only. Throws std::system_error.
WorkerLink start_worker(const std::string& kind, const SharedBlock& frames);

// The worker's view of the channel, from its arguments (descriptor and size of the frame block, of
// the control block, then the two bells). Throws std::runtime_error for malformed arguments and
// std::system_error for descriptors that are not the blocks.
struct ChildChannel {
    SharedBlock frames;
    ControlBlock control;
};
ChildChannel attach_child_channel(const std::vector<std::string>& args);

// Bytes one slot of a frame block holds.
inline std::size_t slot_capacity(const SharedBlock& frames) {
    return frames.size() / FRAME_SLOTS;
}

// The steady clock in nanoseconds (CLOCK_MONOTONIC, the same in every process of the machine): the
// clock of a header's capture time.
std::int64_t monotonic_ns();

// Child: writes a frame of h rows of w × 4 bytes (contiguous) into the free slot with its header,
// raising `seq`, makes the slot the newest and rings the parent. A frame larger than a slot is
// neither written nor announced (false).
// With `ring_parent` false the parent is not rung: the next ring (of a status item that follows at
// once, say) announces the frame too, so the parent finds both in one pass.
bool write_frame(const SharedBlock& frames, const ControlBlock& control, const std::uint8_t* pixels, int w,
                 int h, std::int64_t& seq, std::int64_t capture_ns, bool ring_parent = true);
// The same with the bytes written by `fill` straight into the slot under its lock; when `fill`
// returns false (or throws) the frame is not announced and `seq` stays.
bool write_frame_with(const SharedBlock& frames, const ControlBlock& control, int w, int h, std::int64_t& seq,
                      std::int64_t capture_ns, const std::function<bool(std::uint8_t*)>& fill,
                      bool ring_parent = true);

// What taking the newest frame came to.
enum class FrameTake {
    None,       // no frame, or the newest is the one already taken
    Taken,      // copied; the header says what
    TimedOut,   // the slot's lock was not had in time
    OwnerDied,  // the worker died holding the slot's lock; the slot is skipped
    BadHeader,  // a header no worker writes (size, stride or format): skipped
    NoTarget,   // `target` gave no memory for it
};

// Parent: when the newest slot holds a frame whose sequence differs from `last_seq`, copies it under
// the slot's lock, waiting at most `timeout` seconds for it, into the memory `target` gives for its
// header: height rows of width × 4 bytes without gaps. `header` is the slot's header whenever one
// was read.
FrameTake take_newest_frame(const SharedBlock& frames, const ControlBlock& control, std::int64_t last_seq,
                            double timeout, FrameHeader& header,
                            const std::function<std::uint8_t*(const FrameHeader&)>& target);

}  // namespace spotwright::video::worker
