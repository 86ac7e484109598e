#include "dmx/artnet/registries.h"

#include <gtest/gtest.h>

#include "dmx/artnet/endpoint.h"

using namespace spotwright::dmx::artnet;
using Ips = std::set<std::string>;

TEST(ArtNetActiveOutputRegistry, NormalisesAndKeysByText) {
    EXPECT_TRUE(detail::get_active_output_universes("reg-a").empty());
    detail::mark_active_output_universe("reg-a", 32768);
    detail::mark_active_output_universe("reg-a", 1);
    detail::mark_active_output_universe("reg-a", 1);
    auto copy = detail::get_active_output_universes("reg-a");
    EXPECT_EQ(copy, (UniverseSet{0, 1}));
    copy.insert(99);
    EXPECT_EQ(detail::get_active_output_universes("reg-a"), (UniverseSet{0, 1})) << "readers get copies";

    detail::mark_active_output_universe("", 5);
    EXPECT_TRUE(detail::get_active_output_universes("0.0.0.0").empty()) << "keys are texts, not addresses";
    EXPECT_TRUE(detail::is_active_output_universe_anywhere(32773));
    EXPECT_FALSE(detail::is_active_output_universe_anywhere(6));
    detail::clear_registries_for("reg-a");
    detail::clear_registries_for("");
}

TEST(ArtNetSubscriberRegistry, ReplacesWholeMapsAndDropsEmptyAddresses) {
    detail::set_subscribers("reg-b", {{1, {"10.0.0.20", ""}}, {2, {""}}, {32769, {"10.0.0.30"}}});
    EXPECT_EQ(detail::get_subscribers("reg-b", 1), (Ips{"10.0.0.30"}))
        << "32769 is universe 1 and replaces its set";
    EXPECT_TRUE(detail::get_subscribers("reg-b", 2).empty());
    detail::set_subscribers("reg-c", {{32767, {"10.0.0.40", "10.0.0.40"}}});
    EXPECT_EQ(detail::get_subscribers("reg-c", -1), (Ips{"10.0.0.40"}));

    detail::set_subscribers("reg-b", {});
    EXPECT_TRUE(detail::get_subscribers("reg-b", 1).empty());
    EXPECT_EQ(detail::get_subscribers("reg-c", 32767), (Ips{"10.0.0.40"}))
        << "other bind addresses untouched";
    EXPECT_TRUE(detail::get_subscribers("never-seen", 1).empty());
    detail::clear_registries_for("reg-b");
    detail::clear_registries_for("reg-c");
}

TEST(ArtNetSubscriberRegistry, LastEndpointReleaseClearsOnlyItsBindAddress) {
    detail::set_endpoint_port_for_tests(0);
    auto first = acquire_endpoint("bind-a");
    auto second = acquire_endpoint("bind-b");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->bind_ip, "bind-a");
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 2);
    for (const char* bind : {"bind-a", "bind-b"}) {
        detail::mark_active_output_universe(bind, 3);
        detail::set_subscribers(bind, {{3, {"127.0.0.2"}}});
    }

    release_endpoint("bind-a");
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 1);
    EXPECT_FALSE(first->is_closed());
    EXPECT_EQ(detail::get_active_output_universes("bind-a"), (UniverseSet{3})) << "not the last release";

    release_endpoint("bind-b");  // the last user names B: B's entries go, A's stay
    EXPECT_TRUE(first->is_closed());
    EXPECT_TRUE(detail::get_active_output_universes("bind-b").empty());
    EXPECT_TRUE(detail::get_subscribers("bind-b", 3).empty());
    EXPECT_EQ(detail::get_active_output_universes("bind-a"), (UniverseSet{3}));
    EXPECT_EQ(detail::get_subscribers("bind-a", 3), (Ips{"127.0.0.2"}));

    release_endpoint("bind-a");  // no endpoint: nothing at all happens
    EXPECT_EQ(detail::get_active_output_universes("bind-a"), (UniverseSet{3}));

    auto fresh = acquire_endpoint("bind-a");
    EXPECT_NE(fresh, first);
    EXPECT_FALSE(fresh->is_closed());
    fresh.reset();
    release_endpoint("bind-a");
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 0);
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}
