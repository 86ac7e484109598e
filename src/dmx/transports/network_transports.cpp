/*
 * Implements the engine's transport factory by handing each request to the matching Art-Net or
 * sACN adapter function, and puts together the service record the engine runs on. The factory
 * object holds no state of its own: a configuration goes in by reference, a callback is moved on,
 * and the caller owns the object that comes back. An exception from an adapter passes through to
 * the engine unchanged. Network interface changes take another path, straight into a free function
 * of the sACN code, so no sender or receiver has to be named for them.
 */
#include "dmx/transports/network_transports.h"

#include <string>
#include <vector>

#include "core/fixtures/fixture_catalog.h"
#include "dmx/sacn/endpoint.h"
#include "dmx/transports/artnet_adapter.h"
#include "dmx/transports/sacn_adapter.h"

namespace spotwright::dmx::transports {

namespace {

// Keeps the order and any duplicates, as UTF-8; an empty list gives an empty vector.
std::vector<std::string> to_strings(const QStringList& items) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) result.push_back(item.toStdString());
    return result;
}

class NetworkTransports : public engine::DmxTransportFactory {
public:
    std::unique_ptr<engine::DmxSender> create_artnet_sender(const engine::SenderConfig& cfg) override {
        return make_artnet_engine_sender(cfg);
    }
    std::unique_ptr<engine::DmxSender> create_sacn_sender(const engine::SenderConfig& cfg) override {
        return make_sacn_engine_sender(cfg);
    }
    std::unique_ptr<engine::ArtNetPollNode> create_artnet_poller(
        const engine::ArtNetPollerConfig& cfg) override {
        return make_artnet_engine_poller(cfg);
    }
    std::unique_ptr<engine::DmxReceiver> create_artnet_receiver(
        const engine::ArtNetReceiverConfig& cfg, engine::FrameCallback on_frame_received) override {
        return make_artnet_engine_receiver(cfg, std::move(on_frame_received));
    }
    std::unique_ptr<engine::DmxReceiver> create_sacn_receiver(
        const engine::SacnReceiverConfig& cfg, engine::FrameCallback on_frame_received) override {
        return make_sacn_engine_receiver(cfg, std::move(on_frame_received));
    }
    std::unique_ptr<engine::DmxReceiver> create_artnet_control_receiver(
        const engine::ArtNetReceiverConfig& cfg, engine::ControlPacketCallback on_packet) override {
        return make_artnet_engine_control_receiver(cfg, std::move(on_packet));
    }
    std::unique_ptr<engine::DmxReceiver> create_sacn_control_receiver(
        const engine::SacnReceiverConfig& cfg, engine::ControlPacketCallback on_packet) override {
        return make_sacn_engine_control_receiver(cfg, std::move(on_packet));
    }
    // Only the sACN endpoint code is called; the Art-Net adapters get nothing from here.
    void notify_nic_change(const QStringList& added, const QStringList& removed,
                           const QStringList& changed) override {
        sacn::notify_nic_change(to_strings(added), to_strings(removed), to_strings(changed));
    }
};

}  // namespace

std::shared_ptr<engine::DmxTransportFactory> make_network_transports() {
    return std::make_shared<NetworkTransports>();
}

engine::DmxEngineServices make_program_engine_services() {
    engine::DmxEngineServices services;
    // Captures nothing, so it can be called long after this function has returned. The catalog is
    // asked for on each call, not while the services are put together.
    services.load_catalog = [] { return core::fixture_catalog::build_fixture_catalog().records(); };
    services.transports = make_network_transports();
    return services;
}

}  // namespace spotwright::dmx::transports
