// The panel's texts and its point table, computed from the bridge's fields at every read.
#include <QVariantMap>

#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

const QString NO_VALUE = QStringLiteral("—");

}  // namespace

// The default covers MESH_LOCKED, CALIBRATING and COMPUTED, the states in which a finished mesh
// exists.
QString CalibrationPanelBridge::step1State() const {
    switch (_state) {
        case CalibState::MESH_EDIT:
            return QStringLiteral("active");
        case CalibState::IDLE:
            return QStringLiteral("idle");
        default:
            return QStringLiteral("done");
    }
}

QString CalibrationPanelBridge::meshButtonLabel() const {
    switch (_state) {
        case CalibState::MESH_EDIT:
            return QStringLiteral("Finish Mesh");
        case CalibState::IDLE:
            return QStringLiteral("Start Mesh");
        default:
            return QStringLiteral("Edit Mesh");
    }
}

// The hint appears for one or two points, not for none: 2 gives "2 / 24 points  ·  min. 3
// required", 0 gives "0 / 24 points".
QString CalibrationPanelBridge::pointsLabel() const {
    QString text = QString::number(_point_count) + QStringLiteral(" / ") +
                   QString::number(qml_shell::MAX_CALIBRATION_POINTS) + QStringLiteral(" points");
    if (_point_count == 1 || _point_count == 2) text += QStringLiteral("  ·  min. 3 required");
    return text;
}

// The first open step wins: mesh, then a running session, then the choice of a fixture, then its
// result. Without points the answer is "Add points first" in every state.
QString CalibrationPanelBridge::statusText() const {
    if (_state == CalibState::IDLE || _state == CalibState::MESH_EDIT || _point_count == 0) {
        return _point_count > 0 ? QStringLiteral("Finish the mesh first")
                                : QStringLiteral("Add points first");
    }
    const QString label = current_fixture_label();
    if (_state == CalibState::CALIBRATING) return QStringLiteral("Calibrating: ") + label;
    if (_current_fixture_id.isEmpty()) return QStringLiteral("Select a fixture on the plan first");
    if (completed()) {
        // Completed says that all points were recorded, not that a map could be fitted from them;
        // a completed fixture without a map is told to be adjusted.
        return (_has_map(_current_fixture_id) ? QStringLiteral("Calibration ready ✓ — ")
                                              : QStringLiteral("Calibration needs adjustment — ")) +
               label;
    }
    return QStringLiteral("Ready — fixture: ") + label;
}

// Both wordings announce the same result, the return to the values from before the session; they
// differ in whether points are still unvisited.
QString CalibrationPanelBridge::abortQuestionText() const {
    const QString label = current_fixture_label();
    return allVisited()
               ? QStringLiteral("Cancelling puts back the values '%1' had before this session.").arg(label)
               : QStringLiteral(
                     "Not every point has been visited. Aborting discards the values recorded in "
                     "this session for '%1'.")
                     .arg(label);
}

QString CalibrationPanelBridge::pointStatus() const {
    if (_state != CalibState::CALIBRATING) return QString();
    // Holds the closing bracket but not the opening one, which each text below adds: 2 of 6
    // visited gives "Click a point on the overlay  (2/6 done)". A change to one side needs the
    // other.
    const QString progress = QString::number(_session_visited.size()) + QStringLiteral("/") +
                             QString::number(_point_count) + QStringLiteral(" done)");
    const int i = _current_point_idx;
    if (i < 0) return QStringLiteral("Click a point on the overlay  (") + progress;
    // Indices count from 0 and the user's numbers from 1, here as in rows().
    const QString number = QStringLiteral("Point ") + QString::number(i + 1);
    if (const PointValues* values = _current_values()) {
        const auto found = values->find(i);
        if (found != values->end()) {
            return number + QStringLiteral(" ✓  pan=") + QString::number(found->second.first) +
                   QStringLiteral("  tilt=") + QString::number(found->second.second) + QStringLiteral("  (") +
                   progress;
        }
    }
    return number + QStringLiteral("  — aim fixture, values saved live  (") + progress;
}

// Makes one row for each point of the mesh, in index order, so a row's position is the index
// onRowClicked() takes. Recorded values beyond the mesh do not show, and a fixture without an
// entry gives rows that all read "missing".
QVariantList CalibrationPanelBridge::rows() const {
    const PointValues* values = _current_values();
    QVariantList out;
    out.reserve(_point_count);
    for (int i = 0; i < _point_count; ++i) {
        QStringList cells{QString::number(i + 1), NO_VALUE, NO_VALUE};
        QString state = QStringLiteral("missing");
        if (values) {
            const auto found = values->find(i);
            if (found != values->end()) {
                cells[1] = QString::number(found->second.first);
                cells[2] = QString::number(found->second.second);
                state = QStringLiteral("ok");
            }
        }
        QVariantMap row;
        row.insert(QStringLiteral("cells"), cells);
        row.insert(QStringLiteral("state"), state);
        out.push_back(row);
    }
    return out;
}

// During a session the table shows even with nothing recorded, so that points can be picked from
// its rows; otherwise the fixture needs at least one recorded value.
bool CalibrationPanelBridge::tableVisible() const {
    if (_point_count <= 0 || _current_fixture_id.isEmpty()) return false;
    if (_state == CalibState::CALIBRATING) return true;
    const PointValues* values = _current_values();
    return values && !values->empty();
}

}  // namespace spotwright::ui::qml_shell
