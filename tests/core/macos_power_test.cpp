/*
 * Pins down that beginning a process activity yields a token, also kept in the module's own slot,
 * on macOS, and a null token elsewhere.
 */
#include "core/macos_power.h"

#include <gtest/gtest.h>

namespace spotwright::core::macos_power {
namespace {

TEST(PowerActivity, HeldOnlyOnMacos) {
    const ActivityToken token = begin_process_activity();
#ifdef __APPLE__
    EXPECT_NE(token, nullptr);
    EXPECT_EQ(detail::activity_token(), token);
#else
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(begin_process_activity("any other reason"), nullptr);
    EXPECT_EQ(detail::activity_token(), nullptr);
#endif
}

}  // namespace
}  // namespace spotwright::core::macos_power
