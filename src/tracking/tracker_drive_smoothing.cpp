// The drive timer's work: the transition tick advances cross-fades on an ease-out curve, then the
// smoothing tick glides every other driven fixture toward its target with a speed-adaptive factor,
// and hands the fixture controls on once per tick when something was written.
#include <algorithm>
#include <cmath>

#include "core/loose_values.h"
#include "tracking/tracker_drive.h"

namespace spotwright::tracking {

namespace {

// Rounded to the nearest integer (halves to even) and clamped to the 16-bit range.
int round_16bit(double value) {
    return static_cast<int>(std::clamp(core::round_half_even(value), 0.0, 65535.0));
}

// The 0.001 floor keeps a zero duration from dividing by zero. The result stops at 1.0 however
// late the tick comes: a 2 second fade started at 10.0 gives 0.25 at 10.5 and 1.0 at 13.0.
double fade_progress(const FadeRecord& fade, double now) {
    return std::min(1.0, (now - fade.start_time) / std::max(0.001, fade.duration));
}

// Quadratic ease-out: 0 at the start, 0.75 halfway, 1 at the end.
double ease_out(double t) {
    return 1.0 - (1.0 - t) * (1.0 - t);
}

// Shared by the tick and the restart so both round the same way. From 10000 to 20000 with an eased
// value of 0.75 it gives 17500.
int fade_point(int start, int target, double eased) {
    return round_16bit(start + (target - start) * eased);
}

// Pan and tilt of a logical-values record, when it holds both.
std::optional<PanTilt16> pan_tilt_of(const core::JsonObject& values) {
    const core::Json* pan = values.find("pan");
    const core::Json* tilt = values.find("tilt");
    // A record with just one axis counts as no position, so the caller moves on to its next source
    // instead of pairing a real pan with a made-up tilt.
    if (values.empty() || !pan || !tilt) return std::nullopt;
    return PanTilt16{static_cast<int>(core::to_int(*pan)), static_cast<int>(core::to_int(*tilt))};
}

}  // namespace

// Compares the two assignment maps by tracker text and records a fade for each fixture whose
// tracker changed. A record holds only the start point, start time and duration; the tick looks up
// the target anew each time, so a fade follows a tracker that moves meanwhile.
void TrackerDrive::start_assignment_fade(const core::Json& old_map, const core::Json& new_map) {
    const double duration = _links.tracking_settings->settings().global.crossfade_time;
    // This return also skips the clean-up at the end, so fades already running stay until the tick
    // finishes or drops them.
    if (duration <= 0.0) return;
    const double now = _links.clock();
    auto& fades = _state._fade_state;
    if (new_map.is_object()) {
        for (const auto& [fx_id, new_tracker] : new_map.as_object()) {
            const core::Json* old_tracker = old_map.is_object() ? old_map.find(fx_id) : nullptr;
            // A fixture absent from the old map compares as empty text, so its first assignment to
            // a named tracker counts as a change.
            if ((old_tracker ? display_text(*old_tracker) : std::string()) == display_text(new_tracker))
                continue;

            PanTilt16 start;
            if (const FadeRecord* running = fades.find(fx_id)) {
                // A restart takes over from where the running fade stands now, as the tick outputs it.
                if (const PanTilt16* target = _state._target_values.find(fx_id)) {
                    const double eased = ease_out(fade_progress(*running, now));
                    start = {fade_point(running->start_pan, target->pan, eased),
                             fade_point(running->start_tilt, target->tilt, eased)};
                } else {
                    // Without a target there is no point to compute on the running fade, so its
                    // recorded start is kept.
                    start = {running->start_pan, running->start_tilt};
                }
            } else {
                HomeEngineLink* engine = _engine;
                std::optional<PanTilt16> resolved;
                // The start is taken from the first source that has one: the output of the
                // engine's active fade, then the engine's input for a fixture that had no old
                // entry, then the live controls.
                if (engine && engine->has_active_fade(fx_id)) {
                    resolved = pan_tilt_of(engine->get_logical_output(fx_id));
                }
                if (engine && !resolved && !old_tracker)
                    resolved = pan_tilt_of(engine->get_input_logical(fx_id));
                if (resolved) {
                    start = *resolved;
                    ensure_attr_control(_controls, fx_id, "pan").value = start.pan;
                    ensure_attr_control(_controls, fx_id, "tilt").value = start.tilt;
                    // The controls hold the start before the hand-off fade goes, so the output never
                    // drops back to a stale value in between.
                    engine->set_fixture_controls(_controls);
                    engine->cancel_fade(fx_id);
                } else if (const auto* entry = _controls.find(fx_id); entry && *entry) {
                    const AttrControl* pan = (*entry)->attrs.find("pan");
                    const AttrControl* tilt = (*entry)->attrs.find("tilt");
                    start = {static_cast<int>(pan ? pan->value.value_or(0) : 0),
                             static_cast<int>(tilt ? tilt->value.value_or(0) : 0)};
                }
                // Seeds the glide with the fade's start. The restart branch needs no seed, because
                // the transition tick stores each point it outputs as the smoothed value.
                _state._smoothed_values.set(fx_id, PanTiltF{double(start.pan), double(start.tilt)});
            }
            // Replaces a running fade's record, so a restart gets the full duration again from the
            // point just computed.
            fades.set(fx_id, FadeRecord{start.pan, start.tilt, now, duration});
        }
    }
    // Walks the key list and not the map itself, because the body erases from the map.
    for (const std::string& fx_id : fades.keys()) {
        if (!new_map.contains(fx_id)) fades.erase(fx_id);
    }
}

void TrackerDrive::tick_transitions() {
    auto& fades = _state._fade_state;
    if (fades.empty()) return;
    const double now = _links.clock();
    // Finished and dropped fades are gathered here and erased after the loop, since erasing inside
    // it would disturb the iteration over the same map.
    std::vector<std::string> completed;
    bool changed = false;
    for (const auto& [fx_id, fade] : fades) {
        const PanTilt16* target = _state._target_values.find(fx_id);
        // A fixture that is not accepted or has no target loses its fade without a write, so its
        // controls keep their last values.
        if (!accepts(fx_id) || !target) {
            completed.push_back(fx_id);
            continue;
        }
        const double t = fade_progress(fade, now);
        const double eased = ease_out(t);
        const int pan = fade_point(fade.start_pan, target->pan, eased);
        const int tilt = fade_point(fade.start_tilt, target->tilt, eased);
        apply_pan_tilt(fx_id, pan, tilt);
        // Keeps the smoothed value level with the fade. Without it the glide that takes over after
        // the fade would start from an older point and jump.
        _state._smoothed_values.set(fx_id, PanTiltF{double(pan), double(tilt)});
        changed = true;
        if (t >= 1.0) completed.push_back(fx_id);
    }
    for (const std::string& fx_id : completed) fades.erase(fx_id);
    if (changed) {
        _publish();
    }
}

void TrackerDrive::tick() {
    tick_transitions();
    const std::int64_t smoothing_pct = _links.tracking_settings->settings().global.smoothing;
    // With smoothing at 0 there is no glide to run, so only remaining fades keep the timer alive.
    if (smoothing_pct == 0) {
        if (_state._fade_state.empty()) _state._smooth_timer->stop();
        return;
    }
    // Higher smoothing means a smaller step: 0.525 at 50 percent, 0.24 at 80 and 0.05 at 100. The
    // floor of 0.05 keeps a setting above 100 from halting or reversing the glide.
    const double alpha = std::max(0.05, 1.0 - (static_cast<double>(smoothing_pct) / 100.0) * 0.95);
    bool changed = false;
    bool converged = true;

    // A beam target that has gone takes its smoothed values with it, so a later target starts from
    // the live controls and not from a stale glide.
    for (const std::string& fx_id : _state._smoothed_beam_values.keys()) {
        if (!_state._target_beam_values.contains(fx_id)) _state._smoothed_beam_values.erase(fx_id);
    }

    for (const auto& [fx_id, target] : _state._target_values) {
        if (!accepts(fx_id)) {
            _state._smoothed_values.erase(fx_id);
            continue;
        }
        // The transition tick owns this fixture while its fade runs; gliding it here as well would
        // write a second, different position.
        if (_state._fade_state.contains(fx_id)) continue;
        PanTiltF prev;
        if (const PanTiltF* smoothed = _state._smoothed_values.find(fx_id)) {
            prev = *smoothed;
        } else {
            // Without a smoothed value the glide starts from what the fixture outputs now.
            prev = PanTiltF{double(target.pan), double(target.tilt)};
            if (const auto* entry = _controls.find(fx_id); entry && *entry) {
                const AttrControl* pan = (*entry)->attrs.find("pan");
                const AttrControl* tilt = (*entry)->attrs.find("tilt");
                // An axis without a control value keeps its target as the start and so does not
                // glide.
                if (pan && pan->value) prev.pan = double(*pan->value);
                if (tilt && tilt->value) prev.tilt = double(*tilt->value);
            }
            _state._smoothed_values.set(fx_id, prev);
        }
        const double d_pan = target.pan - prev.pan;
        const double d_tilt = target.tilt - prev.tilt;
        // One distance for both axes gives them a common factor, so pan and tilt close the same
        // share of their gap and the path stays straight.
        const double v = std::sqrt(d_pan * d_pan + d_tilt * d_tilt);
        double alpha_eff = alpha;
        if (v >= SMOOTH_V_HIGH) {
            alpha_eff = SMOOTH_ALPHA_MAX;
        } else if (v > SMOOTH_V_LOW) {
            const double t = (v - SMOOTH_V_LOW) / (SMOOTH_V_HIGH - SMOOTH_V_LOW);
            alpha_eff = alpha + t * (SMOOTH_ALPHA_MAX - alpha);
        }
        // When the base factor is already above SMOOTH_ALPHA_MAX, the interpolation would pull it
        // down; this keeps a fast move from being smoothed more than a slow one.
        alpha_eff = std::max(alpha, alpha_eff);
        PanTiltF next{prev.pan + alpha_eff * d_pan, prev.tilt + alpha_eff * d_tilt};
        // Each step covers only part of the gap, so the glide needs a snap to finish. With a
        // factor of 0.525, 999 moves toward 1000 as 999.525, which is within 0.5 and becomes 1000.
        // Both axes must be that near.
        if (std::fabs(next.pan - target.pan) <= 0.5 && std::fabs(next.tilt - target.tilt) <= 0.5) {
            next = PanTiltF{double(target.pan), double(target.tilt)};
        } else {
            converged = false;
        }
        // The unrounded value is stored so that steps below one unit add up: from 100 toward 103
        // at 0.05 the first step is 100.15, which writes nothing but still counts next time.
        _state._smoothed_values.set(fx_id, next);
        const int new_pan = round_16bit(next.pan);
        const int new_tilt = round_16bit(next.tilt);
        if (new_pan != round_16bit(prev.pan) || new_tilt != round_16bit(prev.tilt)) {
            apply_pan_tilt(fx_id, new_pan, new_tilt);
            changed = true;
        }
    }

    for (const auto& [fx_id, target_map] : _state._target_beam_values) {
        if (!accepts(fx_id)) {
            _state._smoothed_beam_values.erase(fx_id);
            continue;
        }
        if (target_map.empty()) continue;
        SmoothedBeamValues prev_map;
        if (const SmoothedBeamValues* smoothed = _state._smoothed_beam_values.find(fx_id)) {
            prev_map = *smoothed;
        } else {
            const auto* entry = _controls.find(fx_id);
            for (const auto& [attr, value] : target_map) {
                const AttrControl* control = entry && *entry ? (*entry)->attrs.find(attr) : nullptr;
                prev_map.emplace_back(attr, double(control && control->value ? *control->value : value));
            }
        }
        BeamValues new_map;
        bool beam_converged = true;
        bool map_changed = false;
        for (const auto& [attr, value] : target_map) {
            const double target = double(value);
            // The init capture is needed because a C++17 lambda cannot capture a structured
            // binding by its name.
            auto slot = std::find_if(prev_map.begin(), prev_map.end(),
                                     [&attr = attr](const auto& entry) { return entry.first == attr; });
            const double prev = slot == prev_map.end() ? target : slot->second;
            // Beam attributes use the plain factor without the speed adaptation, and each one
            // snaps to its target by itself.
            double next = prev + alpha * (target - prev);
            if (std::fabs(next - target) <= 0.5) {
                next = target;
            } else {
                beam_converged = false;
            }
            const int rounded = round_16bit(next);
            new_map.emplace_back(attr, rounded);
            if (slot == prev_map.end()) {
                prev_map.emplace_back(attr, next);
            } else {
                slot->second = next;
            }
            if (rounded != round_16bit(prev)) map_changed = true;
        }
        if (!beam_converged) converged = false;
        _state._smoothed_beam_values.set(fx_id, std::move(prev_map));
        // The map holds every attribute of the target, changed or not; apply_beam_values skips the
        // equal ones and reports whether a control really took a new value.
        if (map_changed && apply_beam_values(fx_id, new_map)) changed = true;
    }

    if (changed) {
        _publish();
    }
    // Fading fixtures were skipped above and do not clear the converged flag, so the fade map has
    // to be checked as well before the timer stops.
    if (converged && _state._fade_state.empty()) _state._smooth_timer->stop();
}

}  // namespace spotwright::tracking
