/*
 * Wraps one E131Sender and sets up its universes as frames for them first arrive. A null _sender
 * is the disabled state, which the constructor leaves behind after a socket error and which the
 * sending, health and state calls test first. The batch send hands over all items at once and
 * passes those the source did not take through the single send, which activates their universe.
 */
#include "dmx/sacn/sacn_sender.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace spotwright::dmx::sacn {

SacnSender::SacnSender(SacnConfig config) : cfg(std::move(config)) {
    ensure_sacn_setup();
    if (auto problem = cfg.validate()) {
        sacn_log().log_once(core::log::Level::Error, fmt::format("sender-priority:{}", cfg.priority),
                            fmt::format("{} — sender not started", *problem));
        throw std::invalid_argument(*problem);
    }
    try {
        E131SenderSettings settings;
        settings.source_name = SOURCE_NAME;
        settings.fps = SEND_HZ;
        settings.bind_address = cfg.bind_ip;
        settings.bind_port = SENDER_BIND_PORT;
        settings.destination_port = sacn_transport_options().port;
        // Held in a local until start() and the CID read have succeeded: a throw on the way
        // destroys the source and leaves _sender null.
        auto sender = std::make_unique<E131Sender>(std::move(settings));
        sender->start();
        _source_cid = detail::extract_sender_cid(sender.get());
        _sender = std::move(sender);
    } catch (const net::SocketError& e) {
        // Only a socket error disables the sender; other exceptions leave the constructor.
        sacn_log().error("sACN sender init failed: {} — sender disabled", e.what());
        _sender.reset();
        _init_failure = e.what();
    }
}

SacnSender::~SacnSender() {
    close();
}

void SacnSender::send_dmx(int universe, std::span<const uint8_t> dmx_512) {
    if (!_sender) return;
    if (dmx_512.size() != 512) throw std::invalid_argument("DMX frame must be exactly 512 bytes");
    _ensure_universe(universe);
    DmxFrame frame;
    std::copy(dmx_512.begin(), dmx_512.end(), frame.begin());
    _sender->set_dmx_data(universe, frame);
}

void SacnSender::send_dmx(std::span<const E131Sender::UniverseData> items,
                          const std::function<void(std::size_t)>& on_refused) {
    if (!_sender) return;
    _inactive.clear();
    _sender->set_dmx_data(items, _inactive);
    for (const std::size_t index : _inactive) {
        try {
            send_dmx(items[index].universe, *items[index].data);
        } catch (...) {
            // The exception is still being handled here, so on_refused can look at it through
            // std::current_exception. The loop then goes on, and one refused item does not hold
            // back the rest; an exception from on_refused itself ends the batch.
            on_refused(index);
        }
    }
}

void SacnSender::_ensure_universe(int universe) {
    if (!_sender || _active.contains(universe)) return;
    _sender->activate_output(universe);
    _sender->set_priority(universe, cfg.priority);
    if (cfg.mode == MULTICAST_MODE) {
        _sender->set_multicast(universe, true);
    } else {
        _sender->set_multicast(universe, false);
        _sender->set_destination(universe, cfg.dest_ip);
    }
    // Marked last: if a call above throws, the universe stays unmarked and its next frame repeats
    // the whole set-up.
    _active.insert(universe);
}

bool SacnSender::is_healthy() const {
    if (!_sender) return false;
    const auto alive = _sender->thread_alive();
    // A source that cannot tell whether its thread is alive counts as healthy.
    return alive.value_or(true);
}

E131OutputState SacnSender::output_state() const {
    if (!_sender) return {E131OutputState::Kind::Down, "the sender did not start: " + _init_failure, 1};
    return _sender->output_state();
}

std::uint64_t SacnSender::output_state_serial() const {
    return _sender ? _sender->output_state_serial() : 1;
}

void SacnSender::close() {
    if (!_sender) return;
    try {
        // The source is stopped but not destroyed, so the state calls still have an object to ask.
        // A later close, the destructor's included, calls stop() again.
        _sender->stop();
    } catch (...) {
        sacn_log().log_caught(core::log::Level::Debug, "Error stopping sACN sender");
    }
}

std::optional<CidTuple> detail::normalize_cid(std::span<const uint8_t> raw_cid) {
    if (raw_cid.empty()) return std::nullopt;
    return CidTuple(raw_cid.begin(), raw_cid.end());
}

std::optional<CidTuple> detail::normalize_cid(std::span<const int64_t> raw_cid) {
    if (raw_cid.empty()) return std::nullopt;
    CidTuple out;
    out.reserve(raw_cid.size());
    // Keeps the low 8 bits: 300 becomes 44, 256 becomes 0 and -1 becomes 255.
    for (int64_t value : raw_cid) out.push_back(static_cast<uint8_t>(value & 0xFF));
    return out;
}

std::optional<CidTuple> detail::extract_sender_cid(const E131Sender* sender) {
    if (!sender) return std::nullopt;
    return detail::normalize_cid(std::span<const uint8_t>(sender->cid()));
}

}  // namespace spotwright::dmx::sacn
