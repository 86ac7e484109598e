/*
 * Keeps one slot per fixture, holding its entry and fitted map, and derives the window's labels
 * and enabled states from it. The vector owns the slots and the hash finds them by id, so both
 * must change together. The properties cache nothing: they look up the current fixture's slot and
 * combine it with the mesh and the session fields on each read. Code that changes this state
 * therefore calls _refresh_ui afterwards to make QML read again.
 */
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"

#include <utility>

namespace spotwright::ui::qml_shell {

BeamCalibrationBridge::BeamCalibrationBridge(QObject* parent)
    : BeamCalibrationBridge(core::calibration_math::delaunay_fit, parent) {}

BeamCalibrationBridge::BeamCalibrationBridge(FitFunction fit, QObject* parent)
    : DialogBridge(parent), _fit(std::move(fit)) {}

// ---- the store ----

BeamCalibrationBridge::Slot* BeamCalibrationBridge::_slot(const QString& id) const {
    return _index.value(id, nullptr);
}

// An empty id means the current fixture; with none selected the key stays empty and the entry
// look-ups return null.
QString BeamCalibrationBridge::_key(const QString& fixture_id) const {
    return fixture_id.isEmpty() ? _current_fixture_id : fixture_id;
}

BeamEntry* BeamCalibrationBridge::_beam_entry(const QString& fixture_id, bool create) {
    const QString key = _key(fixture_id);
    if (key.isEmpty()) return nullptr;
    if (Slot* slot = _slot(key)) return &slot->entry;
    if (!create) return nullptr;
    auto slot = std::make_unique<Slot>();
    slot->id = key;
    // Taken before the move, which leaves slot empty; the index and the caller then use the same
    // heap object.
    Slot* raw = slot.get();
    _beam_cfg.push_back(std::move(slot));
    _index.insert(key, raw);
    return &raw->entry;
}

const BeamEntry* BeamCalibrationBridge::_beam_entry_const(const QString& fixture_id) const {
    const QString key = _key(fixture_id);
    if (key.isEmpty()) return nullptr;
    const Slot* slot = _slot(key);
    return slot ? &slot->entry : nullptr;
}

const BeamEntry* BeamCalibrationBridge::_current_entry() const {
    return _current_fixture_id.isEmpty() ? nullptr : _beam_entry_const(_current_fixture_id);
}

QString BeamCalibrationBridge::_current_mode_of(const BeamEntry* entry) const {
    return entry ? entry->mode : BEAM_OFF;
}

// Forgets only the map; the entry and its recorded points stay.
void BeamCalibrationBridge::_drop_fit(const QString& id) {
    if (Slot* slot = _slot(id)) slot->fit.reset();
}

// The id is taken as it stands: unlike in the entry look-ups, an empty one does not stand for the
// current fixture.
std::optional<FittedBeamMap> BeamCalibrationBridge::fitted_map(const QString& fixture_id) const {
    const Slot* slot = _slot(fixture_id);
    if (!slot || !slot->fit) return std::nullopt;
    return slot->fit;
}

// Walks the vector, since QHash gives no fixed order.
QStringList BeamCalibrationBridge::fixture_ids() const {
    QStringList ids;
    for (const auto& slot : _beam_cfg) ids.append(slot->id);
    return ids;
}

// ---- properties: empty state, labels, enablement ----

bool BeamCalibrationBridge::showContent() const {
    return !_current_fixture_id.isEmpty() && _current_mode_of(_current_entry()) != BEAM_OFF;
}

QString BeamCalibrationBridge::emptyStateMessage() const {
    if (_current_fixture_id.isEmpty()) return QStringLiteral("Select a fixture to begin beam calibration");
    if (_current_mode_of(_current_entry()) == BEAM_OFF)
        return QStringLiteral("Choose a beam compensation mode first");
    return QStringLiteral("Beam calibration is ready");
}

QString BeamCalibrationBridge::emptyStateHint() const {
    if (_current_fixture_id.isEmpty())
        return QStringLiteral("Select a fixture on the Plan or in the Tracking panel.");
    if (_current_mode_of(_current_entry()) == BEAM_OFF) {
        return QStringLiteral(
            "Choose Iris, Zoom only or Zoom + Focus as the beam mode in the Tracking panel.");
    }
    return QString();
}

QString BeamCalibrationBridge::fixtureName() const {
    if (!_current_fixture_name.isEmpty()) return _current_fixture_name;
    if (!_current_fixture_id.isEmpty()) return _current_fixture_id;
    return QStringLiteral("-");
}

QString BeamCalibrationBridge::modeLabel() const {
    return beam_label(_current_mode_of(_current_entry()));
}

// Compares counts, not indexes: with 4 mesh points, 3 visited ones give false and 4 give true.
// Without a mesh it is false, where 0 >= 0 alone would be true.
bool BeamCalibrationBridge::allVisited() const {
    const auto n = static_cast<std::size_t>(_mesh_points.size());
    return n > 0 && _beam_session_visited.size() >= n;
}

bool BeamCalibrationBridge::canStart() const {
    return showContent() && !_mesh_points.isEmpty();
}

QString BeamCalibrationBridge::startLabelIdle() const {
    return completed() ? QStringLiteral("Edit Calibration") : QStringLiteral("Start Calibration");
}

bool BeamCalibrationBridge::completed() const {
    const BeamEntry* entry = _current_entry();
    return entry && entry->completed;
}

// Needs an entry marked completed, no running session and at least 3 mesh points, the fewest that
// form a triangle for a Delaunay fit.
bool BeamCalibrationBridge::canCompute() const {
    const BeamEntry* entry = _current_entry();
    return entry && entry->mode != BEAM_OFF && entry->completed && !_beam_calibrating &&
           _mesh_points.size() >= 3;
}

bool BeamCalibrationBridge::isComputed() const {
    const Slot* slot = _current_fixture_id.isEmpty() ? nullptr : _slot(_current_fixture_id);
    return slot && slot->fit.has_value();
}

// ---- refresh and dialogs ----

void BeamCalibrationBridge::_refresh_ui() {
    // The signals are sent without comparing values, and bindings may read during these emissions,
    // so the state must be consistent before the call. sessionChanged has no signal of its own and
    // follows _rowsChanged, as abortQuestionText follows _allVisitedChanged; dropping either
    // emission leaves a second property stale.
    emit _showContentChanged();
    emit _emptyStateMessageChanged();
    emit _emptyStateHintChanged();
    emit _fixtureNameChanged();
    emit _zoneNameChanged();
    emit _modeLabelChanged();
    emit _columnsChanged();
    emit _calibratingChanged();
    emit _allVisitedChanged();
    emit _canStartChanged();
    emit _startLabelIdleChanged();
    emit _completedChanged();
    emit _canComputeChanged();
    emit _isComputedChanged();
    emit _computeStatusChanged();
    emit _statusTextChanged();
    emit _pointStatusChanged();
    emit _pointStatusVisibleChanged();
    emit _fixturesDoneChanged();
    emit _rowsChanged();
    emit _currentRowChanged();
    emit _tableVisibleChanged();
}

}  // namespace spotwright::ui::qml_shell
