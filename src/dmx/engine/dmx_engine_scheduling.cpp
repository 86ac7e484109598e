// DmxEngine: when frames are built. Standalone runs a tick over everything once per send period, just
// before the senders' next pass where they tell it (with a build at once for a change that would
// otherwise miss that pass); merge mode folds dirty marks into one flush just before the senders'
// next pass (at once where they do not tell it), with a fade tick while hand-off fades run and an
// idle heartbeat otherwise.
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/dmx_engine.h"

namespace spotwright::dmx::engine {

bool DmxEngine::_is_merge_mode() const {
    return _show_mode.enabled && _show_mode.mode == ShowModeInput::Mode::Merge;
}

void DmxEngine::set_show_mode(ShowModeInput show_mode) {
    if (const auto problems = show_mode.validate(); !problems.empty()) {
        std::string text = "show mode: " + problems.front();
        for (std::size_t i = 1; i < problems.size(); ++i) text += "; " + problems[i];
        throw std::invalid_argument(text);
    }
    // Going live: the channels hold what the program put out until now.
    if (show_mode.enabled && !_show_mode.enabled) _hold_frames_as_built();
    _show_mode = std::move(show_mode);
    if (!_show_mode.enabled) {
        _held_frames.clear();
        _holding = false;
    }
    _plan_allowed();
    _sync_output_timers();
    _mark_merge_dirty_universes(_output_local_universes);
}

void DmxEngine::set_release_control(bool enabled) {
    _release_control = enabled;
    _mark_merge_dirty_universes(_output_local_universes);
}

std::optional<DmxEngine::SenderPasses> DmxEngine::_next_sender_passes() const {
    std::optional<SenderPasses> passes;
    for (const SenderGroup& group : _sender_groups) {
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

void DmxEngine::_mark_merge_dirty_universes(const std::set<int>& universes, int fold_ms) {
    // Every change of what the frames hold comes by here; a standalone build takes it whole.
    if (!_is_merge_mode()) return _standalone_changed();
    if (_sender_groups.empty()) return;
    if (universes.empty()) return;
    _merge_dirty_local_universes.insert_sorted(universes.begin(), universes.end());
    _schedule_merge_flush(fold_ms);
}

void DmxEngine::_mark_merge_dirty_universes(const UniverseList& universes, int fold_ms) {
    if (!_is_merge_mode()) return _standalone_changed();
    if (_sender_groups.empty()) return;
    if (universes.empty()) return;
    _merge_dirty_local_universes.insert_sorted(universes.begin(), universes.end());
    _schedule_merge_flush(fold_ms);
}

void DmxEngine::_schedule_merge_flush(int fold_ms) {
    using namespace std::chrono;
    const auto now = _send_now();
    auto due = now + milliseconds(fold_ms);
    // The senders put frames on the wire at their own passes, so a build just before the soonest
    // pass takes in every change since the last one without bringing any of them later to the wire:
    // one build per universe per send period, however often the console and the tracking side change.
    if (const auto passes = _next_sender_passes()) {
        const auto before_pass = passes->soonest - milliseconds(MERGE_BUILD_LEAD_MS);
        if (before_pass > due) due = std::min(before_pass, now + milliseconds(INTERVAL_MS));
    }
    if (_merge_flush_scheduled && _merge_flush_due <= due) return;
    _merge_flush_scheduled = true;
    _merge_flush_due = due;
    {
        std::lock_guard lock(_pending_inputs_lock);
        _inputs_flush_scheduled = true;
        _inputs_notify_before = {};
    }
    _merge_flush_timer->start(static_cast<int>(duration_cast<milliseconds>(due - now).count()));
}

void DmxEngine::_rearm_merge_flush(UniverseList& arrived) {
    using namespace std::chrono;
    // A listener of the build may have closed the output or asked for a flush of its own.
    if (!_is_merge_mode() || _sender_groups.empty()) {
        _take_pending_inputs(true, arrived);
        return;
    }
    if (_merge_flush_scheduled) {
        _take_pending_inputs(false, arrived);
        return;
    }
    const auto passes = _next_sender_passes();
    // The frames just built go out at each sender's coming pass; what arrives after the last of those
    // passes is due at the pass after the soonest one, a send period later.
    const auto now = _send_now();
    const auto due = passes ? std::min(passes->soonest + milliseconds(INTERVAL_MS - MERGE_BUILD_LEAD_MS),
                                       now + milliseconds(INTERVAL_MS))
                            : now;
    if (due <= now) {
        _take_pending_inputs(true, arrived);
        return;
    }
    _merge_flush_scheduled = true;
    _merge_flush_due = due;
    {
        std::lock_guard lock(_pending_inputs_lock);
        _move_pending_inputs();
        // A notification posted before this take finds nothing left: the next packet may post again.
        _pending_inputs_posted = false;
        _inputs_flush_scheduled = true;
        _inputs_notify_before = passes->latest;
    }
    _add_taken_inputs(arrived);
    _merge_flush_timer->start(static_cast<int>(duration_cast<milliseconds>(due - now).count()));
}

void DmxEngine::_build_and_send(const UniverseList* target) {
    _build_frames(target);
    _dispatch_frames(target, [this](int local) { return _built_frame(local); });
}

void DmxEngine::_flush_merge_dirty_universes() {
    _merge_flush_scheduled = false;
    if (!_is_merge_mode() || _sender_groups.empty()) {
        _take_pending_inputs(true, _merge_dirty_local_universes);
        _merge_dirty_local_universes.clear();
        return;
    }
    // The gathering stays open while this flush builds: what arrives meanwhile is taken at the end.
    _take_pending_inputs(false, _merge_dirty_local_universes);
    if (_merge_dirty_local_universes.empty()) {
        // Nothing since the last build: the input has gone quiet, and the next packet notifies again.
        _take_pending_inputs(true, _merge_dirty_local_universes);
        if (_merge_dirty_local_universes.empty()) return;
    }
    // Marks made while this flush runs go to the next one.
    _flush_universes.clear();
    _flush_universes.swap(_merge_dirty_local_universes);
    _build_and_send(&_flush_universes);
    // A flush of every output universe is a beat: the idle heartbeat waits its interval again.
    if (_merge_idle_timer->isActive() && _flush_universes.size() >= _output_local_universes.size() &&
        _flush_universes.includes(_output_local_universes.begin(), _output_local_universes.end())) {
        _merge_idle_timer->start();
    }
    // Input that keeps coming is taken by a flush kept ready for the next pass, without a wake-up of
    // its own. What arrived during this build came before the coming pass (or finds no flush kept):
    // it is built as a change of its own, as its notification would have had it.
    _pending_scratch.clear();
    _rearm_merge_flush(_pending_scratch);
    _mark_merge_dirty_universes(_pending_scratch, MERGE_INPUT_FOLD_MS);
}

void DmxEngine::_tick() {
    if (_sender_groups.empty() || _is_merge_mode()) return;
    _build_and_send(nullptr);
    _rearm_standalone_tick();
}

void DmxEngine::_rearm_standalone_tick() {
    using namespace std::chrono;
    // A listener of the build may have stopped the output meanwhile.
    if (!_timer->isActive() || _sender_groups.empty() || _is_merge_mode()) return;
    const auto passes = _next_sender_passes();
    const auto now = _send_now();
    if (!passes) {
        if (_timer->interval() != INTERVAL_MS) {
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

void DmxEngine::_start_tick(std::chrono::steady_clock::time_point now, std::chrono::milliseconds delay) {
    _tick_due = now + delay;
    _timer->start(static_cast<int>(delay.count()));
}

void DmxEngine::_standalone_changed() {
    using namespace std::chrono;
    if (_sender_groups.empty() || _is_merge_mode() || !_timer->isActive()) return;
    const auto passes = _next_sender_passes();
    if (!passes) return;  // the fixed tick takes it
    const auto now = _send_now();
    if (_tick_due <= now) return;  // the tick is due now
    // A tick due before the soonest pass takes the change to it; otherwise build now, so the change
    // is on the wire at that pass and not one send period later.
    if (_tick_due < passes->soonest) return;
    _start_tick(now, milliseconds(0));
}

void DmxEngine::_on_merge_fade_tick() {
    _mark_merge_dirty_universes(_local_universes_with_active_fades());
    if (_handoff_fade.empty()) _sync_merge_timers();
}

void DmxEngine::_on_merge_idle_heartbeat() {
    if (!_is_merge_mode() || _sender_groups.empty()) return;
    UniverseList missing;
    for (int universe : _output_local_universes) {
        if (!_last_emitted_local_frames.count(universe)) missing.insert(universe);
    }
    if (!missing.empty()) {
        _build_and_send(&missing);
        return;
    }
    // Every output universe has been sent: the same frames again.
    _heartbeat_targets.clear();
    _heartbeat_targets.insert(_output_local_universes.begin(), _output_local_universes.end());
    _dispatch_frames(&_heartbeat_targets, [this](int local) -> const DmxFrame* {
        const auto found = _last_emitted_local_frames.find(local);
        return found == _last_emitted_local_frames.end() ? nullptr : &found->second;
    });
}

void DmxEngine::_sync_output_timers() {
    if (_sender_groups.empty()) {
        _stop_output_timers();
        return;
    }
    _health_timer->start();
    if (_is_merge_mode()) {
        _timer->stop();
        _sync_merge_timers();
        return;
    }
    _merge_fade_timer->stop();
    _merge_idle_timer->stop();
    _start_tick(_send_now(), std::chrono::milliseconds(_timer->interval()));
}

void DmxEngine::_sync_merge_timers() {
    if (!_is_merge_mode() || _sender_groups.empty()) {
        _merge_fade_timer->stop();
        _merge_idle_timer->stop();
        return;
    }
    if (!_handoff_fade.empty()) {
        _merge_idle_timer->stop();
        _merge_fade_timer->start();
    } else {
        _merge_fade_timer->stop();
        _merge_idle_timer->start();
    }
}

void DmxEngine::_stop_output_timers() {
    _timer->stop();
    _merge_flush_timer->stop();
    _merge_fade_timer->stop();
    _merge_idle_timer->stop();
    _health_timer->stop();
    _merge_flush_scheduled = false;
    _merge_dirty_local_universes.clear();
    _pending_scratch.clear();
    _take_pending_inputs(true, _pending_scratch);
}

}  // namespace spotwright::dmx::engine
