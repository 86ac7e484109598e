/*
 * Runs the beam calibration window around a bridge that does the calibration itself: calls go down
 * to the bridge, and its session signals come back up through the host. Besides the bridge, the
 * host keeps only a mark that the current showing has been reported closed. Showing the window
 * clears that mark and sends beam_dialog_opened; the close hook and the hide both lead to
 * _finalize_close, where the first to arrive does the work. open_for_fixture needs a fixture, and
 * a mode other than off, set beforehand.
 */
#include "ui/qml_shell/pages/beam_calibration_host.h"

#include <QWidget>
#include <QWindow>

#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

namespace spotwright::ui::qml_shell {

QmlBeamCalibrationHost::QmlBeamCalibrationHost(QObject* parent) : QmlBeamCalibrationHost(parent, QString()) {}

QmlBeamCalibrationHost::QmlBeamCalibrationHost(QObject* parent, const QString& pages_folder)
    : QmlQuickWindowHost(parent, {}, pages_folder) {
    _bridge = new BeamCalibrationBridge();
    // The signals are wired before the page loads, so one sent during loading is relayed too.
    connect(_bridge, &BeamCalibrationBridge::beam_calibration_started, this,
            &QmlBeamCalibrationHost::beam_calibration_started);
    connect(_bridge, &BeamCalibrationBridge::beam_calibration_stopped, this,
            &QmlBeamCalibrationHost::beam_calibration_stopped);
    connect(_bridge, &BeamCalibrationBridge::beam_restore_values_requested, this,
            &QmlBeamCalibrationHost::beam_restore_values_requested);
    connect(_bridge, &BeamCalibrationBridge::point_picked, this, &QmlBeamCalibrationHost::point_picked);
    connect(_bridge, &BeamCalibrationBridge::selected_point_changed, this,
            &QmlBeamCalibrationHost::selected_point_changed);
    // Parented before load_window, which can throw: the QObject base then deletes the bridge along
    // with its other children as the constructor unwinds.
    _bridge->setParent(this);
    load_window(QString::fromLatin1(BEAM_CALIBRATION_PAGE),
                {{QStringLiteral("beamBridge"), context_object(_bridge)}});
    // Clicks on the stage and the fixture panel leave it in sight above the main window.
    set_tool_window(place_over_left_column);
    connect(this, &QmlQuickWindowHost::visibleChanged, this, &QmlBeamCalibrationHost::_on_visible_changed);
}

void QmlBeamCalibrationHost::_on_visible_changed() {
    if (!isVisible()) {
        // A window hidden past the host's close (the window system's, a page's own) ends the same.
        _finalize_close();
        return;
    }
    // Cleared before the signal goes out: a slot that closes the window at once must find the mark
    // down, or that close would go unreported.
    _close_notified = false;
    emit beam_dialog_opened();
}

void QmlBeamCalibrationHost::_finalize_close() {
    // A close through the host comes twice, first from _before_close and then from the hide that
    // follows; the second call ends here, so listeners get one beam_dialog_closed.
    if (_close_notified) return;
    // Set before the calls below, since a slot they run may hide the window and enter this method
    // again.
    _close_notified = true;
    // The session ends as an abort before anyone hears that the window closed.
    if (_bridge->is_beam_calibrating()) _bridge->stop_calibration(true);
    emit beam_dialog_closed();
}

bool QmlBeamCalibrationHost::is_beam_calibrating() const {
    return _bridge->is_beam_calibrating();
}

core::Json QmlBeamCalibrationHost::get_beam_status(const QString& fixture_id) const {
    return _bridge->get_beam_status(fixture_id);
}

tracking::BeamValues QmlBeamCalibrationHost::evaluate_beam_values(const QString& fixture_id, double nx,
                                                                  double ny) const {
    return _bridge->evaluate_beam_values(fixture_id, nx, ny);
}

core::Json QmlBeamCalibrationHost::get_save_data() const {
    return _bridge->get_save_data();
}

void QmlBeamCalibrationHost::load_save_data(const core::Json& raw_beam) {
    _bridge->load_save_data(raw_beam);
}
void QmlBeamCalibrationHost::reset_calibration_data_only() {
    _bridge->reset_calibration_data_only();
}
void QmlBeamCalibrationHost::clear_beam_data() {
    _bridge->clear_beam_data();
}
void QmlBeamCalibrationHost::set_active_zone(const QString& zone_name) {
    _bridge->set_active_zone(zone_name);
}
void QmlBeamCalibrationHost::set_active_fixture(const QString& fixture_id, const QString& fixture_name,
                                                const core::Json& attr_caps) {
    _bridge->set_active_fixture(fixture_id, fixture_name, attr_caps);
}
void QmlBeamCalibrationHost::set_mode(const QString& mode) {
    _bridge->set_mode(mode);
}
void QmlBeamCalibrationHost::set_mesh_points(const core::Json& points) {
    _bridge->set_mesh_points(points);
}
void QmlBeamCalibrationHost::set_mesh_points(const QList<QPointF>& points) {
    _bridge->set_mesh_points(points);
}
void QmlBeamCalibrationHost::on_fixture_values_changed(const core::Json& state_map) {
    _bridge->on_fixture_values_changed(state_map);
}
void QmlBeamCalibrationHost::on_point_clicked(int index) {
    _bridge->on_point_clicked(index);
}
void QmlBeamCalibrationHost::abort_calibration() {
    _bridge->stop_calibration(true);
}

void QmlBeamCalibrationHost::warn(const QString& title, const QString& body) {
    _bridge->_alert(title, body, QStringLiteral("warning"));
}

bool QmlBeamCalibrationHost::request_feed_switch_guard(const QString&, std::function<void()> on_accept,
                                                       std::function<void()> on_cancel) {
    // The zone id is not read, as the question names no feed. True means only that the question
    // was put, not how it was answered.
    if (!isVisible()) return false;
    _bridge->_confirm(
        QStringLiteral("Abort Beam Calibration"),
        QStringLiteral("Beam calibration is still active.\n\nDo you want to abort this calibration?"),
        // The abort drops what the session recorded: red, and not the answer Enter takes.
        std::move(on_accept), QStringLiteral("Abort calibration"), QStringLiteral("danger"),
        std::move(on_cancel));
    return true;
}

void QmlBeamCalibrationHost::open_for_fixture(QObject* parent_window) {
    if (_bridge->current_fixture_id().isEmpty()) return;
    if (_bridge->current_mode() == BEAM_OFF) {
        _bridge->_alert(QStringLiteral("Beam Compensation"),
                        QStringLiteral("Select a mode (Iris, Zoom, or Zoom + Focus) before calibration."),
                        QStringLiteral("info"));
        return;
    }
    if (parent_window) {
        QWindow* quick_parent = nullptr;
        // windowHandle is null for a widget that has no native window yet; the QWindow cast fails
        // on a widget too, so the parent is then cleared rather than kept.
        if (auto* widget = qobject_cast<QWidget*>(parent_window)) quick_parent = widget->windowHandle();
        if (!quick_parent) quick_parent = qobject_cast<QWindow*>(parent_window);
        set_parent_window(quick_parent);
    }
    // Comes before show, so the slots of beam_dialog_opened run after the refresh.
    _bridge->refresh();
    show();
    raise_();
    activateWindow();
}

}  // namespace spotwright::ui::qml_shell
