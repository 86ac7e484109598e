// The console input: the merge receivers (one per protocol of the enabled input rows) with the map
// from received protocol universes to local universes, the console frames they hold (kept across a
// restart until the console sends again), the control-universe receiver the external mappings poll,
// and the mailbox through which the receivers' threads tell the engine what arrived.
//
// Threading: the only part of the engine with a second thread and locks. notify_frame runs on the
// receivers' threads; it gathers the universe under the mailbox lock and wakes the engine's thread
// through the notification bridge's queued signal. The control receiver's packets go, on its receive
// thread, into the control universe's store (control_universe.h), which has a lock of its own.
// Everything else runs on the engine's thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "dmx/engine/control_universe.h"
#include "dmx/engine/engine_inputs.h"
#include "dmx/engine/network_section.h"
#include "dmx/engine/patch_planner.h"
#include "dmx/engine/transport.h"
#include "dmx/engine/universe_list.h"

namespace spotwright::dmx::engine {

// Carries frame arrivals from receiver threads to the engine's thread. Receiver threads emit
// input_frames_received(protocol, protocol universes); the engine listens with a queued connection.
class ReceiverNotificationBridge : public QObject {
    Q_OBJECT
public:
    explicit ReceiverNotificationBridge(QObject* parent = nullptr) : QObject(parent) {}
signals:
    void input_frames_received(const QString& protocol, const QList<int>& protocol_universes);
};

// All enabled input rows of one protocol, served by one receiver.
struct ReceiverGroup {
    ReceiverGroup(std::unique_ptr<DmxReceiver> receiver_, std::string protocol_,
                  std::vector<NetworkRow> rows_);

    std::unique_ptr<DmxReceiver> receiver;
    std::string protocol;
    std::vector<NetworkRow> rows;
    // Every (protocol universe, local universe) of the rows' runs, in row order.
    std::vector<std::pair<int, int>> runs;
    bool locals_repeat = false;  // some local universe is fed by more than one run
};

// Console universes as the receivers report them: "artnet" 0, "sacn" 1, none for others.
std::optional<std::size_t> input_protocol_index(std::string_view protocol);

class ConsoleInput {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using ErrorReport = std::function<void(const std::string&)>;

    // Reads the engine's network section as it stands at each restart; creates receivers through
    // `transports` (null: none); reports start failures on `report_error`; tells the time of input by
    // `send_clock` (also on the receive threads).
    ConsoleInput(const NetworkSection& network, DmxTransportFactory* transports, Clock send_clock,
                 ErrorReport report_error);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // ---- merge receivers ----------------------------------------------------------------------------
    // Stops the receivers, then builds one per protocol of the enabled input rows; their sACN
    // receivers ignore `own_cids` (the program's own senders). Start failures go to report_error.
    void restart_receivers(const std::set<SourceCid>& own_cids);
    // Closes the receivers, keeping what the console last sent (see frames()).
    void stop_receivers();
    // Adds a receiver group, its runs worked out from its rows (restart_receivers maps them).
    void add_group(std::unique_ptr<DmxReceiver> receiver, std::string protocol, std::vector<NetworkRow> rows);
    const std::vector<ReceiverGroup>& groups() const { return _groups; }
    bool has_receivers() const { return !_groups.empty(); }
    // (protocol, protocol universe) -> the local universes it feeds.
    const std::map<std::pair<std::string, int>, std::set<int>>& input_map() const { return _input_map; }
    // The frame kept from before the last restart for a universe the new receivers have not
    // received yet; null when there is none.
    const DmxFrame* retained_frame(const std::string& protocol, int protocol_universe) const;

    // ---- control receiver ---------------------------------------------------------------------------
    void restart_control_receiver(const std::set<SourceCid>& own_cids);
    void stop_control_receiver();

    // ---- the mailbox --------------------------------------------------------------------------------
    // Any thread: the receivers' frame callback. Gathers the protocol universe until the engine's
    // thread takes it; the first universe of a gathering wakes the engine through the bridge, unless
    // a flush that takes the gathering is already scheduled.
    void notify_frame(std::string_view protocol, int universe);
    ReceiverNotificationBridge* notification_bridge() const { return _bridge.get(); }
    // Whether a notification of the current gathering is on its way.
    bool notification_posted() const;
    // Adds the local universes fed by what gathered since the last take to `local`, and notes when
    // the console fed them; end_gathering lets the next packet post a notification again.
    void take_pending(bool end_gathering, UniverseList& local);
    // A flush is scheduled: it takes what gathers until it runs, so packets need not wake the
    // engine meanwhile.
    void gather_for_flush();
    // After a build, with a flush kept for the pass after the coming one: takes what arrived during
    // the build into `arrived`, and lets packets that arrive before `notify_before` (the last of the
    // senders' coming passes) still notify, so they are built for the coming pass.
    void keep_gathering_until(std::chrono::steady_clock::time_point notify_before, UniverseList& arrived);
    // When the receivers last handed over a console packet (time_point{}: never), on the send clock.
    std::chrono::steady_clock::time_point last_input_at() const;
    // Adds the local universes that the protocol universe feeds.
    void add_locals(std::string_view protocol, int protocol_universe, UniverseList& local);

    // ---- read-backs ---------------------------------------------------------------------------------
    // Latest console frames keyed by local universe, for the given local universes (null: all).
    UniverseFrames frames(const std::set<int>* local_universes) const;
    // The console's current values of a patched fixture's allowed attributes; empty without
    // receivers. Throws std::runtime_error as DmxEngine::get_input_logical says.
    core::JsonObject input_logical(std::string_view fx_id, const PatchPlan& patch,
                                   const FixtureCatalog& catalog, const std::set<std::string>& allowed) const;
    // The control universe's frame as its driving source built it up (kept after the source has
    // gone); none without a receiver or before the first packet.
    std::optional<DmxFrame> control_frame() const;
    core::JsonObject control_receiver_info() const;
    ControlInputStatus control_input() const;
    // Whether the console fed the local universe within `fresh_s` before `now`.
    bool feeds_fresh(int local_universe, std::chrono::steady_clock::time_point now, double fresh_s) const;

private:
    static constexpr std::size_t INPUT_PROTOCOLS = 2;
    static constexpr int INPUT_UNIVERSE_LIMIT = 65536;  // protocol universes 0..65535

    // _input_map flat, per protocol (input_protocol_index) by protocol universe, for the take of
    // every gathering: made from the map at the first take after the map changed.
    struct InputRoute {
        int protocol_universe = 0;
        std::uint32_t first = 0, last = 0;  // its local universes in _input_route_locals
        friend bool operator<(const InputRoute& a, int universe) { return a.protocol_universe < universe; }
    };

    void _make_input_routes();
    void _add_input_locals(std::size_t protocol_index, int protocol_universe, UniverseList& local) const;
    void _move_pending_inputs();                  // requires _pending_inputs_lock
    void _add_taken_inputs(UniverseList& local);  // the locals of the last take
    std::chrono::steady_clock::time_point _now() const;

    const NetworkSection& _network;
    DmxTransportFactory* _transports;
    Clock _send_clock;
    ErrorReport _report_error;
    std::unique_ptr<ReceiverNotificationBridge> _bridge;

    std::vector<ReceiverGroup> _groups;
    std::map<std::pair<std::string, int>, std::set<int>> _input_map;
    // The console frames the merge receivers held when they were last stopped, by (protocol,
    // protocol universe), for the universes the new receivers have not received yet.
    std::map<std::pair<std::string, int>, DmxFrame> _retained_frames;
    std::unique_ptr<DmxReceiver> _control_receiver;
    // What the control receiver's packets built; shared with its receive thread's callback.
    std::shared_ptr<ControlUniverse> _control_universe;

    // Guards _pending_inputs, _pending_flags, _pending_inputs_posted, _inputs_flush_scheduled,
    // _inputs_notify_before and _last_input_at: the only state the receive threads touch.
    mutable std::mutex _pending_inputs_lock;
    // The inputs gathered from the receive threads, per protocol: each protocol universe once, in
    // arrival order, with its flag (by protocol universe) set meanwhile.
    std::array<std::vector<int>, INPUT_PROTOCOLS> _pending_inputs;
    std::array<std::vector<std::uint8_t>, INPUT_PROTOCOLS> _pending_flags;
    bool _pending_inputs_posted = false;
    // A merge flush is scheduled and takes what gathers until it runs.
    bool _inputs_flush_scheduled = false;
    // Set when the scheduled flush is one kept for the pass after the coming one: packets arriving
    // before this time still notify. Zero otherwise.
    std::chrono::steady_clock::time_point _inputs_notify_before{};
    std::chrono::steady_clock::time_point _last_input_at{};

    // Engine thread only.
    std::array<std::vector<int>, INPUT_PROTOCOLS> _taken_inputs;  // the last take
    // When console input last arrived, per protocol by protocol universe (NEVER_SEEN: not yet), as
    // long as the highest universe taken.
    static constexpr std::chrono::steady_clock::time_point NEVER_SEEN =
        std::chrono::steady_clock::time_point::min();
    std::array<std::vector<std::chrono::steady_clock::time_point>, INPUT_PROTOCOLS> _input_seen;
    std::array<std::vector<InputRoute>, INPUT_PROTOCOLS> _input_routes;
    std::vector<int> _input_route_locals;
    bool _input_routes_made = false;
};

}  // namespace spotwright::dmx::engine
