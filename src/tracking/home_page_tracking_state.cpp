// Publishing the tracking section (to the DMX engine and to the observers of tracking_changed), the
// exports for saving, the canvas layout mode, and the tracker order and numbers.
#include <algorithm>
#include <set>

#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_page.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

// Copies the drive's live maps into the section without announcing anything. _emit_tracking reads
// the section's copies and not the drive's maps, so this has to run before it when new live values
// are to be published.
void HomePage::_commit_tracking_maps() {
    TrackingSection& tracking = _tracking_state._tracking;
    tracking.fixture_controls = _drive->controls();
    tracking.mask_attenuation = _drive->mask_attenuation();
    // The record keeps the place of each key from its first write.
    tracking.place_mask_attenuation();
}

void HomePage::_emit_tracking(TrackingChange change) {
    TrackingSection& tracking = _tracking_state._tracking;
    if (change == TrackingChange::Section) _drive->commit_positions();
    if (_engine) {
        _engine->set_fixture_controls(tracking.fixture_controls);
        // The engine rebuilds its attenuation on every hand-over: only a changed one is handed.
        std::optional<MaskAttenuation>& held = _tracking_state._engine_mask_attenuation;
        // `held` is an optional, so before the first hand-over it differs even from an empty map,
        // and an empty attenuation still reaches the engine once. After that an equal map is
        // skipped.
        if (held != tracking.mask_attenuation) {
            _engine->set_mask_attenuation(tracking.mask_attenuation);
            held = tracking.mask_attenuation;
        }
    }
    emit tracking_changed(tracking, change);
    // A move changes no assignment and no calibration.
    if (change == TrackingChange::Section) _publish_uncalibrated_fixtures();
}

// One zone with a transform for the fixture is enough. A zone whose transforms are null counts as
// having none.
bool HomePage::_aimed_by_calibration(const std::string& fx_id) const {
    for (const auto& [zone_id, transforms] : _zones.all_transforms())
        if (transforms && transforms->count(fx_id) > 0) return true;
    return false;
}

void HomePage::_publish_uncalibrated_fixtures() {
    QStringList uncalibrated;
    for (const auto& [fx_id, tracker] : _tracking_state._tracking.assignments()) {
        if (tracker.empty() || uncalibrated.contains(QString::fromStdString(fx_id))) continue;
        if (!_aimed_by_calibration(fx_id)) uncalibrated.append(QString::fromStdString(fx_id));
    }
    topology_panel->set_uncalibrated_fixtures(uncalibrated);
    tracking_settings->set_uncalibrated_fixtures(uncalibrated);
}

// Walks the patch rows, so both lists come out in patch order and carry display names, not ids.
// `uncalibrated` is a subset of `driven`.
HomePage::TrackedFixtures HomePage::tracked_fixtures() const {
    TrackedFixtures out;
    const core::Json* rows = _patch_section.is_object() ? _patch_section.find("fixtures") : nullptr;
    if (rows == nullptr || !rows->is_array()) return out;
    const auto& assignments = _tracking_state._tracking.assignments();
    std::set<std::string> seen;
    for (const core::Json& row : rows->as_array()) {
        if (!row.is_object()) continue;
        const core::Json* id = row.find("fixture_id");
        const std::string fx_id = id ? display_text(*id) : std::string();
        // The id is recorded before the assignment is looked up, so of several rows with the same
        // id only the first is considered, and a fixture is listed at most once.
        if (fx_id.empty() || !seen.insert(fx_id).second) continue;
        const auto assigned = std::find_if(assignments.begin(), assignments.end(),
                                           [&](const auto& entry) { return entry.first == fx_id; });
        if (assigned == assignments.end() || core::trimmed_text(assigned->second).empty()) continue;
        const core::Json* name = row.find("name");
        std::string shown = name ? core::trimmed_text(display_text(*name)) : std::string();
        // A missing or blank name falls back to the id, so a driven fixture is never shown as an
        // empty entry.
        if (shown.empty()) shown = fx_id;
        out.driven.append(QString::fromStdString(shown));
        if (!_aimed_by_calibration(fx_id)) out.uncalibrated.append(QString::fromStdString(shown));
    }
    return out;
}

// Hands over both maps unconditionally, unlike _emit_tracking, which trusts the remembered
// attenuation. Remembering it here lets the next publish skip an unchanged one.
void HomePage::hand_tracking_to_engine() {
    if (!_engine) return;
    const TrackingSection& tracking = _tracking_state._tracking;
    _engine->set_fixture_controls(tracking.fixture_controls);
    _engine->set_mask_attenuation(tracking.mask_attenuation);
    _tracking_state._engine_mask_attenuation = tracking.mask_attenuation;
}

// The positions go into the exported copy only; the section held by the page stays as it was.
core::Json HomePage::export_tracking_section() const {
    core::Json out = _tracking_state._tracking.to_json();
    _drive->write_positions(out);
    return out;
}

core::Json HomePage::export_home_canvas_section() const {
    core::JsonObject section{{"layout_mode", canvas_layout_mode().toStdString()}};
    // The aspect key is left out when the canvas keeps no aspect, so a reader has to accept its
    // absence.
    if (const std::optional<double> aspect = _canvas_surface->kept_canvas_aspect())
        section.set(canvas::CANVAS_ASPECT_KEY, *aspect);
    return section;
}

QString HomePage::canvas_layout_mode() const {
    const QString mode = _canvas_surface->layout_mode();
    return mode.isEmpty() ? QStringLiteral("auto") : mode;
}

// The match ignores case and everything else falls back: "Custom" gives "custom", "grid" or an
// empty text gives "auto". The signal carries the normalised text and is sent even when the mode
// did not change.
void HomePage::set_canvas_layout_mode(const QString& mode) {
    const QString clean =
        mode.toLower() == QLatin1String("custom") ? QStringLiteral("custom") : QStringLiteral("auto");
    _canvas_surface->set_layout_mode(clean);
    emit canvasLayoutModeChanged(clean);
}

}  // namespace spotwright::tracking
