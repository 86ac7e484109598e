// The position calibration bridge's state, its simple properties and queries, the refresh of the
// QML and the dialog requests.
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::ui::qml_shell {

// Uses the Delaunay fit unless the caller passes a fit function of its own to the other
// constructor.
CalibrationPanelBridge::CalibrationPanelBridge(QObject* parent)
    : CalibrationPanelBridge(FitFunction(&core::calibration_math::delaunay_fit), parent) {}

CalibrationPanelBridge::CalibrationPanelBridge(FitFunction fit, QObject* parent)
    : DialogBridge(parent), _fit(std::move(fit)) {}

bool CalibrationPanelBridge::showContent() const {
    return !_active_zone.isEmpty();
}

QString CalibrationPanelBridge::activeZone() const {
    return _active_zone;
}

bool CalibrationPanelBridge::meshButtonChecked() const {
    return _state == CalibState::MESH_EDIT;
}

// The mesh must not change while values are being recorded, because they belong to its points.
bool CalibrationPanelBridge::meshButtonEnabled() const {
    return _state != CalibState::CALIBRATING;
}

// Clearing needs the mesh to be open for editing, so a locked mesh has to be unlocked before its
// points can go.
bool CalibrationPanelBridge::clearButtonEnabled() const {
    return _state == CalibState::MESH_EDIT && _point_count > 0;
}

bool CalibrationPanelBridge::calibrating() const {
    return _state == CalibState::CALIBRATING;
}

// Compares counts, not the indexes themselves, so _session_visited must hold only points of the
// present mesh. The check for zero keeps an empty mesh from counting as fully visited.
bool CalibrationPanelBridge::allVisited() const {
    return _point_count > 0 && static_cast<int>(_session_visited.size()) >= _point_count;
}

// Recording needs a fixture and a mesh that is no longer being edited. The computed state is
// accepted too, so a finished calibration can be opened again.
bool CalibrationPanelBridge::canStart() const {
    return _point_count >= 1 && (_state == CalibState::MESH_LOCKED || _state == CalibState::COMPUTED) &&
           !_current_fixture_id.isEmpty();
}

QString CalibrationPanelBridge::startLabelIdle() const {
    return completed() ? QStringLiteral("Edit Calibration") : QStringLiteral("Start Calibration");
}

bool CalibrationPanelBridge::completed() const {
    return _completed_fixtures.count(_current_fixture_id) > 0;
}

// Recorded and usable are separate things: a fixture can be completed while no transform exists
// for it, and then the text says that tracking is not ready.
QString CalibrationPanelBridge::calibrationSummary() const {
    if (_current_fixture_id.isEmpty() || !completed()) return QString();
    return _has_map(_current_fixture_id)
               ? QStringLiteral("Calibration ready for tracking (save the project to keep it).")
               : QStringLiteral("Calibration recorded, but tracking is not ready yet.");
}

QString CalibrationPanelBridge::fixtureLabel() const {
    return current_fixture_label();
}

bool CalibrationPanelBridge::pointStatusVisible() const {
    return _state == CalibState::CALIBRATING;
}

// Empty when no fixture is done, so the label has nothing to show. One fixture gets its own
// singular wording.
QString CalibrationPanelBridge::fixturesDone() const {
    const std::size_t n = _completed_fixtures.size();
    if (n == 0) return QString();
    if (n == 1) return QStringLiteral("1 fixture calibrated ✓");
    return QString::number(n) + QStringLiteral(" fixtures calibrated ✓");
}

int CalibrationPanelBridge::currentRow() const {
    return _current_point_idx;
}

QString CalibrationPanelBridge::current_fixture_label() const {
    return _current_fixture_name.isEmpty() ? _current_fixture_id : _current_fixture_name;
}

// Null when no fixture is selected or nothing is stored for it. The pointer leads into
// _calib_data, so it must not be kept past a change that removes the entry.
const PointValues* CalibrationPanelBridge::_current_values() const {
    if (_current_fixture_id.isEmpty()) return nullptr;
    const auto found = _calib_data.find(_current_fixture_id);
    return found == _calib_data.end() ? nullptr : &found->second;
}

// The transforms are keyed by std::string, unlike the QString keys used for the recorded values,
// so the id is converted for the lookup.
bool CalibrationPanelBridge::_has_map(const QString& fixture_id) const {
    return _transforms.count(fixture_id.toStdString()) > 0;
}

// The state is stored before the refresh, because QML reads the properties again as the signals
// arrive and must see the new state.
void CalibrationPanelBridge::_set_state(CalibState state) {
    _state = state;
    _refresh_ui();
}

// Emits the change signals without checking what actually changed, so a caller need not know which
// properties its change affects. A new property that depends on this state needs its signal added
// here, or its bindings keep the old value.
void CalibrationPanelBridge::_refresh_ui() {
    emit _showContentChanged();
    emit _step1StateChanged();
    emit _meshButtonLabelChanged();
    emit _meshButtonCheckedChanged();
    emit _meshButtonEnabledChanged();
    emit _clearButtonEnabledChanged();
    emit _pointsLabelChanged();
    emit _calibratingChanged();
    emit _allVisitedChanged();
    emit _canStartChanged();
    emit _startLabelIdleChanged();
    emit _completedChanged();
    emit _calibrationSummaryChanged();
    emit _statusTextChanged();
    emit _pointStatusChanged();
    emit _pointStatusVisibleChanged();
    emit _fixturesDoneChanged();
    emit _rowsChanged();
    emit _tableVisibleChanged();
    emit _currentRowChanged();
}

// Sends the indexes of the current fixture's recorded points. The signal goes out with an empty
// list too, so a listener can drop the marks of the fixture shown before.
void CalibrationPanelBridge::_emit_calibrated_points() {
    QList<int> indices;
    if (const PointValues* values = _current_values()) {
        indices.reserve(static_cast<qsizetype>(values->size()));
        for (const auto& entry : *values) indices.push_back(entry.first);
    }
    emit calibrated_points_changed(QVariant::fromValue(indices));
}

}  // namespace spotwright::ui::qml_shell
