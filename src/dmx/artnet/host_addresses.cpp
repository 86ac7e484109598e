/*
 * Tells whether an address belongs to this host, from a list cached for one second and shared by
 * all threads, and works out the source and broadcast address for a bind address, reading the
 * interfaces anew on such a call.
 */
#include "dmx/artnet/host_addresses.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "net/udp_socket.h"

namespace spotwright::dmx::artnet {

namespace {

constexpr auto REFRESH_AFTER = std::chrono::seconds(1);

struct Cache {
    std::mutex lock;  // guards addresses and read_at
    std::shared_ptr<const std::vector<std::string>> addresses;
    std::chrono::steady_clock::time_point read_at;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

bool detail::is_own_host_address(const std::string& ip) {
    auto& c = cache();
    auto now = std::chrono::steady_clock::now();
    std::shared_ptr<const std::vector<std::string>> addresses;
    {
        std::lock_guard lock(c.lock);
        // The pointer is null until the first read. Copying it keeps the list alive for the search
        // below, which runs unlocked, even if another thread replaces the cached one.
        if (c.addresses && now - c.read_at < REFRESH_AFTER) addresses = c.addresses;
    }
    if (!addresses) {
        // Read outside the lock; two threads refreshing at once both store a correct list.
        addresses = std::make_shared<const std::vector<std::string>>(net::list_host_ipv4_addresses());
        std::lock_guard lock(c.lock);
        c.addresses = addresses;
        c.read_at = now;
    }
    return std::find(addresses->begin(), addresses->end(), ip) != addresses->end();
}

OutputRoute detail::output_route(const std::string& bind_ip) {
    OutputRoute route;
    const auto bytes = net::parse_ipv4(bind_ip);
    if (!bytes || *bytes == net::Ipv4Bytes{}) return route;
    route.source = bytes;
    bool held = false;
    for (const auto& entry : net::list_host_ipv4_interfaces(true)) {
        if (entry.address != bind_ip) continue;
        held = true;
        if (!entry.broadcast.empty()) {
            route.broadcast_ip = entry.broadcast;
            return route;
        }
    }
    if (!held) route.broadcast_ip.clear();
    return route;
}

}  // namespace spotwright::dmx::artnet
