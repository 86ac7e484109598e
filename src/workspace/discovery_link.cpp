/*
 * Puts a LAN broadcaster behind the DiscoveryLink interface and supplies the factory that builds
 * such links. The port is fixed when the factory is made, the advert and both addresses come with
 * each call, and every link owns its own broadcaster, to which its calls are forwarded.
 */
#include "workspace/discovery_link.h"

#include <utility>

#include "remote/discovery.h"

namespace spotwright::workspace {

namespace {

class BroadcasterLink : public DiscoveryLink {
public:
    BroadcasterLink(remote::ServerAdvert advert, const std::string& bind_ip,
                    const std::string& broadcast_addr, std::uint16_t port)
        : _broadcaster(std::move(advert), 1.0, bind_ip, broadcast_addr, port) {}

    void start() override { _broadcaster.start(); }
    void update_advert(remote::ServerAdvert advert) override {
        _broadcaster.update_advert(std::move(advert));
    }
    void stop() override { _broadcaster.stop(); }

private:
    remote::LanDiscoveryBroadcaster _broadcaster;
};

}  // namespace

DiscoveryLinkFactory make_program_discovery_factory(std::uint16_t port) {
    // The port is captured by value, so the factory outlives this call.
    return
        [port](remote::ServerAdvert advert, const std::string& bind_ip, const std::string& broadcast_addr) {
            return std::unique_ptr<DiscoveryLink>(
                std::make_unique<BroadcasterLink>(std::move(advert), bind_ip, broadcast_addr, port));
        };
}

}  // namespace spotwright::workspace
