#include "video/worker/channel.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "core/loose_values.h"

namespace spotwright::video::worker {

namespace {

// Widest and tallest frame a header may name: far above any source, far below overflow.
constexpr std::int32_t MAX_SIDE = 1 << 15;
constexpr std::size_t CHILD_ARGS = 6;

std::size_t frame_bytes(int w, int h) {
    return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
}

bool header_fits(const FrameHeader& header, std::size_t capacity) {
    if (header.format != FRAME_FORMAT_BGRA) return false;
    if (header.width <= 0 || header.height <= 0 || header.width > MAX_SIDE || header.height > MAX_SIDE)
        return false;
    const auto row = static_cast<std::uint64_t>(header.width) * 4;
    if (header.stride < 0 || static_cast<std::uint64_t>(header.stride) < row) return false;
    const std::uint64_t needed = static_cast<std::uint64_t>(header.height - 1) * header.stride + row;
    return header.bytes == needed && needed <= capacity;
}

}  // namespace

WorkerLink start_worker(const std::string& kind, const SharedBlock& frames) {
    WorkerLink link{ControlBlock::create(), {}};
    const std::vector<std::string> args = {
        std::to_string(FIRST_CHILD_FD),     std::to_string(frames.size()),
        std::to_string(FIRST_CHILD_FD + 1), std::to_string(link.control.size()),
        std::to_string(FIRST_CHILD_FD + 2), std::to_string(FIRST_CHILD_FD + 3)};
    link.process = WorkerProcess::spawn(
        kind,
        {frames.fd(), link.control.fd(), link.control.parent_bell().fd(), link.control.worker_bell().fd()},
        args);
    // The child holds its own descriptor; the mapping is all the parent needs.
    link.control.close_fd();
    return link;
}

ChildChannel attach_child_channel(const std::vector<std::string>& args) {
    if (args.size() < CHILD_ARGS) throw std::runtime_error("worker channel arguments missing");
    std::int64_t numbers[CHILD_ARGS];
    for (std::size_t i = 0; i < CHILD_ARGS; ++i) {
        const auto value = core::loose_int(std::string_view(args[i]));
        if (!value || *value < 0) throw std::runtime_error("worker channel argument is not a number");
        numbers[i] = *value;
    }
    ChildChannel channel{
        SharedBlock::attach(static_cast<int>(numbers[0]), static_cast<std::size_t>(numbers[1])),
        ControlBlock::attach(static_cast<int>(numbers[2]), static_cast<std::size_t>(numbers[3]),
                             static_cast<int>(numbers[4]), static_cast<int>(numbers[5]))};
    channel.frames.close_fd();
    channel.control.close_fd();
    return channel;
}

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool write_frame(const SharedBlock& frames, const ControlBlock& control, const std::uint8_t* pixels, int w,
                 int h, std::int64_t& seq, std::int64_t capture_ns, bool ring_parent) {
    return write_frame_with(
        frames, control, w, h, seq, capture_ns,
        [&](std::uint8_t* out) {
            std::memcpy(out, pixels, frame_bytes(w, h));
            return true;
        },
        ring_parent);
}

bool write_frame_with(const SharedBlock& frames, const ControlBlock& control, int w, int h, std::int64_t& seq,
                      std::int64_t capture_ns, const std::function<bool(std::uint8_t*)>& fill,
                      bool ring_parent) {
    const std::size_t nbytes = frame_bytes(w, h);
    const std::size_t capacity = slot_capacity(frames);
    if (w <= 0 || h <= 0 || w > MAX_SIDE || h > MAX_SIDE || nbytes > capacity) return false;
    // The slot that does not hold the newest frame: a reader copies only the newest.
    const std::uint32_t newest = control.newest_slot();
    const int slot = newest == 0 ? 1 : 0;
    bool filled = false;
    {
        FrameLock lock = control.slot_lock(slot);
        lock.lock();
        try {
            filled = fill(frames.data() + static_cast<std::size_t>(slot) * capacity);
        } catch (...) {
            lock.unlock();
            throw;
        }
        if (filled) {
            control.slot_header(slot) =
                FrameHeader{seq + 1, w, h, w * 4, FRAME_FORMAT_BGRA, nbytes, capture_ns};
        }
        lock.unlock();
    }
    if (!filled) return false;
    seq += 1;
    control.set_newest_slot(static_cast<std::uint32_t>(slot));
    if (ring_parent) control.parent_bell().ring();
    return true;
}

FrameTake take_newest_frame(const SharedBlock& frames, const ControlBlock& control, std::int64_t last_seq,
                            double timeout, FrameHeader& header,
                            const std::function<std::uint8_t*(const FrameHeader&)>& target) {
    const std::uint32_t newest = control.newest_slot();
    if (newest >= static_cast<std::uint32_t>(FRAME_SLOTS)) return FrameTake::None;
    const int slot = static_cast<int>(newest);
    FrameLock lock = control.slot_lock(slot);
    switch (lock.try_lock_for(timeout)) {
        case LockResult::Acquired:
            break;
        case LockResult::TimedOut:
            return FrameTake::TimedOut;
        case LockResult::OwnerDied:
            return FrameTake::OwnerDied;
    }
    // Under the lock the header and the pixels belong to one frame, even when the worker has moved on
    // to this slot since it was the newest.
    header = control.slot_header(slot);
    FrameTake result = FrameTake::Taken;
    if (header.sequence == 0 || header.sequence == last_seq) {
        result = FrameTake::None;
    } else if (!header_fits(header, slot_capacity(frames))) {
        result = FrameTake::BadHeader;
    } else if (std::uint8_t* out = target(header)) {
        const std::uint8_t* in = frames.data() + static_cast<std::size_t>(slot) * slot_capacity(frames);
        const std::size_t row = static_cast<std::size_t>(header.width) * 4;
        if (static_cast<std::size_t>(header.stride) == row) {
            std::memcpy(out, in, row * static_cast<std::size_t>(header.height));
        } else {
            for (std::int32_t y = 0; y < header.height; ++y)
                std::memcpy(out + row * static_cast<std::size_t>(y),
                            in + static_cast<std::size_t>(header.stride) * y, row);
        }
    } else {
        result = FrameTake::NoTarget;
    }
    lock.unlock();
    return result;
}

}  // namespace spotwright::video::worker
