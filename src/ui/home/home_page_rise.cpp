// Rise offsets (a tracker's lift of its fixtures' tilt, changed by wheel notches and reset at once or
// as a fade) and the sync of trackers and sensitivities to the canvas overlay and the XY pad.
#include <QVariantMap>
#include <algorithm>
#include <climits>

#include "ui/home/home_page.h"

namespace spotwright::ui::home {

namespace {

// current + delta kept within the rise range; the current offset is always inside it, so clamping
// the delta first rules out an overflow.
std::int64_t saturated_rise(std::int64_t current, std::int64_t delta) {
    // Twice the limit is the widest step that can matter: from the lower end, -RISE_OFFSET_LIMIT
    // plus that step lands exactly on the upper end.
    const std::int64_t bounded = std::clamp(delta, -2 * RISE_OFFSET_LIMIT, 2 * RISE_OFFSET_LIMIT);
    return std::clamp(current + bounded, -RISE_OFFSET_LIMIT, RISE_OFFSET_LIMIT);
}

}  // namespace

// A tracker without an entry starts from 0. The offset is stored first because the snap reads it
// while aiming.
void HomePage::_on_tracker_rise_changed(const QString& tracker_name, std::int64_t delta) {
    auto& offsets = _drive._tracker_rise_offsets;
    const std::int64_t* current = offsets.find(tracker_name);
    const std::int64_t stored = saturated_rise(current ? *current : 0, delta);
    offsets.set(tracker_name, stored);
    // Comes before the snap, which may lower the offset at a tilt limit and send the lowered value
    // to the overlay; the other way round, the overlay would end on the unlimited one.
    _sync_overlay_tracker_rise(tracker_name, stored);
    // The tracker itself has not moved, so with the deadzone in force the new rise would not reach
    // its fixtures.
    _snap_fixtures_to_trackers(true);
    emit rise_offsets_changed();
}

// Sets the rise to 0, and with a positive reset time lets the tracker's fixtures fade to their new
// tilt instead of jumping. A rise that is missing or already 0 is left alone, with no signal.
void HomePage::_on_tracker_rise_reset(const QString& tracker_name) {
    const std::int64_t* current = _drive._tracker_rise_offsets.find(tracker_name);
    if (!current || *current == 0) return;
    const double duration = tracking_settings->get_global_settings().rise_reset_time;
    if (duration > 0.0) {
        const std::string name = tracker_name.toStdString();
        const double now = _now();
        for (const auto& [fx_id, tracker] : _assignment_entries()) {
            if (tracker != name) continue;
            // The fade begins at the values the fixture controls hold now; a missing control or
            // value starts at 0.
            int start_pan = 0;
            int start_tilt = 0;
            if (const auto* entry = _hub._selected_fixture_controls.find(fx_id); entry && *entry) {
                const AttrControl* pan = (*entry)->attrs.find("pan");
                const AttrControl* tilt = (*entry)->attrs.find("tilt");
                start_pan = static_cast<int>(pan ? pan->value.value_or(0) : 0);
                start_tilt = static_cast<int>(tilt ? tilt->value.value_or(0) : 0);
            }
            // Recorded before the snap on purpose: _aim_fixture skips its direct write for a
            // fixture with a fade record, which leaves the movement to the timer. Without the
            // record and with smoothing at 0, the tilt would jump at once.
            _drive._fade_state.set(fx_id, FadeRecord{start_pan, start_tilt, now, duration});
        }
    }
    _drive._tracker_rise_offsets.set(tracker_name, 0);
    _sync_overlay_tracker_rise(tracker_name, 0);
    _snap_fixtures_to_trackers(true);
    emit rise_offsets_changed();
    // The snap returns before its own timer handling when there are no transforms or assignments,
    // so the timer is started here for the fades as well. A timer that already runs is not
    // disturbed.
    if (duration > 0.0) _start_smooth_timer();
}

// An empty list also marks the trackers as not live. Colours and visibility come from the trackers
// panel, not from the list passed in.
void HomePage::_sync_overlay_trackers(const QStringList& trackers) {
    _canvas_surface->set_trackers(trackers);
    _canvas_surface->set_trackers_live(!trackers.isEmpty());
    for (const auto& [name, rgb] : trackers_panel->get_colors())
        _canvas_surface->set_tracker_color(name, rgb);
    QVariantMap visibility;
    for (const auto& [name, visible] : trackers_panel->get_visibility()) visibility.insert(name, visible);
    _canvas_surface->set_tracker_visibility_map(visibility);
}

void HomePage::_sync_overlay_tracker_position(const QString& name, double nx, double ny) {
    _canvas_surface->set_tracker_position(name, nx, ny);
}

void HomePage::_sync_overlay_tracker_rise(const QString& name, std::int64_t value) {
    _canvas_surface->set_tracker_rise(name, static_cast<int>(value));
}

void HomePage::_sync_overlay_rise_sensitivity(std::int64_t notch) {
    // Clamped before narrowing: a notch of 3000000000 arrives as 2147483647 instead of wrapping to
    // a negative number.
    _canvas_surface->set_rise_sensitivity(
        static_cast<int>(std::clamp<std::int64_t>(notch, INT_MIN, INT_MAX)));
}

void HomePage::_sync_rise_sensitivity() {
    _sync_overlay_rise_sensitivity(tracking_settings->get_global_settings().rise_sensitivity);
}

void HomePage::_sync_xy_sensitivity() {
    // One copy of the settings supplies both values, so coarse and fine belong to the same state.
    const GlobalSettings gs = tracking_settings->get_global_settings();
    fixture_info_panel->set_xy_sensitivity(gs.trackpad_xy_coarse_sensitivity,
                                           gs.trackpad_xy_fine_sensitivity);
}

}  // namespace spotwright::ui::home
