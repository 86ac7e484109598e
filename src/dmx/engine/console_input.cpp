// ConsoleInput: the merge and control receivers' lifecycle, and the mailbox between the receive
// threads and the engine's thread.
#include "dmx/engine/console_input.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/log/log.h"
#include "dmx/engine/engine_texts.h"

namespace spotwright::dmx::engine {

namespace {

auto& LOG = core::log::get_logger("dmx.engine");

// Has to name the same protocols as input_protocol_index. restart_receivers gives a row that
// passes here and is not "artnet" an sACN receiver, so a third name needs a branch of its own
// there.
bool is_console_protocol(const std::string& protocol) {
    return protocol == "artnet" || protocol == "sacn";
}

}  // namespace

// The result indexes the arrays of INPUT_PROTOCOLS entries without a further check, so a value
// beyond 1 needs that constant raised as well.
std::optional<std::size_t> input_protocol_index(std::string_view protocol) {
    if (protocol == "artnet") return 0;
    if (protocol == "sacn") return 1;
    return std::nullopt;
}

// The body reads the member `rows`, not the parameter `rows_`, which has been moved from by then.
ReceiverGroup::ReceiverGroup(std::unique_ptr<DmxReceiver> receiver_, std::string protocol_,
                             std::vector<NetworkRow> rows_)
    : receiver(std::move(receiver_)), protocol(std::move(protocol_)), rows(std::move(rows_)) {
    std::set<int> locals;
    for (const NetworkRow& row : rows) {
        row.for_each_universe([&](int protocol_universe, int local_universe) {
            runs.emplace_back(protocol_universe, local_universe);
            // insert reports false for a local universe already in the set: runs 0 -> 1 and 5 -> 1
            // put 1 in twice, so the second sets locals_repeat. Both runs stay in `runs`.
            if (!locals.insert(local_universe).second) locals_repeat = true;
        });
    }
}

// The network section is held by reference, not copied, so it must outlive this object and a later
// restart sees its current rows.
ConsoleInput::ConsoleInput(const NetworkSection& network, DmxTransportFactory* transports, Clock send_clock,
                           ErrorReport report_error)
    : _network(network),
      _transports(transports),
      _send_clock(std::move(send_clock)),
      _report_error(std::move(report_error)),
      _bridge(std::make_unique<ReceiverNotificationBridge>()) {}

// The receive threads call into this object: they end before it goes.
ConsoleInput::~ConsoleInput() {
    stop_receivers();
    stop_control_receiver();
}

std::chrono::steady_clock::time_point ConsoleInput::_now() const {
    // An empty std::function throws when called, hence the test before falling back to the steady
    // clock.
    return _send_clock ? _send_clock() : std::chrono::steady_clock::now();
}

// ---- merge receivers -------------------------------------------------------------------------------

void ConsoleInput::restart_receivers(const std::set<SourceCid>& own_cids) {
    // Comes before the early return, so with no transports or an empty network section the earlier
    // receivers are still closed and the input map is left empty.
    stop_receivers();
    if (!_transports || _network.empty) return;

    const std::string& bind_ip = _network.bind_ip;
    if (bind_ip.empty())
        LOG.warning("DmxEngine: no interface selected \u2014 merge receivers will bind to 0.0.0.0");

    // A vector rather than a map keeps the protocols in the order of their first row: rows artnet,
    // sacn, artnet give two entries, the first holding two rows.
    std::vector<std::pair<std::string, std::vector<NetworkRow>>> by_protocol;
    for (const NetworkRow& row : _network.rows) {
        if (!row.is_input() || !is_console_protocol(row.protocol)) continue;
        auto found = std::find_if(by_protocol.begin(), by_protocol.end(),
                                  [&](const auto& entry) { return entry.first == row.protocol; });
        if (found == by_protocol.end()) {
            by_protocol.emplace_back(row.protocol, std::vector<NetworkRow>{});
            // The search ended at end(), and emplace_back invalidates that iterator, so it is
            // taken again from the new last entry.
            found = std::prev(by_protocol.end());
        }
        found->second.push_back(row);
    }

    for (auto& entry : by_protocol) {
        // Named references, not a structured binding: clang 14 cannot capture those in a lambda.
        const std::string& protocol = entry.first;
        std::vector<NetworkRow>& rows = entry.second;
        // The receiver needs each protocol universe once, while the map collects all its local
        // ones. Rows feeding 0 -> 1 and 0 -> 4 give universes {0} and an input map entry {1, 4}.
        // The entries are made before the receiver, so they remain even if its creation fails.
        std::set<int> universes;
        for (const NetworkRow& row : rows) {
            row.for_each_universe([&](int protocol_universe, int local_universe) {
                universes.insert(protocol_universe);
                _input_map[{protocol, protocol_universe}].insert(local_universe);
            });
        }
        // Runs on the receive thread: only the notification crosses, queued through the bridge.
        FrameCallback callback = [this, name = protocol](int universe) { notify_frame(name, universe); };
        // The try covers one protocol, so a receiver that fails to start is reported and the loop
        // goes on to the next. `rows` is moved from only after the receiver exists, so a failed
        // creation can still name its rows.
        try {
            std::unique_ptr<DmxReceiver> receiver;
            if (protocol == "artnet") {
                receiver = _transports->create_artnet_receiver(ArtNetReceiverConfig{bind_ip, universes},
                                                               std::move(callback));
            } else {
                // Without any universe from the rows the sACN receiver is given universe 1. The
                // input map has no sACN entry in that case, so its packets lead to no local
                // universe.
                if (universes.empty()) universes = {1};
                receiver = _transports->create_sacn_receiver(SacnReceiverConfig{bind_ip, universes, own_cids},
                                                             std::move(callback));
            }
            add_group(std::move(receiver), protocol, std::move(rows));
        } catch (...) {
            _report_error("DmxEngine: failed to start receiver for [" + joined_row_names(rows) + "]" +
                          EN_DASH + message_of(std::current_exception()));
        }
    }
}

void ConsoleInput::add_group(std::unique_ptr<DmxReceiver> receiver, std::string protocol,
                             std::vector<NetworkRow> rows) {
    _groups.emplace_back(std::move(receiver), std::move(protocol), std::move(rows));
}

// Works in two passes: the frames of all groups are read while their receivers are still open, and
// only then are the receivers closed and destroyed.
void ConsoleInput::stop_receivers() {
    // Keep what the console last sent, so the first builds after a restart pass it through instead
    // of black; the new receivers' own packets replace it universe by universe.
    std::map<std::pair<std::string, int>, DmxFrame> retained;
    for (auto& group : _groups) {
        UniverseFrames store;
        try {
            // If this throws, the store stays empty and the group's runs fall back below to the
            // frames kept from the previous stop.
            if (group.receiver) store = group.receiver->get_frames();
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "Error reading receiver frames");
        }
        // A frame held by the receiver wins over one kept earlier. With universe 3 received, 4
        // only kept from before and 5 in neither, 3 gets its new frame, 4 keeps the old one and 5
        // gets no entry. Universes that no current run lists are dropped.
        for (const auto& [protocol_universe, local_universe] : group.runs) {
            const std::pair<std::string, int> key{group.protocol, protocol_universe};
            if (const auto live = store.find(protocol_universe); live != store.end()) {
                retained[key] = live->second;
            } else if (const auto old = _retained_frames.find(key); old != _retained_frames.end()) {
                retained[key] = old->second;
            }
        }
    }
    // Replaced only after the loop, which still reads the old map for universes that were silent
    // since the last restart.
    _retained_frames = std::move(retained);

    for (auto& group : _groups) close_logging_failure(group.receiver.get(), "Error closing receiver");
    _groups.clear();
    _input_map.clear();
    // The flat routes are a copy of the input map, so they are marked stale together with it; the
    // next take or add_locals rebuilds them.
    _input_routes_made = false;
}

// Looks only at the kept frames and does not ask the new receivers, so an entry can still be found
// after they have a frame of their own. The pointer leads into the map and is valid until the next
// stop_receivers.
const DmxFrame* ConsoleInput::retained_frame(const std::string& protocol, int protocol_universe) const {
    // Spares building the string key when nothing was kept.
    if (_retained_frames.empty()) return nullptr;
    const auto kept = _retained_frames.find({protocol, protocol_universe});
    return kept == _retained_frames.end() ? nullptr : &kept->second;
}

// ---- control receiver ------------------------------------------------------------------------------

void ConsoleInput::restart_control_receiver(const std::set<SourceCid>& own_cids) {
    stop_control_receiver();
    if (!_transports || _network.empty) return;

    const std::string& bind_ip = _network.bind_ip;
    if (bind_ip.empty())
        LOG.warning("DmxEngine: no interface selected \u2014 control receiver will bind to 0.0.0.0");
    const std::string& protocol = _network.control_protocol;
    if (protocol.empty()) return;
    try {
        const std::optional<int> universe = _network.listened_control_universe();
        // Each start gets a new store, so unlike the merge frames nothing of the previous control
        // receiver's input is carried over.
        auto store = std::make_shared<ControlUniverse>(protocol, *universe, _send_clock);
        // Runs on the receive thread; the store is shared, so a packet still on its way when the
        // receiver closes finds it alive.
        ControlPacketCallback on_packet = [store](const ControlPacket& packet) { store->take(packet); };
        if (protocol == "artnet") {
            _control_receiver = _transports->create_artnet_control_receiver(
                ArtNetReceiverConfig{bind_ip, {*universe}}, std::move(on_packet));
        } else {
            _control_receiver = _transports->create_sacn_control_receiver(
                SacnReceiverConfig{bind_ip, {*universe}, own_cids}, std::move(on_packet));
        }
        // Set only once the receiver exists. The callback captured its own shared_ptr, so moving
        // this one away leaves the callback's store in place.
        _control_universe = std::move(store);
        LOG.info("DmxEngine: control receiver started \u2014 protocol={} universe={} bind_ip={}", protocol,
                 *universe, bind_ip);
    } catch (...) {
        // The exception may also come after the receiver was assigned, so both members are
        // cleared: a failed start leaves neither a receiver nor a store.
        _control_receiver.reset();
        _control_universe.reset();
        const std::string message = message_of(std::current_exception());
        LOG.log_caught(core::log::Level::Error, "DmxEngine: failed to start control receiver \u2014 {}",
                       message);
        _report_error("DmxEngine: failed to start control receiver" + std::string(EN_DASH) + message);
    }
}

// The receiver is closed before it is destroyed, and this object's hold on the store is released
// last.
void ConsoleInput::stop_control_receiver() {
    close_logging_failure(_control_receiver.get(), "Error closing control receiver");
    _control_receiver.reset();
    _control_universe.reset();
}

// ---- the mailbox -----------------------------------------------------------------------------------

void ConsoleInput::notify_frame(std::string_view protocol, int universe) {
    // Universes gather here until the engine's thread takes them; only the first of a gathering
    // posts a notification, and the gathering lasts until the build that takes it, so the console's
    // packets cost the engine's thread about one event per send period. Only universes that can
    // feed a local one are gathered.
    const auto index = input_protocol_index(protocol);
    // The limit keeps the flag index in bounds: 65535 passes, 65536 does not. Whether a universe
    // feeds a local one is looked up at the take, because the input map belongs to the engine's
    // thread.
    if (!index || universe < 0 || universe >= INPUT_UNIVERSE_LIMIT) return;
    const auto now = _now();
    {
        std::lock_guard lock(_pending_inputs_lock);
        // The clock is read before the lock, so two receive threads can get the lock in the
        // opposite order of their readings. Taking the later time keeps _last_input_at from going
        // back.
        if (now > _last_input_at) _last_input_at = now;
        std::vector<std::uint8_t>& flags = _pending_flags[*index];
        if (flags.empty()) flags.assign(INPUT_UNIVERSE_LIMIT, 0);
        // The flag finds a duplicate without searching the list: packets for 7, 7 and 9 leave {7,
        // 9}.
        if (!flags[static_cast<std::size_t>(universe)]) {
            flags[static_cast<std::size_t>(universe)] = 1;
            _pending_inputs[*index].push_back(universe);
        }
        // Both returns come after the universe was gathered, so a packet that posts nothing is
        // still part of the next take.
        if (_pending_inputs_posted) return;
        // With a flush scheduled, a zero time silences all packets until the take. A set time
        // silences those from that time on: with a limit at 100 ms, a packet at 95 ms still posts
        // and one at 100 ms does not.
        if (_inputs_flush_scheduled && (_inputs_notify_before == std::chrono::steady_clock::time_point{} ||
                                        now >= _inputs_notify_before))
            return;
        // Stays set until take_pending ends the gathering or keep_gathering_until runs. The signal
        // carries only the universe that caused it; the others are in the mailbox.
        _pending_inputs_posted = true;
        // Posted under the lock the engine's thread takes before it reads the notification, so what
        // Qt makes of its arguments here is ordered before that read, for the thread sanitizer too
        // (the connection is queued: nothing runs here but the post).
        emit _bridge->input_frames_received(
            QString::fromUtf8(protocol.data(), static_cast<qsizetype>(protocol.size())),
            QList<int>{universe});
    }
}

std::chrono::steady_clock::time_point ConsoleInput::last_input_at() const {
    std::lock_guard lock(_pending_inputs_lock);
    return _last_input_at;
}

bool ConsoleInput::notification_posted() const {
    std::lock_guard lock(_pending_inputs_lock);
    return _pending_inputs_posted;
}

// Swapping hands the emptied buffer of the last take back to the receive threads, so its capacity
// is reused. The previous take is lost here, so it must have been used up before. Only the flags
// of listed universes are reset, not all 65536.
void ConsoleInput::_move_pending_inputs() {
    for (std::size_t p = 0; p < INPUT_PROTOCOLS; ++p) {
        _taken_inputs[p].clear();
        _taken_inputs[p].swap(_pending_inputs[p]);
        for (const int universe : _taken_inputs[p]) _pending_flags[p][static_cast<std::size_t>(universe)] = 0;
    }
}

void ConsoleInput::take_pending(bool end_gathering, UniverseList& local) {
    {
        std::lock_guard lock(_pending_inputs_lock);
        _move_pending_inputs();
        // Without end_gathering the lists are emptied but a posted notification still counts as
        // posted, so later packets gather without posting another.
        if (end_gathering) {
            _pending_inputs_posted = false;
            _inputs_flush_scheduled = false;
            _inputs_notify_before = {};
        }
    }
    // When the console last fed each universe, for the output rows' status.
    std::optional<std::chrono::steady_clock::time_point> now;
    for (std::size_t p = 0; p < INPUT_PROTOCOLS; ++p) {
        std::vector<std::chrono::steady_clock::time_point>& seen = _input_seen[p];
        for (const int universe : _taken_inputs[p]) {
            // The clock is read once, at the first universe found: a take that finds nothing reads
            // no clock, and all universes of one take share the same time, that of the take rather
            // than of the packet.
            if (!now) now = _now();
            const auto at = static_cast<std::size_t>(universe);
            // Grows to the highest universe taken: universe 5 on an empty list makes six entries,
            // of which 0 to 4 read NEVER_SEEN.
            if (at >= seen.size()) seen.resize(at + 1, NEVER_SEEN);
            seen[at] = *now;
        }
    }
    _add_taken_inputs(local);
}

void ConsoleInput::gather_for_flush() {
    std::lock_guard lock(_pending_inputs_lock);
    _inputs_flush_scheduled = true;
    // The zero time is what makes notify_frame silent for the whole wait, also when
    // keep_gathering_until had set a limit before.
    _inputs_notify_before = {};
}

void ConsoleInput::keep_gathering_until(std::chrono::steady_clock::time_point notify_before,
                                        UniverseList& arrived) {
    {
        // The take and the new settings share one lock, so a packet either falls into this take or
        // is judged by the new limit.
        std::lock_guard lock(_pending_inputs_lock);
        _move_pending_inputs();
        // A notification posted before this take finds nothing left: the next packet may post again.
        _pending_inputs_posted = false;
        _inputs_flush_scheduled = true;
        _inputs_notify_before = notify_before;
    }
    _add_taken_inputs(arrived);
}

// Local universes go into one shared list and each route holds its half-open range there. artnet 0
// -> {1, 4}, artnet 2 -> {3} and sacn 1 -> {1} give the list 1, 4, 3, 1 with the ranges [0, 2),
// [2, 3) and [3, 4).
void ConsoleInput::_make_input_routes() {
    for (auto& routes : _input_routes) routes.clear();
    _input_route_locals.clear();
    for (const auto& [key, locals] : _input_map) {
        const auto index = input_protocol_index(key.first);
        if (!index) continue;
        // An offset, not a pointer, since the list may move in memory as it grows.
        const auto first = static_cast<std::uint32_t>(_input_route_locals.size());
        _input_route_locals.insert(_input_route_locals.end(), locals.begin(), locals.end());
        // The map's order is by protocol, then universe: each protocol's routes come out sorted.
        _input_routes[*index].push_back(
            {key.second, first, static_cast<std::uint32_t>(_input_route_locals.size())});
    }
    // Set for an empty map too, so it is not worked through again at each take. Code that changes
    // _input_map has to reset this flag.
    _input_routes_made = true;
}

void ConsoleInput::_add_input_locals(std::size_t protocol_index, int protocol_universe,
                                     UniverseList& local) const {
    const std::vector<InputRoute>& routes = _input_routes[protocol_index];
    const auto found = std::lower_bound(routes.begin(), routes.end(), protocol_universe);
    // lower_bound gives the first route not below the wanted one: with routes for 0 and 2, a
    // search for 1 ends at 2, which the second test rejects.
    if (found == routes.end() || found->protocol_universe != protocol_universe) return;
    for (std::uint32_t i = found->first; i < found->last; ++i) local.insert(_input_route_locals[i]);
}

void ConsoleInput::_add_taken_inputs(UniverseList& local) {
    // _add_input_locals reads the routes as they are, so both of its callers make sure first that
    // they are built.
    if (!_input_routes_made) _make_input_routes();
    for (std::size_t p = 0; p < INPUT_PROTOCOLS; ++p) {
        for (const int universe : _taken_inputs[p]) _add_input_locals(p, universe, local);
    }
}

// Goes past the mailbox: it takes no lock, leaves gathered universes where they are and records no
// arrival time. An unknown protocol or an unmapped universe adds nothing.
void ConsoleInput::add_locals(std::string_view protocol, int protocol_universe, UniverseList& local) {
    const auto index = input_protocol_index(protocol);
    if (!index) return;
    if (!_input_routes_made) _make_input_routes();
    _add_input_locals(*index, protocol_universe, local);
}

}  // namespace spotwright::dmx::engine
