// DmxEngine: the input side of the network. One merge receiver per protocol of the input rows with
// the map from received protocol universes to local universes, the console frames they hold, and the
// control-universe receiver that the external mappings poll.
#include <QString>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "core/loose_values.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/engine_texts.h"

namespace spotwright::dmx::engine {

namespace {

// Turns the enabled input rows into one merge receiver per protocol and works out which received
// frame each local universe gets. Stopping the receivers saves their last frames, and both
// readers, _input_frames for queries and _take_console_frames for builds, fall back on those where
// a new receiver has no frame yet. Each group carries the rows it was started with, and all
// mapping from protocol to local universes goes through them. The control receiver stands apart:
// it has no callback, is polled through get_control_frame, and keeps nothing over a restart. A
// receiver that fails to start is reported through send_error and does not stop the others.
auto& LOG = core::log::get_logger("dmx.engine");

bool network_cfg_empty(const core::Json& cfg) {
    // Anything but an object counts as empty, so a null section means no receivers, not an error.
    return !cfg.is_object() || cfg.as_object().empty();
}

// Calls f(protocol universe, local universe) for every universe of a row's run.
template <typename F>
void for_each_run_universe(const core::Json& row, F&& f) {
    // A row with protocol_universe 5, local_universe 1 and amount 3 yields (5, 1), (6, 2) and (7,
    // 3). An amount of zero or less yields nothing.
    const int protocol_first = record_int(row, "protocol_universe", 0);
    const int local_first = record_int(row, "local_universe", 1);
    const int amount = record_int(row, "amount", 1);
    for (int i = 0; i < amount; ++i) f(protocol_first + i, local_first + i);
}

// Calls f(protocol, row) for every enabled input row of an Art-Net or sACN protocol.
template <typename F>
void for_each_input_row(const core::Json& cfg, F&& f) {
    const core::Json* universes = cfg.is_object() ? cfg.find("universes") : nullptr;
    if (!universes || !universes->is_array()) return;
    for (const core::Json& row : universes->as_array()) {
        if (!row.is_object()) continue;
        const core::Json* enabled = row.find("enabled");
        // A row that leaves out the enabled field is treated as switched off.
        if (!enabled || !truthy(*enabled)) continue;
        const core::Json* direction = row.find("direction");
        if (!direction || !direction->is_string() || direction->as_string() != "in") continue;
        const std::string protocol = record_text(row, "protocol", "");
        if (protocol == "artnet" || protocol == "sacn") f(protocol, row);
    }
}

}  // namespace

// Joins the universes of the Art-Net input rows with the control universe when that is Art-Net
// too. Without transports the set is empty, since no receiver can be created then.
std::set<int> DmxEngine::_artnet_received_universes() const {
    std::set<int> out;
    if (!_services.transports || network_cfg_empty(_network_cfg)) return out;
    for_each_input_row(_network_cfg, [&](const std::string& protocol, const core::Json& row) {
        if (protocol != "artnet") return;
        for_each_run_universe(row, [&](int protocol_universe, int) { out.insert(protocol_universe); });
    });
    if (record_text(_network_cfg, "control_protocol", "") == "artnet") {
        if (const auto universe = _listened_control_universe()) out.insert(*universe);
    }
    return out;
}

void DmxEngine::_announce_received_universes() {
    if (_artnet_poller) _artnet_poller->set_received_universes(_artnet_received_universes());
}

// ---- merge receivers -------------------------------------------------------------------------------

void DmxEngine::_restart_receivers() {
    // Stopping comes before the early return, so an emptied section still shuts the old receivers
    // down.
    _stop_receivers();
    if (!_services.transports || network_cfg_empty(_network_cfg)) return;
    DmxTransportFactory& transports = *_services.transports;

    const std::string bind_ip = record_text(_network_cfg, "bind_ip", "");
    if (bind_ip.empty())
        LOG.warning("DmxEngine: no interface selected \u2014 merge receivers will bind to 0.0.0.0");
    _input_to_local_universe_map.clear();
    _input_routes_made = false;

    // A list and not a map, to keep the protocols in the order their rows first appear. That order
    // becomes the order of _receiver_groups, and where two protocols feed the same local universe,
    // the later group with a frame overwrites the earlier one.
    std::vector<std::pair<std::string, std::vector<core::Json>>> by_protocol;
    for_each_input_row(_network_cfg, [&](const std::string& protocol, const core::Json& row) {
        auto found = std::find_if(by_protocol.begin(), by_protocol.end(),
                                  [&](const auto& entry) { return entry.first == protocol; });
        if (found == by_protocol.end()) {
            by_protocol.emplace_back(protocol, std::vector<core::Json>{});
            found = std::prev(by_protocol.end());
        }
        found->second.push_back(row);
    });

    for (auto& entry : by_protocol) {
        // Named references, not a structured binding: clang 14 cannot capture those in a lambda.
        const std::string& protocol = entry.first;
        std::vector<core::Json>& rows = entry.second;
        std::set<int> universes;
        for (const core::Json& row : rows) {
            for_each_run_universe(row, [&](int protocol_universe, int local_universe) {
                universes.insert(protocol_universe);
                // One protocol universe may feed several local universes, hence a set per key.
                _input_to_local_universe_map[{protocol, protocol_universe}].insert(local_universe);
            });
        }
        // Runs on the receive thread: only the notification crosses, queued through the bridge.
        FrameCallback callback = [this, name = protocol](int universe) {
            _notify_receiver_frame(name, universe);
        };
        // Each protocol has its own try block: if the sACN receiver cannot start, its rows are
        // named in send_error and an Art-Net receiver still runs.
        try {
            std::unique_ptr<DmxReceiver> receiver;
            if (protocol == "artnet") {
                receiver = transports.create_artnet_receiver(ArtNetReceiverConfig{bind_ip, universes},
                                                             std::move(callback));
            } else {
                // The set is empty when no row of the group has an amount above zero; sACN then
                // listens to universe 1.
                if (universes.empty()) universes = {1};
                receiver = transports.create_sacn_receiver(
                    SacnReceiverConfig{bind_ip, universes, _sacn_sender_cids}, std::move(callback));
            }
            // The rows are stored with the receiver because the section may already hold the next
            // configuration when this group is stopped, and its frames must be read by the rows it
            // ran with.
            _receiver_groups.push_back({std::move(receiver), protocol, rows});
        } catch (...) {
            emit send_error(QString::fromStdString("DmxEngine: failed to start receiver for [" +
                                                   joined_row_names(rows) + "]" + EN_DASH +
                                                   message_of(std::current_exception())));
        }
    }
}

void DmxEngine::_stop_receivers() {
    // Keep what the console last sent, so the first builds after a restart pass it through instead
    // of black; the new receivers' own packets replace it universe by universe.
    std::map<std::pair<std::string, int>, DmxFrame> retained;
    for (auto& group : _receiver_groups) {
        UniverseFrames store;
        try {
            // If reading fails, the store stays empty and the frames retained earlier are carried
            // on below.
            if (group.receiver) store = group.receiver->get_frames();
        } catch (...) {
            LOG.log_exc(core::log::Level::Debug, "Error reading receiver frames");
        }
        for (const core::Json& row : group.rows) {
            for_each_run_universe(row, [&](int protocol_universe, int) {
                const std::pair<std::string, int> key{group.protocol, protocol_universe};
                // A live frame wins over an older retained one. Carrying the older one on lets a
                // console frame outlast several restarts in a row without a new packet. Universes
                // that are in no row of the stopped groups drop out, because the map is built
                // anew.
                if (const auto live = store.find(protocol_universe); live != store.end()) {
                    retained[key] = live->second;
                } else if (const auto old = _retained_input_frames.find(key);
                           old != _retained_input_frames.end()) {
                    retained[key] = old->second;
                }
            });
        }
    }
    // Replaced only after the loop, which still looks up the previous frames. Stopping again while
    // there are no groups therefore empties it.
    _retained_input_frames = std::move(retained);

    // Closing is a second pass, after the frames of every group have been read.
    for (auto& group : _receiver_groups) {
        close_logging_failure(group.receiver.get(), "Error closing receiver");
    }
    _receiver_groups.clear();
    _input_to_local_universe_map.clear();
    _input_routes_made = false;
}

UniverseFrames DmxEngine::get_input_frames() const {
    return _input_frames(nullptr);
}

UniverseFrames DmxEngine::get_input_frames(const std::set<int>& local_universes) const {
    return _input_frames(&local_universes);
}

// A null pointer asks for every local universe, an empty set for none. A universe with neither a
// live nor a retained frame is absent from the result, not black.
UniverseFrames DmxEngine::_input_frames(const std::set<int>* wanted) const {
    UniverseFrames result;
    for (const auto& group : _receiver_groups) {
        UniverseFrames store;
        if (wanted) {
            // The wanted local universes are translated back to protocol universes, so the
            // receiver hands out only those; a group that feeds none of them is not asked at all.
            std::set<int> needed;
            for (const core::Json& row : group.rows) {
                for_each_run_universe(row, [&](int protocol_universe, int local_universe) {
                    if (wanted->count(local_universe)) needed.insert(protocol_universe);
                });
            }
            if (needed.empty()) continue;
            store = group.receiver->get_frames(needed);
        } else {
            store = group.receiver->get_frames();
        }
        for (const core::Json& row : group.rows) {
            for_each_run_universe(row, [&](int protocol_universe, int local_universe) {
                // Checked again because a fetched universe can also feed an unwanted one: with
                // runs 5 to 1 and 5 to 9 and only 1 wanted, universe 5 is fetched but 9 must stay
                // out.
                if (wanted && !wanted->count(local_universe)) return;
                if (const auto live = store.find(protocol_universe); live != store.end()) {
                    result[local_universe] = live->second;
                } else if (!_retained_input_frames.empty()) {
                    const auto kept = _retained_input_frames.find({group.protocol, protocol_universe});
                    if (kept != _retained_input_frames.end()) result[local_universe] = kept->second;
                }
            });
        }
    }
    return result;
}

void DmxEngine::_take_console_frames(const UniverseList* target) {
    const bool keep_console = !_handoff_fade.empty();
    // Groups are taken in order, so a later group with a frame for the same local universe
    // replaces the earlier group's.
    for (ReceiverGroup& group : _receiver_groups) _take_group_console_frames(group, target, keep_console);
}

void DmxEngine::_take_group_console_frames(ReceiverGroup& group, const UniverseList* target,
                                           bool keep_console) {
    // The rows are flattened once per group and kept, which spares each build from reading them
    // out of the JSON again.
    if (!group.runs_known) {
        group.runs.clear();
        std::set<int> locals;
        group.locals_repeat = false;
        for (const core::Json& row : group.rows) {
            for_each_run_universe(row, [&](int protocol_universe, int local_universe) {
                group.runs.emplace_back(protocol_universe, local_universe);
                // Runs 5 to 1 and 9 to 1 set this flag, since the second insert of local universe
                // 1 fails.
                if (!locals.insert(local_universe).second) group.locals_repeat = true;
            });
        }
        group.runs_known = true;
    }
    // The slots first: adding one may move the others.
    _console_copies.clear();
    _console_slots.clear();
    for (const auto& [protocol_universe, local_universe] : group.runs) {
        if (target && !target->count(local_universe)) continue;
        // _console_copies and _console_slots run in parallel: index i means the same run in both.
        // The frame pointer stays null until every slot exists.
        _console_copies.push_back({protocol_universe, nullptr, false});
        _console_slots.push_back(_frame_slot(local_universe));
    }
    if (_console_copies.empty() || !group.receiver) return;
    // Runs feeding distinct local universes take their frames straight into the slots. Where runs
    // repeat one, the last run with a frame (received or retained) wins, so those are sorted out below.
    if (group.locals_repeat) _console_scratch.resize(_console_copies.size());
    // From here on neither the slots nor the scratch frames may grow before the copy is done, or
    // the pointers taken here would dangle.
    for (std::size_t i = 0; i < _console_copies.size(); ++i) {
        _console_copies[i].frame =
            group.locals_repeat ? &_console_scratch[i] : &_frame_slots[_console_slots[i]].frame;
    }
    group.receiver->copy_frames(_console_copies);

    // Takes the runs in order. With 5 to 1 and 9 to 1 both received, the frame of 9 is written
    // last and stays; if only 5 has one, the run of 9 is skipped and the frame of 5 remains.
    for (std::size_t i = 0; i < _console_copies.size(); ++i) {
        const FrameCopy& copy = _console_copies[i];
        const DmxFrame* console = copy.found ? copy.frame : nullptr;
        if (!console && !_retained_input_frames.empty()) {
            const auto kept = _retained_input_frames.find({group.protocol, copy.universe});
            if (kept != _retained_input_frames.end()) console = &kept->second;
        }
        // Without a frame the slot is not marked as built here, and what an earlier run or group
        // put there stays.
        if (!console) continue;
        FrameSlot& entry = _frame_slots[_console_slots[i]];
        // The flag keeps a slot from entering _built_slots twice when several runs or groups fill
        // it.
        if (!entry.built) {
            entry.built = true;
            _built_slots.push_back(_console_slots[i]);
        }
        // Equal pointers mean copy_frames wrote straight into the slot; only scratch and retained
        // frames still have to be copied.
        if (console != &entry.frame) entry.frame = *console;
        // Only a running fade reads the console's frame once the program's bytes are in.
        if (keep_console) {
            entry.console = entry.frame;
            entry.has_console = true;
        }
    }
}

// ---- control receiver ------------------------------------------------------------------------------

std::optional<int> DmxEngine::_listened_control_universe() const {
    // A missing field means universe 0, which Art-Net accepts and which is raised to 1 for sACN
    // below.
    int universe = 0;
    if (const core::Json* value =
            _network_cfg.is_object() ? _network_cfg.find("control_universe") : nullptr) {
        const auto number = saturating_int(*value);
        // The range is checked before the narrowing cast, so a value too large for an int gives no
        // universe instead of a wrong one.
        if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
        universe = static_cast<int>(*number);
    }
    // sACN universes start at 1, so 0 or -3 becomes 1 here, while Art-Net keeps the number as
    // given. Starting the receiver and looking up its frame both go through this method and so
    // agree on the universe.
    if (record_text(_network_cfg, "control_protocol", "") == "sacn" && universe < 1) universe = 1;
    return universe;
}

void DmxEngine::_restart_control_receiver() {
    _stop_control_receiver();
    if (!_services.transports || network_cfg_empty(_network_cfg)) return;

    const std::string bind_ip = record_text(_network_cfg, "bind_ip", "");
    if (bind_ip.empty())
        LOG.warning("DmxEngine: no interface selected \u2014 control receiver will bind to 0.0.0.0");
    const std::string protocol = record_text(_network_cfg, "control_protocol", "");
    // No protocol means that no control receiver is wanted, so this ends silently, unlike an
    // unknown name.
    if (protocol.empty()) return;
    if (protocol != "artnet" && protocol != "sacn") {
        LOG.warning("DmxEngine: unknown control protocol '{}' \u2014 control receiver not started", protocol);
        return;
    }
    try {
        const std::optional<int> universe = _listened_control_universe();
        // Thrown inside the try block so that an unusable number takes the same path as a receiver
        // that cannot start: logged and passed on through send_error.
        if (!universe) {
            throw std::invalid_argument("control universe is not a whole number: " +
                                        record_text(_network_cfg, "control_universe", ""));
        }
        if (protocol == "artnet") {
            _control_receiver = _services.transports->create_artnet_receiver(
                ArtNetReceiverConfig{bind_ip, {*universe}}, nullptr);
        } else {
            _control_receiver = _services.transports->create_sacn_receiver(
                SacnReceiverConfig{bind_ip, {*universe}, _sacn_sender_cids}, nullptr);
        }
        LOG.info("DmxEngine: control receiver started \u2014 protocol={} universe={} bind_ip={}", protocol,
                 *universe, bind_ip);
    } catch (...) {
        // With the pointer empty, get_control_frame returns nothing and the info reports "not
        // created".
        _control_receiver.reset();
        const std::string message = message_of(std::current_exception());
        LOG.log_exc(core::log::Level::Error, "DmxEngine: failed to start control receiver \u2014 {}",
                    message);
        emit send_error(QString::fromStdString("DmxEngine: failed to start control receiver" +
                                               std::string(EN_DASH) + message));
    }
}

void DmxEngine::_stop_control_receiver() {
    close_logging_failure(_control_receiver.get(), "Error closing control receiver");
    _control_receiver.reset();
}

// Returns nothing when there is no receiver, when the configured universe is unusable, or when no
// frame for it is held. Unlike the merge inputs, there is no retained frame to fall back on after
// a restart.
std::optional<DmxFrame> DmxEngine::get_control_frame() const {
    if (!_control_receiver) return std::nullopt;
    const UniverseFrames store = _control_receiver->get_frames();
    const std::optional<int> universe = _listened_control_universe();
    if (!universe) return std::nullopt;
    const auto found = store.find(*universe);
    if (found == store.end()) return std::nullopt;
    return found->second;
}

core::JsonObject DmxEngine::get_control_receiver_info() const {
    core::JsonObject info;
    // Without a receiver only the active flag and the reason are set, so readers must test active
    // before they look for the other fields.
    if (!_control_receiver) {
        info.set("active", false);
        info.set("reason", "not created");
        return info;
    }
    const UniverseFrames store = _control_receiver->get_frames();
    core::JsonArray received;
    // Lists the universes the receiver holds frames for; an empty list beside a true active flag
    // means that it runs but holds none.
    for (const auto& item : store) received.emplace_back(item.first);
    info.set("active", true);
    const std::optional<int> universe = _listened_control_universe();
    core::Json universe_value;  // null when no control universe is listened to
    if (universe) universe_value = *universe;
    info.set("universe", std::move(universe_value));
    info.set("protocol", record_text(_network_cfg, "control_protocol", ""));
    info.set("universes_received", std::move(received));
    return info;
}

}  // namespace spotwright::dmx::engine
