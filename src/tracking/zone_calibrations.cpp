// Loading and writing the zone records, with every zone's transforms fitted from its calibration.
#include "tracking/zone_calibrations.h"

#include <algorithm>
#include <memory>

#include "core/calibration_math.h"
#include "core/calibration_record.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "tracking/canvas/layout_defaults.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

namespace {

// A canvas_rect that is stored but not truthy counts as missing, so canonicalize() replaces it.
bool has_rect(const core::Json& zone) {
    const core::Json* rect = zone.find("canvas_rect");
    return rect && core::truthy(*rect);
}

// Returns null when the zone or its calibration is no record or the key is absent. The value found
// may still be of any kind, so callers test for an array; the pointer refers into `zone`.
const core::Json* mesh_points_of(const core::Json& zone) {
    const core::Json* calibration = zone.is_object() ? zone.find("calibration") : nullptr;
    if (!calibration || !calibration->is_object()) return nullptr;
    return calibration->find("mesh_points");
}

// One stored mesh point is enough. A calibration record without mesh points does not count here,
// although load() still fits transforms from it.
bool is_calibrated(const core::Json& zone) {
    const core::Json* points = mesh_points_of(zone);
    return points && points->is_array() && !points->as_array().empty();
}

// The result is shared and const, so whoever holds the pointer keeps a complete set even after a
// new fit replaces it.
SharedTransforms fitted(const core::Json& calibration) {
    return std::make_shared<const FixtureTransforms>(core::compute_transforms_from_calib_data(calibration));
}

core::Json rect_record(double x, double y, double w, double h) {
    return core::JsonObject{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

void store_flips(core::JsonObject& zone, bool flip_h, bool flip_v) {
    core::Json* feed = zone.find("video_feed");
    // A missing feed, or one that is no record, is replaced by an empty one. `feed` then points at
    // the stored value, so the flips below land in the zone.
    if (!feed || !feed->is_object()) feed = &zone.set("video_feed", core::Json::object());
    feed->as_object().set("flip_horizontal", flip_h);
    feed->as_object().set("flip_vertical", flip_v);
}

}  // namespace

std::set<QString> ZoneCalibrations::load(const core::Json& zones) {
    std::set<QString> new_ids;
    core::JsonArray copied;
    if (zones.is_array()) {
        for (const core::Json& zone : zones.as_array()) {
            // Only records are stored, which is why write_layout() can call as_object() on each
            // zone without a test.
            if (!zone.is_object()) continue;
            new_ids.insert(zone_id_text(zone));
            copied.push_back(zone);
        }
    }
    _zones = core::Json(std::move(copied));
    canonicalize();
    // Cleared before fitting, so zones of the previous load leave no transforms behind.
    _transforms.clear();
    for (const core::Json& zone : _zones.as_array()) {
        const core::Json* calibration = zone.find("calibration");
        // An empty calibration, as clear_calibration() leaves it, gets no transforms.
        if (!calibration || !calibration->is_object() || calibration->as_object().empty()) continue;
        _transforms.set(zone_id_text(zone), fitted(*calibration));
    }
    return new_ids;
}

void ZoneCalibrations::clear() {
    _zones = core::Json::array();
    _transforms.clear();
}

// Fills in missing layout members in two passes: the first finds out whether a rect is missing and
// whether a calibrated zone holds its place, the second writes. The second pass depends on facts
// about all the zones, so the two cannot be merged.
void ZoneCalibrations::canonicalize() {
    core::JsonArray& zones = _zones.as_array();
    const int total = static_cast<int>(zones.size());
    bool missing_rect = false;
    bool has_calibrated = false;
    for (const core::Json& zone : zones) {
        if (!zone.is_object()) continue;
        if (!has_rect(zone)) missing_rect = true;
        if (has_rect(zone) && is_calibrated(zone)) has_calibrated = true;
    }
    // With three zones of which the second has no rect, all three get default cells if none is
    // calibrated. If the first has a rect and mesh points, only the second gets one: cell 1 of 3.
    // With no rect missing, none changes.
    for (int i = 0; i < total; ++i) {
        core::Json& zone = zones[static_cast<std::size_t>(i)];
        if (!zone.is_object()) continue;
        core::JsonObject& record = zone.as_object();
        // Calibrated zones never move: once one exists only the zones without a rect get a cell.
        if (missing_rect && (!has_calibrated || !has_rect(zone)))
            record.set("canvas_rect", canvas::default_canvas_rect(i, total).to_json());
        // The list index is the default, so among zones without a stored value the later one has
        // the higher canvas_z.
        if (!record.contains("canvas_z")) record.set("canvas_z", std::int64_t{i});
        if (!record.contains("crop")) record.set("crop", canvas::CropMap::zero().to_json());
        if (!record.contains("rotation_deg")) record.set("rotation_deg", 0.0);
    }
}

// Returns the first zone with this id, or null. The pointer refers into `_zones` and is invalid
// once load() or clear() replaces the list.
core::Json* ZoneCalibrations::find(const QString& zone_id) {
    for (core::Json& zone : _zones.as_array()) {
        if (zone.is_object() && zone_id_text(zone) == zone_id) return &zone;
    }
    return nullptr;
}

// The other overload changes nothing itself, and its result is handed out as const, so the cast
// exposes no way to write.
const core::Json* ZoneCalibrations::find(const QString& zone_id) const {
    return const_cast<ZoneCalibrations*>(this)->find(zone_id);
}

// Empty both for no zone and for several, so an empty result does not mean the list is empty.
QString ZoneCalibrations::only_zone_id() const {
    const core::JsonArray& zones = _zones.as_array();
    return zones.size() == 1 ? zone_id_text(zones.front()) : QString();
}

QString ZoneCalibrations::first_zone_id() const {
    const core::JsonArray& zones = _zones.as_array();
    return zones.empty() ? QString() : zone_id_text(zones.front());
}

bool ZoneCalibrations::store_calibration(const QString& zone_id, const core::Json& record) {
    core::Json* zone = find(zone_id);
    if (!zone) return false;
    zone->as_object().set("calibration", record);  // a deep copy: the zone shares nothing
    // Fitted in the same call, so the stored record and the transforms stay in step; an unknown id
    // has already returned with both unchanged.
    _transforms.set(zone_id, fitted(record));
    return true;
}

bool ZoneCalibrations::clear_calibration(const QString& zone_id) {
    core::Json* zone = find(zone_id);
    if (!zone) return false;
    // The key stays with an empty record. The transforms go with it below, or the zone would keep
    // aiming data for a calibration it no longer has.
    zone->as_object().set("calibration", core::Json::object());
    _transforms.erase(zone_id);
    return true;
}

void ZoneCalibrations::write_layout(const canvas::CanvasTransforms& transforms) {
    for (core::Json& zone : _zones.as_array()) {
        const QString id = zone_id_text(zone);
        const auto found = std::find_if(transforms.begin(), transforms.end(),
                                        [&](const auto& entry) { return entry.first == id; });
        // A zone the canvas does not list keeps its stored layout, and a canvas entry without a
        // zone is ignored.
        if (found == transforms.end()) continue;
        const canvas::CanvasTransform& t = found->second;
        core::JsonObject& record = zone.as_object();
        record.set("canvas_rect", rect_record(t.x, t.y, t.w, t.h));
        // An empty crop map is written as the zero crop, so the stored zone has a full crop record
        // either way.
        record.set("crop", t.crop.size() ? t.crop.to_json() : canvas::CropMap::zero().to_json());
        record.set("rotation_deg", t.rotation_deg);
        record.set("canvas_z", t.z_order);
    }
}

bool ZoneCalibrations::write_flips(const QString& zone_id, bool flip_h, bool flip_v) {
    core::Json* zone = find(zone_id);
    if (!zone) return false;
    store_flips(zone->as_object(), flip_h, flip_v);
    return true;
}

bool ZoneCalibrations::write_source_aspect(const QString& zone_id, double aspect) {
    core::Json* zone = find(zone_id);
    if (!zone) return false;
    zone->as_object().set(canvas::SOURCE_ASPECT_KEY, aspect);
    return true;
}

// Puts back the default rect, flips, crop and rotation. The stacking order, the calibration and
// its transforms stay as they are.
bool ZoneCalibrations::reset_layout(const QString& zone_id) {
    core::Json* zone = find(zone_id);
    if (!zone) return false;
    const int count = static_cast<int>(_zones.as_array().size());
    // find() returns a pointer into this same array, so the difference is the zone's index: the
    // third of four zones gets cell 2 of 4.
    const int index = static_cast<int>(zone - _zones.as_array().data());
    const canvas::LayoutRect rect = canvas::default_canvas_rect(index, count);
    core::JsonObject& record = zone->as_object();
    record.set("canvas_rect", rect_record(rect.x, rect.y, rect.w, rect.h));
    store_flips(record, false, false);
    record.set("crop", canvas::CropMap::zero().to_json());
    record.set("rotation_deg", 0.0);
    return true;
}

QString ZoneCalibrations::mesh_context_zone(const QString& last_id, const std::set<QString>& new_ids) const {
    const core::JsonArray& zones = _zones.as_array();
    // The last zone is kept only if it is among `new_ids` and calibrated. With A calibrated and
    // the last zone B not, the result is A; with no calibrated zone it is empty.
    if (!last_id.isEmpty() && new_ids.count(last_id)) {
        for (const core::Json& zone : zones) {
            if (zone_id_text(zone) != last_id) continue;
            if (is_calibrated(zone)) return last_id;
            break;
        }
    }
    for (const core::Json& zone : zones) {
        if (is_calibrated(zone)) return zone_id_text(zone);
    }
    return QString();
}

QList<QPointF> ZoneCalibrations::mesh_points(const core::Json& zone) {
    QList<QPointF> points;
    const core::Json* raw = mesh_points_of(zone);
    if (!raw || !raw->is_array()) return points;
    for (const core::Json& point : raw->as_array()) {
        std::string why;
        // Unreadable points are skipped and the reason is dropped, so the result can be shorter
        // than the stored list and its indexes need not match.
        if (const std::optional<QPointF> at = core::read_fraction_point(point, why)) points.push_back(*at);
    }
    return points;
}

}  // namespace spotwright::tracking
