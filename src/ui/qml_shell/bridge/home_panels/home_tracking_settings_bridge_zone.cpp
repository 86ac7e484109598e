// The panel's share of a zone's calibration record: the save record, and the loads that put a
// record back. A load reads the whole record first and commits it afterwards; nothing in a record
// stops a load half way, so one zone's offsets never end up beside another zone's mesh and beam data.
#include <algorithm>
#include <cmath>

#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge_log.h"

namespace spotwright::ui::qml_shell {

using tracking_detail::logger;

namespace {

// The member `key` of a record when it is there and not empty (null, empty text, list or record
// count as absent).
const core::Json* present(const core::JsonObject& record, std::string_view key) {
    const core::Json* value = record.find(key);
    return value && core::truthy(*value) ? value : nullptr;
}

// The sub-record `key`; a value that is no record counts as absent, with a line.
const core::JsonObject* sub_record(const core::JsonObject& record, std::string_view key) {
    const core::Json* value = present(record, key);
    if (!value) return nullptr;
    if (!value->is_object()) {
        logger().debug("Cannot parse {} {}, ignoring it", key, core::quoted_value(*value));
        return nullptr;
    }
    return &value->as_object();
}

// The mesh points by the calibration record's rule, as the zone list reads them: a point that does
// not read is left out.
std::optional<QList<QPointF>> mesh_from(const core::Json& points) {
    if (!points.is_array()) return std::nullopt;
    QList<QPointF> out;
    for (const core::Json& point : points.as_array()) {
        std::string why;
        if (const std::optional<QPointF> at = core::read_fraction_point(point, why)) out.append(*at);
    }
    return out;
}

// A follow setting by the calibration record's rule, in the record's units; `absent` when the
// record has none, nothing when it does not read (an opened project holds no such value).
std::optional<double> follow_setting(const core::JsonObject& gs, const char* key, double absent) {
    const core::Json* value = gs.find(key);
    if (!value) return absent;
    std::string why;
    return core::read_follow_setting(*core::follow_setting_rule(key), *value, why);
}

// An integer setting; one that does not read gives the fallback, with a line.
std::int64_t int_setting(const core::JsonObject& gs, const char* key, std::int64_t fallback) {
    const std::optional<double> value = follow_setting(gs, key, static_cast<double>(fallback));
    if (value) return static_cast<std::int64_t>(*value);
    logger().debug("Cannot parse {}, defaulting to {}", key, fallback);
    return fallback;
}

// A setting stored in units of 1/scale: the value times scale, rounded half to even.
std::int64_t scaled_setting(const core::JsonObject& gs, const char* key, double absent, double scale,
                            std::int64_t fallback) {
    if (const std::optional<double> real = follow_setting(gs, key, absent)) {
        if (const std::optional<std::int64_t> n = core::loose_int(core::round_half_even(*real * scale)))
            return *n;
    }
    logger().debug("Cannot parse {}, defaulting to {}", key, fallback);
    return fallback;
}

}  // namespace

TrackingSettingsBridge::ZoneRecord TrackingSettingsBridge::_read_zone_record(const core::Json& data) {
    ZoneRecord out;
    if (!data.is_object()) {
        if (!data.is_null())
            logger().debug("Cannot parse calibration record {}, loading none", core::quoted_value(data));
        return out;
    }
    const core::JsonObject& record = data.as_object();
    if (const core::JsonObject* offsets = sub_record(record, "fixture_offsets")) {
        core::JsonObject& store = out.fixture_offsets.as_object();
        for (const auto& [fx_id, entry] : *offsets) {
            if (!entry.is_object()) {
                logger().debug("Cannot parse fixture offsets for {}: {}, ignoring them",
                               core::quoted_value(core::Json(fx_id)), core::quoted_value(entry));
                continue;
            }
            store.set(fx_id, entry);
        }
    }
    if (const core::Json* points = present(record, "mesh_points")) {
        if (std::optional<QList<QPointF>> mesh = mesh_from(*points)) {
            out.mesh_points = std::move(*mesh);
        } else {
            logger().debug("Cannot parse mesh_points {}, loading none", core::quoted_value(*points));
        }
    }
    if (const core::Json* beam = present(record, "beam_compensation")) out.beam_compensation = *beam;
    return out;
}

TrackingSettingsBridge::FollowSettings TrackingSettingsBridge::_read_follow_settings(const core::Json& data) {
    static const core::JsonObject none;
    const core::JsonObject* gs = data.is_object() ? sub_record(data.as_object(), "global_settings") : nullptr;
    if (!gs) gs = &none;
    FollowSettings out;
    out.deadzone = int_setting(*gs, "deadzone", 0);
    out.smoothing = int_setting(*gs, "smoothing", 0);
    out.crossfade = scaled_setting(*gs, "crossfade_time", 0.0, 10.0, 0);
    out.rise_sensitivity = int_setting(*gs, "rise_sensitivity", RISE_SENS_DEFAULT);
    out.rise_reset = scaled_setting(*gs, "rise_reset_time", 0.0, 10.0, 0);
    out.trackpad_xy_coarse_sensitivity = std::clamp(
        scaled_setting(*gs, "trackpad_xy_coarse_sensitivity", 1.0, 100.0, TRACKPAD_XY_SENS_DEFAULT),
        TRACKPAD_XY_SENS_MIN, TRACKPAD_XY_SENS_MAX);
    out.trackpad_xy_fine_sensitivity =
        std::clamp(scaled_setting(*gs, "trackpad_xy_fine_sensitivity", 1.0, 100.0, TRACKPAD_XY_SENS_DEFAULT),
                   TRACKPAD_XY_SENS_MIN, TRACKPAD_XY_SENS_MAX);
    return out;
}

void TrackingSettingsBridge::_commit_zone_record(const ZoneRecord& record) {
    _mesh_points = record.mesh_points;
    _beam_dlg->set_mesh_points(_mesh_points);
    if (!record.beam_compensation.is_null()) {
        _beam_dlg->load_save_data(record.beam_compensation);
    } else {
        _beam_dlg->reset_calibration_data_only();
    }
    _sync_beam_mode_combo();
    _refresh_beam_summary();
    // The shown fixture's values follow the new store; else the next nudge would write the old
    // zone's value into the new zone.
    _show_current_offsets();
}

void TrackingSettingsBridge::load_save_data(const core::Json& data) {
    ZoneRecord record = _read_zone_record(data);
    const FollowSettings settings = _read_follow_settings(data);
    _fixture_offsets = std::move(record.fixture_offsets);
    _deadzone = settings.deadzone;
    _smoothing = settings.smoothing;
    _crossfade = settings.crossfade;
    _rise_sensitivity = settings.rise_sensitivity;
    _rise_reset = settings.rise_reset;
    _trackpad_xy_coarse_sensitivity = settings.trackpad_xy_coarse_sensitivity;
    _trackpad_xy_fine_sensitivity = settings.trackpad_xy_fine_sensitivity;
    _settings->global = _global_settings();
    _sync_offsets();
    emit _deadzoneChanged();
    emit _smoothingChanged();
    emit _crossfadeChanged();
    emit _riseSensitivityChanged();
    emit _riseResetChanged();
    emit _trackpadXyCoarseSensitivityChanged();
    emit _trackpadXyFineSensitivityChanged();
    _commit_zone_record(record);
}

void TrackingSettingsBridge::load_zone(const core::Json& data) {
    ZoneRecord record = _read_zone_record(data);
    _fixture_offsets = std::move(record.fixture_offsets);
    _sync_offsets();
    _commit_zone_record(record);
}

core::Json TrackingSettingsBridge::get_save_data() const {
    return core::JsonObject{{"fixture_offsets", _fixture_offsets},
                            {"global_settings", get_global_settings()},
                            {"beam_compensation", _beam_dlg->get_save_data()}};
}

void TrackingSettingsBridge::set_mesh_points(const QList<QPointF>& points) {
    _mesh_points = points;
    _beam_dlg->set_mesh_points(_mesh_points);
    _refresh_beam_summary();
}

void TrackingSettingsBridge::set_active_zone(const QString& zone_name) {
    _beam_dlg->set_active_zone(zone_name);
}

}  // namespace spotwright::ui::qml_shell
