// Keeps the process out of App Nap on macOS: one long-lived process activity, begun at start-up and
// never ended, so background timers and threads (the remote video relay) run at full speed while the
// window is hidden. On other systems the call does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace spotwright::core::macos_power {

// Activity options as macOS publishes them (NSActivityIdleSystemSleepDisabled, NSActivityUserInitiated).
inline constexpr std::uint64_t _NSActivityIdleSystemSleepDisabled = 1ULL << 20;
inline constexpr std::uint64_t _NSActivityUserInitiated = 0x00FFFFFFULL | _NSActivityIdleSystemSleepDisabled;

inline constexpr const char* DEFAULT_ACTIVITY_REASON = "Spotwright live relay";

// An opaque handle of the begun activity; nullptr stands for "no activity".
using ActivityToken = void*;

// Begins the activity and returns its token (also kept by this module for the life of the process).
// Returns nullptr on other systems and when any runtime call fails; never throws. GUI thread, once.
ActivityToken begin_process_activity(const std::string& reason = DEFAULT_ACTIVITY_REASON);

namespace detail {
// The token held by the module (nullptr before a successful call).
ActivityToken activity_token();
}  // namespace detail

}  // namespace spotwright::core::macos_power
