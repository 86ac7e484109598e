/*
 * Fits the sACN sender and receiver to the engine's interfaces, translating configurations,
 * frames, errors and packets between the two sets of types. Outgoing frames go through a batch
 * that is matched to the engine's items by index, so a failure finds its way back to the item it
 * belongs to. Incoming traffic uses one receiver type in two ways: with a frame callback, or with
 * an empty frame callback and a packet callback for control input.
 */
#include "dmx/transports/sacn_adapter.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "dmx/sacn/sacn_receiver.h"
#include "dmx/sacn/sacn_sender.h"
#include "dmx/transports/output_state.h"
#include "dmx/transports/receiver_adapter.h"

namespace spotwright::dmx::transports {

namespace {

class SacnSenderAdapter : public engine::DmxSender {
public:
    explicit SacnSenderAdapter(const engine::SenderConfig& cfg) : _sender(sacn_sender_config(cfg)) {}
    void send_dmx(int universe, const engine::DmxFrame& frame) override {
        _sender.send_dmx(universe, std::span<const std::uint8_t>(frame));
    }
    void send_dmx_batch(std::span<engine::DmxSendItem> items) override {
        // Entry i of _batch stands for items[i], which lets the error callback find its item by
        // index. Resizing keeps the capacity, so passes of equal size do not allocate for the
        // vector again.
        _batch.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) _batch[i] = {items[i].universe, items[i].frame};
        // The callback must run while the exception is being handled: outside a handler
        // std::current_exception() is null and the error would be lost. Only failed items are
        // written; the others keep the error value they came with.
        _sender.send_dmx(_batch, [&](std::size_t index) { items[index].error = std::current_exception(); });
    }
    void close() override { _sender.close(); }
    bool is_healthy() const override { return _sender.is_healthy(); }
    std::optional<std::chrono::steady_clock::time_point> next_send_time() const override {
        return _sender.next_send_time();
    }
    std::uint64_t output_state_serial() const override { return _sender.output_state_serial(); }
    bool tell_output_state_changes(std::function<void()> changed) override {
        _sender.set_state_listener(std::move(changed));
        return true;
    }
    engine::SenderOutputState output_state() const override {
        return to_engine_output_state(_sender.output_state());
    }
    engine::SenderPassCount passes() const override {
        // Without an underlying source there is no pass to tell of, so the count is
        // value-initialised.
        const sacn::E131Sender* source = _sender.sender();
        if (!source) return {};
        return {source->pass_count(), source->last_pass()};
    }
    std::optional<engine::SourceCid> get_source_cid() const override {
        const auto cid = _sender.get_source_cid();
        // A CID of any other length would overrun the fixed array in the copy below or fill only
        // part of it, so it counts as none.
        if (!cid || cid->size() != engine::SourceCid{}.size()) return std::nullopt;
        engine::SourceCid result;
        std::copy(cid->begin(), cid->end(), result.begin());
        return result;
    }

private:
    sacn::SacnSender _sender;
    std::vector<sacn::E131Sender::UniverseData> _batch;  // reused every pass
};

sacn::SacnReceiverConfig to_sacn(const engine::SacnReceiverConfig& cfg) {
    // The members are given by position: bind address, universes, then an empty ignore_cids that
    // the loop fills from the bytes of each CID.
    sacn::SacnReceiverConfig result{cfg.bind_ip, cfg.universes, {}};
    for (const engine::SourceCid& cid : cfg.ignore_cids) result.ignore_cids.emplace(cid.begin(), cid.end());
    return result;
}

}  // namespace

sacn::SacnConfig sacn_sender_config(const engine::SenderConfig& cfg) {
    // The bounds are 64-bit so that the clamp comes before the narrowing. A priority of 4294967396
    // becomes 2147483647 here; a bare cast would keep the low 32 bits and turn it into 100, an
    // ordinary priority.
    constexpr std::int64_t low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
    const int priority = static_cast<int>(std::clamp(cfg.row.priority, low, high));
    return sacn::SacnConfig{cfg.bind_ip, cfg.row.mode, cfg.row.destination_ip, priority};
}

std::unique_ptr<engine::DmxSender> make_sacn_engine_sender(const engine::SenderConfig& cfg) {
    return std::make_unique<SacnSenderAdapter>(cfg);
}

std::unique_ptr<engine::DmxReceiver> make_sacn_engine_receiver(const engine::SacnReceiverConfig& cfg,
                                                               engine::FrameCallback on_frame_received) {
    return std::make_unique<ReceiverAdapter<sacn::SacnReceiver>>(to_sacn(cfg), std::move(on_frame_received));
}

std::unique_ptr<engine::DmxReceiver> make_sacn_engine_control_receiver(
    const engine::SacnReceiverConfig& cfg, engine::ControlPacketCallback on_packet) {
    sacn::SacnReceiver::PacketCallback forward =
        [on_packet = std::move(on_packet)](const sacn::E131DataView& packet, const net::SocketAddress&) {
            // The raw bytes of the CID, not printable text; the explicit length keeps a zero byte
            // from ending it.
            const std::string_view cid(reinterpret_cast<const char*>(packet.cid.data()), packet.cid.size());
            // A source without a name is known by its CID.
            std::string unnamed;
            // Two hex digits for each byte without a separator, so the bytes 10 and 255 read
            // "0aff". The string is declared outside this condition because the view taken of it
            // below must last until on_packet returns.
            if (packet.source_name.empty()) unnamed = fmt::format("{:02x}", fmt::join(packet.cid, ""));
            on_packet(engine::ControlPacket{
                .universe = packet.universe,
                .data = packet.slot_data,
                .source = cid,
                .source_name = packet.source_name.empty() ? std::string_view(unnamed) : packet.source_name,
                .priority = packet.priority,
                .stream_terminated = (packet.options & sacn::OPTION_STREAM_TERMINATED) != 0});
        };
    // The empty frame callback only fills its place in the receiver's argument order; the packets
    // go to `forward`.
    return std::make_unique<ReceiverAdapter<sacn::SacnReceiver>>(
        to_sacn(cfg), sacn::SacnReceiver::FrameCallback{}, std::move(forward));
}

}  // namespace spotwright::dmx::transports
