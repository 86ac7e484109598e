/*
 * Puts the calibration window host behind the home page's link interface and converts on the way:
 * ids between std::string and QString, point values to doubles, calibrated indices from a QVariant
 * to a list. Signals are wired once in the constructor; after that each call goes down to the host
 * and its answer comes straight back. Besides the host pointer, the only state here is the
 * transform snapshot with the maps it was built from, reused until the host's maps differ.
 */
#include "ui/qml_shell/pages/calibration_host_link.h"

#include "ui/qml_shell/pages/calibration_host.h"

namespace spotwright::ui::qml_shell {

// The host is made in the initialiser list, so `_host` is set before the first connect. If its
// page does not load, the exception leaves this constructor too and no link exists.
CalibrationHostLink::CalibrationHostLink(QObject* parent, tracking::RestoreMeshCallback restore_mesh_cb)
    : tracking::HomeCalibrationLink(parent), _host(new QmlCalibrationHost(std::move(restore_mesh_cb), this)) {
    using H = QmlCalibrationHost;
    using L = tracking::HomeCalibrationLink;
    connect(_host, &H::mesh_edit_started, this, &L::mesh_edit_started);
    connect(_host, &H::window_activated, this, &L::window_activated);
    connect(_host, &H::mesh_edit_stopped, this, &L::mesh_edit_stopped);
    // The link's signal takes QList<int>, hence the lambda; a variant that cannot be converted
    // arrives as an empty list.
    connect(_host, &H::calibrated_points_changed, this,
            [this](const QVariant& indices) { emit calibrated_points_changed(indices.value<QList<int>>()); });
    connect(_host, &H::selected_point_changed, this, &L::selected_point_changed);
    connect(_host, &H::calibration_started, this, &L::calibration_started);
    connect(_host, &H::calibration_stopped, this, &L::calibration_stopped);
    connect(_host, &H::calibration_data_changed, this, &L::calibration_data_changed);
    connect(_host, &H::mesh_cleared, this, &L::mesh_cleared);
    connect(_host, &H::restore_fixture_values, this, &L::restore_fixture_values);
    connect(_host, &H::finished, this, &L::finished);
}

tracking::SharedTransforms CalibrationHostLink::get_transforms() const {
    // Maps are never changed once made, so the same pointers mean the same records.
    const PositionMaps& current = _host->transforms();
    // The null test matters before the first build: with no maps at all, `current` equals the
    // still empty source, and the comparison alone would return a null pointer instead of an empty
    // record.
    if (_snapshot && current == _snapshot_source) return _snapshot;
    auto transforms = std::make_shared<tracking::FixtureTransforms>();
    for (const auto& [fx_id, map] : current) {
        // A fixture whose map is null gets no entry: {a: map, b: null} gives a record with a
        // alone.
        if (map) transforms->emplace(fx_id, *map);
    }
    // Source and snapshot change as a pair, or the next comparison would vouch for the wrong
    // record. A reader still holding the earlier snapshot keeps it as it was.
    _snapshot_source = current;
    _snapshot = std::move(transforms);
    return _snapshot;
}

void CalibrationHostLink::set_active_zone(const QString& name) {
    _host->set_active_zone(name);
}
void CalibrationHostLink::load_zone(const core::Json& data) {
    _host->load_zone(data);
}
void CalibrationHostLink::load_save_data(const core::Json& data) {
    _host->load_save_data(data);
}
core::Json CalibrationHostLink::get_save_data() const {
    return _host->get_save_data();
}
QList<QPointF> CalibrationHostLink::mesh_points() const {
    return _host->mesh_points();
}
void CalibrationHostLink::set_mesh_points(const QList<QPointF>& points) {
    _host->set_mesh_points(points);
}
void CalibrationHostLink::on_mesh_changed(const QList<QPointF>& points) {
    _host->on_mesh_changed(points);
}
void CalibrationHostLink::on_point_clicked(int index) {
    _host->on_point_clicked(index);
}
bool CalibrationHostLink::is_mesh_editing() const {
    return _host->is_mesh_editing();
}
std::string CalibrationHostLink::current_fixture_id() const {
    return _host->current_fixture_id().toStdString();
}

std::optional<std::pair<double, double>> CalibrationHostLink::get_fixture_point_values(
    const std::string& fx_id, int point_index) const {
    const auto values = _host->get_fixture_point_values(QString::fromStdString(fx_id), point_index);
    // No recorded pair stays an empty optional, so it cannot be mistaken for a pan and tilt of 0.
    if (!values) return std::nullopt;
    return std::pair<double, double>(static_cast<double>(values->first), static_cast<double>(values->second));
}

bool CalibrationHostLink::isVisible() const {
    return _host->isVisible();
}
quint64 CalibrationHostLink::activation_order() const {
    return _host->activation_order();
}
void CalibrationHostLink::on_fixture_values_changed(std::int64_t pan, std::int64_t tilt) {
    _host->on_fixture_values_changed(static_cast<int>(pan), static_cast<int>(tilt));
}

bool CalibrationHostLink::is_calibrating() const {
    return _host->is_calibrating();
}
bool CalibrationHostLink::set_current_fixture(const std::string& fx_id, const QString& fx_name,
                                              bool force_abort) {
    return _host->set_current_fixture(QString::fromStdString(fx_id), fx_name, force_abort);
}
bool CalibrationHostLink::request_calibration_switch_guard(const QString& zone_id,
                                                           std::function<void()> on_accept,
                                                           std::function<void()> on_cancel) {
    return _host->request_calibration_switch_guard(zone_id, std::move(on_accept), std::move(on_cancel));
}
void CalibrationHostLink::show() {
    _host->show();
}
void CalibrationHostLink::raise_() {
    _host->raise_();
}
void CalibrationHostLink::activateWindow() {
    _host->activateWindow();
}
std::optional<QString> CalibrationHostLink::current_fixture_label() const {
    return _host->current_fixture_label();
}
int CalibrationHostLink::fixtures_recorded_at(const QPointF& point) const {
    return _host->bridge()->fixtures_recorded_at(point);
}
void CalibrationHostLink::warn(const QString& title, const QString& body) {
    _host->bridge()->_alert(title, body, QStringLiteral("warning"));
}
bool CalibrationHostLink::discard_mesh_edit() {
    _host->discard_mesh_edit();
    return true;
}
// The host's own answer is dropped: true means the call was passed on, not that a session was
// running.
bool CalibrationHostLink::abort_calibration() {
    _host->abort_calibration();
    return true;
}
// Gives a text only when the bridge reports the session as changed; nullopt means there is nothing
// to ask about.
std::optional<QString> CalibrationHostLink::abort_question_text() const {
    const CalibrationPanelBridge* bridge = _host->bridge();
    if (!bridge->sessionChanged()) return std::nullopt;
    return bridge->abortQuestionText();
}
// The optional holds a value on every path here. A hidden window gives an optional containing
// false, so callers must read the value inside; testing the optional itself would give true.
std::optional<bool> CalibrationHostLink::request_mesh_switch_guard(const QString& zone_id,
                                                                   std::function<void()> on_accept,
                                                                   std::function<void()> on_cancel) {
    return _host->request_mesh_switch_guard(zone_id, std::move(on_accept), std::move(on_cancel));
}

}  // namespace spotwright::ui::qml_shell
