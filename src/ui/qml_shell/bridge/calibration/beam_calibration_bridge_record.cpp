// The saved beam calibration record of a zone: reading it into the store and writing it back.
//   {fixture id: {"mode": text, "attr_max": {attr: int}, "calib_data": {"index": {attr: int}},
//                 "completed": bool}}
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge_log.h"

namespace spotwright::ui::qml_shell {

using beam_detail::logger;
using beam_detail::quoted;

namespace {

// Attribute names must match the lower-case ones of beam_mode_attrs, so " Zoom " in a record is
// stored as "zoom".
QString clean_name(const std::string& name) {
    return QString::fromStdString(name).trimmed().toLower();
}

// Builds an entry from one saved item and tolerates damage: a part that is missing or of the wrong
// type leaves the entry's default, and an unreadable number costs only that value.
BeamEntry read_entry(const core::Json& item) {
    BeamEntry entry;
    if (const core::Json* mode = item.find("mode")) entry.mode = normalise_beam_mode(*mode);
    const core::Json* attr_max = item.find("attr_max");
    if (attr_max && attr_max->is_object()) {
        for (const auto& [key, value] : attr_max->as_object()) {
            const auto max = core::loose_int(value);
            if (!max) {
                logger().debug("Cannot parse beam attr_max for key '{}': {}", key, quoted(value));
                continue;
            }
            // A maximum of zero or less is dropped here, so the fit later reports it as missing
            // instead of dividing by it.
            if (*max > 0) entry.attr_max[clean_name(key)] = *max;
        }
    }
    const core::Json* calib = item.find("calib_data");
    if (calib && calib->is_object()) {
        for (const auto& [key, row] : calib->as_object()) {
            const auto index = core::loose_int(std::string_view(key));
            if (!index) {
                logger().debug("Cannot parse beam calib_data key '{}' as int", key);
                continue;
            }
            // The index is checked against the int range before it is narrowed below. A negative
            // one could not name a mesh point.
            if (*index < 0 || *index > INT32_MAX || !row.is_object()) continue;
            BeamPoint point;
            for (const auto& [attr, value] : row.as_object()) {
                const auto number = core::loose_int(value);
                if (!number) {
                    logger().debug("Cannot parse beam calib_data value for attr '{}': {}", attr,
                                   quoted(value));
                    continue;
                }
                point[clean_name(attr)] = *number;
            }
            // When two keys parse to the same index, the later row replaces the earlier one as a
            // whole; their attributes are not merged.
            entry.calib_data[static_cast<int>(*index)] = std::move(point);
        }
    }
    // The flag need not be a JSON bool, since its truthiness counts.
    if (const core::Json* completed = item.find("completed")) entry.completed = core::truthy(*completed);
    return entry;
}

}  // namespace

void BeamCalibrationBridge::load_save_data(const core::Json& raw_beam) {
    // Entry addresses handed out before end here; the session, tied to the old record, ends after
    // the new one is in, keeping what it finds rather than writing an old snapshot into it.
    _beam_cfg.clear();
    _index.clear();
    if (raw_beam.is_object()) {
        for (const auto& [key, item] : raw_beam.as_object()) {
            if (!item.is_object()) continue;
            const QString id = QString::fromStdString(key);
            // The entry is created on request, but null is still possible, and then the item is
            // skipped.
            BeamEntry* entry = _beam_entry(id, true);
            if (entry) *entry = read_entry(item);
        }
    }
    _stop_beam_calibration(false);
    if (!raw_beam.is_object()) return;
    // Maps are not part of the record, so those of completed fixtures are rebuilt from the loaded
    // points.
    _recompute_all_beam();
    _refresh_ui();
}

// Writes the store in the shape load_save_data reads. It changes nothing, so saving during a
// session neither ends it nor stores its unfinished values.
core::Json BeamCalibrationBridge::get_save_data() const {
    core::JsonObject result;
    for (const auto& slot : _beam_cfg) {
        const BeamEntry& entry = slot->entry;
        // The running session's fixture as its abort would leave it.
        const bool in_session = _beam_calibrating && slot->id == _current_fixture_id;
        core::JsonObject attr_max;
        for (const auto& [attr, max] : entry.attr_max) attr_max.set(attr.toStdString(), max);
        core::JsonObject calib;
        for (const auto& [index, point] : in_session ? _beam_session_snapshot : entry.calib_data) {
            // A point with no attribute values is left out of the record, so an index that is
            // present has at least one value.
            if (point.empty()) continue;
            core::JsonObject row;
            for (const auto& [attr, value] : point) row.set(attr.toStdString(), value);
            calib.set(std::to_string(index), core::Json(std::move(row)));
        }
        core::JsonObject out;
        out.set("mode", entry.mode.toStdString());
        out.set("attr_max", core::Json(std::move(attr_max)));
        out.set("calib_data", core::Json(std::move(calib)));
        out.set("completed", in_session ? _beam_session_was_completed : entry.completed);
        result.set(slot->id.toStdString(), core::Json(std::move(out)));
    }
    return core::Json(std::move(result));
}

}  // namespace spotwright::ui::qml_shell
