/*
 * Lays out and runs the shared block through which the server and one worker exchange frame
 * headers and JSON items. The block starts with a ControlHeader, followed by the slot bytes of the
 * status ring and then those of the control ring, all at offsets computed from SHAPES. One process
 * calls create and the other maps the same bytes with attach, which checks size and magic first.
 * Frame slots and rings are guarded by their own mutexes, while the newest slot number is a plain
 * atomic. Posting an item copies it into a ring and then rings the other side's bell.
 */
#include "video/worker/control_block.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <system_error>

namespace spotwright::video::worker {

namespace {

constexpr std::uint32_t MAGIC = 0x53575744;  // "SWWD": the layout with frame slots

struct FrameSlot {
    pthread_mutex_t lock;
    FrameHeader header;
};

// Mapped by both processes, so a change of any field here changes the layout for both. The rings
// hold only bookkeeping; their item bytes lie behind this struct, at ring_offset.
struct ControlHeader {
    std::uint32_t magic;
    std::atomic<std::uint32_t> newest_slot;
    FrameSlot slots[FRAME_SLOTS];
    RingHeader rings[2];
};
// The newest slot is read and written by two processes without a lock.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct QueueShape {
    std::size_t capacity;
    std::size_t slot_size;
};
// The index is the ring number used throughout: 0 is the status queue, 1 the control queue,
// matching the arguments of _queue.
constexpr QueueShape SHAPES[2] = {{STATUS_CAPACITY, STATUS_SLOT_SIZE}, {CTRL_CAPACITY, CTRL_SLOT_SIZE}};

// Each slot begins with the length of its text, so texts need no terminator and may be empty.
constexpr std::size_t SLOT_HEADER = sizeof(std::uint32_t);

// Rounds up to a multiple of 64: 100 becomes 128, while 128 stays 128.
constexpr std::size_t align_up(std::size_t value) {
    return (value + 63) / 64 * 64;
}

constexpr std::size_t ring_bytes(const QueueShape& shape) {
    return align_up(shape.capacity * (SLOT_HEADER + shape.slot_size));
}

// Ring 1 starts 32 * (4 + 2048) = 65664 bytes after ring 0, already a multiple of 64. Index 2
// gives the end of the last ring, which block_size uses as the total.
constexpr std::size_t ring_offset(int index) {
    std::size_t offset = align_up(sizeof(ControlHeader));
    for (int i = 0; i < index; ++i) offset += ring_bytes(SHAPES[i]);
    return offset;
}

void init_robust_mutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    // With error checking, a thread that locks a mutex it already holds gets an error, which
    // lock_robust throws, instead of hanging.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    const int rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_mutex_init");
}

// Takes a robust mutex; a dead holder's lock is made consistent and kept.
void lock_robust(pthread_mutex_t* mutex) {
    const int rc = pthread_mutex_lock(mutex);
    if (rc == EOWNERDEAD) {
        // Without this call the next unlock would leave the mutex unusable for both processes for
        // good.
        pthread_mutex_consistent(mutex);
        return;
    }
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "pthread_mutex_lock");
}

// Holds a ring's mutex for one scope, so early returns and exceptions in SlotQueue release it too.
class RingLock {
public:
    explicit RingLock(pthread_mutex_t* mutex) : _mutex(mutex) { lock_robust(_mutex); }
    ~RingLock() { pthread_mutex_unlock(_mutex); }
    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;

private:
    pthread_mutex_t* _mutex;
};

}  // namespace

void FrameLock::lock() {
    lock_robust(_mutex);
}

// The deadline is absolute and on the monotonic clock, so setting the wall clock neither shortens
// nor stretches the wait.
LockResult FrameLock::try_lock_for(double seconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto nanos = static_cast<long long>(seconds * 1e9);
    deadline.tv_sec += static_cast<time_t>(nanos / 1000000000LL);
    deadline.tv_nsec += static_cast<long>(nanos % 1000000000LL);
    // The nanosecond field must stay below one second. With 1.25 s added to a clock at .9 s, the
    // sum of 1150000000 ns becomes one more second and 150000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    const int rc = pthread_mutex_clocklock(_mutex, CLOCK_MONOTONIC, &deadline);
    if (rc == 0) return LockResult::Acquired;
    if (rc == ETIMEDOUT) return LockResult::TimedOut;
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(_mutex);
        // Released here, so the caller must call unlock only after Acquired, not after OwnerDied.
        pthread_mutex_unlock(_mutex);
        return LockResult::OwnerDied;
    }
    throw std::system_error(rc, std::generic_category(), "frame lock");
}

void FrameLock::unlock() {
    pthread_mutex_unlock(_mutex);
}

bool SlotQueue::put(std::string_view text) {
    if (text.size() > _header->slot_size) return false;
    RingLock lock(&_header->lock);
    if (_header->count >= _header->capacity) return false;
    // The first free slot follows the newest item and wraps: with capacity 8, head 6 and count 3,
    // the item goes to slot 1.
    const std::uint32_t slot = (_header->head + _header->count) % _header->capacity;
    std::uint8_t* at = _slots + slot * (SLOT_HEADER + _header->slot_size);
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(at, &length, SLOT_HEADER);
    std::memcpy(at + SLOT_HEADER, text.data(), text.size());
    // The count moves last, so a writer that dies mid-copy leaves the ring as it was.
    _header->count += 1;
    return true;
}

std::optional<std::string> SlotQueue::get() {
    RingLock lock(&_header->lock);
    if (_header->count == 0) return std::nullopt;
    const std::uint8_t* at = _slots + _header->head * (SLOT_HEADER + _header->slot_size);
    std::uint32_t length = 0;
    std::memcpy(&length, at, SLOT_HEADER);
    // The length comes from shared memory; the cap keeps the copy inside this slot whatever value
    // is found there.
    if (length > _header->slot_size) length = _header->slot_size;
    // Copied out before head and count move, since the slot may be overwritten once the lock is
    // released, and a failed allocation leaves the item queued.
    std::string text(reinterpret_cast<const char*>(at + SLOT_HEADER), length);
    _header->head = (_header->head + 1) % _header->capacity;
    _header->count -= 1;
    return text;
}

// A snapshot: the other process may put or get as soon as the lock is released.
std::size_t SlotQueue::size() const {
    RingLock lock(&_header->lock);
    return _header->count;
}

// The item is already off the queue when it is parsed, so an unreadable one is consumed and cannot
// block those behind it.
std::optional<core::Json> SlotQueue::get_json() {
    auto text = get();
    if (!text) return std::nullopt;
    try {
        return core::parse_json(*text);
    } catch (const core::JsonParseError&) {
        return core::Json();
    }
}

std::size_t ControlBlock::block_size() {
    return ring_offset(2);
}

ControlBlock ControlBlock::create() {
    ControlBlock control;
    control._block = SharedBlock::create("spotwright-control", block_size());
    // Value-initialising zeroes the header, which gives empty rings and frame sequences of 0.
    auto* header = new (control._block.data()) ControlHeader{};
    header->magic = MAGIC;
    // Zero would name slot 0 as the newest, so the empty marker has to be stored explicitly.
    header->newest_slot.store(NO_SLOT);
    for (FrameSlot& slot : header->slots) init_robust_mutex(&slot.lock);
    for (int i = 0; i < 2; ++i) {
        init_robust_mutex(&header->rings[i].lock);
        header->rings[i].capacity = static_cast<std::uint32_t>(SHAPES[i].capacity);
        header->rings[i].slot_size = static_cast<std::uint32_t>(SHAPES[i].slot_size);
    }
    control._parent_bell = Bell::create();
    control._worker_bell = Bell::create();
    return control;
}

ControlBlock ControlBlock::attach(int fd, std::size_t size, int parent_bell_fd, int worker_bell_fd) {
    // Checked before anything is taken over: on this throw the caller still owns all three
    // descriptors. After a magic mismatch the block's descriptor has been closed, but the bells'
    // have not been adopted.
    if (size != block_size()) {
        throw std::system_error(EINVAL, std::generic_category(), "control block of another layout");
    }
    ControlBlock control;
    control._block = SharedBlock::attach(fd, size);
    const auto* header = reinterpret_cast<const ControlHeader*>(control._block.data());
    if (header->magic != MAGIC) {
        throw std::system_error(EINVAL, std::generic_category(), "not a control block");
    }
    control._parent_bell = Bell::adopt(parent_bell_fd);
    control._worker_bell = Bell::adopt(worker_bell_fd);
    return control;
}

namespace {

// The index is not checked: it must be below FRAME_SLOTS, so compare newest_slot with NO_SLOT
// before passing it on.
FrameSlot& slot_of(const SharedBlock& block, int slot) {
    return reinterpret_cast<ControlHeader*>(block.data())->slots[slot];
}

}  // namespace

FrameLock ControlBlock::slot_lock(int slot) const {
    return FrameLock(&slot_of(_block, slot).lock);
}

FrameHeader& ControlBlock::slot_header(int slot) const {
    return slot_of(_block, slot).header;
}

std::uint32_t ControlBlock::newest_slot() const {
    return reinterpret_cast<ControlHeader*>(_block.data())->newest_slot.load(std::memory_order_acquire);
}

// The release store pairs with the acquire load in newest_slot: a reader that sees the new number
// also sees what was written before it. Call it after the slot is filled.
void ControlBlock::set_newest_slot(std::uint32_t slot) const {
    reinterpret_cast<ControlHeader*>(_block.data())->newest_slot.store(slot, std::memory_order_release);
}

// The bell rings after put has released the ring's lock, so the woken side does not run into it; a
// dropped item rings nothing.
bool ControlBlock::post_status(const core::Json& item) const {
    const bool put = status_messages().put_json(item);
    if (put) _parent_bell.ring();
    return put;
}

bool ControlBlock::post_control(const core::Json& item) const {
    const bool put = control_messages().put_json(item);
    if (put) _worker_bell.ring();
    return put;
}

// The queue object is only a pair of pointers into the mapping, so it must not outlive this block.
SlotQueue ControlBlock::_queue(int index) const {
    auto* header = reinterpret_cast<ControlHeader*>(_block.data());
    return SlotQueue(&header->rings[index], _block.data() + ring_offset(index));
}

}  // namespace spotwright::video::worker
