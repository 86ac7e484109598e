#include "dmx/engine/real_transports.h"

#include <algorithm>
#include <span>

#include "core/fixture_catalog.h"
#include "dmx/artnet/poller.h"
#include "dmx/artnet/receiver.h"
#include "dmx/artnet/sender.h"
#include "dmx/sacn/endpoint.h"
#include "dmx/sacn/sacn_receiver.h"
#include "dmx/sacn/sacn_sender.h"

namespace spotwright::dmx::engine {

namespace {

std::vector<std::string> to_strings(const QStringList& items) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) result.push_back(item.toStdString());
    return result;
}

class ArtNetSenderAdapter : public DmxSender {
public:
    explicit ArtNetSenderAdapter(const ArtNetConfig& cfg)
        : _sender(artnet::ArtNetConfig{cfg.bind_ip, cfg.mode, cfg.dest_ip, cfg.universe}) {}
    void send_dmx(int universe, const DmxFrame& frame) override {
        _sender.send_dmx(std::span<const std::uint8_t>(frame), universe);
    }
    void close() override { _sender.close(); }

private:
    artnet::ArtNetSender _sender;
};

class SacnSenderAdapter : public DmxSender {
public:
    explicit SacnSenderAdapter(const SacnConfig& cfg)
        : _sender(sacn::SacnConfig{cfg.bind_ip, cfg.mode, cfg.dest_ip, cfg.priority}) {}
    void send_dmx(int universe, const DmxFrame& frame) override {
        _sender.send_dmx(universe, std::span<const std::uint8_t>(frame));
    }
    void close() override { _sender.close(); }
    bool is_healthy() const override { return _sender.is_healthy(); }
    std::optional<SourceCid> get_source_cid() const override {
        const auto cid = _sender.get_source_cid();
        if (!cid || cid->size() != SourceCid{}.size()) return std::nullopt;
        SourceCid result;
        std::copy(cid->begin(), cid->end(), result.begin());
        return result;
    }

private:
    sacn::SacnSender _sender;
};

class ArtNetPollerAdapter : public ArtNetPollNode {
public:
    explicit ArtNetPollerAdapter(const ArtNetPollerConfig& cfg)
        : _poller(cfg.bind_ip, cfg.broadcast_ip,
                  std::vector<std::int64_t>(cfg.output_universes.begin(), cfg.output_universes.end())) {}
    void close() override { _poller.close(); }

private:
    artnet::ArtNetPoller _poller;
};

class ArtNetReceiverAdapter : public DmxReceiver {
public:
    ArtNetReceiverAdapter(const ArtNetReceiverConfig& cfg, FrameCallback callback)
        : _receiver(artnet::ArtNetReceiverConfig{cfg.bind_ip, {cfg.universes.begin(), cfg.universes.end()}},
                    std::move(callback)) {}
    UniverseFrames get_frames() const override { return _receiver.get_frames(); }
    void close() override { _receiver.close(); }

private:
    artnet::ArtNetReceiver _receiver;
};

class SacnReceiverAdapter : public DmxReceiver {
public:
    SacnReceiverAdapter(const SacnReceiverConfig& cfg, FrameCallback callback)
        : _receiver(to_sacn(cfg), std::move(callback)) {}
    UniverseFrames get_frames() const override { return _receiver.get_frames(); }
    void close() override { _receiver.close(); }

private:
    static sacn::SacnReceiverConfig to_sacn(const SacnReceiverConfig& cfg) {
        sacn::SacnReceiverConfig result{cfg.bind_ip, cfg.universes, {}};
        for (const SourceCid& cid : cfg.ignore_cids) result.ignore_cids.emplace(cid.begin(), cid.end());
        return result;
    }
    sacn::SacnReceiver _receiver;
};

class NetworkTransports : public DmxTransportFactory {
public:
    std::unique_ptr<DmxSender> create_artnet_sender(const ArtNetConfig& cfg) override {
        return std::make_unique<ArtNetSenderAdapter>(cfg);
    }
    std::unique_ptr<DmxSender> create_sacn_sender(const SacnConfig& cfg) override {
        return std::make_unique<SacnSenderAdapter>(cfg);
    }
    std::unique_ptr<ArtNetPollNode> create_artnet_poller(const ArtNetPollerConfig& cfg) override {
        return std::make_unique<ArtNetPollerAdapter>(cfg);
    }
    std::unique_ptr<DmxReceiver> create_artnet_receiver(const ArtNetReceiverConfig& cfg,
                                                        FrameCallback on_frame_received) override {
        return std::make_unique<ArtNetReceiverAdapter>(cfg, std::move(on_frame_received));
    }
    std::unique_ptr<DmxReceiver> create_sacn_receiver(const SacnReceiverConfig& cfg,
                                                      FrameCallback on_frame_received) override {
        return std::make_unique<SacnReceiverAdapter>(cfg, std::move(on_frame_received));
    }
    void notify_nic_change(const QStringList& added, const QStringList& removed,
                           const QStringList& changed) override {
        sacn::notify_nic_change(to_strings(added), to_strings(removed), to_strings(changed));
    }
};

}  // namespace

std::shared_ptr<DmxTransportFactory> make_network_transports() {
    return std::make_shared<NetworkTransports>();
}

DmxEngineServices make_program_engine_services() {
    DmxEngineServices services;
    services.load_catalog = [] { return core::fixture_catalog::build_fixture_catalog().records(); };
    services.transports = make_network_transports();
    return services;
}

}  // namespace spotwright::dmx::engine
