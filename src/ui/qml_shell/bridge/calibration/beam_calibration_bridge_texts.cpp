// The beam calibration window's texts and point table.
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

// Turns "focus" into "Focus"; an empty name stays empty.
QString column_title(const QString& attr) {
    return attr.left(1).toUpper() + attr.mid(1);
}

}  // namespace

QString BeamCalibrationBridge::abortQuestionText() const {
    return allVisited() ? QStringLiteral("Aborting puts back the values '%1' had before this session.")
                              .arg(fixtureName())
                        : QStringLiteral(
                              "Not every point has been visited. Aborting discards the values set in this "
                              "session for '%1'.")
                              .arg(fixtureName());
}

// The point number comes first, then the mode's attributes in the order of beam_mode_attrs. rows()
// fills its cells in that same order, so the two must change together.
QVariantList BeamCalibrationBridge::columns() const {
    QVariantList columns{QStringLiteral("Point")};
    for (const QString& attr : beam_mode_attrs(_current_mode_of(_current_entry())))
        columns.append(column_title(attr));
    return columns;
}

// Builds one row per mesh point in index order, so a row's position is also its point index. Only
// the displayed number starts at 1.
QVariantList BeamCalibrationBridge::rows() const {
    const BeamEntry* entry = _current_entry();
    const QString mode = _current_mode_of(entry);
    const QStringList& attrs = beam_mode_attrs(mode);
    QVariantList rows;
    rows.reserve(_mesh_points.size());
    for (int i = 0; i < _mesh_points.size(); ++i) {
        QVariantList cells{QString::number(i + 1)};
        QString state;
        const auto stored = _beam_point_values(entry, i, mode);
        if (stored) {
            // The whole value, so a fine adjustment shows.
            for (const QString& attr : attrs) cells.append(QString::number(stored->at(attr)));
            state = QStringLiteral("ok");
        } else {
            // A point without values still gets one dash per attribute, which keeps its cell count
            // equal to the number of columns.
            for (qsizetype a = 0; a < attrs.size(); ++a) cells.append(QStringLiteral("\u2014"));
            state = QStringLiteral("missing");
        }
        // Comes last because the selected point shows as current whether or not it has values. For
        // a recorded point being edited, the state is "current" while "recorded" stays true.
        if (_beam_calibrating && i == _beam_current_point_idx) state = QStringLiteral("current");
        // "recorded": the point has values, also while it is the current one (its tick stays).
        rows.append(QVariantMap{{QStringLiteral("cells"), cells},
                                {QStringLiteral("state"), state},
                                {QStringLiteral("recorded"), stored.has_value()}});
    }
    return rows;
}

// During a session the table shows even when nothing is recorded yet. Otherwise at least one mesh
// point must have values for the current mode.
bool BeamCalibrationBridge::tableVisible() const {
    if (_mesh_points.isEmpty() || _current_fixture_id.isEmpty()) return false;
    if (_beam_calibrating) return true;
    const BeamEntry* entry = _current_entry();
    const QString mode = _current_mode_of(entry);
    for (int i = 0; i < _mesh_points.size(); ++i) {
        if (_beam_point_values(entry, i, mode)) return true;
    }
    return false;
}

// Names the first thing still to be done, so the order of the checks matters: mode, mesh,
// recording, computing. The entry is read further down without a null check, which relies on
// _current_mode_of giving off when there is no entry.
QString BeamCalibrationBridge::computeStatus() const {
    const BeamEntry* entry = _current_entry();
    if (_current_mode_of(entry) == BEAM_OFF)
        return QStringLiteral("Choose a beam mode in the Tracking panel first.");
    if (_mesh_points.size() < 3) return QStringLiteral("Create and lock a calibration mesh first.");
    // Once computed, the pill beside this says so; asking to compute again would say otherwise.
    if (entry->completed && isComputed())
        return QStringLiteral("The beam follows the computed fit. Compute again after recording new points.");
    if (entry->completed) return QStringLiteral("Calibration complete. Click Compute.");
    return QStringLiteral("Calibrate all mesh points, then Compute.");
}

// The first condition that applies decides the text. A running session comes before the completed
// flag, so editing a calibrated fixture reads as calibrating, not as calibrated.
QString BeamCalibrationBridge::statusText() const {
    if (_current_fixture_id.isEmpty()) return QStringLiteral("Select a fixture first.");
    const BeamEntry* entry = _current_entry();
    const QString mode = _current_mode_of(entry);
    if (mode == BEAM_OFF) return QStringLiteral("Disabled");
    if (_mesh_points.size() < 3) return QStringLiteral("Create and lock a calibration mesh first");
    // The id stands in when the fixture has no name.
    const QString name = _current_fixture_name.isEmpty() ? _current_fixture_id : _current_fixture_name;
    if (_beam_calibrating) return QStringLiteral("Calibrating: ") + name;
    if (entry->completed)
        return QStringLiteral("Calibrated \u2713 \u2014 ") + beam_label(mode) + QStringLiteral(" mode");
    return QStringLiteral("Ready \u2014 ") + beam_label(mode) + QStringLiteral(" mode");
}

// Empty without a mesh, and a prompt to click while no point is selected. The upper bound on the
// index matters as well, since the text would otherwise name a point the mesh does not have.
QString BeamCalibrationBridge::pointStatus() const {
    const auto n = _mesh_points.size();
    if (n == 0) return QString();
    if (_beam_calibrating && _beam_current_point_idx >= 0 && _beam_current_point_idx < n) {
        // The count is of the points the table ticks: those with recorded values.
        const BeamEntry* entry = _current_entry();
        const QString mode = _current_mode_of(entry);
        int recorded = 0;
        for (int i = 0; i < n; ++i) {
            if (_beam_point_values(entry, i, mode)) ++recorded;
        }
        // With index 2 selected and five of nine points recorded, this reads "Selected point: 3 (5
        // of 9 recorded)".
        return QStringLiteral("Selected point: %1 (%2 of %3 recorded)")
            .arg(_beam_current_point_idx + 1)
            .arg(recorded)
            .arg(n);
    }
    return QStringLiteral("Click a mesh point on the overlay.");
}

}  // namespace spotwright::ui::qml_shell
