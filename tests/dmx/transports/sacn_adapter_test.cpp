#include "dmx/transports/sacn_adapter.h"

#include <gtest/gtest.h>

namespace spotwright::dmx::transports {
namespace {

TEST(SacnEngineAdapter, TheSenderIsConfiguredFromTheGroupsFirstRow) {
    engine::SenderConfig config{"10.0.0.1", {}};
    config.row.mode = "multicast";
    config.row.destination_ip = "239.255.0.1";
    config.row.priority = 120;
    const sacn::SacnConfig built = sacn_sender_config(config);
    EXPECT_EQ(built.bind_ip, "10.0.0.1");
    EXPECT_EQ(built.mode, "multicast");
    EXPECT_EQ(built.dest_ip, "239.255.0.1");
    EXPECT_EQ(built.priority, 120);
    EXPECT_FALSE(built.validate());

    // A priority beyond int reaches the sender as the nearest int, which it refuses.
    config.row.priority = std::int64_t{1} << 40;
    EXPECT_EQ(sacn_sender_config(config).priority, INT32_MAX);
    EXPECT_TRUE(sacn_sender_config(config).validate());
}

}  // namespace
}  // namespace spotwright::dmx::transports
