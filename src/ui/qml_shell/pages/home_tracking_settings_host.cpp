#include "ui/qml_shell/pages/home_tracking_settings_host.h"

#include "core/loose_values.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/pages/beam_calibration_view.h"

namespace spotwright::ui::qml_shell {

namespace {

std::int64_t int_or(const core::Json& record, std::string_view key, std::int64_t fallback) {
    const core::Json* value = record.find(key);
    return value ? core::loose_int(*value).value_or(fallback) : fallback;
}

double real_or(const core::Json& record, std::string_view key, double fallback) {
    const core::Json* value = record.find(key);
    return value ? core::loose_float(*value).value_or(fallback) : fallback;
}

}  // namespace

QmlHomeTrackingSettingsHost::QmlHomeTrackingSettingsHost(
    QObject* parent, const tracking::BeamCalibrationWindowFactory& make_window)
    : tracking::HomeTrackingSettingsLink(parent),
      _bridge(new TrackingSettingsBridge(
          this,
          make_window ? make_window : tracking::BeamCalibrationWindowFactory(make_beam_calibration_window))) {
    using Link = tracking::HomeTrackingSettingsLink;
    using Bridge = TrackingSettingsBridge;
    connect(_bridge, &Bridge::offsetsChanged, this, &Link::offsets_changed);
    connect(_bridge, &Bridge::globalSettingsChanged, this, &Link::global_settings_changed);
    connect(_bridge, &Bridge::beamCalibrationStarted, this, &Link::beam_calibration_started);
    connect(_bridge, &Bridge::beamCalibrationStopped, this, &Link::beam_calibration_stopped);
    connect(_bridge, &Bridge::beamRestoreValuesRequested, this, &Link::beam_restore_values_requested);
    connect(_bridge, &Bridge::beamPointSelectionRequested, this, &Link::beam_point_selection_requested);
    connect(_bridge, &Bridge::beamPointPicked, this, &Link::beam_point_picked);
    connect(_bridge, &Bridge::beamDialogOpened, this, &Link::beam_dialog_opened);
    connect(_bridge, &Bridge::beamDialogClosed, this, &Link::beam_dialog_closed);
}

std::string QmlHomeTrackingSettingsHost::current_fixture_id() const {
    return _bridge->current_fixture_id().toStdString();
}

void QmlHomeTrackingSettingsHost::set_current_fixture(const QString& fixture_id, const QString& fixture_name,
                                                      const core::Json& attr_caps) {
    _bridge->set_current_fixture(fixture_id, fixture_name, attr_caps);
}

void QmlHomeTrackingSettingsHost::set_current_fixture(const std::string& fx_id, const QString& fixture_name,
                                                      const std::optional<tracking::AttrCaps>& attr_caps) {
    core::Json caps;
    if (attr_caps) {
        core::JsonObject record;
        for (const auto& [attr, max] : *attr_caps) record.set(attr, core::Json(max));
        caps = core::Json(std::move(record));
    }
    _bridge->set_current_fixture(QString::fromStdString(fx_id), fixture_name, caps);
}

void QmlHomeTrackingSettingsHost::set_mesh_points(const QList<QPointF>& points) {
    _bridge->set_mesh_points(points);
}

void QmlHomeTrackingSettingsHost::on_fixture_values_changed(const tracking::FixtureControls& state_map) {
    _bridge->on_fixture_values_changed(tracking::fixture_controls_to_json(state_map));
}

void QmlHomeTrackingSettingsHost::on_beam_point_clicked(int index) {
    _bridge->on_beam_point_clicked(index);
}

bool QmlHomeTrackingSettingsHost::is_beam_calibrating() const {
    return _bridge->is_beam_calibrating();
}

bool QmlHomeTrackingSettingsHost::is_beam_dialog_visible() const {
    return _bridge->is_beam_dialog_visible();
}

void QmlHomeTrackingSettingsHost::abort_beam_calibration() {
    _bridge->abort_beam_calibration();
}

bool QmlHomeTrackingSettingsHost::request_beam_feed_switch_guard(const QString& zone_id,
                                                                 std::function<void()> on_accept,
                                                                 std::function<void()> on_cancel) {
    return _bridge->request_beam_feed_switch_guard(zone_id, std::move(on_accept), std::move(on_cancel));
}

void QmlHomeTrackingSettingsHost::set_active_zone(const QString& zone_name) {
    _bridge->set_active_zone(zone_name);
}

core::Json QmlHomeTrackingSettingsHost::evaluate_beam_values(const std::string& fx_id, double nx,
                                                             double ny) const {
    return _bridge->evaluate_beam_values(QString::fromStdString(fx_id), nx, ny);
}

tracking::FixtureOffsets QmlHomeTrackingSettingsHost::get_fixture_offsets() const {
    tracking::FixtureOffsets out;
    const core::Json& store = _bridge->get_fixture_offsets();
    if (!store.is_object()) return out;
    for (const auto& [fx_id, record] : store.as_object()) {
        if (!record.is_object()) continue;
        tracking::FixtureOffset& entry = out[fx_id];
        entry.pan_offset = int_or(record, "pan_offset", 0);
        entry.tilt_offset = int_or(record, "tilt_offset", 0);
        const core::Json* mask = record.find("mask_enabled");
        entry.mask_enabled = mask && core::truthy(*mask);
    }
    return out;
}

bool QmlHomeTrackingSettingsHost::set_external_fixture_offset(const std::string& fx_id,
                                                              const std::string& offset, std::int64_t value) {
    return _bridge->set_external_fixture_offset(QString::fromStdString(fx_id), QString::fromStdString(offset),
                                                core::Json(value));
}

tracking::GlobalSettings QmlHomeTrackingSettingsHost::get_global_settings() const {
    const core::Json record = _bridge->get_global_settings();
    tracking::GlobalSettings out;
    out.deadzone = int_or(record, "deadzone", out.deadzone);
    out.smoothing = int_or(record, "smoothing", out.smoothing);
    out.crossfade_time = real_or(record, "crossfade_time", out.crossfade_time);
    out.rise_sensitivity = int_or(record, "rise_sensitivity", out.rise_sensitivity);
    out.rise_reset_time = real_or(record, "rise_reset_time", out.rise_reset_time);
    out.trackpad_xy_coarse_sensitivity =
        real_or(record, "trackpad_xy_coarse_sensitivity", out.trackpad_xy_coarse_sensitivity);
    out.trackpad_xy_fine_sensitivity =
        real_or(record, "trackpad_xy_fine_sensitivity", out.trackpad_xy_fine_sensitivity);
    return out;
}

bool QmlHomeTrackingSettingsHost::get_mask_enabled(const std::string& fx_id) const {
    return _bridge->get_mask_enabled(QString::fromStdString(fx_id));
}

void QmlHomeTrackingSettingsHost::clear_all_offsets() {
    _bridge->clear_all_offsets();
}

core::Json QmlHomeTrackingSettingsHost::get_save_data() const {
    return _bridge->get_save_data();
}

void QmlHomeTrackingSettingsHost::load_save_data(const core::Json& data) {
    _bridge->load_save_data(data);
}

core::Json QmlHomeTrackingSettingsHost::save_zone() const {
    return _bridge->save_zone();
}

void QmlHomeTrackingSettingsHost::load_zone(const core::Json& data) {
    _bridge->load_zone(data);
}

}  // namespace spotwright::ui::qml_shell
