/*
 * Hosts the window for mesh editing and fixture calibration around a CalibrationPanelBridge, whose
 * signals it passes on under the same names. Whenever the window hides, _end_session_on_close
 * runs. The two switch guards put a question to the operator, but only while the window is
 * visible. Discarding a mesh edit first hands the points from before the edit to the restore
 * callback, then drops the edit on the bridge.
 */
#include "ui/qml_shell/pages/calibration_host.h"

#include "core/log/log.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.pages.calibration_host");

}  // namespace

QmlCalibrationHost::QmlCalibrationHost(RestoreMeshCallback restore_mesh_cb, QObject* parent)
    : QmlQuickWindowHost(parent), _restore_mesh_cb(std::move(restore_mesh_cb)) {
    _bridge = new CalibrationPanelBridge();
    using B = CalibrationPanelBridge;
    using H = QmlCalibrationHost;
    connect(_bridge, &B::mesh_edit_started, this, &H::mesh_edit_started);
    connect(_bridge, &B::mesh_edit_stopped, this, &H::mesh_edit_stopped);
    connect(_bridge, &B::mesh_cleared, this, &H::mesh_cleared);
    connect(_bridge, &B::calibration_started, this, &H::calibration_started);
    connect(_bridge, &B::calibration_stopped, this, &H::calibration_stopped);
    connect(_bridge, &B::calibration_data_changed, this, &H::calibration_data_changed);
    connect(_bridge, &B::restore_fixture_values, this, &H::restore_fixture_values);
    connect(_bridge, &B::calibrated_points_changed, this, &H::calibrated_points_changed);
    connect(_bridge, &B::selected_point_changed, this, &H::selected_point_changed);
    // The bridge has an owner before load_window runs, so a page that fails to load does not leak
    // it.
    _bridge->setParent(this);
    load_window(QString::fromLatin1(CALIBRATION_PAGE),
                {{QStringLiteral("calibrationBridge"), context_object(_bridge)}});
    // Clicks on the stage, the Plan and the pad leave it in sight above the main window.
    set_tool_window(place_over_left_column);
    // Tied to visibility rather than to one close call, so a hide by another way ends the session
    // too.
    connect(this, &QmlQuickWindowHost::visibleChanged, this, [this] {
        if (!isVisible()) _end_session_on_close();
    });
}

void QmlCalibrationHost::discardMeshAndPrepareClose() {
    // Taken first, while the bridge still has the edit open.
    const QList<QPointF> points = _bridge->mesh_points_before_edit();
    if (_restore_mesh_cb) {
        // A callback that throws is logged and goes no further, so discard_mesh_edit below still
        // runs and the edit is not left open.
        try {
            _restore_mesh_cb(points);
        } catch (...) {
            LOG.log_caught(core::log::Level::Warning, "restore_mesh_cb failed during discard close");
        }
    }
    _bridge->discard_mesh_edit();
}

bool QmlCalibrationHost::request_mesh_switch_guard(const QString&, std::function<void()> on_accept,
                                                   std::function<void()> on_cancel) {
    // On false neither callback is kept or run, so the caller has to carry on by itself.
    if (!isVisible()) return false;
    _bridge->_confirm(QStringLiteral("Abort Mesh Edit"),
                      QStringLiteral("Mesh editing is still active on this feed.\n\nDo you want to discard "
                                     "the current mesh edit and switch to another feed?"),
                      std::move(on_accept), QStringLiteral("Discard edits"), QStringLiteral("warning"),
                      std::move(on_cancel));
    raise_();
    activateWindow();
    return true;
}

bool QmlCalibrationHost::request_calibration_switch_guard(const QString&, std::function<void()> on_accept,
                                                          std::function<void()> on_cancel) {
    if (!isVisible()) return false;
    // With an empty label and the id fx7 the question names 'fx7'; with both empty it reads
    // 'current fixture'.
    QString label = current_fixture_label();
    if (label.isEmpty()) label = current_fixture_id();
    if (label.isEmpty()) label = QStringLiteral("current fixture");
    _bridge->_confirm(QStringLiteral("Abort Calibration"),
                      QStringLiteral("Calibration is still active for '") + label +
                          QStringLiteral("'.\n\nDo you want to abort this calibration?"),
                      std::move(on_accept), QStringLiteral("Abort calibration"), QStringLiteral("danger"),
                      std::move(on_cancel));
    // The question comes forward with its window, so it never waits unseen.
    raise_();
    activateWindow();
    return true;
}

}  // namespace spotwright::ui::qml_shell
