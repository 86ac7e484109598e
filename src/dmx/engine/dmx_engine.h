// The DMX output engine: turns the project's network section, patch, fixture controls, ownership and
// mask attenuation into one 512-byte frame per local universe and hands the frames to the Art-Net and
// sACN senders; in merge mode it passes the console's DMX through and replaces only the attributes the
// program controls, with timed hand-off fades when a fixture returns to the console.
//
// Threading: the engine lives on the GUI thread and every method must be called there. The only code
// that runs elsewhere is the receivers' frame callback, which only emits the notification bridge's
// signal (queued back to the engine's thread). The engine takes no locks.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "dmx/engine/engine_inputs.h"
#include "dmx/engine/transport.h"

class QTimer;

namespace spotwright::dmx::engine {

// Fixture type id -> fixture definition record in dictionary form.
using FixtureCatalog = std::map<std::string, core::Json>;

// Carries frame arrivals from receiver threads to the engine's thread. Receiver threads emit
// input_frames_received(protocol, protocol universes); the engine listens with a queued connection.
class ReceiverNotificationBridge : public QObject {
    Q_OBJECT
public:
    explicit ReceiverNotificationBridge(QObject* parent = nullptr) : QObject(parent) {}
signals:
    void input_frames_received(const QString& protocol, const QList<int>& protocol_universes);
};

// What the engine is given instead of reaching for it.
struct DmxEngineServices {
    // Builds the fixture catalog; called at construction and by reload_catalog. Unset: an empty
    // catalog. A failure is not caught (construction or reload_catalog fails with it).
    std::function<FixtureCatalog()> load_catalog;
    // Creates senders, receivers and the poll node. Unset: the engine opens nothing (the program
    // passes make_program_engine_services() of dmx/transports/network_transports.h).
    std::shared_ptr<DmxTransportFactory> transports;
    // Monotonic seconds for hand-off fades. Unset: std::chrono::steady_clock.
    std::function<double()> monotonic_clock;
    // The clock the senders tell their passes in (DmxSender::next_send_time), which decides when the
    // engine builds, and by which console input is timed. Called on the engine's thread and on the
    // receivers' threads. Unset: std::chrono::steady_clock::now.
    std::function<std::chrono::steady_clock::time_point()> send_clock;
};

// Universes as a sorted list without repeats, for the sets the engine fills and walks on every send
// period: no node per universe, and clearing keeps the room for the next period.
class UniverseList {
public:
    using value_type = int;
    using const_iterator = std::vector<int>::const_iterator;
    using iterator = const_iterator;

    UniverseList() = default;
    explicit UniverseList(const std::set<int>& universes) : _items(universes.begin(), universes.end()) {}

    void insert(int universe) {
        if (_items.empty() || _items.back() < universe) {
            _items.push_back(universe);
            return;
        }
        const auto at = std::lower_bound(_items.begin(), _items.end(), universe);
        if (*at != universe) _items.insert(at, universe);
    }
    template <typename It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    // The same for an ascending range without repeats, in one walk beside the list.
    template <typename It>
    void insert_sorted(It first, It last) {
        if (first == last) return;
        if (_items.empty() || _items.back() < *first) {
            _items.insert(_items.end(), first, last);
            return;
        }
        _merged.clear();
        std::set_union(_items.begin(), _items.end(), first, last, std::back_inserter(_merged));
        _items.swap(_merged);
    }
    // Whether every universe of the ascending range is in the list.
    template <typename It>
    bool includes(It first, It last) const {
        return std::includes(_items.begin(), _items.end(), first, last);
    }
    std::size_t count(int universe) const {
        return std::binary_search(_items.begin(), _items.end(), universe) ? 1 : 0;
    }
    bool empty() const { return _items.empty(); }
    std::size_t size() const { return _items.size(); }
    void clear() { _items.clear(); }
    void swap(UniverseList& other) noexcept { _items.swap(other._items); }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }

    friend bool operator==(const UniverseList& a, const UniverseList& b) { return a._items == b._items; }
    friend bool operator==(const UniverseList& a, const std::set<int>& b) {
        return a._items.size() == b.size() && std::equal(a._items.begin(), a._items.end(), b.begin());
    }

private:
    std::vector<int> _items;
    std::vector<int> _merged;  // room for insert_sorted
};

// The clamped logical values last output for one fixture, attribute name -> value, in the order the
// attributes were first recorded.
class LogicalRecord {
public:
    const int* find(std::string_view name) const;
    // Index of the entry for name, appended with value 0 when absent.
    std::size_t slot_of(std::string_view name);
    void set_at(std::size_t slot, int value) { _entries[slot].second = value; }
    const std::vector<std::pair<std::string, int>>& entries() const { return _entries; }
    bool empty() const { return _entries.empty(); }
    core::JsonObject to_object() const;

private:
    std::vector<std::pair<std::string, int>> _entries;
};

struct HandoffFade {
    LogicalRecord snapshot;   // never empty
    double start_time = 0.0;  // monotonic seconds
    double duration = 0.0;    // seconds
};

struct SenderGroup {
    std::unique_ptr<DmxSender> sender;
    std::string protocol;
    std::vector<core::Json> rows;
    // The sender's output state as last read, with the serial it was read at.
    SenderOutputState output{};
    std::uint64_t output_serial = 0;
    // The sender's passes at the last look of output_rows, and the rate worked out from the looks.
    std::uint64_t rate_count = 0;
    std::optional<std::chrono::steady_clock::time_point> rate_at;
    double rate_hz = 0.0;
};

// One enabled output row of the network configuration as the operator watches it.
struct OutputRowStatus {
    std::string name;
    std::string protocol;
    std::string mode;
    std::string destination;
    int local_universe = 1;
    int amount = 1;
    int protocol_universe = 0;
    SenderOutputState::Kind state = SenderOutputState::Kind::Unknown;
    std::string problem;  // why the row is down; empty otherwise
    // The row's sender's passes per second between the last two looks (0 before the second look),
    // and how long ago its last pass was (none before the first).
    double rate_hz = 0.0;
    std::optional<double> last_pass_age_s;
    // In merge mode: how many of the row's local universes the console fed within CONSOLE_FRESH_S.
    bool merging = false;
    int console_universes = 0;
};

struct ReceiverGroup {
    ReceiverGroup() = default;
    ReceiverGroup(std::unique_ptr<DmxReceiver> receiver_, std::string protocol_,
                  std::vector<core::Json> rows_)
        : receiver(std::move(receiver_)), protocol(std::move(protocol_)), rows(std::move(rows_)) {}

    std::unique_ptr<DmxReceiver> receiver;
    std::string protocol;
    std::vector<core::Json> rows;
    // Every (protocol universe, local universe) of the rows' runs in row order, worked out by the
    // group's first build.
    std::vector<std::pair<int, int>> runs;
    bool runs_known = false;
    bool locals_repeat = false;  // some local universe is fed by more than one run
};

class DmxEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 33;
    // The senders' own period on the wire (30 Hz).
    static constexpr std::chrono::microseconds SEND_PERIOD{33333};
    // Console input waits this long for the rest of its burst, so one build takes them all.
    static constexpr int MERGE_INPUT_FOLD_MS = 1;
    // A merge build runs this long before the senders' next pass, when they say when that is, so a
    // busy engine thread still makes the pass unless it is held up for longer than this. Changes
    // inside this window are built at once, as without the senders' clock.
    static constexpr int MERGE_BUILD_LEAD_MS = 8;
    static constexpr int ARTNET_UNIVERSE_MIN = 0;
    static constexpr int ARTNET_UNIVERSE_MAX = 32767;
    static constexpr int SACN_UNIVERSE_MIN = 1;
    static constexpr int SACN_UNIVERSE_MAX = 63999;
    static constexpr int MERGE_IDLE_HEARTBEAT_MS = 200;
    static constexpr int HEALTH_CHECK_INTERVAL_MS = 30000;

    // Loads the catalog; opens no socket, starts no timer. The network side comes up with the first
    // set_network_cfg.
    explicit DmxEngine(QObject* parent = nullptr);
    explicit DmxEngine(DmxEngineServices services, QObject* parent = nullptr);
    ~DmxEngine() override;

    // Configuration: the network section as a record (null or empty: an empty record), the other
    // inputs typed (dmx/engine/engine_inputs.h). The network section without its show_mode key:
    // restarts only the sides whose key changed, the receivers and the control receiver always after
    // a sender restart.
    void set_network_cfg(const core::Json& cfg);
    // The patch, planned against the catalog at once; fades and last outputs of fixtures it no longer
    // patches are dropped.
    void set_patch(PatchPlan patch);
    // The controls; when the layout is the one held (a copy of the input last handed over, its
    // values written by index), only the values are taken.
    void set_fixture_controls(const FixtureControlsInput& fixture_controls);
    void set_fixture_controls(FixtureControlsInput&& fixture_controls);
    void set_fixture_ownership(FixtureOwnershipInput ownership);
    void set_mask_attenuation(MaskAttenuationInput attenuation);
    // Throws std::invalid_argument, changing nothing, when show_mode.validate() finds a problem.
    void set_show_mode(ShowModeInput show_mode);
    void set_release_control(bool enabled);
    // Builds the catalog anew; on failure the previous catalog stays and the error reaches the caller.
    void reload_catalog();
    // Stops the timers, then the senders and the poller, the merge receivers, the control receiver.
    // Keeps the configuration, so an unchanged set_network_cfg afterwards starts nothing.
    void close();

    // The output rows that are down now, each as "<row names>: <reason>" (a failing send, an address
    // on no interface), in the order the rows were named; empty while every row sends or has not
    // sent yet. output_state_changed tells when it changes. A row that goes down is logged once at
    // warning, and at info when it sends again.
    std::vector<std::string> output_problems() const;
    // Every enabled output row in configuration order, with its sender's state, rate and last pass
    // and the console input it merges. Each look also updates the rates, so look at a steady pace.
    std::vector<OutputRowStatus> output_rows();
    // Console input counts as present for this long after its last packet.
    static constexpr double CONSOLE_FRESH_S = 2.0;

    // Hand-off fades. A fixture id is used in its text form: 7 and "7" name the same fixture.
    // A duration of 0 or less hands the fixture back at once (a running fade is dropped).
    void release_fixture(std::string_view fx_id, double duration);
    void release_fixture(std::int64_t fx_id, double duration) {
        release_fixture(std::to_string(fx_id), duration);
    }
    void cancel_fade(std::string_view fx_id);
    void cancel_fade(std::int64_t fx_id) { cancel_fade(std::to_string(fx_id)); }
    void cancel_all_fades();
    // True while the fade record exists (also after its time ran out, until a build removes it).
    bool has_active_fade(std::string_view fx_id) const;
    bool has_active_fade(std::int64_t fx_id) const { return has_active_fade(std::to_string(fx_id)); }
    // The values last output for the fixture (before mask attenuation); a new record, empty if none.
    core::JsonObject get_logical_output(std::string_view fx_id) const;
    core::JsonObject get_logical_output(std::int64_t fx_id) const {
        return get_logical_output(std::to_string(fx_id));
    }
    // The console's current values of the fixture's allowed attributes, in merge mode with receivers;
    // otherwise an empty record. Throws std::runtime_error when a patch record met on the way or the
    // fixture's catalog entry is not a record, or its patch_universe/patch_channel is not a number.
    core::JsonObject get_input_logical(std::string_view fx_id) const;
    core::JsonObject get_input_logical(std::int64_t fx_id) const {
        return get_input_logical(std::to_string(fx_id));
    }

    // Latest console frames keyed by local universe (universes without a frame are absent). A
    // receiver restart keeps the frames its predecessor last held until the console's next packet,
    // so the pass-through does not drop to black.
    UniverseFrames get_input_frames() const;
    // The same for the given local universes only (a merge build of a few universes copies no more).
    UniverseFrames get_input_frames(const std::set<int>& local_universes) const;

    // Control universe: its latest frame (a copy), none without a receiver or before the first packet.
    std::optional<DmxFrame> get_control_frame() const;
    // {active: true, universe, protocol, universes_received} or {active: false, reason: "not created"}.
    core::JsonObject get_control_receiver_info() const;

    // One frame per local universe the build touches (exactly the target universes when a target set
    // is given). Never throws for bad record values: the fixture or attribute is skipped with a warning.
    UniverseFrames _build_local_frames(const std::optional<std::set<int>>& target_universes = std::nullopt);

    // The catalog-independent change keys of the network section.
    static std::vector<std::string> _rows_key(const core::Json& cfg, std::string_view direction);
    static std::vector<std::string> _control_key(const core::Json& cfg);

    bool _is_merge_mode() const;

    // The build the send passes use: into frames kept from build to build. target: only those
    // universes (each one built), null: every one. _built_frame gives the build's frame of a local
    // universe, null when the build has none.
    void _build_frames(const UniverseList* target);
    const DmxFrame* _built_frame(int universe) const;

signals:
    // One user-facing error text per emission.
    void send_error(const QString& message);
    // output_problems() changed.
    void output_state_changed();

public slots:
    void force_network_restart(const QStringList& added, const QStringList& removed,
                               const QStringList& changed, const QStringList& disappeared_ips);

protected:
    // Network side: each restart stops its side and builds it anew from _network_cfg; start failures
    // are reported on send_error. Overridable so tests can watch the decisions.
    virtual void _restart_senders();
    virtual void _restart_receivers();
    virtual void _restart_control_receiver();
    void _stop_senders();
    void _stop_receivers();
    void _stop_control_receiver();

    // Scheduling.
    // Marks universes for the next merge build, which starts after `fold_ms` (0: at the next turn of
    // the event loop), or later, just before the senders' next pass, where they tell it; a sooner
    // request brings a pending build forward.
    void _mark_merge_dirty_universes(const std::set<int>& universes, int fold_ms = 0);
    void _mark_merge_dirty_universes(const UniverseList& universes, int fold_ms = 0);
    void _schedule_merge_flush(int fold_ms);
    // After a build, schedules the next flush just before the senders' pass after the coming one,
    // keeping the gathering open so that packets arriving after the coming pass wake nothing; ends
    // the gathering instead when a sender does not tell its next pass. Adds the local universes of
    // what arrived during the build to `arrived`.
    void _rearm_merge_flush(UniverseList& arrived);
    // The soonest and the latest of the senders' next passes; none when one of them does not tell.
    struct SenderPasses {
        std::chrono::steady_clock::time_point soonest;
        std::chrono::steady_clock::time_point latest;
    };
    std::optional<SenderPasses> _next_sender_passes() const;
    void _flush_merge_dirty_universes();
    void _tick();
    void _on_merge_fade_tick();
    void _on_merge_idle_heartbeat();
    void _sync_output_timers();
    void _sync_merge_timers();
    void _stop_output_timers();
    // Standalone, with senders that tell their passes: the tick runs just before the soonest pass,
    // set again after each build; a change made once the coming tick would reach the wire only after
    // that pass is built at once. Without that word from the senders the tick keeps its fixed period.
    void _rearm_standalone_tick();
    void _standalone_changed();
    // Starts the standalone tick to fire `delay` after `now` (of the send clock) and notes when.
    void _start_tick(std::chrono::steady_clock::time_point now, std::chrono::milliseconds delay);
    // Reads the senders' output states after a hand-over and reports the rows that went down or back.
    void _check_output_states();
    void _send_local_frames(const UniverseFrames& local_frames,
                            const std::optional<std::set<int>>& target_universes);
    // Console universes as the receivers report them: "artnet" 0, "sacn" 1, none for others.
    static std::optional<std::size_t> _input_protocol_index(std::string_view protocol);
    std::set<int> _collect_output_local_universes() const;
    static bool _is_valid_output_universe(const std::string& protocol, int universe);
    void _emit_invalid_universe_warning(const std::string& protocol, int universe);
    void _check_sender_health();
    bool _has_unhealthy_sacn_sender() const;

    // Receivers.
    void _notify_receiver_frame(const std::string& protocol, int universe);
    void _on_receiver_input_frames_received(const QString& protocol, const QList<int>& protocol_universes);
    // The local universes fed by the inputs gathered since the last take, added to `local`;
    // end_gathering lets the next packet post a notification again.
    void _take_pending_inputs(bool end_gathering, UniverseList& local);
    void _move_pending_inputs();                  // requires _pending_inputs_lock
    void _add_taken_inputs(UniverseList& local);  // the locals of the last take
    // Adds the local universes that the protocol universe feeds.
    void _add_input_locals(std::size_t protocol_index, int protocol_universe, UniverseList& local) const;

    // Universe helpers of the fades.
    std::set<int> _fixture_universe_for_id(std::string_view fx_id) const;
    std::set<int> _local_universes_with_active_fades() const;
    const std::set<int>& _fixture_local_universes_from_controls();

    double _now() const;
    // The send clock's time (DmxEngineServices::send_clock).
    std::chrono::steady_clock::time_point _send_now() const;

    // State. Records are the engine's own copies; per-fixture maps are keyed by the fixture id's text.
    core::Json _network_cfg = core::Json::object();
    PatchPlan _patch;
    FixtureControlsInput _fixture_controls;
    FixtureOwnershipInput _fixture_ownership;
    std::unordered_map<std::string, HandoffFade> _handoff_fade;
    // Up to date only after _write_last_outputs.
    mutable std::unordered_map<std::string, LogicalRecord> _last_logical_output;
    MaskAttenuationInput _mask_attenuation;
    ShowModeInput _show_mode;
    bool _release_control = false;
    FixtureCatalog _catalog;
    std::set<std::pair<std::string, int>> _invalid_universe_warned;
    std::set<std::string> _unknown_fixture_warned;
    // Keys "fixture id\x1ffield" of record values that could not be used, warned about once.
    std::set<std::string> _unusable_value_warned;
    std::vector<SenderGroup> _sender_groups;
    std::set<SourceCid> _sacn_sender_cids;
    std::unique_ptr<ArtNetPollNode> _artnet_poller;
    std::vector<ReceiverGroup> _receiver_groups;
    std::map<std::pair<std::string, int>, std::set<int>> _input_to_local_universe_map;
    std::set<int> _output_local_universes;
    std::map<std::string, int> _fixture_local_universe_map;
    UniverseList _merge_dirty_local_universes;
    bool _merge_flush_scheduled = false;
    std::chrono::steady_clock::time_point _merge_flush_due;  // while scheduled
    UniverseFrames _last_emitted_local_frames;
    std::unique_ptr<DmxReceiver> _control_receiver;
    // Send failures already reported, as (protocol, protocol universe, message), each with the
    // sender groups (indices in _sender_groups) that still fail so: a failure that persists is shown
    // once, not on every frame. An entry is forgotten once each of its groups has sent the universe,
    // or on a new network configuration.
    std::map<std::tuple<std::string, int, std::string>, std::set<std::size_t>> _send_error_reported;
    // The output rows that are down, by the names of a sender group's rows, with the reason. Kept over
    // a restart of the senders (a link that comes and goes is one outage), cleared by a new output
    // configuration.
    std::vector<std::pair<std::string, std::string>> _output_down;
    // The sender groups that did not start, by their rows, with the reason.
    std::vector<std::pair<std::vector<core::Json>, std::string>> _sender_start_failures;
    // The console frames the merge receivers held when they were last stopped, by (protocol,
    // protocol universe), for the universes the new receivers have not received yet.
    std::map<std::pair<std::string, int>, DmxFrame> _retained_input_frames;
    QTimer* _timer = nullptr;
    std::chrono::steady_clock::time_point _tick_due;  // of _timer, on the send clock, while it runs
    QTimer* _merge_flush_timer = nullptr;
    QTimer* _merge_fade_timer = nullptr;
    QTimer* _merge_idle_timer = nullptr;
    QTimer* _health_timer = nullptr;
    int _health_restart_cooldown = 0;
    ReceiverNotificationBridge* _receiver_notification_bridge = nullptr;
    // The inputs gathered from the receive threads, per protocol (_input_protocol_index): each
    // protocol universe once, in arrival order, with its flag (by protocol universe) set meanwhile.
    static constexpr std::size_t INPUT_PROTOCOLS = 2;
    static constexpr int INPUT_UNIVERSE_LIMIT = 65536;  // protocol universes 0..65535
    // Guards _pending_inputs, _pending_flags, _pending_inputs_posted, _inputs_flush_scheduled,
    // _inputs_notify_before.
    std::mutex _pending_inputs_lock;
    std::array<std::vector<int>, INPUT_PROTOCOLS> _pending_inputs;
    std::array<std::vector<std::uint8_t>, INPUT_PROTOCOLS> _pending_flags;
    bool _pending_inputs_posted = false;
    // A merge flush is scheduled and takes what gathers until it runs: packets need not wake the
    // engine's thread meanwhile.
    bool _inputs_flush_scheduled = false;
    // Set when the scheduled flush is one kept for the pass after the coming one: packets arriving
    // before this time still notify, so they are built for the coming pass. Zero otherwise.
    std::chrono::steady_clock::time_point _inputs_notify_before{};
    std::array<std::vector<int>, INPUT_PROTOCOLS> _taken_inputs;  // engine thread: the last take
    // When console input last arrived, per protocol (_input_protocol_index) and protocol universe.
    std::array<std::unordered_map<int, std::chrono::steady_clock::time_point>, INPUT_PROTOCOLS> _input_seen;
    // _input_to_local_universe_map flat, per protocol (_input_protocol_index) by protocol universe, for the
    // take of every gathering: made from the map at the first take after the map changed.
    struct InputRoute {
        int protocol_universe = 0;
        std::uint32_t first = 0, last = 0;  // its local universes in _input_route_locals
        friend bool operator<(const InputRoute& a, int universe) { return a.protocol_universe < universe; }
    };
    std::array<std::vector<InputRoute>, INPUT_PROTOCOLS> _input_routes;
    std::vector<int> _input_route_locals;
    bool _input_routes_made = false;
    void _make_input_routes();
    UniverseList _flush_universes;    // the universes of the running merge flush
    UniverseList _pending_scratch;    // the locals of a take
    UniverseList _heartbeat_targets;  // the output universes, for the idle heartbeat
    // One build's requests to a receiver group, the frame slots they feed (by index), and the frames
    // they land in where runs repeat a local universe; reused from build to build.
    std::vector<FrameCopy> _console_copies;
    std::vector<std::uint32_t> _console_slots;
    std::vector<DmxFrame> _console_scratch;

    DmxEngineServices _services;

private:
    // The patch resolved against the catalog, prepared when the patch or catalog changes so a build
    // does no lookups by name. Controls, ownership, attenuation and the allowed set refresh their part.
    // What a build reads of an attribute, four to a cache line; the rest lies apart in a
    // PlannedAttrDetail of the same index.
    struct PlannedAttr {
        // Frame indexes, -1 where there is none or it lies outside every frame.
        std::int32_t coarse_idx = -1;
        std::int32_t fine_idx = -1;
        std::int32_t max_val = 255;
        bool has_coarse = false;
        bool has_fine = false;
        bool is_intensity = false;
        bool allowed = false;  // in the show-mode allowed set
    };
    struct PlannedAttrDetail {
        std::string name;              // normalised
        std::string bad_control_text;  // set exactly while its ControlSlot is not usable
        bool value_warned = false;     // the warn-once set has seen this attribute's bad value
    };
    // A planned attribute's control value, kept apart from the plan in one small block: new values
    // land here without touching the planned attributes' scattered lines.
    struct ControlSlot {
        int logical = 0;  // clamped control value
        int max_val = 255;
        // False exactly while the attribute's bad_control_text says why (the value is no number).
        bool usable = true;
    };
    // What a planned attribute last output, and the build that output it (0: nothing since the
    // records were brought up to date). Builds write here rather than into the scattered records.
    struct LastOutput {
        int value = 0;
        std::uint32_t build = 0;
    };
    enum class PlanStatus : std::uint8_t { Ready, UnusableField, UnknownType, NoMode };
    enum class ControlsStatus : std::uint8_t { Usable, UnusableRecord, UnusableAttrs };
    // What every build reads of a fixture comes first, within one cache line; its texts after it.
    struct alignas(64) PlannedFixture {
        std::int64_t start_ch = 0;
        double attenuation = 0.0;
        int universe = 1;
        std::uint32_t frame_slot = UINT32_MAX;  // of the universe, when has_universe
        std::uint32_t attr_begin = 0;
        std::uint32_t attr_end = 0;
        PlanStatus status = PlanStatus::Ready;
        ControlsStatus controls = ControlsStatus::Usable;
        bool has_universe = false;
        bool idle = true;
        bool has_attenuation = false;
        bool attenuation_usable = true;
        // The warn-once sets have seen this fixture's problem; saves building keys on every build.
        bool status_warned = false;
        bool controls_warned = false;
        bool attenuation_warned = false;
        std::string fixture_id;
        std::string type_id;
        std::string mode_name;
        std::string unusable_field;  // with its value, when status is UnusableField
        std::string unusable_value;
        std::string unusable_controls_value;
        std::string unusable_attenuation_value;
    };

    void _init(DmxEngineServices services);
    // _fixture_controls holds the new controls; relaid: a new layout, not new values in the old one.
    void _controls_changed(bool relaid);
    void _report_send_error(std::size_t group, const std::string& protocol, int universe,
                            const std::string& message);
    std::optional<int> _listened_control_universe() const;
    // The protocol universes the engine takes in over Art-Net (merge input and control universe),
    // from the configuration; and telling the Art-Net poller about them.
    std::set<int> _artnet_received_universes() const;
    UniverseFrames _input_frames(const std::set<int>* local_universes) const;  // null: every one
    void _announce_received_universes();
    void _plan_patch();
    void _plan_controls();  // finds each attribute's control, then takes the values
    void _take_control_values();
    void _plan_ownership();
    void _plan_attenuation();
    void _plan_allowed();
    void _warn_attenuation(PlannedFixture& fx);
    // Planned attribute `attr` output `logical`.
    void _record(std::uint32_t attr, int logical) {
        _last_outputs[attr] = {logical, _last_output_build};
        _last_outputs_pending = true;
    }
    // Writes what the builds output since the last time into _last_logical_output, in the order it
    // was output. Everything that reads or prunes the records, or plans anew, calls it first.
    void _write_last_outputs() const;
    template <typename MakeMessage>
    void _warn_unusable_once(bool& warned, const std::string& fixture_id, const std::string& field,
                             MakeMessage make_message);
    // console: the console's frame of the fixture's universe in merge mode, null otherwise.
    void _run_fade(PlannedFixture& fx, const HandoffFade& fade, DmxFrame& frame, const DmxFrame* console);
    void _write_attr(const PlannedFixture& fx, const PlannedAttr& attr, int logical, DmxFrame& frame);

    // The frames of a build, made in place: one slot per local universe met (patched, targeted or
    // received), so builds allocate nothing once each universe has its slot. A slot keeps its index
    // until the patch is planned anew.
    struct FrameSlot {
        DmxFrame frame{};
        DmxFrame console{};        // the console's frame of the current build, when has_console
        int universe = 0;          // the local universe of the slot
        bool built = false;        // frame belongs to the current build
        bool has_console = false;  // merge builds only
    };
    std::uint32_t _frame_slot(int universe);                // adds the slot when missing
    const FrameSlot* _find_frame_slot(int universe) const;  // null when missing
    // The slot's frame in the current build, all zeros when the build first touches it.
    DmxFrame& _touch_frame(std::uint32_t slot);
    void _take_console_frames(const UniverseList* target);
    // Standalone while live, the program changes only the allowed attributes of the fixtures it
    // drives; every other channel holds what it carried when show mode went on (there is no console
    // to hand it to). A build starts from the held frames (the target's only, when given) and leaves
    // what it wrote in them.
    void _start_from_held_frames(const UniverseList* target);
    void _keep_built_as_held();
    // At go-live, before the new show mode is in: what the builder writes outside show mode (every
    // attribute from its control, the stored value or the type's default).
    void _hold_frames_as_built();
    // The console frames of one receiver group's runs (the target's only, when given), copied into
    // their slots in row order.
    void _take_group_console_frames(ReceiverGroup& group, const UniverseList* target, bool keep_console);
    // Hands every output universe of the target (null: all) to its sender groups, one batch per
    // group, with frame_of's frame (null: all zeros), and notes what each group took.
    void _dispatch_frames(const UniverseList* target, const std::function<const DmxFrame*(int)>& frame_of);
    // A build of the target (null: every universe) handed to the senders.
    void _build_and_send(const UniverseList* target);

    // What each local universe holds while live in standalone (see _start_from_held_frames); valid
    // while _holding. A merge build lets go of it: a standalone build after one (the console's rows
    // gone while live) holds what the merge put on the wire.
    std::map<int, DmxFrame> _held_frames;
    bool _holding = false;

    std::vector<FrameSlot> _frame_slots;
    std::vector<std::pair<int, std::uint32_t>> _frame_slot_index;  // (universe, slot), by universe
    std::vector<std::uint32_t> _built_slots;                       // of the current build
    // One pass's items per sender group with their local universes, reused from pass to pass.
    std::vector<DmxSendItem> _send_items;
    std::vector<int> _send_locals;

    std::vector<PlannedFixture> _planned_fixtures;
    std::vector<PlannedAttr> _planned_attrs;
    std::vector<PlannedAttrDetail> _attr_details;   // by planned attribute
    std::vector<ControlSlot> _control_slots;        // by planned attribute
    mutable std::vector<LastOutput> _last_outputs;  // by planned attribute
    mutable std::uint32_t _last_output_build = 0;   // the build writing _last_outputs; 0 before one
    mutable bool _last_outputs_pending = false;
    // Planned fixtures by id: the first one with that id, and from each the next one with the same id.
    std::unordered_map<std::string, std::uint32_t> _planned_by_id;
    std::vector<std::uint32_t> _next_same_id;
    // The planned attributes that read a number of _fixture_controls, with its index there.
    struct ControlRead {
        std::uint32_t attr;
        std::uint32_t value;
    };
    std::vector<ControlRead> _control_reads;
    std::uint64_t _controls_layout = 0;  // _fixture_controls' layout id as planned
    // By planned fixture: the local universe of its id in _fixture_local_universe_map, NO_UNIVERSE
    // when the map has none.
    static constexpr int NO_UNIVERSE = INT32_MIN;
    std::vector<int> _id_universes;
    // Scratch of _plan_controls: which planned fixtures took an entry, and the entries' universes.
    std::vector<bool> _controls_taken;
    std::vector<int> _controls_universe_list;
    // The local universes of the fixtures _fixture_controls names, as last planned.
    std::optional<std::set<int>> _controls_universes;
};

}  // namespace spotwright::dmx::engine

namespace spotwright::dmx {
using engine::DmxEngine;
}
