// The merge scheduler: when frames are built and handed to the senders. Standalone runs a tick over
// everything once per send period, just before the senders' next pass where they tell it (with a
// build at once for a change that would otherwise miss that pass); merge mode folds dirty marks into
// one flush just before the senders' next pass (at once where they do not tell it), with a fade tick
// while hand-off fades run and an idle heartbeat otherwise; the health check runs in both modes
// while senders exist. The five timers are its own; the send clock they are timed by is injected.
//
// Engine thread only; no locks (the console input's mailbox locks for itself).
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <set>

#include "dmx/engine/console_input.h"
#include "dmx/engine/engine_inputs.h"
#include "dmx/engine/handoff_fades.h"
#include "dmx/engine/output_rows.h"
#include "dmx/engine/patch_planner.h"
#include "dmx/engine/universe_list.h"
#include "net/burst_gather.h"

class QTimer;

namespace spotwright::dmx::engine {

class MergeScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 33;
    // The senders' own period on the wire (30 Hz).
    static constexpr std::chrono::microseconds SEND_PERIOD{33333};
    // Console input waits this long for the rest of its burst, so one build takes them all. The
    // receive threads let a burst gather within the same fold (net/burst_gather.h): what they hand out
    // after their wait still reaches the build its first datagrams started.
    static constexpr int MERGE_INPUT_FOLD_MS = 1;
    static_assert(std::chrono::milliseconds(MERGE_INPUT_FOLD_MS) == net::BURST_FOLD);
    // A merge build runs this long before the senders' next pass, when they say when that is, so a
    // busy engine thread still makes the pass unless it is held up for longer than this. Changes
    // inside this window are built at once, as without the senders' clock.
    static constexpr int MERGE_BUILD_LEAD_MS = 8;
    // A console whose bursts end inside that lead would have each one built twice, by the kept flush
    // (finding part of it or nothing) and again as what came after notifies: the kept flush waits
    // instead until this long after the burst's end a send period on, as long as that still leaves
    // the build MERGE_BUILD_MIN_LEAD_MS before the pass. A burst that ends later is built as it
    // arrives.
    static constexpr int MERGE_BURST_END_MARGIN_MS = 2;
    static constexpr int MERGE_BUILD_MIN_LEAD_MS = 1;
    static constexpr int MERGE_IDLE_HEARTBEAT_MS = 200;
    static constexpr int HEALTH_CHECK_INTERVAL_MS = 30000;

    // What the scheduler asks of the engine when a timer fires.
    class Work {
    public:
        // Builds the target's universes (null: every one) and hands them to the senders.
        virtual void build_and_send(const UniverseList* target) = 0;
        // The sender health check.
        virtual void check_sender_health() = 0;

    protected:
        ~Work() = default;
    };
    struct Parts {
        const ShowModeInput& show_mode;
        OutputRows& outputs;
        ConsoleInput& console;
        const HandoffFades& fades;
        const PatchPlanner& planner;
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Builds the five timers idle; the console input's notifications reach on_console_input queued.
    MergeScheduler(Work& work, Parts parts, Clock send_clock, QObject* parent = nullptr);

    // Marks universes for the next merge build, which starts after `fold_ms` (0: at the next turn of
    // the event loop), or later, just before the senders' next pass, where they tell it; a sooner
    // request brings a pending build forward. Outside merge mode a change for the standalone tick.
    void mark(const std::set<int>& universes, int fold_ms = 0);
    void mark(const UniverseList& universes, int fold_ms = 0);
    // Standalone: a change for the coming tick, which builds only after one (the senders keep
    // putting the frames they hold on the wire). With senders that tell their passes, a change the
    // coming tick would bring to the wire only after the soonest pass is built at once.
    void standalone_changed();

    // Brings every timer in line with the mode and the senders.
    void sync_output_timers();
    // Brings the fade tick and the idle heartbeat in line.
    void sync_merge_timers();
    // Stops every timer and drops the pending merge work.
    void stop_output_timers();

    // The timers' handlers, also to be run by hand.
    void flush();
    void tick();
    void fade_tick();
    void idle_heartbeat();
    void health_check();

    bool merge_mode() const { return _parts.show_mode.merging(); }
    // The local universes waiting for the merge flush.
    const UniverseList& dirty() const { return _dirty; }
    bool flush_scheduled() const { return _flush_scheduled; }
    // When the scheduled flush is due, and the standalone tick, on the send clock.
    std::chrono::steady_clock::time_point flush_due() const { return _flush_due; }
    std::chrono::steady_clock::time_point tick_due() const { return _tick_due; }
    QTimer* tick_timer() const { return _tick_timer; }
    QTimer* flush_timer() const { return _flush_timer; }
    QTimer* fade_timer() const { return _fade_timer; }
    QTimer* idle_timer() const { return _idle_timer; }
    QTimer* health_timer() const { return _health_timer; }

public slots:
    // Console input arrived (the notification bridge's signal, queued from the receive threads).
    void on_console_input(const QString& protocol, const QList<int>& protocol_universes);

private:
    // The two marks' one body, over universes in ascending order.
    template <typename It>
    void _mark_sorted(It begin, It end, int fold_ms);
    void _schedule_flush(int fold_ms);
    // After a build, schedules the next flush just before the senders' pass after the coming one,
    // keeping the gathering open so that packets arriving after the coming pass wake nothing; ends
    // the gathering instead when a sender does not tell its next pass. Adds the local universes of
    // what arrived during the build to `arrived`.
    void _rearm_flush(UniverseList& arrived);
    // Standalone, with senders that tell their passes: the tick runs just before the soonest pass,
    // set again after each build. Without that word from the senders the tick keeps its fixed period.
    void _rearm_standalone_tick();
    // Starts the standalone tick to fire `delay` after `now` (of the send clock) and notes when.
    void _start_tick(std::chrono::steady_clock::time_point now, std::chrono::milliseconds delay);
    // Standalone, from sleep: the tick for a change, just before the soonest pass.
    void _start_tick_for_change();
    // Whether the standalone tick has something to build.
    bool _standalone_pending() const;
    std::chrono::steady_clock::time_point _now() const;

    Work& _work;
    Parts _parts;
    Clock _send_clock;

    QTimer* _tick_timer = nullptr;
    QTimer* _flush_timer = nullptr;
    QTimer* _fade_timer = nullptr;
    QTimer* _idle_timer = nullptr;
    QTimer* _health_timer = nullptr;
    std::chrono::steady_clock::time_point _tick_due;  // of _tick_timer while it runs
    bool _standalone_changed = true;                  // a change the standalone tick has not built
    // Standalone with nothing to build: the tick is stopped until the next change.
    bool _standalone_idle = false;
    UniverseList _dirty;
    bool _flush_scheduled = false;
    std::chrono::steady_clock::time_point _flush_due;  // while scheduled
    UniverseList _flush_universes;                     // the universes of the running flush
    UniverseList _pending_scratch;                     // the locals of a take
    UniverseList _heartbeat_targets;                   // the output universes, for the idle heartbeat
};

}  // namespace spotwright::dmx::engine
