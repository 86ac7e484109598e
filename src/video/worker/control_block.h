// The control block of one worker start: the lock that guards the frame block and the three bounded
// queues between server and worker, all in one shared block private to the two processes.
//
// Every lock is a robust process-shared mutex, so a process that dies holding one never blocks the
// other. Queues are rings of fixed-size slots, one text per item (the channel writes JSON texts);
// put and get never wait for the other side, and an item too big for its slot fails like a full
// queue.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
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

// Capacities and slot sizes of the three queues.
inline constexpr std::size_t META_CAPACITY = 2;
inline constexpr std::size_t STATUS_CAPACITY = 32;
inline constexpr std::size_t CTRL_CAPACITY = 8;
inline constexpr std::size_t META_SLOT_SIZE = 256;
inline constexpr std::size_t STATUS_SLOT_SIZE = 2048;
// A control item carries a whole video_feed record.
inline constexpr std::size_t CTRL_SLOT_SIZE = 64 * 1024;

class ControlBlock {
public:
    // A fresh block with its locks and empty queues. Throws std::system_error.
    static ControlBlock create();
    // The block a parent created, from an inherited descriptor. Throws std::system_error when it is
    // not one.
    static ControlBlock attach(int fd, std::size_t size);
    static std::size_t block_size();

    int fd() const { return _block.fd(); }
    std::size_t size() const { return _block.size(); }
    void close_fd() { _block.close_fd(); }

    FrameLock frame_lock() const;
    SlotQueue meta_q() const { return _queue(0); }
    SlotQueue status_q() const { return _queue(1); }
    SlotQueue ctrl_q() const { return _queue(2); }

private:
    SlotQueue _queue(int index) const;
    SharedBlock _block;
};

}  // namespace spotwright::video::worker
