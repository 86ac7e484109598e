// DmxEngine: the output side of the network. Sender groups by protocol, mode and destination with
// the Art-Net poll node, the dispatch of built frames onto the groups' protocol universes, the
// check of the sACN senders' health and the reaction to network-interface changes.
#include <QString>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <tuple>

#include "core/log.h"
#include "core/loose_values.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/engine_texts.h"

namespace spotwright::dmx::engine {

namespace {

// The sender group key of an output row: the texts of its protocol, mode and destination_ip, each
// empty when missing, used exactly as stored.
std::tuple<std::string, std::string, std::string> sender_group_key(const core::Json& row);

auto& LOG = core::log::get_logger("dmx.engine");

// Python's printed form of a list of texts: ['eth0', 'wlan0'].
std::string printed_list(const QStringList& items) {
    std::string text = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += "'" + items[i].toStdString() + "'";
    }
    return text + "]";
}

std::tuple<std::string, std::string, std::string> sender_group_key(const core::Json& row) {
    return {record_text(row, "protocol", ""), record_text(row, "mode", ""),
            record_text(row, "destination_ip", "")};
}

}  // namespace

// ---- sender groups ---------------------------------------------------------------------------------

void DmxEngine::_restart_senders() {
    _stop_senders();
    _sender_start_failures.clear();
    if (!_services.transports) return;
    if (!_network_cfg.is_object() || _network_cfg.as_object().empty()) return;
    const std::string bind_ip = record_text(_network_cfg, "bind_ip", "");
    if (bind_ip.empty()) return;
    DmxTransportFactory& transports = *_services.transports;

    _sacn_sender_cids.clear();

    using Key = std::tuple<std::string, std::string, std::string>;
    std::vector<std::pair<Key, std::vector<core::Json>>> groups;
    if (const core::Json* universes = _network_cfg.find("universes"); universes && universes->is_array()) {
        for (const core::Json& row : universes->as_array()) {
            if (!row.is_object()) continue;
            const core::Json* enabled = row.find("enabled");
            if (!enabled || !truthy(*enabled)) continue;
            const core::Json* direction = row.find("direction");
            if (!direction || !direction->is_string() || direction->as_string() != "out") continue;
            Key key = sender_group_key(row);
            auto found =
                std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
            if (found == groups.end()) {
                groups.emplace_back(std::move(key), std::vector<core::Json>{});
                found = std::prev(groups.end());
            }
            found->second.push_back(row);
        }
    }

    for (auto& [key, rows] : groups) {
        const auto& [protocol, mode, destination] = key;
        if (protocol != "artnet" && protocol != "sacn") continue;
        try {
            if (protocol == "artnet") {
                auto sender = transports.create_artnet_sender(ArtNetConfig{bind_ip, mode, destination, 0});
                _sender_groups.push_back({std::move(sender), protocol, rows});
            } else {
                int priority = 100;
                if (const core::Json* value = rows.front().find("priority")) {
                    const auto number = saturating_int(*value);
                    if (!number || *number < INT32_MIN || *number > INT32_MAX)
                        throw std::invalid_argument("priority is not a whole number: " +
                                                    display_text(*value));
                    priority = static_cast<int>(*number);
                }
                auto sender = transports.create_sacn_sender(SacnConfig{bind_ip, mode, destination, priority});
                DmxSender& started = *sender;
                _sender_groups.push_back({std::move(sender), protocol, rows});
                if (auto cid = started.get_source_cid()) _sacn_sender_cids.insert(*cid);
            }
        } catch (...) {
            const std::string why = message_of(std::current_exception());
            _sender_start_failures.emplace_back(rows, "the sender did not start: " + why);
            emit send_error(QString::fromStdString("DmxEngine: failed to start sender for [" +
                                                   joined_row_names(rows) + "]" + EN_DASH + why));
        }
    }

    // No broadcast address of our own: the poller broadcasts on the bind address's interface.
    ArtNetPollerConfig poller{bind_ip, "", {}, _artnet_received_universes()};
    for (const SenderGroup& group : _sender_groups) {
        if (group.protocol != "artnet") continue;
        for (const core::Json& row : group.rows) {
            const int base = record_int(row, "protocol_universe", 0);
            const int amount = record_int(row, "amount", 1);
            for (int i = 0; i < amount; ++i) poller.output_universes.push_back(base + i);
            const core::Json* mode = row.find("mode");
            if (mode && mode->is_string() && mode->as_string() == "broadcast")
                poller.broadcast_ip = record_text(row, "destination_ip", "");
        }
    }
    if (!poller.output_universes.empty()) {
        try {
            _artnet_poller = transports.create_artnet_poller(poller);
        } catch (...) {
            _artnet_poller.reset();
            emit send_error(QString::fromStdString("DmxEngine: failed to start ArtNet poller" +
                                                   std::string(EN_DASH) +
                                                   message_of(std::current_exception())));
        }
    }

    _output_local_universes = _collect_output_local_universes();
    if (!_sender_groups.empty()) {
        _sync_output_timers();
        _mark_merge_dirty_universes(_output_local_universes);
        LOG.info("DMX senders started ({} group(s))", _sender_groups.size());
    }
}

void DmxEngine::_stop_senders() {
    if (!_sender_groups.empty()) LOG.info("Stopping DMX senders ({} group(s))", _sender_groups.size());
    _stop_output_timers();
    for (auto& group : _sender_groups) {
        close_logging_failure(group.sender.get(), "Error closing sender");
    }
    _sender_groups.clear();
    _output_local_universes.clear();
    _last_emitted_local_frames.clear();
    _sacn_sender_cids.clear();
    close_logging_failure(_artnet_poller.get(), "Error closing artnet poller");
    _artnet_poller.reset();
}

// ---- dispatch --------------------------------------------------------------------------------------

std::set<int> DmxEngine::_collect_output_local_universes() const {
    std::set<int> universes;
    for (const SenderGroup& group : _sender_groups) {
        for (const core::Json& row : group.rows) {
            const int local = record_int(row, "local_universe", 1);
            const int amount = record_int(row, "amount", 1);
            for (int i = 0; i < amount; ++i) universes.insert(local + i);
        }
    }
    return universes;
}

bool DmxEngine::_is_valid_output_universe(const std::string& protocol, int universe) {
    if (protocol == "artnet") return universe >= ARTNET_UNIVERSE_MIN && universe <= ARTNET_UNIVERSE_MAX;
    if (protocol == "sacn") return universe >= SACN_UNIVERSE_MIN && universe <= SACN_UNIVERSE_MAX;
    return false;
}

void DmxEngine::_emit_invalid_universe_warning(const std::string& protocol, int universe) {
    if (!_invalid_universe_warned.insert({protocol, universe}).second) return;
    if (protocol == "artnet") {
        emit send_error(QString::fromStdString(
            fmt::format("DmxEngine: skipping universe {} (Art-Net valid range is {}-{}).", universe,
                        ARTNET_UNIVERSE_MIN, ARTNET_UNIVERSE_MAX)));
    } else if (protocol == "sacn") {
        emit send_error(
            QString::fromStdString(fmt::format("DmxEngine: skipping universe {} (sACN valid range is {}-{}).",
                                               universe, SACN_UNIVERSE_MIN, SACN_UNIVERSE_MAX)));
    }
}

void DmxEngine::_report_send_error(std::size_t group, const std::string& protocol, int universe,
                                   const std::string& message) {
    const auto [entry, fresh] = _send_error_reported.try_emplace({protocol, universe, message});
    entry->second.insert(group);
    if (!fresh) return;
    LOG.warning("DmxEngine: send error on {} universe {} \u2014 {}", protocol, universe, message);
    emit send_error(QString::fromStdString("DmxEngine: send error on " + protocol + " universe " +
                                           std::to_string(universe) + EN_DASH + message));
}

void DmxEngine::_send_local_frames(const UniverseFrames& local_frames,
                                   const std::optional<std::set<int>>& target_universes) {
    UniverseList target;
    if (target_universes) target = UniverseList(*target_universes);
    _dispatch_frames(target_universes ? &target : nullptr, [&](int local) -> const DmxFrame* {
        const auto found = local_frames.find(local);
        return found == local_frames.end() ? nullptr : &found->second;
    });
}

void DmxEngine::_dispatch_frames(const UniverseList* target,
                                 const std::function<const DmxFrame*(int)>& frame_of) {
    static const DmxFrame ZEROS{};
    std::vector<std::tuple<std::size_t, std::string, int, std::exception_ptr>> refused;
    for (std::size_t group_index = 0; group_index < _sender_groups.size(); ++group_index) {
        SenderGroup& group = _sender_groups[group_index];
        _send_items.clear();
        _send_locals.clear();
        for (const core::Json& row : group.rows) {
            const int local_first = record_int(row, "local_universe", 1);
            const int amount = record_int(row, "amount", 1);
            const int protocol_first = record_int(row, "protocol_universe", 0);
            for (int i = 0; i < amount; ++i) {
                const int local = local_first + i;
                if (target && !target->count(local)) continue;
                const int universe = protocol_first + i;
                if (!_is_valid_output_universe(group.protocol, universe)) {
                    _emit_invalid_universe_warning(group.protocol, universe);
                    continue;
                }
                const DmxFrame* frame = frame_of(local);
                _send_items.push_back({universe, frame ? frame : &ZEROS, {}});
                _send_locals.push_back(local);
            }
        }
        if (_send_items.empty()) continue;
        group.sender->send_dmx_batch(_send_items);

        auto emitted = _last_emitted_local_frames.begin();  // in step with ascending universes
        for (std::size_t k = 0; k < _send_items.size(); ++k) {
            const DmxSendItem& item = _send_items[k];
            if (item.error) {
                refused.emplace_back(group_index, group.protocol, item.universe, item.error);
                continue;
            }
            emitted = _last_emitted_local_frames.try_emplace(emitted, _send_locals[k]);
            if (&emitted->second != item.frame) emitted->second = *item.frame;
            ++emitted;
            if (_send_error_reported.empty()) continue;
            // This group's failure has cleared; once no group fails so, a later one is news again.
            // Another group's success on the same universe clears nothing.
            for (auto it = _send_error_reported.begin(); it != _send_error_reported.end();) {
                const auto& [protocol, failed_universe, message] = it->first;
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
    for (const auto& [group_index, protocol, universe, error] : refused)
        _report_send_error(group_index, protocol, universe, message_of(error));
    _check_output_states();
}

// ---- output states ---------------------------------------------------------------------------------

std::vector<std::string> DmxEngine::output_problems() const {
    std::vector<std::string> problems;
    for (const auto& [rows, problem] : _output_down) problems.push_back(rows + ": " + problem);
    return problems;
}

std::vector<OutputRowStatus> DmxEngine::output_rows() {
    const std::chrono::steady_clock::time_point now = _send_now();
    const bool merging = _is_merge_mode();
    const std::string bind_ip = record_text(_network_cfg, "bind_ip", "");

    // Each group's rate and last pass, looked at once.
    struct GroupLook {
        double rate_hz = 0.0;
        std::optional<double> age_s;
    };
    std::vector<GroupLook> looks(_sender_groups.size());
    for (std::size_t i = 0; i < _sender_groups.size(); ++i) {
        SenderGroup& group = _sender_groups[i];
        const SenderPassCount passes = group.sender->passes();
        if (group.rate_at) {
            const double dt = std::chrono::duration<double>(now - *group.rate_at).count();
            // Looks closer together than this keep the rate of the last longer interval.
            if (dt >= 0.25) {
                group.rate_hz = static_cast<double>(passes.count - group.rate_count) / dt;
                group.rate_count = passes.count;
                group.rate_at = now;
            }
        } else {
            group.rate_count = passes.count;
            group.rate_at = now;
        }
        looks[i].rate_hz = group.rate_hz;
        if (passes.last)
            looks[i].age_s = std::max(0.0, std::chrono::duration<double>(now - *passes.last).count());
    }

    const auto console_fresh = [&](const std::string& protocol, int protocol_universe) {
        const auto index = _input_protocol_index(protocol);
        if (!index) return false;
        const auto found = _input_seen[*index].find(protocol_universe);
        return found != _input_seen[*index].end() &&
               std::chrono::duration<double>(now - found->second).count() <= CONSOLE_FRESH_S;
    };

    std::vector<OutputRowStatus> out;
    const core::Json* universes = _network_cfg.find("universes");
    if (!universes || !universes->is_array()) return out;
    for (const core::Json& row : universes->as_array()) {
        if (!row.is_object()) continue;
        const core::Json* enabled = row.find("enabled");
        if (!enabled || !truthy(*enabled)) continue;
        if (record_text(row, "direction", "") != "out") continue;
        OutputRowStatus status;
        status.name = record_text(row, "name", "?");
        status.protocol = record_text(row, "protocol", "");
        status.mode = record_text(row, "mode", "");
        status.destination = record_text(row, "destination_ip", "");
        status.local_universe = record_int(row, "local_universe", 1);
        status.amount = record_int(row, "amount", 1);
        status.protocol_universe = record_int(row, "protocol_universe", 0);

        std::optional<std::size_t> group_index;
        for (std::size_t i = 0; i < _sender_groups.size() && !group_index; ++i) {
            const auto& rows = _sender_groups[i].rows;
            if (std::find(rows.begin(), rows.end(), row) != rows.end()) group_index = i;
        }
        if (group_index) {
            const SenderGroup& group = _sender_groups[*group_index];
            status.state = group.output.kind;
            status.problem = group.output.kind == SenderOutputState::Kind::Down ? group.output.problem : "";
            status.rate_hz = looks[*group_index].rate_hz;
            status.last_pass_age_s = looks[*group_index].age_s;
        } else {
            status.state = SenderOutputState::Kind::Down;
            if (bind_ip.empty()) {
                status.problem = "no network interface is chosen";
            } else if (status.protocol != "artnet" && status.protocol != "sacn") {
                status.problem = "no sender for the protocol \"" + status.protocol + "\"";
            } else {
                status.problem = "the sender did not start";
                for (const auto& [rows, why] : _sender_start_failures) {
                    if (std::find(rows.begin(), rows.end(), row) != rows.end()) status.problem = why;
                }
            }
        }

        status.merging = merging;
        if (merging) {
            for (int i = 0; i < status.amount; ++i) {
                const int local = status.local_universe + i;
                for (const auto& [input, locals] : _input_to_local_universe_map) {
                    if (locals.count(local) && console_fresh(input.first, input.second)) {
                        ++status.console_universes;
                        break;
                    }
                }
            }
        }
        out.push_back(std::move(status));
    }
    return out;
}

void DmxEngine::_check_output_states() {
    bool changed = false;
    for (SenderGroup& group : _sender_groups) {
        const std::uint64_t serial = group.sender->output_state_serial();
        // Only what the sender's own thread found on the wire counts: a thread that runs may still
        // have nowhere to send.
        if (serial == group.output_serial) continue;
        group.output_serial = serial;
        group.output = group.sender->output_state();
        const std::string rows = joined_row_names(group.rows);
        const auto found = std::find_if(_output_down.begin(), _output_down.end(),
                                        [&](const auto& entry) { return entry.first == rows; });
        if (group.output.kind == SenderOutputState::Kind::Down) {
            if (found == _output_down.end()) {
                LOG.warning("DMX output [{}] is down \u2014 {}", rows, group.output.problem);
                _output_down.emplace_back(rows, group.output.problem);
                changed = true;
            } else if (found->second != group.output.problem) {
                found->second = group.output.problem;
                changed = true;
            }
        } else if (group.output.kind == SenderOutputState::Kind::Sending && found != _output_down.end()) {
            LOG.info("DMX output [{}] is sending again", rows);
            _output_down.erase(found);
            changed = true;
        }
    }
    if (changed) emit output_state_changed();
}

// ---- health and interface changes ------------------------------------------------------------------

bool DmxEngine::_has_unhealthy_sacn_sender() const {
    for (const SenderGroup& group : _sender_groups) {
        if (group.protocol == "sacn" && group.sender && !group.sender->is_healthy()) return true;
    }
    return false;
}

void DmxEngine::_check_sender_health() {
    if (_health_restart_cooldown > 0) {
        --_health_restart_cooldown;
        return;
    }
    if (!_has_unhealthy_sacn_sender()) return;
    LOG.warning("DmxEngine: sACN sender unhealthy \u2014 recreating");
    _restart_senders();
    _restart_receivers();
    _restart_control_receiver();
    _health_restart_cooldown = 10;
}

void DmxEngine::force_network_restart(const QStringList& added, const QStringList& removed,
                                      const QStringList& changed, const QStringList& disappeared_ips) {
    LOG.info("DmxEngine: NIC change (+{} -{} ~{} gone_ips={})", printed_list(added), printed_list(removed),
             printed_list(changed), printed_list(disappeared_ips));
    if (_services.transports) _services.transports->notify_nic_change(added, removed, changed);

    const std::string bind_ip = record_text(_network_cfg, "bind_ip", "");
    const bool bind_gone =
        !bind_ip.empty() && bind_ip != "0.0.0.0" && disappeared_ips.contains(QString::fromStdString(bind_ip));
    if (!bind_gone && !_has_unhealthy_sacn_sender()) return;
    _health_restart_cooldown = 0;
    // The interfaces changed under the senders: a failure seen before is worth reporting again.
    _send_error_reported.clear();
    _restart_senders();
    _restart_receivers();
    _restart_control_receiver();
}

}  // namespace spotwright::dmx::engine
