// DmxEngine: construction, the configuration setters with their change keys, the catalog and close.
#include "dmx/engine/dmx_engine.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "core/log.h"
#include "core/loose_values.h"

namespace spotwright::dmx::engine {

namespace {

auto& LOG = core::log::get_logger("dmx.engine");

// JSON text with every record's keys sorted: equal exactly for equal values, whatever the key order.
std::string canonical_text(const core::Json& value) {
    return core::dump_json(core::sorted_keys_copy(value));
}

core::Json copy_record(const core::Json& record) {
    if (record.is_object()) return record;
    return core::Json::object();
}

}  // namespace

// ---- LogicalRecord ---------------------------------------------------------------------------------

const int* LogicalRecord::find(std::string_view name) const {
    for (const auto& [key, value] : _entries) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::size_t LogicalRecord::slot_of(std::string_view name) {
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == name) return i;
    }
    _entries.emplace_back(std::string(name), 0);
    return _entries.size() - 1;
}

core::JsonObject LogicalRecord::to_object() const {
    core::JsonObject result;
    for (const auto& [key, value] : _entries) result.set(key, value);
    return result;
}

// ---- construction ----------------------------------------------------------------------------------

DmxEngine::DmxEngine(QObject* parent) : QObject(parent) {
    _init({});
}

DmxEngine::DmxEngine(DmxEngineServices services, QObject* parent) : QObject(parent) {
    _init(std::move(services));
}

// Closing here keeps receive threads from reaching a half-destroyed engine through their callbacks.
DmxEngine::~DmxEngine() {
    close();
}

void DmxEngine::_init(DmxEngineServices services) {
    _services = std::move(services);
    if (_services.load_catalog) _catalog = _services.load_catalog();

    const auto make_timer = [this](Qt::TimerType type, int interval, bool single_shot,
                                   void (DmxEngine::*slot)()) {
        auto* timer = new QTimer(this);
        timer->setTimerType(type);
        timer->setInterval(interval);
        timer->setSingleShot(single_shot);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    _timer = make_timer(Qt::PreciseTimer, INTERVAL_MS, false, &DmxEngine::_tick);
    _merge_flush_timer = make_timer(Qt::PreciseTimer, 0, true, &DmxEngine::_flush_merge_dirty_universes);
    _merge_fade_timer = make_timer(Qt::PreciseTimer, INTERVAL_MS, false, &DmxEngine::_on_merge_fade_tick);
    _merge_idle_timer =
        make_timer(Qt::CoarseTimer, MERGE_IDLE_HEARTBEAT_MS, false, &DmxEngine::_on_merge_idle_heartbeat);
    _health_timer =
        make_timer(Qt::CoarseTimer, HEALTH_CHECK_INTERVAL_MS, false, &DmxEngine::_check_sender_health);

    _health_restart_cooldown = 0;

    _receiver_notification_bridge = new ReceiverNotificationBridge(this);
    connect(_receiver_notification_bridge, &ReceiverNotificationBridge::input_frames_received, this,
            &DmxEngine::_on_receiver_input_frames_received, Qt::QueuedConnection);
}

double DmxEngine::_now() const {
    if (_services.monotonic_clock) return _services.monotonic_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point DmxEngine::_send_now() const {
    return _services.send_clock ? _services.send_clock() : std::chrono::steady_clock::now();
}

// ---- network section -------------------------------------------------------------------------------

std::vector<std::string> DmxEngine::_rows_key(const core::Json& cfg, std::string_view direction) {
    std::vector<std::string> rows;
    if (const core::Json* universes = member(cfg, "universes"); universes && universes->is_array()) {
        for (const core::Json& row : universes->as_array()) {
            if (!row.is_object()) continue;
            const core::Json* enabled = row.find("enabled");
            if (!enabled || !truthy(*enabled)) continue;
            const core::Json* row_direction = row.find("direction");
            if (!row_direction || !row_direction->is_string() || row_direction->as_string() != direction)
                continue;
            rows.push_back(canonical_text(row));
        }
    }
    std::sort(rows.begin(), rows.end());
    const core::Json* bind_ip = member(cfg, "bind_ip");
    rows.insert(rows.begin(), canonical_text(bind_ip ? *bind_ip : core::Json("")));
    return rows;
}

std::vector<std::string> DmxEngine::_control_key(const core::Json& cfg) {
    const core::Json* bind_ip = member(cfg, "bind_ip");
    const core::Json* protocol = member(cfg, "control_protocol");
    const core::Json* universe = member(cfg, "control_universe");
    std::string universe_key = "0";
    if (universe) {
        // A value that is no integer still keys by its text, so changing it is still seen.
        const auto number = saturating_int(*universe);
        universe_key = number ? std::to_string(*number) : "?" + canonical_text(*universe);
    }
    return {canonical_text(bind_ip ? *bind_ip : core::Json("")),
            canonical_text(protocol ? *protocol : core::Json("")), universe_key};
}

void DmxEngine::set_network_cfg(const core::Json& cfg) {
    const core::Json old = std::move(_network_cfg);
    _network_cfg = copy_record(cfg);
    _invalid_universe_warned.clear();
    _send_error_reported.clear();

    bool senders_restarted = false;
    bool output_states_cleared = false;
    if (_rows_key(old, "out") != _rows_key(_network_cfg, "out")) {
        // Rows of another configuration: an outage of the old ones is not the new ones'.
        output_states_cleared = !_output_down.empty();
        _output_down.clear();
        _restart_senders();
        senders_restarted = true;
    }
    if (senders_restarted || _rows_key(old, "in") != _rows_key(_network_cfg, "in")) _restart_receivers();
    if (senders_restarted || _control_key(old) != _control_key(_network_cfg)) _restart_control_receiver();
    if (!senders_restarted) _announce_received_universes();  // a new poller was told at its start

    _mark_merge_dirty_universes(_output_local_universes);
    if (output_states_cleared) emit output_state_changed();
}

// ---- patch, controls, ownership, attenuation -------------------------------------------------------

void DmxEngine::set_patch(PatchPlan patch) {
    _write_last_outputs();  // before the records are pruned
    _patch = std::move(patch);

    _fixture_local_universe_map.clear();
    std::set<std::string> patched_ids;
    for (const PatchedFixture& entry : _patch.fixtures) {
        if (!entry.is_record()) continue;
        patched_ids.insert(entry.fixture_id);
        if (entry.fixture_id.empty()) continue;
        const auto& universe = entry.patch_universe;
        if (!universe || *universe < INT32_MIN || *universe > INT32_MAX) {
            // Left out of the map: the build skips the fixture and warns about the field.
            _fixture_local_universe_map.erase(entry.fixture_id);
            continue;
        }
        _fixture_local_universe_map[entry.fixture_id] = static_cast<int>(*universe);
    }

    _invalid_universe_warned.clear();
    _unknown_fixture_warned.clear();
    _unusable_value_warned.clear();

    std::erase_if(_handoff_fade, [&](const auto& item) { return !patched_ids.count(item.first); });
    std::erase_if(_last_logical_output, [&](const auto& item) { return !patched_ids.count(item.first); });

    _plan_patch();
    _mark_merge_dirty_universes(_output_local_universes);
}

void DmxEngine::set_fixture_controls(const FixtureControlsInput& fixture_controls) {
    // The tracking side hands over the same fixtures and attributes on every move, only with new
    // values: those are all that is taken then.
    const bool relaid = fixture_controls.layout_id() != _controls_layout;
    if (relaid) {
        _fixture_controls = fixture_controls;
    } else {
        std::copy(fixture_controls.values().begin(), fixture_controls.values().end(),
                  _fixture_controls.values().begin());
    }
    _controls_changed(relaid);
}

void DmxEngine::set_fixture_controls(FixtureControlsInput&& fixture_controls) {
    const bool relaid = fixture_controls.layout_id() != _controls_layout;
    _fixture_controls = std::move(fixture_controls);
    _controls_changed(relaid);
}

void DmxEngine::_controls_changed(bool relaid) {
    if (relaid) {
        _plan_controls();
    } else {
        _take_control_values();
    }
    // Only merge mode builds per marked universe; the standalone tick builds everything anyway.
    if (!_is_merge_mode())
        _standalone_changed();
    else if (!_sender_groups.empty())
        _mark_merge_dirty_universes(_fixture_local_universes_from_controls());
}

void DmxEngine::set_fixture_ownership(FixtureOwnershipInput ownership) {
    _fixture_ownership = std::move(ownership);
    _plan_ownership();
    _mark_merge_dirty_universes(_fixture_local_universes_from_controls());
}

void DmxEngine::set_mask_attenuation(MaskAttenuationInput attenuation) {
    _mask_attenuation = std::move(attenuation);
    _plan_attenuation();
    _mark_merge_dirty_universes(_fixture_local_universes_from_controls());
}

void DmxEngine::reload_catalog() {
    FixtureCatalog catalog = _services.load_catalog ? _services.load_catalog() : FixtureCatalog{};
    _catalog = std::move(catalog);
    _unknown_fixture_warned.clear();
    _unusable_value_warned.clear();
    _plan_patch();
}

// ---- close -----------------------------------------------------------------------------------------

void DmxEngine::close() {
    _stop_output_timers();
    _stop_senders();
    _stop_receivers();
    _stop_control_receiver();
}

// ---- receiver notification bridge ------------------------------------------------------------------

std::optional<std::size_t> DmxEngine::_input_protocol_index(std::string_view protocol) {
    if (protocol == "artnet") return 0;
    if (protocol == "sacn") return 1;
    return std::nullopt;
}

void DmxEngine::_notify_receiver_frame(const std::string& protocol, int universe) {
    // Universes gather here until the engine's thread takes them; only the first of a gathering
    // posts a notification, and the gathering lasts until the build that takes it, so the console's
    // packets cost the engine's thread about one event per send period. Only universes that can
    // feed a local one are gathered.
    const auto index = _input_protocol_index(protocol);
    if (!index || universe < 0 || universe >= INPUT_UNIVERSE_LIMIT) return;
    {
        std::lock_guard lock(_pending_inputs_lock);
        std::vector<std::uint8_t>& flags = _pending_flags[*index];
        if (flags.empty()) flags.assign(INPUT_UNIVERSE_LIMIT, 0);
        if (!flags[static_cast<std::size_t>(universe)]) {
            flags[static_cast<std::size_t>(universe)] = 1;
            _pending_inputs[*index].push_back(universe);
        }
        if (_pending_inputs_posted) return;
        if (_inputs_flush_scheduled && (_inputs_notify_before == std::chrono::steady_clock::time_point{} ||
                                        _send_now() >= _inputs_notify_before))
            return;
        _pending_inputs_posted = true;
    }
    emit _receiver_notification_bridge->input_frames_received(QString::fromStdString(protocol),
                                                              QList<int>{universe});
}

void DmxEngine::_make_input_routes() {
    for (auto& routes : _input_routes) routes.clear();
    _input_route_locals.clear();
    for (const auto& [key, locals] : _input_to_local_universe_map) {
        const auto index = _input_protocol_index(key.first);
        if (!index) continue;
        const auto first = static_cast<std::uint32_t>(_input_route_locals.size());
        _input_route_locals.insert(_input_route_locals.end(), locals.begin(), locals.end());
        // The map's order is by protocol, then universe: each protocol's routes come out sorted.
        _input_routes[*index].push_back(
            {key.second, first, static_cast<std::uint32_t>(_input_route_locals.size())});
    }
    _input_routes_made = true;
}

void DmxEngine::_add_input_locals(std::size_t protocol_index, int protocol_universe,
                                  UniverseList& local) const {
    const std::vector<InputRoute>& routes = _input_routes[protocol_index];
    const auto found = std::lower_bound(routes.begin(), routes.end(), protocol_universe);
    if (found == routes.end() || found->protocol_universe != protocol_universe) return;
    for (std::uint32_t i = found->first; i < found->last; ++i) local.insert(_input_route_locals[i]);
}

void DmxEngine::_move_pending_inputs() {
    for (std::size_t p = 0; p < INPUT_PROTOCOLS; ++p) {
        _taken_inputs[p].clear();
        _taken_inputs[p].swap(_pending_inputs[p]);
        for (const int universe : _taken_inputs[p]) _pending_flags[p][static_cast<std::size_t>(universe)] = 0;
    }
}

void DmxEngine::_add_taken_inputs(UniverseList& local) {
    if (!_input_routes_made) _make_input_routes();
    for (std::size_t p = 0; p < INPUT_PROTOCOLS; ++p) {
        for (const int universe : _taken_inputs[p]) _add_input_locals(p, universe, local);
    }
}

void DmxEngine::_take_pending_inputs(bool end_gathering, UniverseList& local) {
    {
        std::lock_guard lock(_pending_inputs_lock);
        _move_pending_inputs();
        if (end_gathering) {
            _pending_inputs_posted = false;
            _inputs_flush_scheduled = false;
            _inputs_notify_before = {};
        }
    }
    // When the console last fed each universe, for the output rows' status.
    std::optional<std::chrono::steady_clock::time_point> now;
    for (std::size_t p = 0; p < INPUT_PROTOCOLS; ++p) {
        for (const int universe : _taken_inputs[p]) {
            if (!now) now = _send_now();
            _input_seen[p][universe] = *now;
        }
    }
    _add_taken_inputs(local);
}

void DmxEngine::_on_receiver_input_frames_received(const QString& protocol,
                                                   const QList<int>& protocol_universes) {
    _pending_scratch.clear();
    _take_pending_inputs(false, _pending_scratch);  // also makes the input routes
    if (const auto index = _input_protocol_index(protocol.toStdString())) {
        for (int universe : protocol_universes) _add_input_locals(*index, universe, _pending_scratch);
    }
    _mark_merge_dirty_universes(_pending_scratch, MERGE_INPUT_FOLD_MS);
    // The scheduled build takes what gathers meanwhile; without one, the next packet notifies again,
    // and what arrived since the first take is marked now.
    if (!_merge_flush_scheduled) {
        _pending_scratch.clear();
        _take_pending_inputs(true, _pending_scratch);
        _mark_merge_dirty_universes(_pending_scratch, MERGE_INPUT_FOLD_MS);
    }
}

}  // namespace spotwright::dmx::engine
