// OutputRows: the rows as the operator watches them: outages, rates and the console input they merge.
#include <algorithm>

#include "core/log/log.h"
#include "dmx/engine/console_input.h"
#include "dmx/engine/output_rows.h"

namespace spotwright::dmx::engine {

namespace {

auto& LOG = core::log::get_logger("dmx.engine");

}  // namespace

bool OutputRows::forget_outages() {
    const bool had = !_output_down.empty();
    _output_down.clear();
    return had;
}

std::vector<std::string> OutputRows::problems() const {
    std::vector<std::string> problems;
    for (const auto& [rows, problem] : _output_down) problems.push_back(rows + ": " + problem);
    return problems;
}

std::vector<OutputRowStatus> OutputRows::rows_status(bool merging, const ConsoleInput& console) {
    const std::chrono::steady_clock::time_point now =
        _send_clock ? _send_clock() : std::chrono::steady_clock::now();

    // Each group's rate and last pass, looked at once. A rate is measured over an interval between
    // two looks only when the sender was passing at its start too: an interval it started or
    // stopped in counts too few passes ("1 Hz" right after a row starts again).
    struct GroupLook {
        std::optional<double> age_s;
    };
    std::vector<GroupLook> looks(_groups.size());
    for (std::size_t i = 0; i < _groups.size(); ++i) {
        SenderGroup& group = _groups[i];
        const SenderPassCount passes = group.sender->passes();
        if (group.rate_at) {
            const double dt = std::chrono::duration<double>(now - *group.rate_at).count();
            // Looks closer together than this keep the rate of the last longer interval.
            if (dt >= 0.25) {
                const std::uint64_t made = passes.count - group.rate_count;
                group.rate_measured = group.passing_at_rate_at && made > 0;
                if (group.rate_measured) group.rate_hz = static_cast<double>(made) / dt;
                group.passing_at_rate_at = made > 0;
                group.rate_count = passes.count;
                group.rate_at = now;
            }
        } else {
            // The first look: a sender that has passed already is passing from here on.
            group.rate_count = passes.count;
            group.rate_at = now;
            group.passing_at_rate_at = passes.count > 0;
        }
        if (group.rate_measured)
            for (const NetworkRow& row : group.rows) _last_rates[row.identity()] = group.rate_hz;
        if (passes.last)
            looks[i].age_s = std::max(0.0, std::chrono::duration<double>(now - *passes.last).count());
    }
    // Only the rows the configuration still has keep a rate.
    std::map<std::string, double> kept;
    for (const NetworkRow& row : _network.rows)
        if (auto rate = _last_rates.find(row.identity()); row.is_output() && rate != _last_rates.end())
            kept.insert(*rate);
    _last_rates = std::move(kept);

    std::vector<OutputRowStatus> out;
    for (const NetworkRow& row : _network.rows) {
        if (!row.is_output()) continue;
        OutputRowStatus status;
        status.name = row.name;
        status.protocol = row.protocol;
        status.mode = row.mode;
        status.destination = row.destination_ip;
        // The engine's rows hold numbers within int (a loose reading).
        status.local_universe = static_cast<int>(row.local_universe);
        status.amount = static_cast<int>(row.amount);
        status.protocol_universe = static_cast<int>(row.protocol_universe);

        std::optional<std::size_t> group_index;
        for (std::size_t i = 0; i < _groups.size() && !group_index; ++i) {
            const auto& rows = _groups[i].rows;
            if (std::find(rows.begin(), rows.end(), row) != rows.end()) group_index = i;
        }
        if (group_index) {
            const SenderGroup& group = _groups[*group_index];
            status.state = group.output.kind;
            status.problem = group.output.kind == SenderOutputState::Kind::Down ? group.output.problem : "";
            if (auto rate = _last_rates.find(row.identity()); rate != _last_rates.end())
                status.rate_hz = rate->second;
            status.last_pass_age_s = looks[*group_index].age_s;
        } else {
            status.state = SenderOutputState::Kind::Down;
            if (_network.bind_ip.empty()) {
                status.problem = "no network interface is chosen";
            } else if (status.protocol != "artnet" && status.protocol != "sacn") {
                status.problem = "no sender for the protocol \"" + status.protocol + "\"";
            } else {
                status.problem = "the sender did not start";
                for (const auto& [rows, why] : _start_failures) {
                    if (std::find(rows.begin(), rows.end(), row) != rows.end()) status.problem = why;
                }
            }
        }

        status.merging = merging;
        if (merging) {
            for (int i = 0; i < status.amount; ++i) {
                if (console.feeds_fresh(status.local_universe + i, now, CONSOLE_FRESH_S))
                    ++status.console_universes;
            }
        }
        out.push_back(std::move(status));
    }
    return out;
}

void OutputRows::check_output_states() {
    bool changed = false;
    for (SenderGroup& group : _groups) {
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
    if (changed) _events.state_changed();
}

}  // namespace spotwright::dmx::engine
