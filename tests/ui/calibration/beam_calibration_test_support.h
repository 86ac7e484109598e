// A beam calibration bridge wired as the program wires it: a recorder of every signal it emits, in
// order, and the home page hub's echo, which writes a restore request into the fixture one
// attribute after the other, each write coming straight back as a new state map.
#pragma once

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <map>
#include <vector>

#include "../signal_log_support.h"
#include "core/json.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

namespace spotwright::test::beam {

using ui::qml_shell::BeamCalibrationBridge;
using ui::qml_shell::BeamEntry;
using ui::qml_shell::BeamPoint;

// The 22 notify signals in the order one refresh emits them.
inline const QStringList REFRESH_ORDER = {
    "_showContentChanged", "_emptyStateMessageChanged",  "_emptyStateHintChanged", "_fixtureNameChanged",
    "_zoneNameChanged",    "_modeLabelChanged",          "_columnsChanged",        "_calibratingChanged",
    "_allVisitedChanged",  "_canStartChanged",           "_startLabelIdleChanged", "_completedChanged",
    "_canComputeChanged",  "_isComputedChanged",         "_computeStatusChanged",  "_statusTextChanged",
    "_pointStatusChanged", "_pointStatusVisibleChanged", "_fixturesDoneChanged",   "_rowsChanged",
    "_currentRowChanged",  "_tableVisibleChanged"};

class BeamRecorder : public SignalLog {
public:
    explicit BeamRecorder(BeamCalibrationBridge& bridge) : SignalLog(REFRESH_ORDER) {
        log_plain_signals(bridge, BeamCalibrationBridge::staticMetaObject);
        connect(&bridge, &BeamCalibrationBridge::selected_point_changed, this,
                [this](int index) { log(QStringLiteral("selected_point_changed(%1)").arg(index)); });
        connect(&bridge, &BeamCalibrationBridge::beam_restore_values_requested, this,
                [this](const QVariantMap& v) {
                    QStringList items;
                    for (auto it = v.begin(); it != v.end(); ++it)
                        items << it.key() + u'=' + it.value().toString();
                    log(QStringLiteral("restore(%1)").arg(items.join(u',')));
                });
        connect(&bridge, &BeamCalibrationBridge::alertRequested, this,
                [this](const QString& title, const QString& body, const QString& severity) {
                    log(QStringLiteral("alert(%1)").arg(title));
                    alerts.push_back({title, body, severity});
                });
    }
};

// The selected-fixture state map of one fixture with these live values.
inline core::Json state_map(const QString& fixture_id, const std::map<QString, std::int64_t>& values) {
    core::JsonObject attrs;
    for (const auto& [attr, value] : values)
        attrs.set(attr.toStdString(), core::JsonObject{{"value", value}});
    return core::JsonObject{
        {fixture_id.toStdString(), core::JsonObject{{"attrs", core::Json(std::move(attrs))}}}};
}

// A 3 x 3 mesh over the frame, row by row.
inline QList<QPointF> grid3() {
    QList<QPointF> points;
    for (double y : {0.1, 0.5, 0.9}) {
        for (double x : {0.1, 0.5, 0.9}) points.append(QPointF(x, y));
    }
    return points;
}

// The bridge with the recorder and the hub's echo, connected in that order.
struct WiredBeam {
    WiredBeam() : recorder(bridge) {
        QObject::connect(&bridge, &BeamCalibrationBridge::beam_restore_values_requested, &bridge,
                         [this](const QVariantMap& values) {
                             // The hub writes the attributes in the mode's order.
                             for (const char* attr : {"iris", "zoom", "focus"}) {
                                 const QString name = QString::fromLatin1(attr);
                                 if (!values.contains(name)) continue;
                                 live[name] = values.value(name).toLongLong();
                                 report();
                                 echoed.push_back(current_point());
                             }
                         });
    }

    // A fixture with zoom and focus on 16 bits, in this mode, on the 3 x 3 mesh.
    void setup(const QString& fixture_id, const QString& mode) {
        bridge.set_mesh_points(grid3());
        bridge.set_active_fixture(fixture_id, QString(),
                                  core::JsonObject{{"zoom", 65535}, {"focus", 65535}, {"iris", 255}});
        bridge.set_mode(mode);
    }
    void report() { bridge.on_fixture_values_changed(state_map(bridge.current_fixture_id(), live)); }
    // The stored record of the selected point (empty when none).
    BeamPoint current_point() {
        const BeamEntry* entry = bridge._beam_entry();
        if (!entry) return {};
        const auto it = entry->calib_data.find(bridge.currentRow());
        return it == entry->calib_data.end() ? BeamPoint{} : it->second;
    }
    // One session: each point clicked and the fixture set to values(i) there.
    template <typename Values>
    void calibrate_all(Values values) {
        bridge.startStopCalibration();
        for (int i = 0; i < bridge.mesh_points().size(); ++i) {
            bridge.on_point_clicked(i);
            for (const auto& [attr, value] : values(i)) live[attr] = value;
            report();
        }
        bridge.startStopCalibration();
    }

    BeamCalibrationBridge bridge;
    BeamRecorder recorder;
    std::map<QString, std::int64_t> live;
    std::vector<BeamPoint> echoed;
};

}  // namespace spotwright::test::beam
