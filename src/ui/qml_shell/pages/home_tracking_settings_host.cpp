/*
 * Adapts the home page's link interface to the tracking settings bridge: ids pass between
 * std::string and QString, typed caps and controls become JSON, and results come straight back.
 * Calls go down to the bridge synchronously, while its signals come up through connections made
 * once in the constructor. The bridge also gets a pointer to the link's settings, so both sides
 * work on one settings object.
 */
#include "ui/qml_shell/pages/home_tracking_settings_host.h"

#include "tracking/home_records.h"
#include "ui/qml_shell/pages/beam_calibration_view.h"

namespace spotwright::ui::qml_shell {

// The base link is built before the members, which is why settings() can be called and its address
// taken while _bridge is being initialised. An empty make_window is replaced here, so the bridge
// is handed a callable factory in either case.
QmlHomeTrackingSettingsHost::QmlHomeTrackingSettingsHost(
    QObject* parent, const tracking::BeamCalibrationWindowFactory& make_window)
    : tracking::HomeTrackingSettingsLink(parent),
      _bridge(new TrackingSettingsBridge(
          this,
          make_window ? make_window : tracking::BeamCalibrationWindowFactory(make_beam_calibration_window),
          &settings())) {
    using Link = tracking::HomeTrackingSettingsLink;
    using Bridge = TrackingSettingsBridge;
    // These are signal-to-signal connections: a slot connected to the link runs inside the
    // bridge's own emit, before the bridge continues.
    connect(_bridge, &Bridge::offsetsChanged, this, &Link::offsets_changed);
    connect(_bridge, &Bridge::globalSettingsChanged, this, &Link::global_settings_changed);
    connect(_bridge, &Bridge::beamCalibrationStarted, this, &Link::beam_calibration_started);
    connect(_bridge, &Bridge::beamCalibrationStopped, this, &Link::beam_calibration_stopped);
    connect(_bridge, &Bridge::beamRestoreValuesRequested, this, &Link::beam_restore_values_requested);
    connect(_bridge, &Bridge::beamPointSelectionRequested, this, &Link::beam_point_selection_requested);
    connect(_bridge, &Bridge::beamPointPicked, this, &Link::beam_point_picked);
    connect(_bridge, &Bridge::beamDialogOpened, this, &Link::beam_dialog_opened);
    connect(_bridge, &Bridge::beamDialogClosed, this, &Link::beam_dialog_closed);
    // The names differ here: a change of the bridge's status text is what the page hears as
    // beam_status_changed, and beam_status() is the matching read.
    connect(_bridge, &Bridge::_beamStatusTextChanged, this, &Link::beam_status_changed);
    connect(_bridge, &Bridge::beam_dialog_activated, this, &Link::beam_dialog_activated);
}

std::string QmlHomeTrackingSettingsHost::current_fixture_id() const {
    return _bridge->current_fixture_id().toStdString();
}

// Chosen when the id is a QString; the caps are already JSON and go on untouched, a default null
// included.
void QmlHomeTrackingSettingsHost::set_current_fixture(const QString& fixture_id, const QString& fixture_name,
                                                      const core::Json& attr_caps) {
    _bridge->set_current_fixture(fixture_id, fixture_name, attr_caps);
}

// Chosen when the id is a std::string. It brings the typed caps into the JSON form that the other
// overload passes through.
void QmlHomeTrackingSettingsHost::set_current_fixture(const std::string& fx_id, const QString& fixture_name,
                                                      const std::optional<tracking::AttrCaps>& attr_caps) {
    // Stays null when the caps are unknown, while a known but empty map becomes an empty object,
    // so the bridge can tell the two apart. A map with the one entry "a" and 540 becomes {"a":
    // 540}.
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

// The bridge takes control values as JSON only, so the typed map is converted as a whole on every
// call.
void QmlHomeTrackingSettingsHost::on_fixture_values_changed(const tracking::FixtureControls& state_map) {
    _bridge->on_fixture_values_changed(tracking::fixture_controls_to_json(state_map));
}

// The index is not compared with the number of mesh points here.
void QmlHomeTrackingSettingsHost::on_beam_point_clicked(int index) {
    _bridge->on_beam_point_clicked(index);
}

bool QmlHomeTrackingSettingsHost::is_beam_calibrating() const {
    return _bridge->is_beam_calibrating();
}

bool QmlHomeTrackingSettingsHost::is_beam_dialog_visible() const {
    return _bridge->is_beam_dialog_visible();
}

core::Json QmlHomeTrackingSettingsHost::beam_status() const {
    return _bridge->beam_status();
}

quint64 QmlHomeTrackingSettingsHost::beam_dialog_activation_order() const {
    return _bridge->beam_dialog_activation_order();
}

void QmlHomeTrackingSettingsHost::abort_beam_calibration() {
    _bridge->abort_beam_calibration();
}

// An empty optional is passed through as such, which differs from an optional holding an empty
// string.
std::optional<QString> QmlHomeTrackingSettingsHost::beam_abort_question_text() const {
    return _bridge->beam_abort_question_text();
}

// Both callbacks are moved on, so the bridge becomes their holder and may keep them after this
// call returns; whatever they capture must live as long. on_cancel may be empty and is not tested
// on the way.
bool QmlHomeTrackingSettingsHost::request_beam_feed_switch_guard(const QString& zone_id,
                                                                 std::function<void()> on_accept,
                                                                 std::function<void()> on_cancel) {
    return _bridge->request_beam_feed_switch_guard(zone_id, std::move(on_accept), std::move(on_cancel));
}

void QmlHomeTrackingSettingsHost::set_active_zone(const QString& zone_name) {
    _bridge->set_active_zone(zone_name);
}

// nx and ny are forwarded without clamping or scaling.
tracking::BeamValues QmlHomeTrackingSettingsHost::evaluate_beam_values(const std::string& fx_id, double nx,
                                                                       double ny) const {
    return _bridge->evaluate_beam_values(QString::fromStdString(fx_id), nx, ny);
}

// The value is wrapped as a JSON number, so -5 arrives as the number -5 and not as text. The
// result is the bridge's own answer and is the only sign of whether the offset was taken.
bool QmlHomeTrackingSettingsHost::set_external_fixture_offset(const std::string& fx_id,
                                                              const std::string& offset, std::int64_t value) {
    return _bridge->set_external_fixture_offset(QString::fromStdString(fx_id), QString::fromStdString(offset),
                                                core::Json(value));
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
