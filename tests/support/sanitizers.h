// Whether this is the sanitizer build (SPOTWRIGHT_SANITIZE: AddressSanitizer and
// UndefinedBehaviorSanitizer together, told here by the former). The few tests whose subject the
// sanitizers change (resident memory, the forced stop of a thread) say so and skip only there.
#pragma once

namespace spotwright::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SANITIZED_BUILD = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

}  // namespace spotwright::test
