// The DMX output engine: turns the project's network section, patch, fixture controls, ownership and
// mask attenuation into one 512-byte frame per local universe and hands the frames to the Art-Net and
// sACN senders; in merge mode it passes the console's DMX through and replaces only the attributes the
// program controls, with timed hand-off fades when a fixture returns to the console.
//
// DmxEngine is the facade the workspace and the QML-facing code use; the work is done by objects of
// one job each, which it wires together and feeds:
//   PatchPlanner   (patch_planner.h)   the patch resolved against the catalog, controls, ownership,
//                                      attenuation and the allowed set; the last outputs
//   FrameBuilder   (frame_builder.h)   the frames: attribute writes, fades' blend, the show-mode hold
//   ConsoleInput   (console_input.h)   merge and control receivers, their mailbox, the read-backs
//   OutputRows     (output_rows.h)     sender groups, dispatch, send errors, outages, health, rates
//   MergeScheduler (merge_scheduler.h) the five timers, dirty universes, re-arming
//   HandoffFades   (handoff_fades.h)   the hand-off fades
//
// Threading: the engine lives on the GUI thread and every method must be called there. The only code
// that runs elsewhere is the console input's mailbox (ConsoleInput::notify_frame, on the receivers'
// threads), which gathers under its own lock and wakes the engine through a queued signal, and the
// control universe's store (ControlUniverse::take), which keeps the control receiver's packets under
// a lock of its own. Those are the only locks: the rest of the engine takes none.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "dmx/engine/console_input.h"
#include "dmx/engine/engine_inputs.h"
#include "dmx/engine/frame_builder.h"
#include "dmx/engine/handoff_fades.h"
#include "dmx/engine/merge_scheduler.h"
#include "dmx/engine/network_section.h"
#include "dmx/engine/output_rows.h"
#include "dmx/engine/patch_planner.h"
#include "dmx/engine/transport.h"
#include "dmx/engine/universe_list.h"

namespace spotwright::dmx::engine {

namespace testing {
class DmxEngineTestPeer;
}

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

class DmxEngine : public QObject, private MergeScheduler::Work {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = MergeScheduler::INTERVAL_MS;
    static constexpr std::chrono::microseconds SEND_PERIOD = MergeScheduler::SEND_PERIOD;
    static constexpr int MERGE_INPUT_FOLD_MS = MergeScheduler::MERGE_INPUT_FOLD_MS;
    static constexpr int MERGE_BUILD_LEAD_MS = MergeScheduler::MERGE_BUILD_LEAD_MS;
    static constexpr int MERGE_IDLE_HEARTBEAT_MS = MergeScheduler::MERGE_IDLE_HEARTBEAT_MS;
    static constexpr int HEALTH_CHECK_INTERVAL_MS = MergeScheduler::HEALTH_CHECK_INTERVAL_MS;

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
    // Standalone: builds every universe and hands the frames to the senders now rather than at the
    // tick's next turn, for a thread about to be held up (the main window's load at start): the
    // senders repeat the frames at their own pace meanwhile. A merge build waits for the console's
    // frames as ever; without senders nothing happens.
    void send_now();

    // The output rows that are down now, each as "<row names>: <reason>" (a failing send, an address
    // on no interface), in the order the rows were named; empty while every row sends or has not
    // sent yet. output_state_changed tells when it changes. A row that goes down is logged once at
    // warning, and at info when it sends again.
    std::vector<std::string> output_problems() const;
    // Every enabled output row in configuration order, with its sender's state, rate and last pass
    // and the console input it merges. Each look also updates the rates, so look at a steady pace.
    std::vector<OutputRowStatus> output_rows();
    // True when the fixture is patched and an enabled output row carries its universe: whatever is
    // set on it can reach the rig.
    bool sends_fixture(std::string_view fx_id) const;
    // Console input counts as present for this long after its last packet.
    static constexpr double CONSOLE_FRESH_S = OutputRows::CONSOLE_FRESH_S;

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
    // otherwise an empty record. Throws std::runtime_error when the fixture's catalog entry is not a
    // record.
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
    // The control input as it stands: waiting, driven by one source (with the frame it built and how
    // many channels it sent), or that source gone; NotRunning without a receiver.
    ControlInputStatus get_control_input() const;

    // One frame per local universe the build touches (exactly the target universes when a target set
    // is given). Never throws for bad record values: the fixture or attribute is skipped with a warning.
    UniverseFrames _build_local_frames(const std::optional<std::set<int>>& target_universes = std::nullopt);

    bool _is_merge_mode() const { return _show_mode.merging(); }

    // The build the send passes use: into frames kept from build to build. target: only those
    // universes (each one built), null: every one. _built_frame gives the build's frame of a local
    // universe, null when the build has none.
    void _build_frames(const UniverseList* target);
    const DmxFrame* _built_frame(int universe) const { return _builder.built_frame(universe); }

signals:
    // One user-facing error text per emission.
    void send_error(const QString& message);
    // output_problems() changed.
    void output_state_changed();

public slots:
    void force_network_restart(const QStringList& added, const QStringList& removed,
                               const QStringList& changed, const QStringList& disappeared_ips);

private:
    friend class testing::DmxEngineTestPeer;

    // Health checks skipped after a restart the health check made.
    static constexpr int HEALTH_RESTART_SKIPS = 10;

    // MergeScheduler::Work.
    void build_and_send(const UniverseList* target) override;
    void check_sender_health() override;

    // Network side: each restart stops its side and builds it anew from the network section; start
    // failures are reported on send_error. A sender restart is always followed by the other two (the
    // receivers take the new senders' CIDs to ignore).
    void _restart_senders();
    void _restart_receivers();
    void _restart_control_receiver();
    void _restart_network();
    void _stop_senders();
    FrameBuilder::Mode _build_mode() const;
    // The controls changed: the merge build or the standalone tick takes them.
    void _controls_changed();
    // The local universes of the fixtures the controls name, or every output universe when none.
    const std::set<int>& _fixture_local_universes_from_controls() const;
    void _report_error(const std::string& message);
    // Warns, once per configuration, when the control universe is also an output or input universe.
    void _warn_control_universe_sharing();
    // Tells once, in the log, where an input universe is also one of the show's outputs.
    void _tell_own_output_inputs();

    DmxEngineServices _services;
    NetworkSection _network;
    ShowModeInput _show_mode;
    bool _release_control = false;
    std::string _control_sharing_warned;  // the warning last written, empty when none stands
    std::string _own_output_told;         // the same for the inputs the show's own outputs send
    PatchPlanner _planner;
    HandoffFades _fades;
    ConsoleInput _console;
    OutputRows _outputs;
    FrameBuilder _builder;
    // Last: it goes first, so no timer outlives the parts it reads.
    std::unique_ptr<MergeScheduler> _scheduler;
};

}  // namespace spotwright::dmx::engine

namespace spotwright::dmx {
using engine::DmxEngine;
}
