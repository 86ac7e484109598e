// How a receive thread takes a burst of datagrams in few wake-ups. A console sends its universes as
// a burst that trickles in over a fraction of a millisecond; woken for its first datagrams, the
// thread hands them out at once, waits a moment on its waker alone and drains the socket again.
//
// The one rule: whoever takes console input folds it for BURST_FOLD from its first datagram (the
// DMX engine builds that long after the first notification of a gathering), so the thread's wait
// ends well inside that fold, at GATHER_END from the wake-up that opened it. Whatever it hands out
// after the wait still reaches the build its first datagrams started, and nothing comes to the wire
// later than if each datagram had been handed out as it came. A wake-up later in the same fold waits
// until GATHER_END as well, and one after it hands out at once; the first wake-up after the fold
// opens the next one. A steady trickle so costs at most two wake-ups per fold and whatever comes in
// its last BURST_FOLD - GATHER_END.
//
// Not thread-safe: one object per receive thread. The caller reads the clock (steady).
#pragma once

#include <chrono>
#include <optional>

namespace spotwright::net {

inline constexpr std::chrono::microseconds BURST_FOLD{1000};
inline constexpr std::chrono::microseconds GATHER_END{650};
static_assert(GATHER_END < BURST_FOLD, "the gathered datagrams must be handed out inside the fold");

class BurstGather {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // A wake-up at `woke` has handed out what it drained: until when the thread waits before it drains
    // again, or nullopt to go back to waiting for the socket at once.
    std::optional<TimePoint> wait_until(TimePoint woke) {
        if (!_open || woke >= _fold_start + BURST_FOLD) {
            _fold_start = woke;
            _open = true;
        }
        const TimePoint end = _fold_start + GATHER_END;
        if (woke >= end) return std::nullopt;
        return end;
    }

private:
    TimePoint _fold_start{};
    bool _open = false;
};

}  // namespace spotwright::net
