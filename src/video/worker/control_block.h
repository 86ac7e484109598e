// The control block of one worker start: the fixed binary header of each frame slot with the lock
// that guards the slot, the number of the slot that holds the newest frame, and the two bounded
// queues between server and worker (status_messages and control_messages), all in one shared block private to
// the two processes; and the two bells that wake each side: the parent's (rung by the worker after a frame or
// a status item) and the worker's (rung by the parent after a control item).
//
// Every lock is a robust process-shared mutex, so a process that dies holding one never blocks the
// other. Queues are rings of fixed-size slots, one text per item (the channel writes JSON texts);
// put and get never wait for the other side, and an item too big for its slot fails like a full
// queue. No text crosses per frame: a frame is announced by its header and the parent's bell.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "video/worker/bell.h"
#include "video/worker/shared_block.h"

namespace spotwright::video::worker {

enum class LockResult { Acquired, TimedOut, OwnerDied };

class FrameLock {
public:
    explicit FrameLock(pthread_mutex_t* mutex) : _mutex(mutex) {}
    // Waits as long as it takes. A lock left by a dead holder is taken over (the guarded bytes are
    // rewritten by the caller anyway).
    void lock();
    // Waits at most `seconds`. OwnerDied: the last holder died holding it; the lock is made usable
    // again and released, and the caller skips what it guarded.
    LockResult try_lock_for(double seconds);
    void unlock();

private:
    pthread_mutex_t* _mutex;
};

// Pixel formats a frame header names.
inline constexpr std::uint32_t FRAME_FORMAT_BGRA = 1;  // 4 bytes a pixel: blue, green, red, alpha

// The fixed header of one frame slot, written with the slot's pixels under the slot's lock. A slot
// whose sequence is 0 holds no frame yet.
struct FrameHeader {
    std::int64_t sequence;    // the worker's frame count: 1 for its first frame
    std::int32_t width;       // pixels
    std::int32_t height;      // rows
    std::int32_t stride;      // bytes from one row to the next
    std::uint32_t format;     // FRAME_FORMAT_BGRA
    std::uint64_t bytes;      // bytes of the frame from the slot's start: (height - 1) * stride + width * 4
    std::int64_t capture_ns;  // when the picture arrived in the worker, steady-clock nanoseconds
};

// The frame block holds this many slots of frames.size() / FRAME_SLOTS bytes each: the worker
// writes into the one that does not hold the newest frame, so a reader copying the newest never
// holds up the next write.
inline constexpr int FRAME_SLOTS = 2;
// The newest slot before the first frame.
inline constexpr std::uint32_t NO_SLOT = 0xffffffffu;

struct RingHeader {
    pthread_mutex_t lock;
    std::uint32_t capacity;
    std::uint32_t slot_size;  // bytes of text one slot holds
    std::uint32_t head;       // slot of the oldest item
    std::uint32_t count;
};

class SlotQueue {
public:
    SlotQueue(RingHeader* header, std::uint8_t* slot_bytes) : _header(header), _slots(slot_bytes) {}
    std::size_t capacity() const { return _header->capacity; }
    std::size_t slot_size() const { return _header->slot_size; }

    // False when the queue is full or the text does not fit a slot.
    bool put(std::string_view text);
    // The oldest item, or none when the queue is empty.
    std::optional<std::string> get();
    std::size_t size() const;

    bool put_json(const core::Json& item) { return put(core::dump_json(item)); }
    // The oldest item read as JSON (a null value when it is not valid JSON), or none when empty.
    std::optional<core::Json> get_json();

private:
    void _lock() const;
    RingHeader* _header;
    std::uint8_t* _slots;
};

// Capacities and slot sizes of the two queues.
inline constexpr std::size_t STATUS_CAPACITY = 32;
inline constexpr std::size_t CTRL_CAPACITY = 8;
inline constexpr std::size_t STATUS_SLOT_SIZE = 2048;
// A control item carries a whole video_feed record.
inline constexpr std::size_t CTRL_SLOT_SIZE = 64 * 1024;

class ControlBlock {
public:
    // A fresh block with its locks, empty slots and queues, and two new bells. Throws
    // std::system_error.
    static ControlBlock create();
    // The block a parent created, from inherited descriptors (the block's, then the parent's and the
    // worker's bell). Throws std::system_error when the first is not one.
    static ControlBlock attach(int fd, std::size_t size, int parent_bell_fd, int worker_bell_fd);
    static std::size_t block_size();

    int fd() const { return _block.fd(); }
    std::size_t size() const { return _block.size(); }
    void close_fd() { _block.close_fd(); }

    FrameLock slot_lock(int slot) const;
    // The slot's header; read and written only under its lock.
    FrameHeader& slot_header(int slot) const;
    // The slot holding the newest frame, NO_SLOT before the first.
    std::uint32_t newest_slot() const;
    void set_newest_slot(std::uint32_t slot) const;

    SlotQueue status_messages() const { return _queue(0); }
    SlotQueue control_messages() const { return _queue(1); }

    // Woken by the worker: a frame was published or a status item put.
    const Bell& parent_bell() const { return _parent_bell; }
    // Woken by the parent: a control item was put. The worker's own threads may ring it too.
    const Bell& worker_bell() const { return _worker_bell; }

    // A status item for the parent (dropped when status_messages is full), then the parent's bell.
    bool post_status(const core::Json& item) const;
    // A control item for the worker (false when control_messages is full), then the worker's bell.
    bool post_control(const core::Json& item) const;

private:
    SlotQueue _queue(int index) const;
    SharedBlock _block;
    Bell _parent_bell;
    Bell _worker_bell;
};

}  // namespace spotwright::video::worker
