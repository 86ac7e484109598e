// The worker's one clock for packet times: the steady clock in nanoseconds (CLOCK_MONOTONIC, the
// clock of the frames' capture times).
#pragma once

#include <chrono>
#include <cstdint>

namespace spotwright::video::stream {

inline std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace spotwright::video::stream
