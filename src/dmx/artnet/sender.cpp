#include "dmx/artnet/sender.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "core/log/log.h"
#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/host_addresses.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"
#include "net/thread_name.h"

namespace spotwright::dmx::artnet {

namespace {

auto& LOG = core::log::get_logger(LOGGER_NAME);

constexpr const char* FRAME_LENGTH_ERROR = "DMX frame must be exactly 512 bytes";
constexpr const char* LIMITED_BROADCAST = "255.255.255.255";
// The sending thread as top -H and a debugger show it, beside "artnet-recv" and "artnet-poll".
constexpr const char* SEND_THREAD_NAME = "artnet-send";
constexpr auto CLOSE_JOIN_BOUND = std::chrono::milliseconds(1000);
// How often the sending thread looks up its route again while it has nowhere to broadcast or its
// sends fail (an address that came back, an interface that changed its broadcast address).
constexpr double ROUTE_RECHECK_S = 1.0;

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void check_length(std::span<const uint8_t> dmx) {
    if (dmx.size() != MAX_DMX_LEN) throw std::invalid_argument(FRAME_LENGTH_ERROR);
}

}  // namespace

std::vector<std::string> detail::resolve_targets(const ArtNetConfig& cfg, int64_t universe,
                                                 const std::string& broadcast_ip) {
    std::vector<std::string> targets;
    if (lower(cfg.mode) == "unicast") {
        if (!cfg.dest_ip.empty()) targets.push_back(cfg.dest_ip);
        return targets;
    }
    if (!cfg.dest_ip.empty()) return {cfg.dest_ip};
    auto subscribers = detail::get_subscribers(cfg.bind_ip, universe);
    if (subscribers.empty()) {
        if (broadcast_ip.empty()) return targets;
        return {broadcast_ip};
    }
    return {subscribers.begin(), subscribers.end()};  // std::set iterates in text order
}

std::vector<std::string> detail::resolve_targets(const ArtNetConfig& cfg, int64_t universe) {
    return detail::resolve_targets(cfg, universe, LIMITED_BROADCAST);
}

struct ArtNetSender::Core {
    explicit Core(ArtNetConfig c)
        : cfg(std::move(c)),
          broadcasts(lower(cfg.mode) != "unicast" && cfg.dest_ip.empty()),
          route(detail::output_route(cfg.bind_ip)) {}

    // One universe's output. The frame is handed over under frames_lock; the rest belongs to the
    // sending thread, which keeps the packet and rewrites only its Sequence and data each pass.
    struct Slot {
        Universe universe;
        DmxFrame frame;  // guarded by frames_lock
        std::array<uint8_t, ART_DMX_SIZE> packet{};
        int* sequence = nullptr;                   // into sequence_by_universe
        uint64_t targets_generation = UINT64_MAX;  // subscriber table the targets were resolved from
        std::vector<std::string> targets;          // as text, for the log
        std::vector<std::optional<net::Ipv4Destination>> destinations;  // nullopt: not an address
    };

    const ArtNetConfig cfg;
    const bool broadcasts;          // universes without subscribers go to the route's broadcast address
    OutputRoute route;              // the sending thread's once started
    double route_checked_at = 0.0;  // sending thread
    std::shared_ptr<ArtNetEndpoint> endpoint;

    mutable std::mutex state_lock;  // guards state and state_listener
    ArtNetOutputState state;
    std::function<void()> state_listener;  // told each change of state, until close
    std::atomic<uint64_t> state_serial{0};

    std::mutex frames_lock;  // guards slot_of, slots (the list and each frame)
    std::map<Universe, std::size_t> slot_of;
    std::deque<Slot> slots;  // first-stored order; never shrinks, so slots stay in place

    std::map<Universe, int> sequence_by_universe;  // sending thread only
    std::vector<Slot*> own_slots;         // sending thread: the slots it has seen, read without the deque
    std::size_t slots_ready = 0;          // sending thread: slots whose packet header is laid out
    std::vector<net::OutDatagram> batch;  // sending thread: reused every pass
    std::vector<std::pair<Slot*, std::size_t>> batch_targets;
    // Sending thread: the failures of this outage already logged, by destination and error, so a
    // dropped output logs each once, not once per universe on every pass; forgotten once a pass
    // sends again, so the next outage is logged afresh.
    std::set<std::pair<std::string, int>> logged_failures;

    void log_failure_once(const std::string& target, int error) {
        if (!logged_failures.emplace(target, error).second) return;
        LOG.debug("Art-Net send error to {}: {} (logged once until a pass sends again)", target,
                  std::strerror(error));
    }

    std::atomic<uint64_t> pass_count{0};
    std::atomic<std::chrono::steady_clock::rep> last_pass{0};  // steady-clock ticks; 0: none yet
    std::atomic<double> next_pass{0.0};                        // monotonic seconds of the next pass; 0: none

    Universe universe_of(std::optional<int64_t> universe) const {
        return detail::normalize_universe(universe.value_or(cfg.universe));
    }

    static uint8_t take_sequence(int& next) {
        int seq = next;
        next = seq >= 255 ? 1 : seq + 1;
        return static_cast<uint8_t>(seq);
    }

    uint8_t next_sequence(Universe universe) {
        return take_sequence(sequence_by_universe.try_emplace(universe, 1).first->second);
    }

    std::vector<uint8_t> build_packet(std::span<const uint8_t> dmx, std::optional<int64_t> universe) {
        check_length(dmx);
        Universe uni = universe_of(universe);
        DmxFrame frame;
        std::copy(dmx.begin(), dmx.end(), frame.begin());
        return encode_art_dmx(frame, uni, next_sequence(uni));
    }

    void resolve(Slot& slot, uint64_t generation) {
        slot.targets = detail::resolve_targets(cfg, slot.universe, route.broadcast_ip);
        slot.destinations.clear();
        for (const auto& target : slot.targets) {
            const auto ip = net::parse_ipv4(target);
            // Told once here, where the targets change, not on every pass that skips it.
            if (!ip) LOG.debug("Art-Net send error to {}: not an IPv4 address", target);
            slot.destinations.push_back(
                ip ? std::optional(net::Ipv4Destination{*ip, endpoint->destination_port()}) : std::nullopt);
        }
        slot.targets_generation = generation;
    }

    void publish(ArtNetOutputState::Kind kind, std::string problem) {
        std::lock_guard lock(state_lock);
        if (state.kind == kind && state.problem == problem) return;
        state.kind = kind;
        state.problem = std::move(problem);
        state_serial.store(++state.serial, std::memory_order_release);
        if (state_listener) state_listener();
    }

    // While broadcast has nowhere to go or sends fail, the route is looked up again now and then;
    // a changed one sends every universe to its new destinations from this pass on.
    void recheck_route(bool failing) {
        if (!failing && !route.broadcast_ip.empty()) return;
        const double now = monotonic_seconds();
        if (now - route_checked_at < ROUTE_RECHECK_S) return;
        route_checked_at = now;
        OutputRoute fresh = detail::output_route(cfg.bind_ip);
        if (fresh == route) return;
        route = std::move(fresh);
        for (Slot* slot : own_slots) slot->targets_generation = UINT64_MAX;
    }

    bool failing() const {
        std::lock_guard lock(state_lock);
        return state.kind == ArtNetOutputState::Kind::Down;
    }

    void send_current_frames_once() {
        recheck_route(failing());
        const std::size_t known = own_slots.size();
        {
            std::lock_guard lock(frames_lock);
            while (own_slots.size() < slots.size()) own_slots.push_back(&slots[own_slots.size()]);
            for (Slot* slot : own_slots)
                std::copy(slot->frame.begin(), slot->frame.end(), slot->packet.begin() + DMX_OFFSET_DATA);
        }
        if (own_slots.size() != known) {
            // A universe's first datagram leaves only once the socket's filter keeps it from
            // coming back to our own receive path.
            for (std::size_t i = known; i < own_slots.size(); ++i)
                detail::mark_active_output_universe(cfg.bind_ip, own_slots[i]->universe);
            endpoint->refresh_own_output_filter();
        }
        for (; slots_ready < own_slots.size(); ++slots_ready) {
            Slot& slot = *own_slots[slots_ready];
            const auto header = encode_art_dmx(DmxFrame{}, slot.universe, 0);
            std::copy(header.begin(), header.begin() + DMX_OFFSET_DATA, slot.packet.begin());
            slot.sequence = &sequence_by_universe.try_emplace(slot.universe, 1).first->second;
        }
        const uint64_t generation = detail::subscribers_generation();
        batch.clear();
        batch_targets.clear();
        bool unaddressed = false;  // a universe that would be broadcast, with nowhere to broadcast to
        for (Slot* each : own_slots) {
            Slot& slot = *each;
            if (slot.targets_generation != generation) resolve(slot, generation);
            if (slot.targets.empty()) {
                unaddressed = unaddressed || (broadcasts && route.broadcast_ip.empty());
                continue;
            }
            slot.packet[DMX_OFFSET_SEQUENCE] = take_sequence(*slot.sequence);
            for (std::size_t t = 0; t < slot.destinations.size(); ++t) {
                if (!slot.destinations[t]) continue;
                batch.push_back({slot.packet.data(), slot.packet.size(), *slot.destinations[t]});
                batch_targets.emplace_back(&slot, t);
            }
        }
        if (batch.empty()) {
            if (unaddressed)
                publish(ArtNetOutputState::Kind::Down, cfg.bind_ip + " is on no network interface");
            return;
        }
        endpoint->send_batch(batch, route.source);
        last_pass.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                        std::memory_order_relaxed);
        pass_count.fetch_add(1, std::memory_order_relaxed);
        std::string problem;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i].error) continue;
            const auto& [slot, t] = batch_targets[i];
            log_failure_once(slot->targets[t], batch[i].error);
            if (problem.empty())
                problem = "sending to " + slot->targets[t] + ": " + std::strerror(batch[i].error);
        }
        if (problem.empty() && unaddressed) problem = cfg.bind_ip + " is on no network interface";
        if (problem.empty()) logged_failures.clear();
        if (problem.empty())
            publish(ArtNetOutputState::Kind::Sending, {});
        else
            publish(ArtNetOutputState::Kind::Down, std::move(problem));
    }

    void tx_loop(net::StopSignal& stop) {
        net::set_current_thread_name(SEND_THREAD_NAME);
        TickSchedule schedule{monotonic_seconds()};
        while (stop.running()) {
            double now = monotonic_seconds();
            double sleep_time = schedule.sleep_time(now);
            next_pass.store(schedule.next_tick, std::memory_order_relaxed);
            if (sleep_time > 0) {
                stop.sleep_for(std::chrono::duration<double>(sleep_time));
                continue;
            }
            send_current_frames_once();
            schedule.advance(now);
        }
    }
};

ArtNetSender::ArtNetSender(ArtNetConfig cfg)
    : _core(std::make_shared<Core>(std::move(cfg))), _tx_loop(LOG, "ArtNetSender tx thread") {
    _core->endpoint = acquire_endpoint(_core->cfg.bind_ip);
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
    detail::mark_active_output_universe(_core->cfg.bind_ip, uni);
    std::lock_guard lock(_core->frames_lock);
    auto [it, inserted] = _core->slot_of.try_emplace(uni, _core->slots.size());
    if (inserted) _core->slots.emplace_back().universe = uni;
    auto& frame = _core->slots[it->second].frame;
    std::copy(dmx_512.begin(), dmx_512.end(), frame.begin());
}

void ArtNetSender::send_dmx(std::span<const UniverseFrame> frames) {
    if (_closed) {  // the endpoint is released: each frame marks its universe anew, as send_dmx does
        for (const UniverseFrame& item : frames) send_dmx(*item.frame, item.universe);
        return;
    }
    // A universe once stored stays marked while this sender holds the endpoint, so only new ones are.
    _batch_new.clear();
    {
        std::lock_guard lock(_core->frames_lock);
        if (_batch_slots.size() < frames.size()) _batch_slots.resize(frames.size(), {-1, 0});
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Universe uni = _core->universe_of(frames[i].universe);
            auto& [known, slot] = _batch_slots[i];
            if (known != uni) {
                auto [it, inserted] = _core->slot_of.try_emplace(uni, _core->slots.size());
                if (inserted) {
                    _core->slots.emplace_back().universe = uni;
                    _batch_new.push_back(uni);
                }
                known = uni;
                slot = it->second;
            }
            _core->slots[slot].frame = *frames[i].frame;
        }
    }
    for (const Universe uni : _batch_new) detail::mark_active_output_universe(_core->cfg.bind_ip, uni);
}

std::vector<uint8_t> ArtNetSender::build_packet(std::span<const uint8_t> dmx_512,
                                                std::optional<int64_t> universe) {
    return _core->build_packet(dmx_512, universe);
}

std::optional<std::chrono::steady_clock::time_point> ArtNetSender::next_pass() const {
    const double due = _core->next_pass.load(std::memory_order_relaxed);
    if (_closed || due <= 0.0 || !_tx_loop.running()) return std::nullopt;
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(due)));
}

ArtNetSender::Passes ArtNetSender::passes() const {
    Passes out;
    out.count = _core->pass_count.load(std::memory_order_relaxed);
    const auto ticks = _core->last_pass.load(std::memory_order_relaxed);
    if (ticks != 0)
        out.last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    return out;
}

ArtNetOutputState ArtNetSender::output_state() const {
    std::lock_guard lock(_core->state_lock);
    return _core->state;
}

uint64_t ArtNetSender::output_state_serial() const {
    return _core->state_serial.load(std::memory_order_acquire);
}

void ArtNetSender::set_state_listener(std::function<void()> listener) {
    std::lock_guard lock(_core->state_lock);
    _core->state_listener = _closed ? nullptr : std::move(listener);
}

void ArtNetSender::close() {
    if (_closed) return;
    _closed = true;
    {
        // A thread that outlives the wait below tells no one any more.
        std::lock_guard lock(_core->state_lock);
        _core->state_listener = nullptr;
    }
    _tx_loop.stop(CLOSE_JOIN_BOUND);
    release_endpoint(_core->cfg.bind_ip);
}

void ArtNetSender::_thread_start() {
    _tx_loop.start([core = _core](net::StopSignal& stop) { core->tx_loop(stop); });
}

}  // namespace spotwright::dmx::artnet
