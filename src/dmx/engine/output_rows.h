// The output rows: the enabled output rows gathered into sender groups by protocol, mode and
// destination, with the Art-Net poll node; the dispatch of built frames onto the groups' protocol
// universes, the send failures reported once, the rows' outages and their senders' rates, and the
// health of the sACN senders.
//
// Engine thread only; no locks (each sender takes its frames under its own lock on its own thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dmx/engine/network_section.h"
#include "dmx/engine/transport.h"
#include "dmx/engine/universe_list.h"

namespace spotwright::dmx::engine {

class ConsoleInput;

struct SenderGroup {
    std::unique_ptr<DmxSender> sender;
    std::string protocol;
    std::vector<NetworkRow> rows;  // copies of the group's rows, in the section's order
    // Every (protocol universe, local universe) of the rows' runs, in row order.
    std::vector<std::pair<int, int>> runs{};
    // The sender's output state as last read, with the serial it was read at.
    SenderOutputState output{};
    std::uint64_t output_serial = 0;
    // The sender's passes at the last look of rows_status, whether it was passing then (it passed
    // since the look before), and the rate worked out over the last interval that began and ended
    // while it passed: `rate_measured` says one was.
    std::uint64_t rate_count = 0;
    std::optional<std::chrono::steady_clock::time_point> rate_at{};
    bool passing_at_rate_at = false;
    bool rate_measured = false;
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
    // The row's sender's passes per second over the last interval between two looks it passed
    // throughout, and until a new one is measured (a row that starts again, a sender built anew for
    // the same row) the last one measured; 0 before the first. How long ago its last pass was (none
    // before the first).
    double rate_hz = 0.0;
    std::optional<double> last_pass_age_s;
    // In merge mode: how many of the row's local universes the console fed within CONSOLE_FRESH_S.
    bool merging = false;
    int console_universes = 0;
};

class OutputRows {
public:
    // Console input counts as present for this long after its last packet.
    static constexpr double CONSOLE_FRESH_S = 2.0;

    struct Events {
        std::function<void(const std::string&)> error;  // one user-facing text
        std::function<void()> state_changed;            // problems() changed
        // Given to every sender that tells its output state's changes: called on the sender's own
        // thread, it may only post a look (check_output_states) to the engine's thread.
        std::function<void()> sender_state_told;
    };
    // The soonest and the latest of the senders' next passes.
    struct SenderPasses {
        std::chrono::steady_clock::time_point soonest;
        std::chrono::steady_clock::time_point latest;
    };
    using FrameOf = std::function<const DmxFrame*(int local_universe)>;  // null: all zeros

    // Reads the engine's network section as it stands at each restart and look; creates senders
    // through `transports` (null: none); tells the time of a look by `send_clock`.
    OutputRows(const NetworkSection& network, DmxTransportFactory* transports,
               std::function<std::chrono::steady_clock::time_point()> send_clock, Events events);
    ~OutputRows();
    OutputRows(const OutputRows&) = delete;
    OutputRows& operator=(const OutputRows&) = delete;

    // ---- sender groups ------------------------------------------------------------------------------
    // Closes whatever runs, then builds one sender per group of the section's enabled output rows,
    // and the poll node when there are Art-Net output universes, telling it `artnet_received` (the
    // universes taken in over Art-Net). Start failures go to the error event; the rest still start.
    void restart_senders(const std::set<int>& artnet_received);
    void stop_senders();
    bool running() const { return !_groups.empty(); }
    const std::vector<SenderGroup>& groups() const { return _groups; }
    // The source CIDs of the running sACN senders, which the program's receivers ignore.
    const std::set<SourceCid>& sacn_cids() const { return _sacn_cids; }
    bool has_poller() const { return _poller != nullptr; }
    void announce_received_universes(const std::set<int>& artnet_received);
    // Every local universe the groups' rows carry, as a set and as a list.
    const std::set<int>& universes() const { return _universes; }
    const UniverseList& universe_list() const { return _universe_list; }
    // None when a sender does not tell its next pass (or there are no senders).
    std::optional<SenderPasses> next_passes() const;
    // Whether every running sender tells when its output state changes, so an outage is seen
    // without a look at each pass.
    bool senders_tell_states() const { return running() && _senders_tell_states; }

    // ---- dispatch -----------------------------------------------------------------------------------
    // Hands every output universe of the target (null: all) to its groups, one batch per group, with
    // frame_of's frame, and notes what each group took as last emitted (every row's run lies inside its
    // protocol's universes: the section's reading turns off a row whose run does not); refused sends
    // are reported once every group has had its pass (a listener may change the senders).
    void dispatch(const UniverseList* target, const FrameOf& frame_of);
    // The same with the frames of a map (absent: zeros), the target as a set.
    void send_frames(const UniverseFrames& local_frames, const std::optional<std::set<int>>& target);
    // The frames last emitted again, for the target's universes.
    void resend_last(const UniverseList& target);
    // Local universe -> a copy of the frame last handed over successfully; emptied by a stop.
    const UniverseFrames& last_emitted() const { return _last_emitted; }
    // Whether a sender refused a frame of the last hand-over, so the next pass must hand it again.
    bool refused_last() const { return _refused_last; }
    // Reads the senders' output states and reports the rows that went down or back; every hand-over
    // does, and so does each change a sender tells, or, where one does not tell, each pass.
    void check_output_states();

    // ---- failures and outages -----------------------------------------------------------------------
    // Send failures and invalid universes already reported are reported again after these.
    void forget_reported_failures() { _send_error_reported.clear(); }
    // Rows of another configuration: an outage of the old ones is not the new ones'. Returns whether
    // there was one.
    bool forget_outages();
    // The rows that are down, each as "<row names>: <reason>", in the order they went down.
    std::vector<std::string> problems() const;
    // Every enabled output row in configuration order, with its sender's state, rate and last pass,
    // and in merge mode the console input it merges. Each look also updates the rates.
    std::vector<OutputRowStatus> rows_status(bool merging, const ConsoleInput& console);

    // ---- health -------------------------------------------------------------------------------------
    bool has_unhealthy_sacn_sender() const;
    // The health check: true when an sACN sender has died and the senders are due to be built anew;
    // false while checks are being skipped (each call skips one).
    bool health_check_due();
    void skip_health_checks(int checks) { _health_checks_to_skip = checks; }
    int health_checks_to_skip() const { return _health_checks_to_skip; }

private:
    void _report_send_error(std::size_t group, const std::string& protocol, int universe,
                            const std::string& message);
    // Every local universe of the groups' runs (built first).
    std::set<int> _collect_universes() const;

    const NetworkSection& _network;
    DmxTransportFactory* _transports;
    std::function<std::chrono::steady_clock::time_point()> _send_clock;
    Events _events;

    std::vector<SenderGroup> _groups;
    std::set<SourceCid> _sacn_cids;
    std::unique_ptr<ArtNetPollNode> _poller;
    std::set<int> _universes;
    UniverseList _universe_list;
    UniverseFrames _last_emitted;
    bool _refused_last = false;
    bool _senders_tell_states = false;
    // Send failures already reported, as (protocol, protocol universe, message), each with the
    // sender groups (indices in _groups) that still fail so: a failure that persists is shown once,
    // not on every frame. An entry is forgotten once each of its groups has sent the universe, or on
    // a new network configuration.
    std::map<std::tuple<std::string, int, std::string>, std::set<std::size_t>> _send_error_reported;
    // The output rows that are down, by the names of a sender group's rows, with the reason. Kept over
    // a restart of the senders (a link that comes and goes is one outage), cleared by a new output
    // configuration.
    std::vector<std::pair<std::string, std::string>> _output_down;
    // The sender groups that did not start, by their rows, with the reason.
    std::vector<std::pair<std::vector<NetworkRow>, std::string>> _start_failures;
    // Each output row's last measured rate, by the row's identity: kept over a restart of the senders,
    // so a row that starts again shows it until its new sender's rate is measured.
    std::map<std::string, double> _last_rates;
    int _health_checks_to_skip = 0;
    // One pass's items per group with their local universes, reused from pass to pass.
    std::vector<DmxSendItem> _send_items;
    std::vector<int> _send_locals;
};

}  // namespace spotwright::dmx::engine
