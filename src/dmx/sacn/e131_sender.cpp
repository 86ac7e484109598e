/*
 * Sends DMX universes as E1.31 packets at a fixed rate from one background thread. The owner's
 * setters change per-universe outputs under one mutex, and a change of priority, mode or
 * destination lays out a ready packet again. Each pass copies those packets, with the current data
 * and sequence, under the same mutex and then sends the copies without it, so a slow send does not
 * hold up the setters. The result of a pass becomes the output state, which the owner can read,
 * poll by serial or be told of through a listener. A universe must be activated before it is set,
 * and nothing is sent for it until it has data.
 */
#include "dmx/sacn/e131_sender.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "core/thread_failure.h"
#include "dmx/sacn/sacn.h"
#include "net/thread_name.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::sacn {

namespace {

constexpr const char* SEND_THREAD_NAME = "sACN-send";
constexpr int TERMINATION_PACKETS = 3;

constexpr const char* STOPPED_PROBLEM = "the sACN sender has stopped";

// A full send buffer drops one datagram; the output itself is not down.
bool is_full_buffer(int code) {
    // Codes that count as a dropped datagram: send_all leaves them out of the pass error, so they
    // neither turn the output down nor cut the termination packets short.
    return code == EAGAIN || code == EWOULDBLOCK || code == ENOBUFS;
}

}  // namespace

E131Cid random_cid() {
    std::random_device device;
    E131Cid cid{};
    for (std::size_t i = 0; i < cid.size(); i += 4) {
        const uint32_t word = device();
        // Four draws fill the 16 bytes, each word spread from its lowest byte up.
        for (std::size_t j = 0; j < 4; ++j) cid[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    // The two masks keep the random low bits and fix only the marker bits: 0xAB in byte 6 becomes
    // 0x4B, and 0xFF in byte 8 becomes 0xBF.
    cid[6] = static_cast<uint8_t>((cid[6] & 0x0F) | 0x40);  // version 4
    cid[8] = static_cast<uint8_t>((cid[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return cid;
}

std::string sacn_multicast_ip(int universe) {
    const auto value = static_cast<uint32_t>(universe);
    return fmt::format("239.255.{}.{}", (value >> 8) & 0xFF, value & 0xFF);
}

// The sender's state and the sending thread's work: shared by the sender and its thread, so that a
// thread left running after stop()'s bounded wait keeps what it uses alive.
struct E131Sender::Core {
    struct Output {
        uint8_t priority = 100;
        bool multicast = true;
        std::string destination;
        DmxFrame data{};
        bool has_data = false;  // not sent before its first data
        // Raised before each use, so the first packet carries 1, and after 255 it wraps to 0.
        uint8_t sequence = 0;
        // The whole packet, laid out once; each pass rewrites only sequence, options and data.
        std::array<uint8_t, E131_MAX_PACKET_SIZE> packet{};
        std::optional<net::Ipv4Destination> to;  // resolved when the settings change; none: not sent
    };

    // What one pass found: whether a datagram went out, and the first failure that was not a full
    // buffer (0: none) with its destination.
    struct PassOutcome {
        bool sent = false;
        int error = 0;
        net::Ipv4Destination to;
    };

    explicit Core(E131SenderSettings settings_) : settings(std::move(settings_)), cid(random_cid()) {}

    Output& output(int universe);                // requires mutex
    void lay_out(int universe, Output& output);  // requires mutex
    void run(net::StopSignal& stop);             // sending thread
    PassOutcome send_all(uint8_t options);       // sending thread
    void report(const PassOutcome& outcome);     // sending thread
    void publish(E131OutputState::Kind kind, std::string problem);
    void forget_logged_failures();  // sending thread

    // Settings and CID are const, so both threads read them without the mutex.
    const E131SenderSettings settings;
    const E131Cid cid;
    net::UdpSocket socket;

    mutable std::mutex mutex;       // guards outputs, batch_outputs and state
    // batch_outputs keeps raw pointers to these values. Map nodes stay put when others are
    // inserted, but erasing one would leave such a pointer dangling.
    std::map<int, Output> outputs;  // never shrinks, so outputs stay in place
    // The outputs of the last batch's items in its order, to skip the lookups.
    std::vector<std::pair<int, Output*>> batch_outputs;
    E131OutputState state;
    // A copy of state.serial that can be polled without taking the mutex.
    std::atomic<std::uint64_t> state_serial{0};
    std::function<void()> state_listener;  // under mutex: told each change of state, until stop

    // The sending thread's own copies of one pass, reused so a pass allocates nothing.
    std::vector<std::array<uint8_t, E131_MAX_PACKET_SIZE>> pass_packets;
    // Its entries point into pass_packets, so that vector must not grow between filling this batch
    // and sending it.
    std::vector<net::OutDatagram> pass_batch;
    // The sending thread's log-once keys of the failures logged in the current outage.
    std::vector<std::string> logged_failures;

    std::atomic<bool> thread_running{false};
    std::atomic<std::chrono::steady_clock::rep> next_pass{0};  // steady_clock ticks; 0: none
    std::atomic<std::uint64_t> pass_count{0};
    std::atomic<std::chrono::steady_clock::rep> last_pass{0};  // steady_clock ticks; 0: none yet
};

E131Sender::E131Sender(E131SenderSettings settings)
    : _core(std::make_shared<Core>(std::move(settings))), _loop(sacn_log(), "sACN sending thread") {
    const E131SenderSettings& s = _core->settings;
    // run() divides by this rate to get its period, so zero or less is refused before a thread can
    // exist.
    if (s.fps <= 0) throw std::invalid_argument("E1.31 frame rate must be positive");
    _core->socket.bind(s.bind_address, s.bind_port);
    if (!s.bind_address.empty() && s.bind_address != "0.0.0.0") {
        _core->socket.set_multicast_interface(s.bind_address);
    }
    _core->socket.set_multicast_ttl(s.multicast_ttl);
}

E131Sender::~E131Sender() {
    stop();
}

const E131Cid& E131Sender::cid() const {
    return _core->cid;
}

uint16_t E131Sender::local_port() const {
    return _core->socket.local_port();
}

void E131Sender::start() {
    if (_started || _stopped) return;
    _started = true;
    _core->thread_running = true;
    // The thread's function holds its own reference to Core, which keeps the mutex, the outputs
    // and the socket alive even if the sender is destroyed first.
    _loop.start([shared = _core](net::StopSignal& stop) {
        net::set_current_thread_name(SEND_THREAD_NAME);
        bool ended_in_order = false;
        core::log_config::run_reporting_failures(SEND_THREAD_NAME, [&] {
            shared->run(stop);
            // Reached only when run() returns normally. An exception skips it, and the flag then
            // tells a failure from an ordinary stop.
            ended_in_order = true;
        });
        // Published before thread_running turns false, so an owner that sees the thread gone
        // already finds the output down.
        if (!ended_in_order) shared->publish(E131OutputState::Kind::Down, STOPPED_PROBLEM);
        // Lets a sender built later log the same failure again.
        shared->forget_logged_failures();
        shared->thread_running = false;
    });
}

void E131Sender::stop() {
    if (_stopped) return;
    _stopped = true;
    {
        // A thread that outlives the wait below tells no one any more.
        std::lock_guard lock(_core->mutex);
        // publish() calls the listener with this mutex held, so taking it here waits for a running
        // call to end. The lock is released before the wait below, because the sending thread
        // needs it to finish its last passes.
        _core->state_listener = nullptr;
    }
    // A thread still running has been logged by the loop; it holds the socket, which closes with it.
    if (_loop.stop(STOP_JOIN_BOUND)) _core->socket.close();
}

std::optional<bool> E131Sender::thread_alive() const {
    if (!_started) return std::nullopt;
    return _core->thread_running.load();
}

std::optional<std::chrono::steady_clock::time_point> E131Sender::next_pass() const {
    const auto ticks = _core->next_pass.load(std::memory_order_relaxed);
    // The thread_running check covers a thread ended by an exception, which leaves its last due
    // time in next_pass.
    if (!ticks || !_core->thread_running.load()) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

std::uint64_t E131Sender::pass_count() const {
    return _core->pass_count.load(std::memory_order_relaxed);
}

E131OutputState E131Sender::output_state() const {
    std::lock_guard lock(_core->mutex);
    return _core->state;
}

std::uint64_t E131Sender::output_state_serial() const {
    return _core->state_serial.load(std::memory_order_acquire);
}

void E131Sender::set_state_listener(std::function<void()> listener) {
    std::lock_guard lock(_core->mutex);
    // The current state is not replayed: a listener set after a change hears only of the next one.
    // After stop the listener is dropped.
    _core->state_listener = _stopped ? nullptr : std::move(listener);
}

std::optional<std::chrono::steady_clock::time_point> E131Sender::last_pass() const {
    const auto ticks = _core->last_pass.load(std::memory_order_relaxed);
    if (!ticks) return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

void E131Sender::activate_output(int universe) {
    if (universe < E131_MIN_UNIVERSE || universe > E131_MAX_UNIVERSE) {
        throw std::invalid_argument(fmt::format("E1.31 universe {} is outside 1..63999", universe));
    }
    std::lock_guard lock(_core->mutex);
    // Only a new universe is laid out. Activating one again keeps its settings, data and sequence.
    auto [it, inserted] = _core->outputs.try_emplace(universe);
    if (inserted) _core->lay_out(universe, it->second);
}

void E131Sender::Core::lay_out(int universe, Output& output) {
    E131DataPacket packet;
    packet.cid = cid;
    packet.source_name = settings.source_name;
    packet.priority = output.priority;
    packet.universe = static_cast<uint16_t>(universe);
    // The frame always has 512 slots, so the encoded packet is always 638 bytes and fills
    // output.packet exactly.
    packet.slot_data.assign(output.data.begin(), output.data.end());
    const auto bytes = encode_e131_data_packet(packet);
    std::copy(bytes.begin(), bytes.end(), output.packet.begin());
    // Cleared first, so a destination that does not parse leaves the universe unsent instead of
    // still going to its former address.
    output.to.reset();
    // While multicast is on, the stored unicast destination is ignored but kept, and it takes
    // effect when multicast is turned off.
    const std::string target = output.multicast ? sacn_multicast_ip(universe) : output.destination;
    if (const auto ip = net::parse_ipv4(target))
        output.to = net::Ipv4Destination{*ip, settings.destination_port};
}

E131Sender::Core::Output& E131Sender::Core::output(int universe) {
    auto it = outputs.find(universe);
    if (it == outputs.end())
        throw std::out_of_range(fmt::format("E1.31 universe {} is not active", universe));
    return it->second;
}

void E131Sender::set_priority(int universe, int priority) {
    if (priority < 0 || priority > E131_MAX_PRIORITY) {
        throw std::invalid_argument(fmt::format("E1.31 priority {} is outside 0..200", priority));
    }
    std::lock_guard lock(_core->mutex);
    auto& output = _core->output(universe);
    output.priority = static_cast<uint8_t>(priority);
    // The priority and the address are baked into the prepared packet, so each of these setters
    // has to lay it out again before releasing the lock.
    _core->lay_out(universe, output);
}

void E131Sender::set_multicast(int universe, bool multicast) {
    std::lock_guard lock(_core->mutex);
    auto& output = _core->output(universe);
    output.multicast = multicast;
    _core->lay_out(universe, output);
}

void E131Sender::set_destination(int universe, std::string destination) {
    std::lock_guard lock(_core->mutex);
    auto& output = _core->output(universe);
    output.destination = std::move(destination);
    _core->lay_out(universe, output);
}

void E131Sender::set_dmx_data(int universe, const DmxFrame& data) {
    std::lock_guard lock(_core->mutex);
    auto& output = _core->output(universe);
    // No new layout is needed, since send_all copies the slots into each packet. Frames set
    // between two passes replace one another, and only the latest is sent.
    output.data = data;
    output.has_data = true;
}

void E131Sender::set_dmx_data(std::span<const UniverseData> items, std::vector<std::size_t>& inactive) {
    std::lock_guard lock(_core->mutex);
    auto& batch_outputs = _core->batch_outputs;
    // Grows only, so a shorter batch leaves the later entries cached for the next long one.
    if (batch_outputs.size() < items.size()) batch_outputs.resize(items.size(), {0, nullptr});
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& [universe, output] = batch_outputs[i];
        // Entry i remembers which output item i had last time. After a batch 1, 2, 3, the same
        // order needs no lookup, while 2, 1, 3 looks up the first two again and reuses the third.
        if (!output || universe != items[i].universe) {
            const auto found = _core->outputs.find(items[i].universe);
            if (found == _core->outputs.end()) {
                // The cached entry is left alone and still pairs its universe with the right
                // output. Indices are appended, so a caller reusing the vector has to clear it
                // between calls.
                inactive.push_back(i);
                continue;
            }
            universe = items[i].universe;
            output = &found->second;
        }
        // The data pointer of an item with an active universe must not be null.
        output->data = *items[i].data;
        output->has_data = true;
    }
}

void E131Sender::Core::run(net::StopSignal& stop) {
    using clock = std::chrono::steady_clock;
    // At 30 fps this is about 33.3 ms.
    const auto period =
        std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / settings.fps));
    auto next = clock::now();
    for (;;) {
        next_pass.store(next.time_since_epoch().count(), std::memory_order_relaxed);
        // A false result means stop was asked for. Otherwise the pass is due, at once if its time
        // has already gone by.
        if (!stop.sleep_for(next - clock::now())) break;
        report(send_all(0));
        // Counted from the due time, not from the end of the pass, so sending time does not add up
        // to drift. At 30 fps, a pass due at 0 that ends at 50 ms is followed at once by the one
        // due at 33.3 ms; one that ends at 100 ms is more than a period behind, so the next is due
        // at about 133.3 ms.
        next += period;
        // After a stall, start afresh instead of sending a burst to catch up.
        if (clock::now() - next > period) next = clock::now() + period;
    }
    next_pass.store(0, std::memory_order_relaxed);
    // These passes go out back to back with the last data, and their outcome is not published.
    for (int i = 0; i < TERMINATION_PACKETS; ++i) {
        if (send_all(OPTION_STREAM_TERMINATED).error) break;  // the socket is going away anyway
    }
}

E131Sender::Core::PassOutcome E131Sender::Core::send_all(uint8_t options) {
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex);
        // Room for every output is made up front: growing inside the loop would move the packets
        // that pass_batch already points to.
        if (pass_packets.size() < outputs.size()) pass_packets.resize(outputs.size());
        pass_batch.clear();
        for (auto& [universe, output] : outputs) {
            if (!output.has_data) continue;
            // Advances on every pass once there is data, even while the universe has no usable
            // destination.
            ++output.sequence;
            if (!output.to) continue;  // no usable unicast destination
            // count moves only for universes that are sent, so the packets used are the first ones
            // in pass_packets.
            auto& packet = pass_packets[count++];
            packet = output.packet;
            packet[OFFSET_SEQUENCE] = output.sequence;
            packet[OFFSET_OPTIONS] = options;
            std::copy(output.data.begin(), output.data.end(), packet.begin() + OFFSET_SLOTS);
            pass_batch.push_back({packet.data(), packet.size(), *output.to});
        }
    }
    PassOutcome outcome;
    // With nothing to send, the outcome is neither sent nor failed, and report() leaves the state
    // as it was.
    if (pass_batch.empty()) return outcome;
    socket.send_batch(pass_batch);
    for (const auto& datagram : pass_batch) {
        if (!datagram.error) {
            outcome.sent = true;
        } else if (!outcome.error && !is_full_buffer(datagram.error)) {
            outcome.error = datagram.error;
            outcome.to = datagram.to;
        }
    }
    if (outcome.sent) {
        last_pass.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                        std::memory_order_relaxed);
        pass_count.fetch_add(1, std::memory_order_relaxed);
    }
    return outcome;
}

void E131Sender::Core::report(const PassOutcome& outcome) {
    // An error outweighs success: if one universe fails and nine go out, the output is still down.
    // A pass that met only full buffers and sent nothing changes neither state nor log.
    if (outcome.error) {
        const std::string target = net::format_ipv4(outcome.to.ip);
        const std::string reason = std::system_category().message(outcome.error);
        std::string key = fmt::format("e131-send:{}:{}:{}", settings.bind_address, target, outcome.error);
        if (sacn_log().log_once(
                core::log::Level::Warning, key,
                fmt::format("sACN send to {} failed: {} — trying again every pass", target, reason)))
            logged_failures.push_back(std::move(key));
        publish(E131OutputState::Kind::Down, fmt::format("sending to {}: {}", target, reason));
    } else if (outcome.sent) {
        forget_logged_failures();
        publish(E131OutputState::Kind::Sending, {});
    }
}

void E131Sender::Core::publish(E131OutputState::Kind kind, std::string problem) {
    std::lock_guard lock(mutex);
    // Without this check a lasting fault would raise the serial and call the listener on every
    // pass.
    if (state.kind == kind && state.problem == problem) return;
    state.kind = kind;
    state.problem = std::move(problem);
    // Stored after the new kind and problem are in place. A reader that sees the new serial and
    // then takes the mutex gets this state or a later one.
    state_serial.store(++state.serial, std::memory_order_release);
    // Runs with the mutex held, so a listener that calls output_state() or a setter would
    // deadlock.
    if (state_listener) state_listener();
}

void E131Sender::Core::forget_logged_failures() {
    // Forgotten once the output sends again, so the next outage is logged afresh.
    for (const std::string& key : logged_failures) sacn_log().forget_once(key);
    logged_failures.clear();
}

}  // namespace spotwright::dmx::sacn
