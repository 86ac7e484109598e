#include "dmx/engine/merge_scheduler.h"

#include <QTimer>
#include <algorithm>

namespace spotwright::dmx::engine {

MergeScheduler::MergeScheduler(Work& work, Parts parts, Clock send_clock, QObject* parent)
    : QObject(parent), _work(work), _parts(parts), _send_clock(std::move(send_clock)) {
    const auto make_timer = [this](Qt::TimerType type, int interval, bool single_shot,
                                   void (MergeScheduler::*slot)()) {
        auto* timer = new QTimer(this);
        timer->setTimerType(type);
        timer->setInterval(interval);
        timer->setSingleShot(single_shot);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    _tick_timer = make_timer(Qt::PreciseTimer, INTERVAL_MS, false, &MergeScheduler::tick);
    _flush_timer = make_timer(Qt::PreciseTimer, 0, true, &MergeScheduler::flush);
    _fade_timer = make_timer(Qt::PreciseTimer, INTERVAL_MS, false, &MergeScheduler::fade_tick);
    _idle_timer =
        make_timer(Qt::CoarseTimer, MERGE_IDLE_HEARTBEAT_MS, false, &MergeScheduler::idle_heartbeat);
    _health_timer =
        make_timer(Qt::CoarseTimer, HEALTH_CHECK_INTERVAL_MS, false, &MergeScheduler::health_check);

    connect(_parts.console.notification_bridge(), &ReceiverNotificationBridge::input_frames_received, this,
            &MergeScheduler::on_console_input, Qt::QueuedConnection);
}

std::chrono::steady_clock::time_point MergeScheduler::_now() const {
    return _send_clock ? _send_clock() : std::chrono::steady_clock::now();
}

// ---- marks -----------------------------------------------------------------------------------------

void MergeScheduler::mark(const std::set<int>& universes, int fold_ms) {
    _mark_sorted(universes.begin(), universes.end(), fold_ms);
}

void MergeScheduler::mark(const UniverseList& universes, int fold_ms) {
    _mark_sorted(universes.begin(), universes.end(), fold_ms);
}

template <typename It>
void MergeScheduler::_mark_sorted(It begin, It end, int fold_ms) {
    // Every change of what the frames hold comes by here; a standalone build takes it whole.
    if (!merge_mode()) return standalone_changed();
    if (!_parts.outputs.running()) return;
    if (begin == end) return;
    _dirty.insert_sorted(begin, end);
    _schedule_flush(fold_ms);
}

void MergeScheduler::_schedule_flush(int fold_ms) {
    using namespace std::chrono;
    const auto now = _now();
    auto due = now + milliseconds(fold_ms);
    // The senders put frames on the wire at their own passes, so a build just before the soonest
    // pass takes in every change since the last one without bringing any of them later to the wire:
    // one build per universe per send period, however often the console and the tracking side change.
    if (const auto passes = _parts.outputs.next_passes()) {
        const auto before_pass = passes->soonest - milliseconds(MERGE_BUILD_LEAD_MS);
        if (before_pass > due) due = std::min(before_pass, now + milliseconds(INTERVAL_MS));
    }
    if (_flush_scheduled && _flush_due <= due) return;
    _flush_scheduled = true;
    _flush_due = due;
    _parts.console.gather_for_flush();
    _flush_timer->start(static_cast<int>(duration_cast<milliseconds>(due - now).count()));
}

void MergeScheduler::_rearm_flush(UniverseList& arrived) {
    using namespace std::chrono;
    // A listener of the build may have closed the output or asked for a flush of its own.
    if (!merge_mode() || !_parts.outputs.running()) {
        _parts.console.take_pending(true, arrived);
        return;
    }
    if (_flush_scheduled) {
        _parts.console.take_pending(false, arrived);
        return;
    }
    const auto passes = _parts.outputs.next_passes();
    // The frames just built go out at each sender's coming pass; what arrives after the last of those
    // passes is due at the pass after the soonest one, a send period later.
    const auto now = _now();
    auto due = passes ? std::min(passes->soonest + milliseconds(INTERVAL_MS - MERGE_BUILD_LEAD_MS),
                                 now + milliseconds(INTERVAL_MS))
                      : now;
    if (due <= now) {
        _parts.console.take_pending(true, arrived);
        return;
    }
    // A console sends at its own steady rate: its next burst ends about a send period after the last
    // one did. Where that is past the usual build time but before the pass, the kept flush waits for
    // it, so the burst is built once, whole, without notifying.
    const auto burst_end =
        _parts.console.last_input_at() + SEND_PERIOD + milliseconds(MERGE_BURST_END_MARGIN_MS);
    const bool waits_for_burst =
        burst_end > due && burst_end <= passes->soonest + SEND_PERIOD - milliseconds(MERGE_BUILD_MIN_LEAD_MS);
    if (waits_for_burst) due = burst_end;
    _flush_scheduled = true;
    _flush_due = due;
    _parts.console.keep_gathering_until(passes->latest, arrived);
    // Rounded up when it waits for a burst: a timer that fires early would find it unfinished.
    const auto delay = waits_for_burst ? ceil<milliseconds>(due - now) : duration_cast<milliseconds>(due - now);
    _flush_timer->start(static_cast<int>(delay.count()));
}

void MergeScheduler::on_console_input(const QString& protocol, const QList<int>& protocol_universes) {
    _pending_scratch.clear();
    _parts.console.take_pending(false, _pending_scratch);
    const std::string name = protocol.toStdString();
    for (int universe : protocol_universes) _parts.console.add_locals(name, universe, _pending_scratch);
    mark(_pending_scratch, MERGE_INPUT_FOLD_MS);
    // The scheduled build takes what gathers meanwhile; without one, the next packet notifies again,
    // and what arrived since the first take is marked now.
    if (!_flush_scheduled) {
        _pending_scratch.clear();
        _parts.console.take_pending(true, _pending_scratch);
        mark(_pending_scratch, MERGE_INPUT_FOLD_MS);
    }
}

// ---- the timers' handlers --------------------------------------------------------------------------

void MergeScheduler::flush() {
    _flush_scheduled = false;
    if (!merge_mode() || !_parts.outputs.running()) {
        _parts.console.take_pending(true, _dirty);
        _dirty.clear();
        return;
    }
    // The gathering stays open while this flush builds: what arrives meanwhile is taken at the end.
    _parts.console.take_pending(false, _dirty);
    if (_dirty.empty()) {
        // Nothing since the last build: the input has gone quiet, and the next packet notifies again.
        _parts.console.take_pending(true, _dirty);
        if (_dirty.empty()) return;
    }
    // Marks made while this flush runs go to the next one.
    _flush_universes.clear();
    _flush_universes.swap(_dirty);
    _work.build_and_send(&_flush_universes);
    // A flush of every output universe is a beat: the idle heartbeat waits its interval again.
    const UniverseList& outputs = _parts.outputs.universe_list();
    if (_idle_timer->isActive() && _flush_universes.size() >= outputs.size() &&
        _flush_universes.includes(outputs.begin(), outputs.end())) {
        _idle_timer->start();
    }
    // Input that keeps coming is taken by a flush kept ready for the next pass, without a wake-up of
    // its own. What arrived during this build came before the coming pass (or finds no flush kept):
    // it is built as a change of its own, as its notification would have had it.
    _pending_scratch.clear();
    _rearm_flush(_pending_scratch);
    mark(_pending_scratch, MERGE_INPUT_FOLD_MS);
}

bool MergeScheduler::_standalone_pending() const {
    // A running fade changes the frames by itself, and a refused frame is handed over again.
    return _standalone_changed || !_parts.fades.empty() || _parts.outputs.refused_last();
}

void MergeScheduler::tick() {
    if (!_parts.outputs.running() || merge_mode()) return;
    // Nothing changed since the last build: the senders already hold these frames and put them on
    // the wire at each of their passes, so the pass costs only the look at the senders' states.
    if (_standalone_pending()) {
        _standalone_changed = false;
        _work.build_and_send(nullptr);
    } else {
        _parts.outputs.check_output_states();
    }
    _rearm_standalone_tick();
}

void MergeScheduler::_rearm_standalone_tick() {
    using namespace std::chrono;
    // A listener of the build may have stopped the output meanwhile.
    if (!_tick_timer->isActive() || !_parts.outputs.running() || merge_mode()) return;
    const auto passes = _parts.outputs.next_passes();
    // With nothing left to build, and senders that keep their frames on the wire and tell their own
    // outages, the engine sleeps until the next change.
    if (passes && !_standalone_pending() && _parts.outputs.senders_tell_states()) {
        _tick_timer->stop();
        _standalone_idle = true;
        return;
    }
    const auto now = _now();
    if (!passes) {
        if (_tick_timer->interval() != INTERVAL_MS) {
            _start_tick(now, milliseconds(INTERVAL_MS));
        } else {
            _tick_due = now + milliseconds(INTERVAL_MS);  // the repeating timer's next turn
        }
        return;
    }
    // The frames just built go out at the coming pass; the next build goes just before the one
    // after, unless this build came early enough to leave room for another before the coming one.
    auto due = passes->soonest - milliseconds(MERGE_BUILD_LEAD_MS);
    if (due <= now) due += SEND_PERIOD;
    if (due <= now || due > now + milliseconds(INTERVAL_MS)) due = now + milliseconds(INTERVAL_MS);
    _start_tick(now, duration_cast<milliseconds>(due - now));
}

void MergeScheduler::_start_tick_for_change() {
    using namespace std::chrono;
    const auto now = _now();
    const auto passes = _parts.outputs.next_passes();
    if (!passes) {
        _start_tick(now, milliseconds(INTERVAL_MS));
        return;
    }
    // Built just before the soonest pass, or at once when that is nearer than the lead.
    const auto due = passes->soonest - milliseconds(MERGE_BUILD_LEAD_MS);
    _start_tick(now, due <= now
                         ? milliseconds(0)
                         : std::min(duration_cast<milliseconds>(due - now), milliseconds(INTERVAL_MS)));
}

void MergeScheduler::_start_tick(std::chrono::steady_clock::time_point now, std::chrono::milliseconds delay) {
    _tick_due = now + delay;
    _tick_timer->start(static_cast<int>(delay.count()));
}

void MergeScheduler::standalone_changed() {
    using namespace std::chrono;
    _standalone_changed = true;
    if (!_parts.outputs.running() || merge_mode()) return;
    if (_standalone_idle) {
        _standalone_idle = false;
        _start_tick_for_change();
        return;
    }
    if (!_tick_timer->isActive()) return;
    const auto passes = _parts.outputs.next_passes();
    if (!passes) return;  // the fixed tick takes it
    const auto now = _now();
    if (_tick_due <= now) return;  // the tick is due now
    // A tick due before the soonest pass takes the change to it; otherwise build now, so the change
    // is on the wire at that pass and not one send period later.
    if (_tick_due < passes->soonest) return;
    _start_tick(now, milliseconds(0));
}

void MergeScheduler::fade_tick() {
    mark(_parts.fades.universes(_parts.planner.fixture_universes()));
    if (_parts.fades.empty()) sync_merge_timers();
}

void MergeScheduler::idle_heartbeat() {
    if (!merge_mode() || !_parts.outputs.running()) return;
    UniverseList missing;
    for (int universe : _parts.outputs.universes()) {
        if (!_parts.outputs.last_emitted().count(universe)) missing.insert(universe);
    }
    if (!missing.empty()) {
        _work.build_and_send(&missing);
        return;
    }
    // Every output universe has been sent: the same frames again.
    _heartbeat_targets.clear();
    _heartbeat_targets.insert(_parts.outputs.universes().begin(), _parts.outputs.universes().end());
    _parts.outputs.resend_last(_heartbeat_targets);
}

void MergeScheduler::health_check() {
    _work.check_sender_health();
}

// ---- the timers in line ----------------------------------------------------------------------------

void MergeScheduler::sync_output_timers() {
    if (!_parts.outputs.running()) {
        stop_output_timers();
        return;
    }
    _health_timer->start();
    if (merge_mode()) {
        _tick_timer->stop();
        sync_merge_timers();
        return;
    }
    _fade_timer->stop();
    _idle_timer->stop();
    _standalone_changed = true;
    _standalone_idle = false;
    _start_tick(_now(), std::chrono::milliseconds(_tick_timer->interval()));
}

void MergeScheduler::sync_merge_timers() {
    if (!merge_mode() || !_parts.outputs.running()) {
        _fade_timer->stop();
        _idle_timer->stop();
        return;
    }
    if (!_parts.fades.empty()) {
        _idle_timer->stop();
        _fade_timer->start();
    } else {
        _fade_timer->stop();
        _idle_timer->start();
    }
}

void MergeScheduler::stop_output_timers() {
    _tick_timer->stop();
    _standalone_idle = false;
    _flush_timer->stop();
    _fade_timer->stop();
    _idle_timer->stop();
    _health_timer->stop();
    _flush_scheduled = false;
    _dirty.clear();
    _pending_scratch.clear();
    _parts.console.take_pending(true, _pending_scratch);
}

}  // namespace spotwright::dmx::engine
