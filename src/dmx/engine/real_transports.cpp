#include "dmx/engine/real_transports.h"

#include <algorithm>
#include <span>

#include "core/fixture_catalog.h"
#include "dmx/artnet/engine_adapter.h"
#include "dmx/sacn/endpoint.h"
#include "dmx/sacn/sacn_receiver.h"
#include "dmx/sacn/sacn_sender.h"

namespace spotwright::dmx::engine {

// The Art-Net half comes from the transport's own adapters; the sACN half is adapted here.
namespace {

std::vector<std::string> to_strings(const QStringList& items) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) result.push_back(item.toStdString());
    return result;
}

class SacnSenderAdapter : public DmxSender {
public:
    explicit SacnSenderAdapter(const SacnConfig& cfg)
        : _sender(sacn::SacnConfig{cfg.bind_ip, cfg.mode, cfg.dest_ip, cfg.priority}) {}
    void send_dmx(int universe, const DmxFrame& frame) override {
        _sender.send_dmx(universe, std::span<const std::uint8_t>(frame));
    }
    void send_dmx_batch(std::span<DmxSendItem> items) override {
        _batch.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) _batch[i] = {items[i].universe, items[i].frame};
        _sender.send_dmx(_batch, [&](std::size_t index) { items[index].error = std::current_exception(); });
    }
    void close() override { _sender.close(); }
    bool is_healthy() const override { return _sender.is_healthy(); }
    std::optional<std::chrono::steady_clock::time_point> next_send_time() const override {
        return _sender.next_send_time();
    }
    SenderPassCount passes() const override {
        const sacn::E131Sender* source = _sender.sender();
        if (!source) return {};
        return {source->pass_count(), source->last_pass()};
    }
    std::optional<SourceCid> get_source_cid() const override {
        const auto cid = _sender.get_source_cid();
        if (!cid || cid->size() != SourceCid{}.size()) return std::nullopt;
        SourceCid result;
        std::copy(cid->begin(), cid->end(), result.begin());
        return result;
    }

private:
    sacn::SacnSender _sender;
    std::vector<sacn::E131Sender::UniverseData> _batch;  // reused every pass
};

class SacnReceiverAdapter : public DmxReceiver {
public:
    SacnReceiverAdapter(const SacnReceiverConfig& cfg, FrameCallback callback)
        : _receiver(to_sacn(cfg), std::move(callback)) {}
    UniverseFrames get_frames() const override { return _receiver.get_frames(); }
    UniverseFrames get_frames(const std::set<int>& universes) const override {
        return _receiver.get_frames(universes);
    }
    void copy_frames(std::span<FrameCopy> items) const override { _receiver.copy_frames(items); }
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
        return artnet::make_engine_sender(cfg);
    }
    std::unique_ptr<DmxSender> create_sacn_sender(const SacnConfig& cfg) override {
        return std::make_unique<SacnSenderAdapter>(cfg);
    }
    std::unique_ptr<ArtNetPollNode> create_artnet_poller(const ArtNetPollerConfig& cfg) override {
        return artnet::make_engine_poller(cfg);
    }
    std::unique_ptr<DmxReceiver> create_artnet_receiver(const ArtNetReceiverConfig& cfg,
                                                        FrameCallback on_frame_received) override {
        return artnet::make_engine_receiver(cfg, std::move(on_frame_received));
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
