// The workspace's view of the discovery advert: the program's link drives a real
// LanDiscoveryBroadcaster; tests hand the workspace a factory of recording links, so plain tests
// never broadcast. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "remote/protocol.h"

namespace spotwright::workspace {

class DiscoveryLink {
public:
    virtual ~DiscoveryLink() = default;
    // Starts sending the advert once per period; nothing when started already. May throw
    // net::SocketError when no socket can be opened.
    virtual void start() = 0;
    // The advert of the next period on.
    virtual void update_advert(remote::ServerAdvert advert) = 0;
    // Stops sending; harmless when stopped.
    virtual void stop() = 0;
};

// Makes a stopped link for an advert, a bind address and a broadcast address (both trimmed texts,
// either possibly empty), with the broadcaster's default period of 1.0 s.
using DiscoveryLinkFactory = std::function<std::unique_ptr<DiscoveryLink>(
    remote::ServerAdvert advert, const std::string& bind_ip, const std::string& broadcast_addr)>;

// Links over the real broadcaster, sending to `port` (the discovery port unless a test names another).
DiscoveryLinkFactory make_program_discovery_factory(std::uint16_t port = remote::DISCOVERY_PORT);

}  // namespace spotwright::workspace
