// The send times of the last video frames, and the frame rate they show.
#pragma once

#include <array>
#include <cstddef>

namespace spotwright::remote {

// The monotonic times (seconds) of the last CAPACITY frames sent, oldest first. Not thread-safe: the
// server guards it with its video lock.
class SendTimeRing {
public:
    static constexpr std::size_t CAPACITY = 240;
    // Stamps at most this old count for the rate; a stamp exactly this old counts.
    static constexpr double WINDOW_S = 2.0;

    // Adds a stamp, dropping the oldest once the ring is full.
    void push(double stamp);
    std::size_t size() const { return _size; }
    // Frames per second over the stamps of the last WINDOW_S before `now`: (count - 1) over the span
    // from the oldest to the newest of them, rounded half to even; 0 with fewer than two such stamps
    // or no time between them.
    int rate(double now) const;

private:
    std::array<double, CAPACITY> _stamps{};
    std::size_t _next = 0;  // where the next stamp goes
    std::size_t _size = 0;
};

}  // namespace spotwright::remote
