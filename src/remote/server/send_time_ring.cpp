/*
 * Overwrites the oldest stamp once the ring is full and derives the frame rate from the intervals
 * between recent stamps.
 */
#include "remote/server/send_time_ring.h"

#include "core/loose_values.h"

namespace spotwright::remote {

void SendTimeRing::push(double stamp) {
    _stamps[_next] = stamp;
    _next = (_next + 1) % CAPACITY;
    if (_size < CAPACITY) ++_size;
}

int SendTimeRing::rate(double now) const {
    std::size_t count = 0;
    double oldest = 0.0;
    double newest = 0.0;
    // Adding CAPACITY first keeps the unsigned difference from wrapping; with 3 stamps and _next
    // at 3 this gives 0.
    const std::size_t first = (_next + CAPACITY - _size) % CAPACITY;
    for (std::size_t i = 0; i < _size; ++i) {
        const double stamp = _stamps[(first + i) % CAPACITY];
        if (now - stamp > WINDOW_S) continue;
        if (count == 0) oldest = stamp;
        newest = stamp;
        ++count;
    }
    if (count < 2 || !(newest - oldest > 0.0)) return 0;
    // Stamps at 10.0, 10.1 and 10.2 span two intervals: 2 / 0.2 gives 10.
    return static_cast<int>(core::round_half_even(static_cast<double>(count - 1) / (newest - oldest)));
}

}  // namespace spotwright::remote
