#include "ui/qml_shell/pages/beam_calibration_host.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>
#include <stdexcept>

#include "core/log.h"
#include "ui/qml_shell/bridge/beam_calibration_bridge.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.pages.beam_calibration_host");

}  // namespace

QmlBeamCalibrationHost::QmlBeamCalibrationHost(QObject* parent)
    : QmlBeamCalibrationHost(parent, pages_dir()) {}

QmlBeamCalibrationHost::QmlBeamCalibrationHost(QObject* parent, const QString& pages_folder)
    : QObject(parent), _engine(std::make_unique<QQmlApplicationEngine>()) {
    registry::configure_engine(*_engine);
    _engine->rootContext()->setContextProperty(QStringLiteral("uiTypography"), registry::typography_bridge());

    _bridge = new BeamCalibrationBridge(this);
    connect(_bridge, &BeamCalibrationBridge::beam_calibration_started, this,
            &QmlBeamCalibrationHost::beam_calibration_started);
    connect(_bridge, &BeamCalibrationBridge::beam_calibration_stopped, this,
            &QmlBeamCalibrationHost::beam_calibration_stopped);
    connect(_bridge, &BeamCalibrationBridge::beam_restore_values_requested, this,
            &QmlBeamCalibrationHost::beam_restore_values_requested);
    connect(_bridge, &BeamCalibrationBridge::selected_point_changed, this,
            &QmlBeamCalibrationHost::selected_point_changed);
    _engine->rootContext()->setContextProperty(QStringLiteral("beamBridge"), _bridge);
    _engine->rootContext()->setContextProperty(QStringLiteral("quickDialogHost"), this);

    const QString page = QDir(pages_folder).absoluteFilePath(QString::fromLatin1(BEAM_CALIBRATION_PAGE));
    _engine->load(QUrl::fromLocalFile(page));
    const auto roots = _engine->rootObjects();
    _window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
    if (!_window) {
        throw std::runtime_error(std::string("Failed to load ") + BEAM_CALIBRATION_PAGE);
    }
    connect(_window, &QWindow::visibleChanged, this, &QmlBeamCalibrationHost::_on_visible_changed);
    LOG.debug("Beam calibration window loaded from {}", page.toStdString());
}

// The engine, and with it the window, goes before the bridge it reads.
QmlBeamCalibrationHost::~QmlBeamCalibrationHost() {
    if (_window) disconnect(_window, nullptr, this, nullptr);
    _engine.reset();
}

QQuickWindow* QmlBeamCalibrationHost::window() const {
    return _window.data();
}

bool QmlBeamCalibrationHost::isVisible() const {
    return _window && _window->isVisible();
}

void QmlBeamCalibrationHost::_on_visible_changed(bool visible) {
    if (!visible) return;
    _close_notified = false;
    emit beam_dialog_opened();
}

void QmlBeamCalibrationHost::_finalize_close() {
    if (_close_notified) return;
    _close_notified = true;
    // The session ends as an abort before anyone hears that the window closed.
    if (_bridge->is_beam_calibrating()) _bridge->stop_calibration(true);
    emit beam_dialog_closed();
}

void QmlBeamCalibrationHost::requestClose() {
    _finalize_close();
    if (!_window) return;
    _close_direct = true;
    emit closeDirectChanged();
    _window->close();
    _close_direct = false;
    emit closeDirectChanged();
}

bool QmlBeamCalibrationHost::is_beam_calibrating() const {
    return _bridge->is_beam_calibrating();
}

core::Json QmlBeamCalibrationHost::get_beam_status(const QString& fixture_id) const {
    return _bridge->get_beam_status(fixture_id);
}

core::Json QmlBeamCalibrationHost::evaluate_beam_values(const QString& fixture_id, double nx,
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

bool QmlBeamCalibrationHost::request_feed_switch_guard(const QString&, std::function<void()> on_accept,
                                                       std::function<void()> on_cancel) {
    if (!isVisible()) return false;
    _bridge->_confirm(
        QStringLiteral("Abort Beam Calibration"),
        QStringLiteral("Beam calibration is still active.\n\nDo you want to abort this calibration?"),
        std::move(on_accept), QStringLiteral("Abort calibration"), QStringLiteral("warning"),
        std::move(on_cancel));
    return true;
}

void QmlBeamCalibrationHost::open_for_fixture(QWindow* parent_window) {
    if (_bridge->current_fixture_id().isEmpty() || !_window) return;
    if (_bridge->current_mode() == BEAM_OFF) {
        _bridge->_alert(QStringLiteral("Beam Compensation"),
                        QStringLiteral("Select a mode (Iris, Zoom, or Zoom + Focus) before calibration."),
                        QStringLiteral("info"));
        return;
    }
    if (parent_window) _window->setTransientParent(parent_window);
    _bridge->refresh();
    _window->show();
    _window->raise();
    _window->requestActivate();
}

}  // namespace spotwright::ui::qml_shell
