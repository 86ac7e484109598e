// Rise offsets (a tracker's lift of its fixtures' tilt, changed by wheel notches and reset at once or
// as a fade), the trackers' names carried through the drive's maps, and the writers of pan, tilt,
// beam targets and beam values into the live controls with the intensity preview.
#include <algorithm>
#include <memory>

#include "core/loose_values.h"
#include "tracking/tracker_drive.h"

namespace spotwright::tracking {

namespace {

// current + delta kept within the rise range; the current offset is always inside it, so clamping
// the delta first rules out an overflow.
std::int64_t saturated_rise(std::int64_t current, std::int64_t delta) {
    // Twice the limit is the full width of the range, so this bound cuts no usable delta: from the
    // lowest offset, a delta of 2 * RISE_OFFSET_LIMIT still reaches the highest.
    const std::int64_t bounded = std::clamp(delta, -2 * RISE_OFFSET_LIMIT, 2 * RISE_OFFSET_LIMIT);
    return std::clamp(current + bounded, -RISE_OFFSET_LIMIT, RISE_OFFSET_LIMIT);
}

template <typename Value>
void rename_key(OrderedMap<QString, Value>& map, const QString& from, const QString& to) {
    const Value* value = map.find(from);
    if (!value) return;
    // The value is copied out before the erase, because the pointer refers to an entry inside the
    // map.
    Value moved = *value;
    map.erase(from);
    map.set(to, std::move(moved));
}

}  // namespace

void TrackerDrive::_show_rise(const QString& name, std::int64_t value) {
    _links.canvas->set_tracker_rise(name, static_cast<int>(value));
}

// A tracker without an offset counts as 0. The new offset is stored before the snap and the
// signal, so whatever they trigger reads the new value.
void TrackerDrive::change_rise(const QString& tracker_name, std::int64_t delta) {
    auto& offsets = _state._tracker_rise_offsets;
    const std::int64_t* current = offsets.find(tracker_name);
    const std::int64_t stored = saturated_rise(current ? *current : 0, delta);
    offsets.set(tracker_name, stored);
    _show_rise(tracker_name, stored);
    snap(true);
    emit rise_offsets_changed();
}

// Records a fade from the present pan and tilt of each fixture assigned to the tracker, then
// zeroes the offset and snaps. With a reset time of 0 or less no fade is recorded. An offset that
// is missing or already 0 ends the call without a signal.
void TrackerDrive::reset_rise(const QString& tracker_name) {
    const std::int64_t* current = _state._tracker_rise_offsets.find(tracker_name);
    if (!current || *current == 0) return;
    const double duration = _links.tracking_settings->settings().global.rise_reset_time;
    if (duration > 0.0) {
        const std::string name = tracker_name.toStdString();
        const double now = _links.clock();
        for (const auto& [fx_id, tracker] : _assignment_entries()) {
            if (tracker != name) continue;
            // The start is read here, before the offset is zeroed and the snap runs, so the fade
            // begins at the raised position. A fixture without controls starts at 0 on both axes.
            int start_pan = 0;
            int start_tilt = 0;
            if (const auto* entry = _controls.find(fx_id); entry && *entry) {
                const AttrControl* pan = (*entry)->attrs.find("pan");
                const AttrControl* tilt = (*entry)->attrs.find("tilt");
                start_pan = static_cast<int>(pan ? pan->value.value_or(0) : 0);
                start_tilt = static_cast<int>(tilt ? tilt->value.value_or(0) : 0);
            }
            // Overwrites a cross-fade that may be running on this fixture; the controls hold the
            // last point that fade wrote, so the new one continues from there.
            _state._fade_state.set(fx_id, FadeRecord{start_pan, start_tilt, now, duration});
        }
    }
    _state._tracker_rise_offsets.set(tracker_name, 0);
    _show_rise(tracker_name, 0);
    snap(true);
    emit rise_offsets_changed();
    // Fades advance only in the tick, and the tick stops its timer once nothing moves, so the
    // timer has to be started again here.
    if (duration > 0.0) _start_timer();
}

// TrackerRoster::renamed calls this first and then reads the offset under the new name, so the
// offset must have moved by the time this returns.
void TrackerDrive::rename_tracker(const QString& from, const QString& to) {
    rename_key(_state._tracker_rise_offsets, from, to);
    rename_key(_state._last_committed_pos, from, to);
}

void TrackerDrive::forget_tracker(const QString& name) {
    _state._tracker_rise_offsets.erase(name);
    _state._last_committed_pos.erase(name);
}

// Writes the controls without publishing them; the ticks publish once after their loops, however
// many fixtures moved.
void TrackerDrive::apply_pan_tilt(const std::string& fx_id, int pan_val, int tilt_val) {
    ensure_attr_control(_controls, fx_id, "pan").value = pan_val;
    ensure_attr_control(_controls, fx_id, "tilt").value = tilt_val;
    if (_links.fixture_panel->shown_fixture_id() == fx_id) {
        _links.fixture_panel->update_attr_display("pan", pan_val);
        _links.fixture_panel->update_attr_display("tilt", tilt_val);
    }
}

// Returns true only when the stored target changed, so evaluating the same values again reports
// nothing new.
bool TrackerDrive::set_beam_target(const std::string& fx_id, double nx, double ny) {
    BeamValues clean = _links.tracking_settings->evaluate_beam_values(fx_id, nx, ny);
    auto& targets = _state._target_beam_values;
    // No beam values at this position means the fixture has no beam target. Its smoothed values go
    // too, and a change is reported only if there was a target to remove.
    if (clean.empty()) {
        const bool had_target = targets.erase(fx_id);
        _state._smoothed_beam_values.erase(fx_id);
        return had_target;
    }
    if (const BeamValues* stored = targets.find(fx_id); stored && same_beam_values(*stored, clean))
        return false;
    targets.set(fx_id, std::move(clean));
    return true;
}

bool TrackerDrive::apply_beam_values(const std::string& fx_id, const BeamValues& values) {
    if (values.empty()) return false;
    const std::string shown = _links.fixture_panel->shown_fixture_id();
    FixtureControls& controls = _controls;
    auto& entry = controls[fx_id];
    if (!entry) entry = std::make_shared<FixtureControl>();
    bool changed = false;
    for (const auto& [attr, value] : values) {
        AttrControl& control = ensure_attr_control(controls, fx_id, attr);
        // An unset control counts as 0 here, so a value of 0 leaves it unset and does not count as
        // a change.
        if (control.value.value_or(0) == value) continue;
        control.value = value;
        changed = true;
        if (fx_id == shown) _links.fixture_panel->update_attr_display(attr, value);
    }
    return changed;
}

// Shows the dimmed intensity in the panel while the control keeps its full value: a base of 40000
// with an attenuation of 0.25 is displayed as 30000.
void TrackerDrive::refresh_intensity_preview() {
    const std::string fx_id = _links.fixture_panel->shown_fixture_id();
    if (fx_id.empty()) return;
    const auto* entry = _controls.find(fx_id);
    if (!entry || !*entry) return;
    const AttrControl* intensity = (*entry)->attrs.find("intensity");
    if (!intensity) return;
    const std::int64_t base_val = intensity->value.value_or(0);
    const double* stored = _mask_attenuation.find(fx_id);
    // A fixture without an entry is shown undimmed, and the bounds keep the displayed value
    // between 0 and the base.
    const double att = std::max(0.0, std::min(1.0, stored ? *stored : 0.0));
    const auto shown = core::loose_int(static_cast<double>(base_val) * (1.0 - att));
    _links.fixture_panel->set_attr_visual_value("intensity", shown.value_or(0));
}

}  // namespace spotwright::tracking
