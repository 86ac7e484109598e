// Test support for the engine's network side: a transport factory whose senders, receivers and poll
// nodes record what the engine asks of them (and which sides a restart built anew), and an engine on
// those transports.
#pragma once

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace spotwright::dmx::engine::testing {

// What happened to one fake sender; kept by the factory after the engine has dropped the sender.
struct SenderRecord {
    std::string protocol;
    SenderConfig config;  // the bind address and the group's first row
    std::vector<std::pair<int, DmxFrame>> sends;
    std::map<int, std::string> failing_universes;  // universe -> message thrown by send_dmx
    bool healthy = true;
    std::optional<SourceCid> cid;
    bool closed = false;
    bool fail_close = false;                                         // close() throws (after closing)
    std::optional<std::chrono::steady_clock::time_point> next_send;  // told to the engine
    std::vector<std::chrono::steady_clock::time_point> send_times;   // of each send
    // What the sender tells of its output; bump output_serial with every change.
    SenderOutputState output;
    std::uint64_t output_serial = 0;
    // Whether the sender tells its output's changes, and whom it tells until it is closed.
    bool tells_states = false;
    std::function<void()> state_listener;
    // The passes the sender tells, as a test counts them.
    SenderPassCount passes;
    void set_output(SenderOutputState::Kind kind, std::string problem = {}) {
        output = {kind, std::move(problem)};
        ++output_serial;
    }

    std::vector<int> universes_sent() const {
        std::vector<int> universes;
        for (const auto& send : sends) universes.push_back(send.first);
        return universes;
    }
};

struct ReceiverRecord {
    std::string protocol;
    ArtNetReceiverConfig artnet;
    SacnReceiverConfig sacn;
    FrameCallback callback;         // none for the control receiver
    ControlPacketCallback control;  // the control receiver's only
    UniverseFrames frames;          // what get_frames hands out
    bool closed = false;

    bool is_control() const { return static_cast<bool>(control); }
    // The control receiver gets a packet of these slots from `source`, as its receive thread would.
    void deliver(const std::vector<std::uint8_t>& data, std::string_view source = "console",
                 std::optional<int> priority = std::nullopt, bool terminated = false) const {
        const int universe = protocol == "sacn" ? *sacn.universes.begin() : *artnet.universes.begin();
        control(ControlPacket{universe, data, source, source, priority, terminated});
    }
};

// What a factory had made, and what of it was open, at one moment.
struct TransportsSnapshot {
    std::vector<bool> senders_open, receivers_open, pollers_open;  // by creation, then open
};

class FakeTransports : public DmxTransportFactory {
public:
    // What was closed, in order: "sender", "poller", "receiver" or "control".
    using CloseLog = std::shared_ptr<std::vector<std::string>>;

    class Sender : public DmxSender {
    public:
        Sender(std::shared_ptr<SenderRecord> r, CloseLog closes)
            : _r(std::move(r)), _closes(std::move(closes)) {}
        void send_dmx(int universe, const DmxFrame& frame) override {
            if (auto failing = _r->failing_universes.find(universe); failing != _r->failing_universes.end())
                throw std::runtime_error(failing->second);
            _r->sends.emplace_back(universe, frame);
            _r->send_times.push_back(std::chrono::steady_clock::now());
        }
        void close() override {
            _r->closed = true;
            _r->state_listener = nullptr;
            _closes->push_back("sender");
            if (_r->fail_close) throw std::runtime_error("close failed");
        }
        bool is_healthy() const override { return _r->healthy; }
        std::optional<SourceCid> get_source_cid() const override { return _r->cid; }
        std::optional<std::chrono::steady_clock::time_point> next_send_time() const override {
            return _r->next_send;
        }
        std::uint64_t output_state_serial() const override { return _r->output_serial; }
        SenderOutputState output_state() const override { return _r->output; }
        SenderPassCount passes() const override { return _r->passes; }
        bool tell_output_state_changes(std::function<void()> changed) override {
            if (!_r->tells_states) return false;
            _r->state_listener = std::move(changed);
            return true;
        }

    private:
        std::shared_ptr<SenderRecord> _r;
        CloseLog _closes;
    };
    class Receiver : public DmxReceiver {
    public:
        Receiver(std::shared_ptr<ReceiverRecord> r, CloseLog closes)
            : _r(std::move(r)), _closes(std::move(closes)) {}
        UniverseFrames get_frames() const override { return _r->frames; }
        void close() override {
            _r->closed = true;
            _closes->push_back(_r->is_control() ? "control" : "receiver");
        }

    private:
        std::shared_ptr<ReceiverRecord> _r;
        CloseLog _closes;
    };
    class Poller : public ArtNetPollNode {
    public:
        Poller(bool* closed, CloseLog closes) : _closed(closed), _closes(std::move(closes)) {}
        void close() override {
            *_closed = true;
            _closes->push_back("poller");
        }

    private:
        bool* _closed;
        CloseLog _closes;
    };

    std::unique_ptr<DmxSender> create_artnet_sender(const SenderConfig& cfg) override {
        events.push_back("artnet sender");
        if (!fail_artnet_sender.empty()) throw std::runtime_error(fail_artnet_sender);
        auto record = std::make_shared<SenderRecord>();
        record->protocol = "artnet";
        record->config = cfg;
        record->tells_states = senders_tell_states;
        senders.push_back(record);
        return std::make_unique<Sender>(record, closes);
    }
    std::unique_ptr<DmxSender> create_sacn_sender(const SenderConfig& cfg) override {
        events.push_back("sacn sender");
        if (!fail_sacn_sender.empty()) throw std::runtime_error(fail_sacn_sender);
        auto record = std::make_shared<SenderRecord>();
        record->protocol = "sacn";
        record->config = cfg;
        record->cid = SourceCid{};
        record->cid->fill(static_cast<std::uint8_t>(++_cid_counter));
        record->tells_states = senders_tell_states;
        senders.push_back(record);
        return std::make_unique<Sender>(record, closes);
    }
    std::unique_ptr<ArtNetPollNode> create_artnet_poller(const ArtNetPollerConfig& cfg) override {
        events.push_back("poller");
        if (!fail_poller.empty()) throw std::runtime_error(fail_poller);
        pollers.push_back(cfg);
        poller_closed.push_back(false);
        return std::make_unique<Poller>(&poller_closed.back(), closes);
    }
    std::unique_ptr<DmxReceiver> create_artnet_receiver(const ArtNetReceiverConfig& cfg,
                                                        FrameCallback on_frame_received) override {
        events.push_back("artnet receiver");
        if (!fail_artnet_receiver.empty()) throw std::runtime_error(fail_artnet_receiver);
        auto record = std::make_shared<ReceiverRecord>();
        record->protocol = "artnet";
        record->artnet = cfg;
        record->callback = std::move(on_frame_received);
        receivers.push_back(record);
        return std::make_unique<Receiver>(record, closes);
    }
    std::unique_ptr<DmxReceiver> create_sacn_receiver(const SacnReceiverConfig& cfg,
                                                      FrameCallback on_frame_received) override {
        events.push_back("sacn receiver");
        if (!fail_sacn_receiver.empty()) throw std::runtime_error(fail_sacn_receiver);
        auto record = std::make_shared<ReceiverRecord>();
        record->protocol = "sacn";
        record->sacn = cfg;
        record->callback = std::move(on_frame_received);
        receivers.push_back(record);
        return std::make_unique<Receiver>(record, closes);
    }
    std::unique_ptr<DmxReceiver> create_artnet_control_receiver(const ArtNetReceiverConfig& cfg,
                                                                ControlPacketCallback on_packet) override {
        auto receiver = create_artnet_receiver(cfg, nullptr);
        receivers.back()->control = std::move(on_packet);
        return receiver;
    }
    std::unique_ptr<DmxReceiver> create_sacn_control_receiver(const SacnReceiverConfig& cfg,
                                                              ControlPacketCallback on_packet) override {
        auto receiver = create_sacn_receiver(cfg, nullptr);
        receivers.back()->control = std::move(on_packet);
        return receiver;
    }
    void notify_nic_change(const QStringList& added, const QStringList& removed,
                           const QStringList& changed) override {
        nic_changes.push_back({added, removed, changed});
    }

    // Senders and receivers still open, newest last.
    std::vector<std::shared_ptr<SenderRecord>> open_senders() const {
        std::vector<std::shared_ptr<SenderRecord>> open;
        for (const auto& s : senders) {
            if (!s->closed) open.push_back(s);
        }
        return open;
    }
    std::vector<std::shared_ptr<ReceiverRecord>> open_receivers() const {
        std::vector<std::shared_ptr<ReceiverRecord>> open;
        for (const auto& r : receivers) {
            if (!r->closed) open.push_back(r);
        }
        return open;
    }

    TransportsSnapshot snapshot() const {
        TransportsSnapshot taken;
        for (const auto& s : senders) taken.senders_open.push_back(!s->closed);
        for (const auto& r : receivers) taken.receivers_open.push_back(!r->closed);
        for (const bool closed : poller_closed) taken.pollers_open.push_back(!closed);
        return taken;
    }
    // The sides the engine built anew since `before`, in the order "senders", "receivers" (the
    // merge receivers), "control": a side whose objects then open were closed, or that made new ones.
    std::vector<std::string> restarted_since(const TransportsSnapshot& before) const {
        const auto changed = [](const auto& records, const std::vector<bool>& open, auto closed_of,
                                auto counts) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (!counts(records[i])) continue;
                if (i >= open.size() || (open[i] && closed_of(records[i]))) return true;
            }
            return false;
        };
        const auto all = [](const auto&) { return true; };
        const auto sender_closed = [](const std::shared_ptr<SenderRecord>& r) { return r->closed; };
        const auto receiver_closed = [](const std::shared_ptr<ReceiverRecord>& r) { return r->closed; };
        std::vector<std::string> sides;
        if (changed(senders, before.senders_open, sender_closed, all) ||
            changed(
                poller_closed, before.pollers_open, [](bool closed) { return closed; }, all))
            sides.push_back("senders");
        if (changed(receivers, before.receivers_open, receiver_closed,
                    [](const std::shared_ptr<ReceiverRecord>& r) { return !r->is_control(); }))
            sides.push_back("receivers");
        if (changed(receivers, before.receivers_open, receiver_closed,
                    [](const std::shared_ptr<ReceiverRecord>& r) { return r->is_control(); }))
            sides.push_back("control");
        return sides;
    }

    std::vector<std::string> events;
    CloseLog closes = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<SenderRecord>> senders;
    std::vector<std::shared_ptr<ReceiverRecord>> receivers;
    std::vector<ArtNetPollerConfig> pollers;
    std::deque<bool> poller_closed;  // a deque keeps the addresses the pollers hold
    std::vector<std::array<QStringList, 3>> nic_changes;
    std::string fail_artnet_sender, fail_sacn_sender, fail_poller, fail_artnet_receiver, fail_sacn_receiver;
    bool senders_tell_states = false;  // the senders made from now on tell their output's changes

private:
    int _cid_counter = 0;
};

// A send clock for the engine that moves only when told, so when the engine decides to build can be
// checked to the microsecond. Safe to read from any thread.
class SteppedClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    time_point now() const { return time_point(std::chrono::steady_clock::duration(_ticks.load())); }
    void advance(std::chrono::steady_clock::duration by) { _ticks += by.count(); }

private:
    std::atomic<std::chrono::steady_clock::rep> _ticks{
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::hours(1)).count()};
};

// The engine on fake transports.
class RuntimeEngine : public TestEngine {
public:
    // With a send clock, the engine's decisions of when to build follow it instead of the real time.
    RuntimeEngine(std::shared_ptr<FakeTransports> transports, FixtureCatalog catalog = {},
                  const SteppedClock* send_clock = nullptr)
        : TestEngine(make_services(transports, std::move(catalog), send_clock)),
          transports(std::move(transports)) {}

    std::shared_ptr<FakeTransports> transports;

private:
    static DmxEngineServices make_services(std::shared_ptr<FakeTransports> transports, FixtureCatalog catalog,
                                           const SteppedClock* send_clock) {
        DmxEngineServices services = services_with(std::move(catalog));
        services.transports = std::move(transports);
        if (send_clock) services.send_clock = [send_clock] { return send_clock->now(); };
        return services;
    }
};

// An output or input row of the network section; an output row broadcasts (Art-Net) or multicasts
// (sACN).
inline std::string out_row(const std::string& protocol, int local, int protocol_universe, int amount = 1,
                           const std::string& extra = "") {
    return R"({"enabled": true, "direction": "out", "protocol": ")" + protocol + R"(", "mode": ")" +
           (protocol == "sacn" ? "multicast" : "broadcast") + R"(", )" + R"("local_universe": )" +
           std::to_string(local) + R"(, "protocol_universe": )" + std::to_string(protocol_universe) +
           R"(, "amount": )" + std::to_string(amount) + extra + "}";
}
inline std::string in_row(const std::string& protocol, int local, int protocol_universe, int amount = 1,
                          const std::string& extra = "") {
    return R"({"enabled": true, "direction": "in", "protocol": ")" + protocol + R"(", "local_universe": )" +
           std::to_string(local) + R"(, "protocol_universe": )" + std::to_string(protocol_universe) +
           R"(, "amount": )" + std::to_string(amount) + extra + "}";
}
inline core::Json network_of(const std::vector<std::string>& rows, const std::string& extra = "",
                             const std::string& bind_ip = "10.0.0.1") {
    std::string text = R"({"bind_ip": ")" + bind_ip + R"(", "universes": [)";
    for (std::size_t i = 0; i < rows.size(); ++i) text += (i ? ", " : "") + rows[i];
    return J(text + "]" + extra + "}");
}

inline std::vector<std::string> texts(const QSignalSpy& spy) {
    std::vector<std::string> result;
    for (const auto& args : spy) result.push_back(args.at(0).toString().toStdString());
    return result;
}

// Runs the event loop until pred holds or the deadline passes.
inline bool spin_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds deadline = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace spotwright::dmx::engine::testing
