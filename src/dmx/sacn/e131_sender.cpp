#include "dmx/sacn/e131_sender.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/thread_failure.h"
#include "dmx/sacn/sacn.h"
#include "net/thread_name.h"

namespace spotwright::dmx::sacn {

namespace {

constexpr const char* SEND_THREAD_NAME = "sACN-send";
constexpr int TERMINATION_PACKETS = 3;

constexpr const char* STOPPED_PROBLEM = "the sACN sender has stopped";

// A full send buffer drops one datagram; the output itself is not down.
bool is_full_buffer(int code) {
    return code == EAGAIN || code == EWOULDBLOCK || code == ENOBUFS;
}

}  // namespace

E131Cid random_cid() {
    std::random_device device;
    E131Cid cid{};
    for (std::size_t i = 0; i < cid.size(); i += 4) {
        const uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j) cid[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);  // version 4
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return cid;
}

std::string sacn_multicast_ip(int universe) {
    const auto value = static_cast<uint32_t>(universe);
    return fmt::format("239.255.{}.{}", (value >> 8) & 0xFF, value & 0xFF);
}

E131Sender::E131Sender(E131SenderSettings settings) : _settings(std::move(settings)), _cid(random_cid()) {
    if (_settings.fps <= 0) throw std::invalid_argument("E1.31 frame rate must be positive");
    _socket.bind(_settings.bind_address, _settings.bind_port);
    if (!_settings.bind_address.empty() && _settings.bind_address != "0.0.0.0") {
        _socket.set_multicast_interface(_settings.bind_address);
    }
    _socket.set_multicast_ttl(_settings.multicast_ttl);
}

E131Sender::~E131Sender() {
    stop();
}

void E131Sender::start() {
    if (_started) return;
    _started = true;
    _thread_running = true;
    _thread = std::thread([this] {
        net::set_current_thread_name(SEND_THREAD_NAME);
        bool ended_in_order = false;
        core::log_config::run_reporting_failures(SEND_THREAD_NAME, [&] {
            _run();
            ended_in_order = true;
        });
        if (!ended_in_order) _publish(E131OutputState::Kind::Down, STOPPED_PROBLEM);
        _forget_logged_failures();
        _thread_running = false;
    });
}

void E131Sender::stop() {
    {
        std::lock_guard lock(_mutex);
        _stop_requested = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
    _socket.close();
}

std::optional<bool> E131Sender::thread_alive() const {
    if (!_started) return std::nullopt;
    return _thread_running.load();
}

std::optional<std::chrono::steady_clock::time_point> E131Sender::next_pass() const {
    const auto ticks = _next_pass.load(std::memory_order_relaxed);
    if (!ticks || !_thread_running.load()) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

E131OutputState E131Sender::output_state() const {
    std::lock_guard lock(_mutex);
    return _state;
}

std::optional<std::chrono::steady_clock::time_point> E131Sender::last_pass() const {
    const auto ticks = _last_pass.load(std::memory_order_relaxed);
    if (!ticks) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

void E131Sender::activate_output(int universe) {
    if (universe < E131_MIN_UNIVERSE || universe > E131_MAX_UNIVERSE) {
        throw std::invalid_argument(fmt::format("E1.31 universe {} is outside 1..63999", universe));
    }
    std::lock_guard lock(_mutex);
    auto [it, inserted] = _outputs.try_emplace(universe);
    if (inserted) _lay_out(universe, it->second);
}

void E131Sender::_lay_out(int universe, Output& output) {
    E131DataPacket packet;
    packet.cid = _cid;
    packet.source_name = _settings.source_name;
    packet.priority = output.priority;
    packet.universe = static_cast<uint16_t>(universe);
    packet.slot_data.assign(output.data.begin(), output.data.end());
    const auto bytes = encode_e131_data_packet(packet);
    std::copy(bytes.begin(), bytes.end(), output.packet.begin());
    output.to.reset();
    const std::string target = output.multicast ? sacn_multicast_ip(universe) : output.destination;
    if (const auto ip = net::parse_ipv4(target))
        output.to = net::Ipv4Destination{*ip, _settings.destination_port};
}

E131Sender::Output& E131Sender::_output(int universe) {
    auto it = _outputs.find(universe);
    if (it == _outputs.end())
        throw std::out_of_range(fmt::format("E1.31 universe {} is not active", universe));
    return it->second;
}

void E131Sender::set_priority(int universe, int priority) {
    if (priority < 0 || priority > E131_MAX_PRIORITY) {
        throw std::invalid_argument(fmt::format("E1.31 priority {} is outside 0..200", priority));
    }
    std::lock_guard lock(_mutex);
    auto& output = _output(universe);
    output.priority = static_cast<uint8_t>(priority);
    _lay_out(universe, output);
}

void E131Sender::set_multicast(int universe, bool multicast) {
    std::lock_guard lock(_mutex);
    auto& output = _output(universe);
    output.multicast = multicast;
    _lay_out(universe, output);
}

void E131Sender::set_destination(int universe, std::string destination) {
    std::lock_guard lock(_mutex);
    auto& output = _output(universe);
    output.destination = std::move(destination);
    _lay_out(universe, output);
}

void E131Sender::set_dmx_data(int universe, const DmxFrame& data) {
    std::lock_guard lock(_mutex);
    auto& output = _output(universe);
    output.data = data;
    output.has_data = true;
}

void E131Sender::set_dmx_data(std::span<const UniverseData> items, std::vector<std::size_t>& inactive) {
    std::lock_guard lock(_mutex);
    if (_batch_outputs.size() < items.size()) _batch_outputs.resize(items.size(), {0, nullptr});
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& [universe, output] = _batch_outputs[i];
        if (!output || universe != items[i].universe) {
            const auto found = _outputs.find(items[i].universe);
            if (found == _outputs.end()) {
                inactive.push_back(i);
                continue;
            }
            universe = items[i].universe;
            output = &found->second;
        }
        output->data = *items[i].data;
        output->has_data = true;
    }
}

void E131Sender::_run() {
    using clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / _settings.fps));
    auto next = clock::now();
    for (;;) {
        _next_pass.store(next.time_since_epoch().count(), std::memory_order_relaxed);
        {
            std::unique_lock lock(_mutex);
            if (_wake.wait_until(lock, next, [this] { return _stop_requested; })) break;
        }
        _report(_send_all(0));
        next += period;
        // After a stall, start afresh instead of sending a burst to catch up.
        if (clock::now() - next > period) next = clock::now() + period;
    }
    _next_pass.store(0, std::memory_order_relaxed);
    for (int i = 0; i < TERMINATION_PACKETS; ++i) {
        if (_send_all(OPTION_STREAM_TERMINATED).error) break;  // the socket is going away anyway
    }
}

E131Sender::PassOutcome E131Sender::_send_all(uint8_t options) {
    std::size_t count = 0;
    {
        std::lock_guard lock(_mutex);
        if (_pass_packets.size() < _outputs.size()) _pass_packets.resize(_outputs.size());
        _pass_batch.clear();
        for (auto& [universe, output] : _outputs) {
            if (!output.has_data) continue;
            ++output.sequence;
            if (!output.to) continue;  // no usable unicast destination
            auto& packet = _pass_packets[count++];
            packet = output.packet;
            packet[OFFSET_SEQUENCE] = output.sequence;
            packet[OFFSET_OPTIONS] = options;
            std::copy(output.data.begin(), output.data.end(), packet.begin() + OFFSET_SLOTS);
            _pass_batch.push_back({packet.data(), packet.size(), *output.to});
        }
    }
    PassOutcome outcome;
    if (_pass_batch.empty()) return outcome;
    _socket.send_batch(_pass_batch);
    for (const auto& datagram : _pass_batch) {
        if (!datagram.error) {
            outcome.sent = true;
        } else if (!outcome.error && !is_full_buffer(datagram.error)) {
            outcome.error = datagram.error;
            outcome.to = datagram.to;
        }
    }
    if (outcome.sent) {
        _last_pass.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                         std::memory_order_relaxed);
        _pass_count.fetch_add(1, std::memory_order_relaxed);
    }
    return outcome;
}

void E131Sender::_report(const PassOutcome& outcome) {
    if (outcome.error) {
        const std::string target = net::format_ipv4(outcome.to.ip);
        const std::string reason = std::system_category().message(outcome.error);
        std::string key = fmt::format("e131-send:{}:{}:{}", _settings.bind_address, target, outcome.error);
        if (sacn_log().log_once(
                core::log::Level::Warning, key,
                fmt::format("sACN send to {} failed: {} — trying again every pass", target, reason)))
            _logged_failures.push_back(std::move(key));
        _publish(E131OutputState::Kind::Down, fmt::format("sending to {}: {}", target, reason));
    } else if (outcome.sent) {
        _forget_logged_failures();
        _publish(E131OutputState::Kind::Sending, {});
    }
}

void E131Sender::_publish(E131OutputState::Kind kind, std::string problem) {
    std::lock_guard lock(_mutex);
    if (_state.kind == kind && _state.problem == problem) return;
    _state.kind = kind;
    _state.problem = std::move(problem);
    _state_serial.store(++_state.serial, std::memory_order_release);
}

void E131Sender::_forget_logged_failures() {
    // Forgotten once the output sends again, so the next outage is logged afresh.
    for (const std::string& key : _logged_failures) sacn_log().forget_once(key);
    _logged_failures.clear();
}

}  // namespace spotwright::dmx::sacn
