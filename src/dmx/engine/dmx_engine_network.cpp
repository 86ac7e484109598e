// DmxEngine: the network side as far as the core engine needs it: stopping senders, receivers and the
// control receiver, and reading the console's frames. Building sender and receiver groups from the
// network section, dispatching frames and the health check belong to the runtime layer, which
// replaces the bodies marked below.
#include <exception>

#include "core/log.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/value_conversion.h"

namespace spotwright::dmx::engine {

namespace {

auto& LOG = core::log::get_logger("dmx.engine");

int row_int(const core::Json& row, std::string_view key, int fallback) {
    const core::Json* value = row.is_object() ? row.find(key) : nullptr;
    if (!value) return fallback;
    const auto number = to_int_value(*value);
    if (!number || *number < INT32_MIN || *number > INT32_MAX) return fallback;
    return static_cast<int>(*number);
}

}  // namespace

// Runtime layer: rebuilds the sender groups and the poller. Until then only the stop happens.
void DmxEngine::_restart_senders() {
    _stop_senders();
}

// Runtime layer: rebuilds the merge receivers and their universe map.
void DmxEngine::_restart_receivers() {
    _stop_receivers();
}

// Runtime layer: rebuilds the control-universe receiver.
void DmxEngine::_restart_control_receiver() {
    _stop_control_receiver();
}

// Runtime layer: maps local universes onto the groups' protocol universes and sends.
void DmxEngine::_send_local_frames(const UniverseFrames&, const std::optional<std::set<int>>&) {}

// Runtime layer: recreates dead sACN senders.
void DmxEngine::_check_sender_health() {}

// Runtime layer: restarts the network side when the bind address vanished or a sender died.
void DmxEngine::force_network_restart(const QStringList& added, const QStringList& removed,
                                      const QStringList& changed, const QStringList&) {
    if (_services.transports) _services.transports->notify_nic_change(added, removed, changed);
}

void DmxEngine::_stop_senders() {
    if (!_sender_groups.empty()) LOG.info("Stopping DMX senders ({} group(s))", _sender_groups.size());
    _stop_output_timers();
    for (auto& group : _sender_groups) {
        try {
            if (group.sender) group.sender->close();
        } catch (...) {
            LOG.log_exc(core::log::Level::Debug, "Error closing sender");
        }
    }
    _sender_groups.clear();
    _output_local_universes.clear();
    _last_emitted_local_frames.clear();
    _sacn_sender_cids.clear();
    if (_artnet_poller) {
        try {
            _artnet_poller->close();
        } catch (...) {
            LOG.log_exc(core::log::Level::Debug, "Error closing artnet poller");
        }
        _artnet_poller.reset();
    }
}

void DmxEngine::_stop_receivers() {
    for (auto& group : _receiver_groups) {
        try {
            if (group.receiver) group.receiver->close();
        } catch (...) {
            LOG.log_exc(core::log::Level::Debug, "Error closing receiver");
        }
    }
    _receiver_groups.clear();
    _input_to_local_universe_map.clear();
}

void DmxEngine::_stop_control_receiver() {
    if (_control_receiver) {
        try {
            _control_receiver->close();
        } catch (...) {
            LOG.log_exc(core::log::Level::Debug, "Error closing control receiver");
        }
    }
    _control_receiver.reset();
}

UniverseFrames DmxEngine::get_input_frames() const {
    UniverseFrames result;
    for (const auto& group : _receiver_groups) {
        const UniverseFrames store = group.receiver->get_frames();
        for (const core::Json& row : group.rows) {
            const int local = row_int(row, "local_universe", 1);
            const int first = row_int(row, "protocol_universe", 0);
            const int amount = row_int(row, "amount", 1);
            for (int i = 0; i < amount; ++i) {
                const auto found = store.find(first + i);
                if (found != store.end()) result[local + i] = found->second;
            }
        }
    }
    return result;
}

}  // namespace spotwright::dmx::engine
