// The tracker drive's move and snap: the zone under a tracker, its transform, and the aim of every
// fixture assigned to it; the suspension of a fixture and the reset for a new project.
#include "tracking/tracker_drive.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/intensity_masks.h"
#include "core/log/log.h"
#include "core/loose_values.h"

namespace spotwright::tracking {

namespace {

core::log::Logger& logger() {
    // The reference is looked up once, on first use, and kept for later calls.
    static core::log::Logger& instance = core::log::get_logger("ui.home.home_tracker_runtime");
    return instance;
}

// A normalised pan or tilt as a 16-bit value: truncated toward zero and clamped to 0..65535.
int to_16bit(double norm) {
    const double scaled = norm * 65535.0;
    // NaN has to be caught here, because std::clamp would let it through and converting it to int
    // is undefined. Infinity is refused too instead of being clamped to an end.
    if (std::isnan(scaled)) throw core::ConversionError("cannot convert float NaN to integer");
    if (std::isinf(scaled)) throw core::ConversionError("cannot convert float infinity to integer");
    // Clamping comes before the cast, since casting a double outside the range of int is
    // undefined. A norm of 0.5 scales to 32767.5 and gives 32767.
    return static_cast<int>(std::clamp(scaled, 0.0, 65535.0));
}

// The offset is in 16-bit steps: 2500 adds about 0.038, so 0.5 becomes about 0.538. A zero offset
// returns the norm unclamped, which to_16bit limits later.
double with_offset(double norm, std::int64_t offset) {
    if (offset == 0) return norm;
    return std::max(0.0, std::min(1.0, norm + static_cast<double>(offset) / 65535.0));
}

}  // namespace

TrackerDrive::TrackerDrive(Links links, QObject* parent) : QObject(parent), _links(std::move(links)) {
    // The QObject parent deletes the timer, so the raw pointer in the state owns nothing.
    _state._smooth_timer = new QTimer(this);
    _state._smooth_timer->setTimerType(Qt::PreciseTimer);
    _state._smooth_timer->setInterval(SMOOTH_INTERVAL_MS);
}

void TrackerDrive::set_masks(std::vector<core::IntensityMask> masks) {
    _masks = std::move(masks);
    _mask_attenuation.clear();
}

// An id that is present but empty is returned as it is, without trying the nearest feed. Callers
// must treat it like no zone.
std::optional<QString> TrackerDrive::_zone_at(double nx, double ny) const {
    std::optional<QString> zone_id = _links.canvas->feed_at_point(nx, ny);
    if (!zone_id) zone_id = _links.canvas->nearest_feed(nx, ny);
    return zone_id;
}

const Assignments& TrackerDrive::_assignment_entries() const {
    return _links.tracking->assignments();
}

void TrackerDrive::_start_timer() {
    // Starting an active QTimer restarts its interval, so moves arriving faster than the interval
    // would keep postponing the tick.
    if (!_state._smooth_timer->isActive()) _state._smooth_timer->start();
}

// Drops just what is keyed by fixture. The rise and the dead-zone position belong to the tracker,
// which may drive other fixtures, and the live controls keep their last values.
void TrackerDrive::suspend(const std::string& fx_id) {
    if (fx_id.empty()) return;
    _state._target_values.erase(fx_id);
    _state._smoothed_values.erase(fx_id);
    _state._target_beam_values.erase(fx_id);
    _state._smoothed_beam_values.erase(fx_id);
    _state._fade_state.erase(fx_id);
    // The smoothing timer keeps running: other fixtures may still be gliding towards their targets,
    // and the tick stops it once they have all converged.
}

// Clears the motion state only: the live controls, the masks and the attenuation are left as they
// are.
void TrackerDrive::reset() {
    _state._smooth_timer->stop();
    _state._last_committed_pos.clear();
    _state._target_values.clear();
    _state._smoothed_values.clear();
    _state._target_beam_values.clear();
    _state._smoothed_beam_values.clear();
    _state._fade_state.clear();
    _state._tracker_rise_offsets.clear();
    _state._tracker_positions.clear();
}

void TrackerDrive::write_positions(core::Json& tracking_record) const {
    // Returning early matters because the lookups below create missing records, which would add an
    // empty "calibration" to a section without moves.
    if (_state._tracker_positions.empty()) return;
    core::Json& calibration = tracking_record["calibration"];
    core::Json& positions = calibration["tracker_positions"];
    if (!positions.is_object()) positions = core::Json::object();
    core::JsonObject& record = positions.as_object();
    for (const auto& [name, at] : _state._tracker_positions)
        record.set(name, core::JsonArray{at.x(), at.y()});
}

// Writing comes before clearing. Forgetting the positions afterwards keeps a later commit from
// overwriting an entry that was edited in the meantime.
void TrackerDrive::commit_positions() {
    write_positions(_links.tracking->record);
    _state._tracker_positions.clear();
}

// An update in place keeps the order of first moves, in which write_positions adds new entries.
// Moves of A, B, A leave A then B, with A at its newest position.
void TrackerDrive::_record_position(const std::string& name, QPointF at) {
    for (auto& [tracker, position] : _state._tracker_positions) {
        if (tracker == name) {
            position = at;
            return;
        }
    }
    _state._tracker_positions.emplace_back(name, at);
}

// Offsets are added to the normalised values, the rise to the 16-bit tilt after them. Because the
// rise entry is shared by the tracker's fixtures and may be changed here, the order in which the
// caller visits them affects the result.
bool TrackerDrive::_aim_fixture(const std::string& fx_id, const core::calibration_math::TransformRecord& tps,
                                const QString& tracker_name, QPointF canvas_point, QPointF feed_point,
                                const FixtureOffsets& fixture_offsets, std::int64_t smoothing_pct,
                                DriveFlags& flags) {
    core::calibration_math::PanTilt norm;
    // A failed transform returns before anything is written, so the fixture keeps its earlier
    // targets and the caller goes on with the next one.
    try {
        norm = core::apply_transform(tps, feed_point.x(), feed_point.y());
    } catch (const std::exception&) {
        logger().log_caught(core::log::Level::Debug, "apply_transform failed for fixture {}", fx_id);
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
    if (std::int64_t* h_off = _state._tracker_rise_offsets.find(tracker_name); h_off && *h_off != 0) {
        const std::int64_t base = tilt_val;
        tilt_val = static_cast<int>(std::clamp<std::int64_t>(base + *h_off, 0, 65535));
        const std::int64_t effective = tilt_val - base;
        // With a base of 60000 and a rise of 10000, tilt stops at 65535 and the stored rise
        // becomes 5535. A following fixture with a base of 30000 then gets 35535, not 40000.
        if (effective != *h_off) {
            *h_off = effective;
            _show_rise(tracker_name, effective);
        }
    }

    // Masks lie in canvas fractions; the beam fits lie over the feed-local mesh.
    if (!_masks.empty() && _links.tracking_settings->settings().mask_enabled(fx_id)) {
        _mask_attenuation.set(fx_id,
                              core::compute_mask_attenuation(_masks, canvas_point.x(), canvas_point.y()));
    } else {
        // Without this, a fixture whose mask was switched off would keep its last attenuation.
        _mask_attenuation.erase(fx_id);
    }
    // Has to precede the immediate output below, which reads the beam target stored by this call.
    if (set_beam_target(fx_id, feed_point.x(), feed_point.y())) flags.beam_target_updated = true;

    _state._target_values.set(fx_id, PanTilt16{pan_val, tilt_val});
    flags.has_updates = true;

    // With smoothing off the output is written at once, and the smoothed values are set to match,
    // so a later glide starts from the current aim. A fixture in a fade is left out, since a
    // direct write would jump past its fade.
    if (smoothing_pct == 0 && !_state._fade_state.contains(fx_id)) {
        _state._smoothed_values.set(fx_id, PanTiltF{double(pan_val), double(tilt_val)});
        apply_pan_tilt(fx_id, pan_val, tilt_val);
        if (const BeamValues* beam_values = _state._target_beam_values.find(fx_id)) {
            SmoothedBeamValues smoothed;
            smoothed.reserve(beam_values->size());
            for (const auto& [attr, value] : *beam_values) smoothed.emplace_back(attr, double(value));
            _state._smoothed_beam_values.set(fx_id, std::move(smoothed));
            if (apply_beam_values(fx_id, *beam_values)) flags.beam_output_updated = true;
        }
    }
    return true;
}

void TrackerDrive::move(const QString& tracker_name, double nx, double ny) {
    const std::optional<QString> zone_id = _zone_at(nx, ny);
    const bool in_zone = zone_id && !zone_id->isEmpty();
    // The handle stays in a local because `transforms` is a raw pointer taken from it.
    const SharedTransforms panel_transforms = _links.calibration_panel->get_transforms();
    const FixtureTransforms* transforms = panel_transforms.get();
    if (in_zone) {
        const SharedTransforms* zone_transforms = _links.zones->transforms(*zone_id);
        // A zone without calibration does not fall back to the panel's transforms; the move then
        // ends at the next check.
        transforms = zone_transforms ? zone_transforms->get() : nullptr;
    }
    if (!transforms || transforms->empty()) return;
    const QPointF feed_point =
        in_zone ? _links.canvas->canvas_to_feed_local(*zone_id, nx, ny) : QPointF(nx, ny);

    const std::string name = tracker_name.toStdString();
    std::vector<std::string> tracker_fixtures;
    for (const auto& [fx_id, tracker] : _assignment_entries()) {
        if (tracker == name && accepts(fx_id)) tracker_fixtures.push_back(fx_id);
    }
    // Leaving before the dead-zone test keeps a tracker without drivable fixtures from changing
    // its committed position.
    if (tracker_fixtures.empty()) return;

    const GlobalSettings gs = _links.tracking_settings->settings().global;
    if (gs.deadzone > 0) {
        const double dz_threshold = static_cast<double>(gs.deadzone) * DEADZONE_FRACTION_PER_PERCENT;
        if (const QPointF* last = _state._last_committed_pos.find(tracker_name)) {
            const double dx = nx - last->x();
            const double dy = ny - last->y();
            // Distance is measured from the last accepted position, not the last one seen, so slow
            // drift adds up. With a threshold of 0.02 and steps of 0.015, the first step is
            // dropped and the second, 0.03 away, passes. A tracker's first move has nothing to
            // compare with and passes.
            if (std::sqrt(dx * dx + dy * dy) < dz_threshold) return;
        }
        _state._last_committed_pos.set(tracker_name, QPointF(nx, ny));
    }

    const FixtureOffsets& fixture_offsets = _links.tracking_settings->settings().offsets;
    DriveFlags flags;
    for (const std::string& fx_id : tracker_fixtures) {
        const auto tps = transforms->find(fx_id);
        // A fixture that is not calibrated for this zone keeps its earlier target.
        if (tps == transforms->end()) continue;
        _aim_fixture(fx_id, tps->second, tracker_name, QPointF(nx, ny), feed_point, fixture_offsets,
                     gs.smoothing, flags);
    }
    if (!flags.has_updates && !flags.beam_target_updated && !flags.beam_output_updated) return;

    // Comes after the loop because the preview depends on the attenuation that the aims have just
    // updated.
    refresh_intensity_preview();
    _record_position(name, QPointF(nx, ny));

    // The fade table covers the fixtures of all trackers, so a fade on another tracker also sends
    // this move through the timer instead of publishing directly.
    if (gs.smoothing == 0 && _state._fade_state.empty()) {
        _publish();
    } else if (flags.has_updates || flags.beam_target_updated || !_state._fade_state.empty()) {
        _start_timer();
    }
}

// Works on one snapshot of the canvas positions and, unlike move(), records none of them for the
// tracking section.
bool TrackerDrive::snap(bool ignore_deadzone) {
    const SharedTransforms panel_transforms = _links.calibration_panel->get_transforms();
    // Collects the fixtures calibrated in the panel or in any zone. This decides who may keep a
    // target; whether the zone under the tracker has a transform is tested later, per fixture.
    std::unordered_set<std::string> all_transforms;
    if (panel_transforms) {
        for (const auto& entry : *panel_transforms) all_transforms.insert(entry.first);
    }
    for (const auto& [zone_id, zone_transforms] : _links.zones->all_transforms()) {
        if (!zone_transforms) continue;
        for (const auto& entry : *zone_transforms) all_transforms.insert(entry.first);
    }
    if (all_transforms.empty()) return false;
    const Assignments& assignments = _assignment_entries();
    if (assignments.empty()) return false;

    const canvas::TrackerPositions tracker_positions = _links.canvas->get_tracker_positions();
    const FixtureOffsets& fixture_offsets = _links.tracking_settings->settings().offsets;
    const GlobalSettings gs = _links.tracking_settings->settings().global;
    const std::int64_t deadzone_pct = gs.deadzone;
    const std::int64_t smoothing_pct = gs.smoothing;
    const double dz_threshold = static_cast<double>(deadzone_pct) * DEADZONE_FRACTION_PER_PERCENT;

    std::unordered_set<std::string> valid_fx_ids;
    for (const auto& entry : assignments) {
        if (all_transforms.count(entry.first)) valid_fx_ids.insert(entry.first);
    }
    // Fixtures that lost their assignment or all calibration must not keep a target that the timer
    // would glide towards. The loop walks keys() because it erases from the map itself.
    for (const std::string& fx_id : _state._target_values.keys()) {
        if (valid_fx_ids.count(fx_id)) continue;
        _state._target_values.erase(fx_id);
        _state._smoothed_values.erase(fx_id);
    }
    for (const std::string& fx_id : _state._target_beam_values.keys()) {
        if (valid_fx_ids.count(fx_id)) continue;
        _state._target_beam_values.erase(fx_id);
        _state._smoothed_beam_values.erase(fx_id);
    }

    // Fixtures of one tracker share a position, so its zone is looked up once per snap. A result
    // of no zone is cached as well.
    QHash<QString, std::optional<QString>> tracker_zone_cache;
    QHash<QString, bool> deadzone_allowed;
    const auto zone_for_tracker = [&](const QString& tracker_name, double nx, double ny) {
        const auto cached = tracker_zone_cache.constFind(tracker_name);
        if (cached != tracker_zone_cache.constEnd()) return *cached;
        const std::optional<QString> zone_id = _zone_at(nx, ny);
        tracker_zone_cache.insert(tracker_name, zone_id);
        return zone_id;
    };
    // Follows the same rule as move(): the panel's transforms serve only where there is no zone,
    // and a zone without a table gives null.
    const auto transforms_for_tracker = [&](const QString& tracker_name, double nx,
                                            double ny) -> const FixtureTransforms* {
        const std::optional<QString> zone_id = zone_for_tracker(tracker_name, nx, ny);
        if (!zone_id || zone_id->isEmpty()) return panel_transforms.get();
        const SharedTransforms* zone_transforms = _links.zones->transforms(*zone_id);
        return zone_transforms ? zone_transforms->get() : nullptr;
    };

    DriveFlags flags;
    for (const auto& [fx_id, tracker] : assignments) {
        // Clears the same entries as suspend(), so the timer has nothing left to drive for a
        // fixture that the ownership table withholds.
        if (!accepts(fx_id)) {
            _state._target_values.erase(fx_id);
            _state._smoothed_values.erase(fx_id);
            _state._target_beam_values.erase(fx_id);
            _state._smoothed_beam_values.erase(fx_id);
            _state._fade_state.erase(fx_id);
            continue;
        }
        const QString tracker_name = QString::fromStdString(tracker);
        const std::optional<QPointF> position =
            canvas::find_tracker_position(tracker_positions, tracker_name);
        if (!position) continue;
        const double nx = position->x();
        const double ny = position->y();
        const FixtureTransforms* transforms = transforms_for_tracker(tracker_name, nx, ny);
        if (!transforms) continue;
        const auto tps = transforms->find(fx_id);
        if (tps == transforms->end()) continue;

        // Tested after the transform lookup, so a tracker's position is committed only when a
        // fixture can be aimed. With ignore_deadzone the committed position is neither read nor
        // moved.
        if (deadzone_pct > 0 && !ignore_deadzone) {
            auto decision = deadzone_allowed.constFind(tracker_name);
            bool allow = true;
            if (decision != deadzone_allowed.constEnd()) {
                allow = *decision;
            } else {
                if (const QPointF* last = _state._last_committed_pos.find(tracker_name)) {
                    const double dx = nx - last->x();
                    const double dy = ny - last->y();
                    allow = std::sqrt(dx * dx + dy * dy) >= dz_threshold;
                }
                // The decision must be kept for the tracker's other fixtures. Once the first one
                // commits the new position, a fresh comparison would measure a distance of 0 and
                // hold back the second.
                deadzone_allowed.insert(tracker_name, allow);
                if (allow) _state._last_committed_pos.set(tracker_name, *position);
            }
            if (!allow) continue;
        }

        const std::optional<QString> zone_id = zone_for_tracker(tracker_name, nx, ny);
        const QPointF feed_point = zone_id && !zone_id->isEmpty()
                                       ? _links.canvas->canvas_to_feed_local(*zone_id, nx, ny)
                                       : *position;
        _aim_fixture(fx_id, tps->second, tracker_name, *position, feed_point, fixture_offsets, smoothing_pct,
                     flags);
    }

    refresh_intensity_preview();
    // A fade needs the timer even with smoothing off, and even when this snap aimed nothing.
    const bool need_timer = (smoothing_pct > 0 && (flags.has_updates || flags.beam_target_updated)) ||
                            !_state._fade_state.empty();
    if (need_timer) {
        _start_timer();
    } else if (_state._smooth_timer->isActive()) {
        _state._smooth_timer->stop();
    }
    // True means published here and now. When smoothing or a fade is active the result is false
    // although targets may have changed, because the timer carries them to the output.
    if (smoothing_pct == 0 && _state._fade_state.empty() &&
        (flags.has_updates || flags.beam_output_updated)) {
        _publish();
        return true;
    }
    return false;
}

}  // namespace spotwright::tracking
