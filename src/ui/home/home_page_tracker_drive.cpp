// The tracker drive: a tracker's canvas position becomes, for every fixture assigned to it, 16-bit
// pan and tilt targets through the calibration of the zone under the tracker, with offsets, rise,
// intensity-mask attenuation and beam targets; the snap does the same for all trackers at once.
#include <QHash>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/intensity_masks.h"
#include "core/log.h"
#include "core/loose_values.h"
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

namespace {

// Turns tracker positions into fixture targets in two ways that share _aim_fixture:
// _on_tracker_moved handles one tracker as it moves, and _snap_fixtures_to_trackers goes through
// all assignments after a change of rise, masks, calibration or assignments. With smoothing at 0
// and no fade, values are written to the controls and published at once; otherwise targets are
// stored and the smoothing timer is started. Fixtures held by a calibration session are passed
// over. The stored targets, smoothed values and fade records are shared with the session handlers,
// which erase them when they claim a fixture.
core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.home_tracker_runtime");
    return instance;
}

// A normalised pan or tilt as a 16-bit value: truncated toward zero and clamped to 0..65535.
int to_16bit(double norm) {
    // For example, 0.5 gives 32767.5 and so 32767. NaN must be caught before the cast, because
    // std::clamp lets it through and converting it to int is undefined.
    const double scaled = norm * 65535.0;
    if (std::isnan(scaled)) throw core::ConversionError("cannot convert float NaN to integer");
    if (std::isinf(scaled)) throw core::ConversionError("cannot convert float infinity to integer");
    return static_cast<int>(std::clamp(scaled, 0.0, 65535.0));
}

// The offset counts in 16-bit steps: 13107 is 0.2 of the range and moves 0.5 to 0.7. Without an
// offset the value is returned unclamped, and to_16bit limits it later.
double with_offset(double norm, std::int64_t offset) {
    if (offset == 0) return norm;
    return std::max(0.0, std::min(1.0, norm + static_cast<double>(offset) / 65535.0));
}

}  // namespace

// A fixture with no ownership entry is accepted, as is an Idle one; only a running calibration
// blocks the drive.
bool HomePage::_fixture_accepts_tracker_drive(const std::string& fx_id) const {
    const FixtureOwnership* ownership = _hub._fixture_ownership.find(fx_id);
    return !ownership || *ownership != FixtureOwnership::ManualCalibration;
}

// A point outside every feed is given to the nearest one. Callers must still handle an absent or
// empty id, which they treat as lying in no zone.
std::optional<QString> HomePage::_zone_at(double nx, double ny) const {
    std::optional<QString> zone_id = _canvas_surface->feed_at_point(nx, ny);
    if (!zone_id) zone_id = _canvas_surface->nearest_feed(nx, ny);
    return zone_id;
}

// Returns copies, so a caller may move the strings out or change the record while it walks the
// list.
std::vector<std::pair<std::string, std::string>> HomePage::_assignment_entries() const {
    std::vector<std::pair<std::string, std::string>> entries;
    const core::Json* assignments = _tracking_state._tracking.record.find("assignments");
    if (!assignments || !assignments->is_object()) return entries;
    entries.reserve(assignments->size());
    for (const auto& [fx_id, tracker] : assignments->as_object()) {
        entries.emplace_back(fx_id, display_text(tracker));
    }
    return entries;
}

void HomePage::_start_smooth_timer() {
    // Starting an active timer would restart its interval, and a stream of tracker moves could
    // then keep putting off the tick.
    if (!_drive._smooth_timer->isActive()) _drive._smooth_timer->start();
}

// Computes and stores the targets of one fixture, and writes them straight to the controls if
// nothing has to glide. Returns false only when the transform fails, in which case the previous
// targets stay. The flags gather results over several fixtures, so they are raised here but never
// lowered.
bool HomePage::_aim_fixture(const std::string& fx_id, const core::calibration_math::TransformRecord& tps,
                            const QString& tracker_name, QPointF canvas_point, QPointF feed_point,
                            const FixtureOffsets& fixture_offsets, std::int64_t smoothing_pct,
                            DriveFlags& flags) {
    core::calibration_math::PanTilt norm;
    try {
        norm = core::apply_transform(tps, feed_point.x(), feed_point.y());
    } catch (const std::exception&) {
        logger().log_exc(core::log::Level::Debug, "apply_transform failed for fixture {}", fx_id);
        return false;
    }
    double pan_norm = norm.pan_norm;
    double tilt_norm = norm.tilt_norm;
    if (const auto offsets = fixture_offsets.find(fx_id); offsets != fixture_offsets.end()) {
        pan_norm = with_offset(pan_norm, offsets->second.pan_offset);
        tilt_norm = with_offset(tilt_norm, offsets->second.tilt_offset);
    }
    const int pan_val = to_16bit(pan_norm);
    int tilt_val = to_16bit(tilt_norm);

    // Rise: the first fixture that meets a tilt limit lowers the tracker's rise for the ones after it.
    if (std::int64_t* h_off = _drive._tracker_rise_offsets.find(tracker_name); h_off && *h_off != 0) {
        // The unlifted tilt is kept to find out how much of the rise fitted. With a base of 60000
        // and a rise of 10000, the tilt stops at 65535 and the effective rise is 5535, which is
        // stored for the tracker.
        const std::int64_t base = tilt_val;
        tilt_val = static_cast<int>(std::clamp<std::int64_t>(base + *h_off, 0, 65535));
        const std::int64_t effective = tilt_val - base;
        if (effective != *h_off) {
            *h_off = effective;
            _sync_overlay_tracker_rise(tracker_name, effective);
        }
    }

    // Masks lie in canvas fractions; the beam fits lie over the feed-local mesh.
    if (!_hub._intensity_masks.empty() && tracking_settings->get_mask_enabled(fx_id)) {
        _hub._mask_attenuation.set(
            fx_id, core::compute_mask_attenuation(_hub._intensity_masks, canvas_point.x(), canvas_point.y()));
    } else {
        // An old factor would otherwise go on dimming the preview after the masks were removed or
        // switched off for this fixture.
        _hub._mask_attenuation.erase(fx_id);
    }
    // The beam target is set before the direct write below, which reads it back from
    // _target_beam_values.
    if (_set_beam_target(fx_id, feed_point.x(), feed_point.y())) flags.beam_target_updated = true;

    _drive._target_values.set(fx_id, PanTilt16{pan_val, tilt_val});
    flags.has_updates = true;

    // Both conditions matter: a fixture with a fade record must be left to the timer even when
    // smoothing is 0, or it would jump to the end of its fade.
    if (smoothing_pct == 0 && !_drive._fade_state.contains(fx_id)) {
        // The smoothed value is kept equal to the target, so that a glide that begins later starts
        // from where the fixture is.
        _drive._smoothed_values.set(fx_id, PanTiltF{double(pan_val), double(tilt_val)});
        _apply_fixture_values(fx_id, pan_val, tilt_val);
        if (const BeamValues* beam_values = _drive._target_beam_values.find(fx_id)) {
            SmoothedBeamValues smoothed;
            smoothed.reserve(beam_values->size());
            for (const auto& [attr, value] : *beam_values) smoothed.emplace_back(attr, double(value));
            _drive._smoothed_beam_values.set(fx_id, std::move(smoothed));
            if (_apply_beam_values(fx_id, *beam_values)) flags.beam_output_updated = true;
        }
    }
    return true;
}

// Aims the fixtures of one tracker at its new position. The early returns come before the position
// is stored, so a move that drives nothing leaves the record as it was.
void HomePage::_on_tracker_moved(const QString& tracker_name, double nx, double ny) {
    const std::optional<QString> zone_id = _zone_at(nx, ny);
    const bool in_zone = zone_id && !zone_id->isEmpty();
    // The shared pointer is kept for the whole call because transforms may point at the object it
    // owns.
    const SharedTransforms panel_transforms = calibration_panel->get_transforms();
    const FixtureTransforms* transforms = panel_transforms.get();
    if (in_zone) {
        const SharedTransforms* zone_transforms = _hub._zone_transforms.find(*zone_id);
        // Inside a zone only that zone's calibration counts. If it has none, the move is dropped
        // instead of using the panel's transforms, which may describe another zone.
        transforms = zone_transforms ? zone_transforms->get() : nullptr;
    }
    if (!transforms || transforms->empty()) return;
    const QPointF feed_point =
        in_zone ? _canvas_surface->canvas_to_feed_local(*zone_id, nx, ny) : QPointF(nx, ny);

    const std::string name = tracker_name.toStdString();
    std::vector<std::string> tracker_fixtures;
    for (auto& [fx_id, tracker] : _assignment_entries()) {
        if (tracker == name && _fixture_accepts_tracker_drive(fx_id))
            tracker_fixtures.push_back(std::move(fx_id));
    }
    if (tracker_fixtures.empty()) return;

    const GlobalSettings gs = tracking_settings->get_global_settings();
    if (gs.deadzone > 0) {
        // A deadzone of 10 gives a threshold of 0.003. A step of 0.002 on both axes covers about
        // 0.0028 and is ignored.
        const double dz_threshold = static_cast<double>(gs.deadzone) * 0.0003;
        if (const QPointF* last = _drive._last_committed_pos.find(tracker_name)) {
            const double dx = nx - last->x();
            const double dy = ny - last->y();
            if (std::sqrt(dx * dx + dy * dy) < dz_threshold) return;
        }
        // Updated only for accepted moves, so a slow drift adds up against the same reference and
        // gets through in the end.
        _drive._last_committed_pos.set(tracker_name, QPointF(nx, ny));
    }

    const FixtureOffsets fixture_offsets = tracking_settings->get_fixture_offsets();
    DriveFlags flags;
    for (const std::string& fx_id : tracker_fixtures) {
        const auto tps = transforms->find(fx_id);
        // A fixture not calibrated in this zone keeps its last target while the others are aimed.
        if (tps == transforms->end()) continue;
        _aim_fixture(fx_id, tps->second, tracker_name, QPointF(nx, ny), feed_point, fixture_offsets,
                     gs.smoothing, flags);
    }
    if (!flags.has_updates && !flags.beam_target_updated && !flags.beam_output_updated) return;

    _refresh_visible_intensity_preview();
    core::Json& calibration = _tracking_state._tracking.record["calibration"];
    core::Json& positions = calibration["tracker_positions"];
    // The lookup can yield a null on first use, which must become an object before a position is
    // set in it.
    if (positions.is_null()) positions = core::Json::object();
    positions.as_object().set(name, core::JsonArray{nx, ny});

    // The whole fade map is tested, not just this tracker's fixtures: while any fixture is fading,
    // the timer is started instead of publishing from here.
    if (gs.smoothing == 0 && _drive._fade_state.empty()) {
        _commit_tracking_maps();
        _emit_tracking();
    } else if (flags.has_updates || flags.beam_target_updated || !_drive._fade_state.empty()) {
        _start_smooth_timer();
    }
}

// Re-aims the assigned fixtures at the trackers' present positions and clears out targets that no
// longer apply. The result says whether it published, not whether it aimed: with smoothing on it
// returns false although targets were set, and a caller that needs a publish must do it itself.
bool HomePage::_snap_fixtures_to_trackers(bool ignore_deadzone) {
    const SharedTransforms panel_transforms = calibration_panel->get_transforms();
    // Collects the fixtures calibrated anywhere, in the panel or in a zone. If there are none, or
    // nothing is assigned, the snap ends without touching the targets or the timer.
    std::unordered_set<std::string> all_transforms;
    if (panel_transforms) {
        for (const auto& entry : *panel_transforms) all_transforms.insert(entry.first);
    }
    for (const auto& [zone_id, zone_transforms] : _hub._zone_transforms) {
        if (!zone_transforms) continue;
        for (const auto& entry : *zone_transforms) all_transforms.insert(entry.first);
    }
    if (all_transforms.empty()) return false;
    const auto assignments = _assignment_entries();
    if (assignments.empty()) return false;

    const canvas::TrackerPositions tracker_positions = _canvas_surface->get_tracker_positions();
    const FixtureOffsets fixture_offsets = tracking_settings->get_fixture_offsets();
    const GlobalSettings gs = tracking_settings->get_global_settings();
    const std::int64_t deadzone_pct = gs.deadzone;
    const std::int64_t smoothing_pct = gs.smoothing;
    const double dz_threshold = static_cast<double>(deadzone_pct) * 0.0003;

    std::unordered_set<std::string> valid_fx_ids;
    for (const auto& entry : assignments) {
        if (all_transforms.count(entry.first)) valid_fx_ids.insert(entry.first);
    }
    // A fixture that lost its assignment or its calibration must lose its targets too, or the
    // timer could go on moving it.
    for (const std::string& fx_id : _drive._target_values.keys()) {
        if (valid_fx_ids.count(fx_id)) continue;
        _drive._target_values.erase(fx_id);
        _drive._smoothed_values.erase(fx_id);
    }
    // Beam targets live in a map of their own, so they are cleaned by their own keys.
    for (const std::string& fx_id : _drive._target_beam_values.keys()) {
        if (valid_fx_ids.count(fx_id)) continue;
        _drive._target_beam_values.erase(fx_id);
        _drive._smoothed_beam_values.erase(fx_id);
    }

    QHash<QString, std::optional<QString>> tracker_zone_cache;
    // The deadzone decision is made once per tracker. The first accepted fixture commits the new
    // position, so a second fixture of the same tracker would measure a distance of 0 and be left
    // behind.
    QHash<QString, bool> deadzone_allowed;
    const auto zone_for_tracker = [&](const QString& tracker_name, double nx, double ny) {
        const auto cached = tracker_zone_cache.constFind(tracker_name);
        if (cached != tracker_zone_cache.constEnd()) return *cached;
        const std::optional<QString> zone_id = _zone_at(nx, ny);
        tracker_zone_cache.insert(tracker_name, zone_id);
        return zone_id;
    };
    const auto transforms_for_tracker = [&](const QString& tracker_name, double nx,
                                            double ny) -> const FixtureTransforms* {
        const std::optional<QString> zone_id = zone_for_tracker(tracker_name, nx, ny);
        // Outside any zone the calibration panel's transforms apply, as in _on_tracker_moved.
        if (!zone_id || zone_id->isEmpty()) return panel_transforms.get();
        const SharedTransforms* zone_transforms = _hub._zone_transforms.find(*zone_id);
        return zone_transforms ? zone_transforms->get() : nullptr;
    };

    DriveFlags flags;
    for (const auto& [fx_id, tracker] : assignments) {
        // The targets are dropped here as well as at the claim, so nothing stays behind for a
        // fixture that a session holds.
        if (!_fixture_accepts_tracker_drive(fx_id)) {
            _drive._target_values.erase(fx_id);
            _drive._smoothed_values.erase(fx_id);
            _drive._target_beam_values.erase(fx_id);
            _drive._smoothed_beam_values.erase(fx_id);
            _drive._fade_state.erase(fx_id);
            continue;
        }
        const QString tracker_name = QString::fromStdString(tracker);
        const std::optional<QPointF> position =
            canvas::find_tracker_position(tracker_positions, tracker_name);
        // A tracker the canvas does not know leaves its fixtures at their last targets.
        if (!position) continue;
        const double nx = position->x();
        const double ny = position->y();
        const FixtureTransforms* transforms = transforms_for_tracker(tracker_name, nx, ny);
        if (!transforms) continue;
        const auto tps = transforms->find(fx_id);
        if (tps == transforms->end()) continue;

        if (deadzone_pct > 0 && !ignore_deadzone) {
            auto decision = deadzone_allowed.constFind(tracker_name);
            // A tracker with no committed position yet is let through.
            bool allow = true;
            if (decision != deadzone_allowed.constEnd()) {
                allow = *decision;
            } else {
                if (const QPointF* last = _drive._last_committed_pos.find(tracker_name)) {
                    const double dx = nx - last->x();
                    const double dy = ny - last->y();
                    allow = std::sqrt(dx * dx + dy * dy) >= dz_threshold;
                }
                deadzone_allowed.insert(tracker_name, allow);
                // A rejected position is not committed, so small moves keep adding up from the
                // last accepted one.
                if (allow) _drive._last_committed_pos.set(tracker_name, *position);
            }
            if (!allow) continue;
        }

        // Answered from the cache filled a few steps above, so the transform and the feed-local
        // point are certain to use the same zone.
        const std::optional<QString> zone_id = zone_for_tracker(tracker_name, nx, ny);
        const QPointF feed_point = zone_id && !zone_id->isEmpty()
                                       ? _canvas_surface->canvas_to_feed_local(*zone_id, nx, ny)
                                       : *position;
        _aim_fixture(fx_id, tps->second, tracker_name, *position, feed_point, fixture_offsets, smoothing_pct,
                     flags);
    }

    _refresh_visible_intensity_preview();
    // Smoothing needs the timer only for targets set in this pass, while an unfinished fade needs
    // it in any case.
    const bool need_timer = (smoothing_pct > 0 && (flags.has_updates || flags.beam_target_updated)) ||
                            !_drive._fade_state.empty();
    if (need_timer) {
        _start_smooth_timer();
    } else if (_drive._smooth_timer->isActive()) {
        _drive._smooth_timer->stop();
    }
    // Publishes only when the controls already hold the final values: no smoothing, no fade
    // anywhere, and at least one fixture aimed.
    if (smoothing_pct == 0 && _drive._fade_state.empty() &&
        (flags.has_updates || flags.beam_output_updated)) {
        _commit_tracking_maps();
        _emit_tracking();
        return true;
    }
    return false;
}

}  // namespace spotwright::ui::home
