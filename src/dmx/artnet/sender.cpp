#include "dmx/artnet/sender.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/log.h"
#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"
#include "dmx/net/bounded_thread.h"

namespace spotwright::dmx::artnet {

namespace {

auto& LOG = core::log::get_logger(LOGGER_NAME);

constexpr const char* FRAME_LENGTH_ERROR = "DMX frame must be exactly 512 bytes";
constexpr const char* LIMITED_BROADCAST = "255.255.255.255";
constexpr auto CLOSE_JOIN_BOUND = std::chrono::milliseconds(1000);

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void check_length(std::span<const uint8_t> dmx) {
    if (dmx.size() != _MAX_DMX_LEN) throw std::invalid_argument(FRAME_LENGTH_ERROR);
}

}  // namespace

std::vector<std::string> _resolve_targets(const ArtNetConfig& cfg, int64_t universe) {
    std::vector<std::string> targets;
    if (lower(cfg.mode) == "unicast") {
        if (!cfg.dest_ip.empty()) targets.push_back(cfg.dest_ip);
        return targets;
    }
    if (!cfg.dest_ip.empty()) return {cfg.dest_ip};
    auto subscribers = _get_subscribers(cfg.bind_ip, universe);
    if (subscribers.empty()) return {LIMITED_BROADCAST};
    return {subscribers.begin(), subscribers.end()};  // std::set iterates in text order
}

struct ArtNetSender::Core {
    explicit Core(ArtNetConfig c) : cfg(std::move(c)) {}

    const ArtNetConfig cfg;
    std::shared_ptr<_ArtNetEndpoint> endpoint;

    std::mutex frames_lock;  // guards latest_frame_by_universe, first_stored_order
    std::map<Universe, std::shared_ptr<const DmxFrame>> latest_frame_by_universe;
    std::vector<Universe> first_stored_order;

    std::map<Universe, int> sequence_by_universe;  // sending thread only

    std::atomic<bool> running{true};
    std::mutex wake_lock;  // pairs with wake; guards nothing else
    std::condition_variable wake;

    Universe universe_of(std::optional<int64_t> universe) const {
        return _normalize_universe(universe.value_or(cfg.universe));
    }

    uint8_t next_sequence(Universe universe) {
        auto [it, inserted] = sequence_by_universe.try_emplace(universe, 1);
        int seq = it->second;
        it->second = seq >= 255 ? 1 : seq + 1;
        return static_cast<uint8_t>(seq);
    }

    std::vector<uint8_t> build_packet(std::span<const uint8_t> dmx, std::optional<int64_t> universe) {
        check_length(dmx);
        Universe uni = universe_of(universe);
        DmxFrame frame;
        std::copy(dmx.begin(), dmx.end(), frame.begin());
        return encode_art_dmx(frame, uni, next_sequence(uni));
    }

    void send_current_frames_once() {
        std::vector<std::pair<Universe, std::shared_ptr<const DmxFrame>>> snapshot;
        {
            std::lock_guard lock(frames_lock);
            snapshot.reserve(first_stored_order.size());
            for (Universe u : first_stored_order) snapshot.emplace_back(u, latest_frame_by_universe[u]);
        }
        for (const auto& [universe, frame] : snapshot) {
            auto targets = _resolve_targets(cfg, universe);
            if (targets.empty()) continue;
            auto packet = encode_art_dmx(*frame, universe, next_sequence(universe));
            for (const auto& target : targets) {
                try {
                    endpoint->sendto(packet, target);
                } catch (...) {
                    LOG.log_exc(core::log::Level::Debug, "Art-Net send error to {}", target);
                }
            }
        }
    }

    void tx_loop() {
        _TickSchedule schedule{monotonic_seconds()};
        while (running) {
            double now = monotonic_seconds();
            double sleep_time = schedule.sleep_time(now);
            if (sleep_time > 0) {
                std::unique_lock lock(wake_lock);
                wake.wait_for(lock, std::chrono::duration<double>(sleep_time), [&] { return !running; });
                continue;
            }
            send_current_frames_once();
            schedule.advance(now);
        }
    }
};

ArtNetSender::ArtNetSender(ArtNetConfig cfg) : _core(std::make_shared<Core>(std::move(cfg))) {
    _core->endpoint = _acquire_endpoint(_core->cfg.bind_ip);
    try {
        _thread_start();
    } catch (...) {
        close();  // gives the endpoint back: a sender that failed to start holds nothing
        throw;
    }
}

ArtNetSender::~ArtNetSender() {
    close();
}

const ArtNetConfig& ArtNetSender::cfg() const {
    return _core->cfg;
}

void ArtNetSender::send_dmx(std::span<const uint8_t> dmx_512, std::optional<int64_t> universe) {
    check_length(dmx_512);
    Universe uni = _core->universe_of(universe);
    _mark_active_output_universe(_core->cfg.bind_ip, uni);
    auto frame = std::make_shared<DmxFrame>();
    std::copy(dmx_512.begin(), dmx_512.end(), frame->begin());
    std::lock_guard lock(_core->frames_lock);
    auto [it, inserted] = _core->latest_frame_by_universe.insert_or_assign(uni, std::move(frame));
    if (inserted) _core->first_stored_order.push_back(uni);
}

std::vector<uint8_t> ArtNetSender::build_packet(std::span<const uint8_t> dmx_512,
                                                std::optional<int64_t> universe) {
    return _core->build_packet(dmx_512, universe);
}

void ArtNetSender::close() {
    if (_closed) return;
    _closed = true;
    {
        std::lock_guard lock(_core->wake_lock);
        _core->running = false;
    }
    _core->wake.notify_all();
    try {
        _tx_thread.join_for(CLOSE_JOIN_BOUND);
    } catch (...) {
        LOG.log_exc(core::log::Level::Debug, "Error joining ArtNetSender tx thread");
    }
    _release_endpoint(_core->cfg.bind_ip);
}

void ArtNetSender::_thread_start() {
    _tx_thread.start([core = _core] { core->tx_loop(); });
}

}  // namespace spotwright::dmx::artnet
