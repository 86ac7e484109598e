// OutputRows: sender groups with the Art-Net poll node, the dispatch of built frames onto the groups'
// protocol universes, and the sACN senders' health.
#include "dmx/engine/output_rows.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/log/log.h"
#include "dmx/engine/engine_texts.h"

namespace spotwright::dmx::engine {

namespace {

// Turns the section's output rows into running senders and hands them the frames of each pass.
// restart_senders gathers rows into groups, starts a sender per group and spreads the rows into
// (protocol universe, local universe) pairs, which dispatch then walks for new and repeated frames
// alike. Frames the senders took are kept in _last_emitted, which resend_last reads back; a stop
// empties it, so a resend after a restart begins from zeros. Refused sends are collected during a
// pass and reported after it. The health check only answers whether senders are due to be rebuilt;
// the restart itself is the caller's.
auto& LOG = core::log::get_logger("dmx.engine");

// The sender group key of an output row: its protocol, mode and destination_ip texts, used exactly
// as stored.
std::tuple<std::string, std::string, std::string> sender_group_key(const NetworkRow& row) {
    // The destination is compared as text, so two spellings of one address make two groups and two
    // senders.
    return {row.protocol, row.mode, row.destination_ip};
}

}  // namespace

// Starts nothing: senders exist only after restart_senders. The section is held by reference and
// the factory by plain pointer, so both must outlive this object.
OutputRows::OutputRows(const NetworkSection& network, DmxTransportFactory* transports,
                       std::function<std::chrono::steady_clock::time_point()> send_clock, Events events)
    : _network(network),
      _transports(transports),
      _send_clock(std::move(send_clock)),
      _events(std::move(events)) {}

OutputRows::~OutputRows() {
    stop_senders();
}

// ---- sender groups ---------------------------------------------------------------------------------

void OutputRows::restart_senders(const std::set<int>& artnet_received) {
    stop_senders();
    _start_failures.clear();
    if (!_transports || _network.empty) return;
    const std::string& bind_ip = _network.bind_ip;
    if (bind_ip.empty()) return;

    using Key = std::tuple<std::string, std::string, std::string>;
    // A list searched in order rather than a map, so groups keep the order in which their first
    // rows stand. Rows keyed A, B, A give the groups [1st, 3rd] and [2nd].
    std::vector<std::pair<Key, std::vector<NetworkRow>>> groups;
    for (const NetworkRow& row : _network.rows) {
        if (!row.is_output()) continue;
        Key key = sender_group_key(row);
        auto found =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (found == groups.end()) {
            groups.emplace_back(std::move(key), std::vector<NetworkRow>{});
            // emplace_back may move the list's storage, which invalidates the iterator found
            // before it.
            found = std::prev(groups.end());
        }
        found->second.push_back(row);
    }

    // Begins true when there is a listener, and a single sender that cannot tell its changes turns
    // it false for the whole set.
    _senders_tell_states = static_cast<bool>(_events.sender_state_told);
    for (auto& [key, rows] : groups) {
        const std::string& protocol = std::get<0>(key);
        if (protocol != "artnet" && protocol != "sacn") continue;
        try {
            // One row can stand for the group here because protocol, mode and destination are
            // equal across it; any other setting the sender reads comes from the first row.
            const SenderConfig config{bind_ip, rows.front()};
            if (protocol == "artnet") {
                auto sender = _transports->create_artnet_sender(config);
                _groups.push_back({std::move(sender), protocol, rows});
            } else {
                auto sender = _transports->create_sacn_sender(config);
                // Taken before the move, since `sender` is null once the group owns the object;
                // the object itself stays where it is.
                DmxSender& started = *sender;
                _groups.push_back({std::move(sender), protocol, rows});
                if (auto cid = started.get_source_cid()) _sacn_cids.insert(*cid);
            }
            if (_events.sender_state_told &&
                !_groups.back().sender->tell_output_state_changes(_events.sender_state_told))
                _senders_tell_states = false;
        } catch (...) {
            const std::string why = message_of(std::current_exception());
            // Kept with its rows so that the failure outlives this call; the loop goes on, and one
            // bad group does not keep the others from starting.
            _start_failures.emplace_back(rows, "the sender did not start: " + why);
            _events.error("DmxEngine: failed to start sender for [" + joined_row_names(rows) + "]" + EN_DASH +
                          why);
        }
    }

    // No broadcast address of our own: the poller broadcasts on the bind address's interface.
    ArtNetPollerConfig poller{bind_ip, "", {}, artnet_received};
    // Goes over the started groups, not the section's rows, so universes whose sender failed to
    // start are not given to the poll node.
    for (const SenderGroup& group : _groups) {
        if (group.protocol != "artnet") continue;
        for (const NetworkRow& row : group.rows) {
            row.for_each_universe([&](int universe, int) { poller.output_universes.push_back(universe); });
            // With several broadcast rows, the last one's destination stands.
            if (row.mode == "broadcast") poller.broadcast_ip = row.destination_ip;
        }
    }
    if (!poller.output_universes.empty()) {
        try {
            _poller = _transports->create_artnet_poller(poller);
        } catch (...) {
            _poller.reset();
            _events.error("DmxEngine: failed to start ArtNet poller" + std::string(EN_DASH) +
                          message_of(std::current_exception()));
        }
    }

    // The runs must be filled before _collect_universes, which reads them, and before the first
    // dispatch, which would otherwise find nothing to send.
    for (SenderGroup& group : _groups) {
        for (const NetworkRow& row : group.rows)
            row.for_each_universe([&](int universe, int local) { group.runs.emplace_back(universe, local); });
    }
    _universes = _collect_universes();
    _universe_list = UniverseList(_universes);
    if (!_groups.empty()) LOG.info("DMX senders started ({} group(s))", _groups.size());
}

// Also the first step of every restart. Reported send failures, known outages and last measured
// rates are left alone here, so a restart does not make a lasting failure news again.
void OutputRows::stop_senders() {
    if (!_groups.empty()) LOG.info("Stopping DMX senders ({} group(s))", _groups.size());
    for (auto& group : _groups) close_logging_failure(group.sender.get(), "Error closing sender");
    _groups.clear();
    _universes.clear();
    _universe_list.clear();
    _last_emitted.clear();
    _refused_last = false;
    _sacn_cids.clear();
    close_logging_failure(_poller.get(), "Error closing artnet poller");
    _poller.reset();
}

void OutputRows::announce_received_universes(const std::set<int>& artnet_received) {
    if (_poller) _poller->set_received_universes(artnet_received);
}

std::set<int> OutputRows::_collect_universes() const {
    std::set<int> universes;
    for (const SenderGroup& group : _groups) {
        for (const auto& run : group.runs) universes.insert(run.second);
    }
    return universes;
}

// Folds the senders' next passes into a range: passes due in 10 ms and 25 ms give soonest 10 and
// latest 25. One silent sender makes the whole answer none.
std::optional<OutputRows::SenderPasses> OutputRows::next_passes() const {
    std::optional<SenderPasses> passes;
    for (const SenderGroup& group : _groups) {
        const auto pass = group.sender ? group.sender->next_send_time() : std::nullopt;
        if (!pass) return std::nullopt;  // a sender that does not say: build as soon as asked
        if (!passes) {
            passes = SenderPasses{*pass, *pass};
            continue;
        }
        passes->soonest = std::min(passes->soonest, *pass);
        passes->latest = std::max(passes->latest, *pass);
    }
    return passes;
}

// ---- dispatch --------------------------------------------------------------------------------------

void OutputRows::_report_send_error(std::size_t group, const std::string& protocol, int universe,
                                    const std::string& message) {
    // The message is part of the key, so a new reason on the same universe is reported too. If
    // groups 0 and 2 fail alike, the first makes the report and the second only joins the set.
    const auto [entry, fresh] = _send_error_reported.try_emplace({protocol, universe, message});
    entry->second.insert(group);
    if (!fresh) return;
    LOG.warning("DmxEngine: send error on {} universe {} \u2014 {}", protocol, universe, message);
    _events.error("DmxEngine: send error on " + protocol + " universe " + std::to_string(universe) + EN_DASH +
                  message);
}

void OutputRows::send_frames(const UniverseFrames& local_frames, const std::optional<std::set<int>>& target) {
    UniverseList universes;
    // No target means every universe, while a target that is an empty set sends nothing.
    if (target) universes = UniverseList(*target);
    dispatch(target ? &universes : nullptr, [&](int local) -> const DmxFrame* {
        const auto found = local_frames.find(local);
        return found == local_frames.end() ? nullptr : &found->second;
    });
}

// A target universe that was never emitted goes out as zeros, and once taken it is noted as
// emitted.
void OutputRows::resend_last(const UniverseList& target) {
    dispatch(&target, [this](int local) -> const DmxFrame* {
        const auto found = _last_emitted.find(local);
        return found == _last_emitted.end() ? nullptr : &found->second;
    });
}

void OutputRows::dispatch(const UniverseList* target, const FrameOf& frame_of) {
    // Static because the items hold pointers to frames, not copies.
    static const DmxFrame ZEROS{};
    std::vector<std::tuple<std::size_t, std::string, int, std::exception_ptr>> refused;
    for (std::size_t group_index = 0; group_index < _groups.size(); ++group_index) {
        SenderGroup& group = _groups[group_index];
        _send_items.clear();
        _send_locals.clear();
        for (const auto& [universe, local] : group.runs) {
            // The target names local universes; the protocol universe only goes into the item.
            if (target && !target->count(local)) continue;
            const DmxFrame* frame = frame_of(local);
            _send_items.push_back({universe, frame ? frame : &ZEROS, {}});
            _send_locals.push_back(local);
        }
        if (_send_items.empty()) continue;
        group.sender->send_dmx_batch(_send_items);

        auto emitted = _last_emitted.begin();  // in step with ascending universes
        for (std::size_t k = 0; k < _send_items.size(); ++k) {
            const DmxSendItem& item = _send_items[k];
            // Refusals are told per item, so one refused universe leaves the rest of its batch
            // counted as emitted. The refused one keeps its earlier frame in _last_emitted.
            if (item.error) {
                refused.emplace_back(group_index, group.protocol, item.universe, item.error);
                continue;
            }
            emitted = _last_emitted.try_emplace(emitted, _send_locals[k]);
            // On a resend the item points at this very entry, so there is nothing to copy.
            if (&emitted->second != item.frame) emitted->second = *item.frame;
            ++emitted;
            // Spares the usual pass, with no failure outstanding, the search below for each item.
            if (_send_error_reported.empty()) continue;
            // This group's failure has cleared; once no group fails so, a later one is news again.
            // Another group's success on the same universe clears nothing.
            for (auto it = _send_error_reported.begin(); it != _send_error_reported.end();) {
                const auto& [protocol, failed_universe, message] = it->first;
                // The message is not compared: a successful send ends whatever reasons this group
                // had on that universe. With groups 0 and 2 recorded, a success of group 0 leaves
                // {2} and the entry stays; it goes once group 2 succeeds as well.
                if (protocol == group.protocol && failed_universe == item.universe) {
                    it->second.erase(group_index);
                    if (it->second.empty()) {
                        it = _send_error_reported.erase(it);
                        continue;
                    }
                }
                ++it;
            }
        }
    }
    // Reported once every group has its pass: a listener may change the plan and the senders, which
    // the items and the groups point into.
    _refused_last = !refused.empty();
    // The protocol text and the error were copied into `refused`, so this loop still holds if a
    // listener rebuilds the groups.
    for (const auto& [group_index, protocol, universe, error] : refused)
        _report_send_error(group_index, protocol, universe, message_of(error));
    check_output_states();
}

// ---- health ----------------------------------------------------------------------------------------

bool OutputRows::has_unhealthy_sacn_sender() const {
    for (const SenderGroup& group : _groups) {
        if (group.protocol == "sacn" && group.sender && !group.sender->is_healthy()) return true;
    }
    return false;
}

// After skip_health_checks(3) the next three calls return false without looking at the senders,
// and the fourth looks. A sender that dies meanwhile is noticed only then, and a restart does not
// reset the count.
bool OutputRows::health_check_due() {
    if (_health_checks_to_skip > 0) {
        --_health_checks_to_skip;
        return false;
    }
    return has_unhealthy_sacn_sender();
}

}  // namespace spotwright::dmx::engine
