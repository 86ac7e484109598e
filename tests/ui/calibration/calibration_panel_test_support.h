// A position calibration bridge wired as the program wires it: a recorder of every signal it
// emits, in order, and listeners that call back into it during an emission as the canvas controller
// (mesh_edit_stopped hands the canvas mesh back) and the home page hub (mesh_cleared empties the
// canvas mesh, restore_fixture_values comes straight back as live values) do.
#pragma once

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "../signal_log_support.h"
#include "core/json.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::test::calibration {

using ui::qml_shell::CalibrationPanelBridge;

// The twenty notify signals in the order one refresh emits them.
inline const QStringList REFRESH_ORDER = {
    "_showContentChanged",        "_step1StateChanged",        "_meshButtonLabelChanged",
    "_meshButtonCheckedChanged",  "_meshButtonEnabledChanged", "_clearButtonEnabledChanged",
    "_pointsLabelChanged",        "_calibratingChanged",       "_allVisitedChanged",
    "_canStartChanged",           "_startLabelIdleChanged",    "_completedChanged",
    "_calibrationSummaryChanged", "_statusTextChanged",        "_pointStatusChanged",
    "_pointStatusVisibleChanged", "_fixturesDoneChanged",      "_rowsChanged",
    "_tableVisibleChanged",       "_currentRowChanged"};

class SignalRecorder : public SignalLog {
public:
    explicit SignalRecorder(CalibrationPanelBridge& bridge) : SignalLog(REFRESH_ORDER) {
        log_plain_signals(bridge, CalibrationPanelBridge::staticMetaObject);
        connect(&bridge, &CalibrationPanelBridge::restore_fixture_values, this, [this](int pan, int tilt) {
            log(QStringLiteral("restore_fixture_values(%1,%2)").arg(pan).arg(tilt));
        });
        connect(&bridge, &CalibrationPanelBridge::calibrated_points_changed, this, [this](const QVariant& v) {
            QStringList items;
            for (int index : v.value<QList<int>>()) items << QString::number(index);
            log(QStringLiteral("calibrated_points_changed[%1]").arg(items.join(u',')));
        });
        connect(&bridge, &CalibrationPanelBridge::selected_point_changed, this,
                [this](int index) { log(QStringLiteral("selected_point_changed(%1)").arg(index)); });
        connect(&bridge, &CalibrationPanelBridge::alertRequested, this,
                [this](const QString& title, const QString& body, const QString& severity) {
                    log(QStringLiteral("alertRequested(%1)").arg(title));
                    alerts.push_back({title, body, severity});
                });
        connect(&bridge, &CalibrationPanelBridge::confirmRequested, this,
                [this](const QString& title, const QString&, const QString&, const QString&) {
                    log(QStringLiteral("confirmRequested(%1)").arg(title));
                });
    }
};

// The bridge with the recorder and the re-entering listeners, connected in that order.
struct WiredBridge {
    WiredBridge() : WiredBridge(CalibrationPanelBridge::FitFunction(&core::calibration_math::delaunay_fit)) {}
    explicit WiredBridge(CalibrationPanelBridge::FitFunction fit) : bridge(std::move(fit)), recorder(bridge) {
        QObject::connect(&bridge, &CalibrationPanelBridge::mesh_edit_stopped, &bridge,
                         [this] { bridge.set_mesh_points(canvas_points); });
        QObject::connect(&bridge, &CalibrationPanelBridge::mesh_cleared, &bridge,
                         [this] { canvas_points.clear(); });
        QObject::connect(&bridge, &CalibrationPanelBridge::restore_fixture_values, &bridge,
                         [this](int pan, int tilt) { bridge.on_fixture_values_changed(pan, tilt); });
    }

    // The canvas editor's report of a changed mesh.
    void canvas_edit(const QList<QPointF>& points) {
        canvas_points = points;
        bridge.on_mesh_changed(points);
    }
    // A whole mesh edit, ended with the programmatic finish (no three-point rule).
    void edit_mesh(const QList<QPointF>& points) {
        bridge.startMeshEdit();
        canvas_edit(points);
        bridge.finish_mesh_edit();
    }
    // A whole session: each point clicked and the fixture reported at (pan, tilt) there.
    void calibrate(const QString& fixture_id, const QList<std::pair<int, int>>& aims) {
        bridge.set_current_fixture(fixture_id);
        bridge.startStopCalibration();
        for (int i = 0; i < aims.size(); ++i) {
            bridge.on_point_clicked(i);
            bridge.on_fixture_values_changed(aims[i].first, aims[i].second);
        }
        bridge.startStopCalibration();
    }

    CalibrationPanelBridge bridge;
    SignalRecorder recorder;
    QList<QPointF> canvas_points;
};

}  // namespace spotwright::test::calibration
