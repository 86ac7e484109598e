// DmxEngine: the network section and the restarts it decides, the health check and the reaction to
// network-interface changes, and close.
#include <QString>

#include "core/log/log.h"
#include "dmx/engine/dmx_engine.h"

namespace spotwright::dmx::engine {

namespace {

// Applies a new network section by comparing its output, input and control keys with those of the
// old one and restarting the parts whose key differs. A restart of the senders brings both
// receiver restarts with it, because the receivers are handed the senders' sACN CIDs. The health
// check and the reaction to interface changes run the full sequence instead: senders, merge
// receivers, control receiver. Two warnings about overlapping universes are kept as text, so that
// applying the same overlap again logs nothing.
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

}  // namespace

void DmxEngine::set_network_cfg(const core::Json& cfg) {
    // The old section is moved aside because the restarts below are decided by comparing its keys
    // with the freshly parsed ones.
    NetworkSection old = std::move(_network);
    _network = NetworkSection::from_json(cfg);
    _outputs.forget_reported_failures();

    bool senders_restarted = false;
    bool output_states_cleared = false;
    if (old.output_key != _network.output_key) {
        // The result is kept and the signal emitted further down, after the restarts, so a
        // listener that calls back into the engine finds the new section in place.
        output_states_cleared = _outputs.forget_outages();
        _restart_senders();
        senders_restarted = true;
    }
    // A section that differs in its input key alone leaves the senders and the control receiver
    // running and restarts just the merge receivers.
    if (senders_restarted || old.input_key != _network.input_key) _restart_receivers();
    if (senders_restarted || old.control_key != _network.control_key) _restart_control_receiver();
    // A new poller was told at its start.
    if (!senders_restarted) _outputs.announce_received_universes(_network.artnet_received_universes());

    // Marks the outputs even when no key differed and nothing was restarted.
    _scheduler->mark(_outputs.universes());
    if (output_states_cleared) emit output_state_changed();
    _warn_control_universe_sharing();
    _tell_own_output_inputs();
}

void DmxEngine::_tell_own_output_inputs() {
    constexpr std::size_t NAMED = 16;  // a long overlap is named in part, and counted
    const std::vector<std::pair<std::string, int>> both = _network.inputs_sent_by_outputs();
    std::string text;
    if (!both.empty()) {
        std::string named;
        for (std::size_t i = 0; i < both.size() && i < NAMED; ++i) {
            named += (i ? ", " : "") + std::string(both[i].first == "sacn" ? "sACN " : "Art-Net ") +
                     std::to_string(both[i].second);
        }
        // With 20 shared universes the first 16 are named and the text ends in " and 4 more".
        if (both.size() > NAMED) named += " and " + std::to_string(both.size() - NAMED) + " more";
        text = "DmxEngine: this show sends its input universe" + std::string(both.size() == 1 ? " " : "s ") +
               named + " as well: its own output is not read as input";
    }
    // When the overlap ends, the empty text is stored without a log line, so the same overlap is
    // told again if it comes back.
    if (text == _own_output_told) return;
    _own_output_told = text;
    if (!text.empty()) LOG.warning("{}", text);
}

void DmxEngine::_warn_control_universe_sharing() {
    const NetworkSection::ControlUniverseSharing sharing = _network.control_universe_sharing();
    std::string warning;
    if (!sharing.outputs.empty() || !sharing.inputs.empty()) {
        // Dereferencing the universe relies on sharing being reported only while a control
        // universe is listened to.
        warning = "DmxEngine: control universe " +
                  std::string(_network.control_protocol == "sacn" ? "sACN " : "Art-Net ") +
                  std::to_string(*_network.listened_control_universe());
        if (!sharing.outputs.empty()) {
            warning += " is also sent by output row(s) [" + joined_row_names(sharing.outputs) +
                       "]: the console's control data and the program's output meet on it";
        }
        if (!sharing.inputs.empty()) {
            // The semicolon is needed only when the clause about output rows stands before this
            // one.
            warning += std::string(sharing.outputs.empty() ? "" : ";") + " is also merge input of row(s) [" +
                       joined_row_names(sharing.inputs) + "]: its channels pass through to the rig as well";
        }
    }
    if (warning == _control_sharing_warned) return;
    _control_sharing_warned = warning;
    if (!warning.empty()) LOG.warning("{}", warning);
}

void DmxEngine::_restart_senders() {
    _stop_senders();
    _outputs.restart_senders(_network.artnet_received_universes());
    // _stop_senders has stopped the timers; with no running output they stay stopped.
    if (_outputs.running()) {
        _scheduler->sync_output_timers();
        _scheduler->mark(_outputs.universes());
    }
}

void DmxEngine::_stop_senders() {
    // Timers stop before the senders do, so no timed build is started for senders that are being
    // taken down.
    _scheduler->stop_output_timers();
    _outputs.stop_senders();
}

void DmxEngine::_restart_receivers() {
    _console.restart_receivers(_outputs.sacn_cids());
}

void DmxEngine::_restart_control_receiver() {
    _console.restart_control_receiver(_outputs.sacn_cids());
}

void DmxEngine::_restart_network() {
    _restart_senders();
    _restart_receivers();
    _restart_control_receiver();
}

void DmxEngine::check_sender_health() {
    if (!_outputs.health_check_due()) return;
    LOG.warning("DmxEngine: sACN sender unhealthy \u2014 recreating");
    _restart_network();
    // Set after the restart, so the new senders get a few checks of grace before they can cause
    // another one.
    _outputs.skip_health_checks(HEALTH_RESTART_SKIPS);
}

void DmxEngine::force_network_restart(const QStringList& added, const QStringList& removed,
                                      const QStringList& changed, const QStringList& disappeared_ips) {
    LOG.info("DmxEngine: NIC change (+{} -{} ~{} gone_ips={})", printed_list(added), printed_list(removed),
             printed_list(changed), printed_list(disappeared_ips));
    // The transports hear of every interface change, including those that restart nothing here.
    if (_services.transports) _services.transports->notify_nic_change(added, removed, changed);

    const std::string& bind_ip = _network.bind_ip;
    // An empty or wildcard bind address belongs to no single interface, so a vanished address
    // never counts as its loss.
    const bool bind_gone =
        !bind_ip.empty() && bind_ip != "0.0.0.0" && disappeared_ips.contains(QString::fromStdString(bind_ip));
    if (!bind_gone && !_outputs.has_unhealthy_sacn_sender()) return;
    _outputs.skip_health_checks(0);
    // The interfaces changed under the senders: a failure seen before is worth reporting again.
    _outputs.forget_reported_failures();
    _restart_network();
}

void DmxEngine::close() {
    _scheduler->stop_output_timers();
    _stop_senders();
    _console.stop_receivers();
    _console.stop_control_receiver();
}

}  // namespace spotwright::dmx::engine
