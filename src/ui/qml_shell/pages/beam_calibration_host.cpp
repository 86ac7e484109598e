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
    if (visible) {
        emit beam_dialog_opened();
    } else {
        // A session still running would be aborted here; none can run yet.
        abort_calibration();
        emit beam_dialog_closed();
    }
}

bool QmlBeamCalibrationHost::is_beam_calibrating() const {
    return false;
}

core::Json QmlBeamCalibrationHost::get_beam_status(const QString&) const {
    return core::Json::object();
}

core::Json QmlBeamCalibrationHost::evaluate_beam_values(const QString&, double, double) const {
    return core::Json::object();
}

core::Json QmlBeamCalibrationHost::get_save_data() const {
    return core::Json::object();
}

void QmlBeamCalibrationHost::load_save_data(const core::Json&) {}
void QmlBeamCalibrationHost::reset_calibration_data_only() {}
void QmlBeamCalibrationHost::clear_beam_data() {}
void QmlBeamCalibrationHost::set_active_zone(const QString&) {}
void QmlBeamCalibrationHost::set_active_fixture(const QString&, const QString&, const core::Json&) {}
void QmlBeamCalibrationHost::set_mode(const QString&) {}
void QmlBeamCalibrationHost::set_mesh_points(const core::Json&) {}
void QmlBeamCalibrationHost::on_fixture_values_changed(const core::Json&) {}
void QmlBeamCalibrationHost::on_point_clicked(int) {}
void QmlBeamCalibrationHost::abort_calibration() {}

bool QmlBeamCalibrationHost::request_feed_switch_guard(const QString&, std::function<void()>,
                                                       std::function<void()>) {
    // Hidden, or shown with no session to lose: the feed may switch without asking.
    return false;
}

void QmlBeamCalibrationHost::open_for_fixture(QWindow*) {
    // The bridge has no current fixture until beam calibration lands.
}

}  // namespace spotwright::ui::qml_shell
