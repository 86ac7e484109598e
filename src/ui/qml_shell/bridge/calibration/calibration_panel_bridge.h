// The position calibration panel of the active zone: the zone's mesh of calibration points
// (normalised image coordinates), the 16-bit pan and tilt each fixture was aimed at on every point,
// the completed fixtures, and the per-fixture position maps fitted from them for the tracker drive.
// The calibration window's QML binds to its properties, shows the dialogs it requests and calls its
// slots; the rest of the program reaches it through the calibration window host.
//
// The class is split by concern: state, QML interface and dialogs (calibration_panel_bridge.cpp),
// mesh editing and point reconciliation (_mesh.cpp), the capture session (_session.cpp), the fit
// and the zone calibration record (_fit.cpp), and the panel's texts and point table (_texts.cpp).
//
// GUI thread only; every connection is direct, so listeners run, and may call back into the bridge,
// before the emitting operation goes on. Each operation brings its fields to their final values
// before it emits, and the order of its emissions is part of its contract.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/calibration_math.h"
#include "core/json.h"
#include "ui/qml_shell/bridge/calibration/calibration_runtime.h"
#include "ui/qml_shell/bridge/dialog_requests.h"

namespace spotwright::ui::qml_shell {

// A recorded aim: (pan, tilt), 16-bit values as the home page reports them, stored unchanged.
using PanTiltValue = std::pair<std::int64_t, std::int64_t>;
// Point index -> recorded aim, ascending by index.
using PointValues = std::map<int, PanTiltValue>;
// Fixture id -> its recorded aims.
using CalibData = std::map<QString, PointValues>;
// A fitted position map. Shared and never changed once made, so a map handed out stays as it was
// whatever later fits do.
using PositionMap = std::shared_ptr<const core::calibration_math::TransformRecord>;
// Fixture id -> its position map.
using PositionMaps = std::map<std::string, PositionMap>;

class CalibrationPanelBridge : public DialogBridge {
    Q_OBJECT
    Q_PROPERTY(bool showContent READ showContent NOTIFY _showContentChanged)
    Q_PROPERTY(QString activeZone READ activeZone NOTIFY _showContentChanged)
    Q_PROPERTY(QString step1State READ step1State NOTIFY _step1StateChanged)
    Q_PROPERTY(QString meshButtonLabel READ meshButtonLabel NOTIFY _meshButtonLabelChanged)
    Q_PROPERTY(bool meshButtonChecked READ meshButtonChecked NOTIFY _meshButtonCheckedChanged)
    Q_PROPERTY(bool meshButtonEnabled READ meshButtonEnabled NOTIFY _meshButtonEnabledChanged)
    Q_PROPERTY(bool clearButtonEnabled READ clearButtonEnabled NOTIFY _clearButtonEnabledChanged)
    Q_PROPERTY(QString pointsLabel READ pointsLabel NOTIFY _pointsLabelChanged)
    Q_PROPERTY(bool calibrating READ calibrating NOTIFY _calibratingChanged)
    Q_PROPERTY(bool allVisited READ allVisited NOTIFY _allVisitedChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY _canStartChanged)
    Q_PROPERTY(QString startLabelIdle READ startLabelIdle NOTIFY _startLabelIdleChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY _completedChanged)
    Q_PROPERTY(QString calibrationSummary READ calibrationSummary NOTIFY _calibrationSummaryChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY _statusTextChanged)
    Q_PROPERTY(QString fixtureLabel READ fixtureLabel NOTIFY _statusTextChanged)
    Q_PROPERTY(QString pointStatus READ pointStatus NOTIFY _pointStatusChanged)
    Q_PROPERTY(bool pointStatusVisible READ pointStatusVisible NOTIFY _pointStatusVisibleChanged)
    Q_PROPERTY(QString fixturesDone READ fixturesDone NOTIFY _fixturesDoneChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY _rowsChanged)
    Q_PROPERTY(bool tableVisible READ tableVisible NOTIFY _tableVisibleChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY _currentRowChanged)
    Q_PROPERTY(bool sessionChanged READ sessionChanged NOTIFY _rowsChanged)
    Q_PROPERTY(QString abortQuestionText READ abortQuestionText NOTIFY _allVisitedChanged)

public:
    using CalibState = qml_shell::CalibState;
    using Callback = DialogRequests::Callback;
    using InputCallback = DialogRequests::InputCallback;
    using FitFunction = core::calibration_math::FitFunction;

    // Fits with delaunay_fit.
    explicit CalibrationPanelBridge(QObject* parent = nullptr);
    // Fits with `fit`, which must be callable.
    explicit CalibrationPanelBridge(FitFunction fit, QObject* parent = nullptr);

    // --- QML properties: computed at every read, nothing stored -------------------------------
    bool showContent() const;
    QString activeZone() const;
    QString step1State() const;
    QString meshButtonLabel() const;
    bool meshButtonChecked() const;
    bool meshButtonEnabled() const;
    bool clearButtonEnabled() const;
    QString pointsLabel() const;
    bool calibrating() const;
    bool allVisited() const;
    bool canStart() const;
    QString startLabelIdle() const;
    bool completed() const;
    QString calibrationSummary() const;
    QString statusText() const;
    QString fixtureLabel() const;
    QString pointStatus() const;
    bool pointStatusVisible() const;
    QString fixturesDone() const;
    // One record per mesh point: {"cells": [number, coarse pan, coarse tilt], "state": "ok" or
    // "missing"}; "—" stands in the cells of a point without a value.
    QVariantList rows() const;
    bool tableVisible() const;
    int currentRow() const;
    // A running session has recorded values that its abort would throw away.
    bool sessionChanged() const;
    // What the question before an abort says the abort does to the session's fixture.
    QString abortQuestionText() const;

    // --- Operations the window host forwards -------------------------------------------------
    // The zone being calibrated; empty for none (then selected_point_changed(-1) goes out).
    void set_active_zone(const QString& name);
    // Commits the canvas mesh's points; after an edit that changed the mesh, the recorded values
    // move to the new point indexes first, and a locked mesh is refitted.
    void set_mesh_points(const QList<QPointF>& pts);
    // False, with nothing changed, while a session runs and `force_abort` is false; otherwise the
    // session (if any) is aborted, the fixture becomes current and the answer is true. The current
    // id answers true at once and changes nothing.
    bool set_current_fixture(const QString& fixture_id, const QString& fixture_name = QString(),
                             bool force_abort = false);
    bool is_calibrating() const { return _state == CalibState::CALIBRATING; }
    bool is_mesh_editing() const { return _state == CalibState::MESH_EDIT; }
    // A copy of the committed mesh (also during an edit).
    QList<QPointF> mesh_points() const { return _mesh_points; }
    QString current_fixture_id() const { return _current_fixture_id; }
    QString current_fixture_label() const;
    // Closes an open edit without the three-point test; outside an edit nothing happens.
    void finish_mesh_edit();
    // Records the fixture's live pan and tilt; during a session, into the selected point.
    void on_fixture_values_changed(int pan, int tilt);
    // A point picked on the camera image; only a running session takes it.
    void on_point_clicked(int index);
    // The canvas mesh changed (its whole point list): the point count follows it.
    void on_mesh_changed(const QList<QPointF>& points);
    // The current maps: a new map whose records no later fit changes.
    PositionMaps get_transforms() const { return _transforms; }
    // The same maps without a copy; valid until the next fit, load or clear.
    const PositionMaps& transforms() const { return _transforms; }
    // The recorded aim of a fixture (the current one for an empty id) at a point; none when nothing
    // is recorded there or the index is negative.
    std::optional<PanTiltValue> get_fixture_point_values(const QString& fixture_id, int point_index) const;
    // How many fixtures have an aim recorded at the committed mesh point that lies at `point` (within
    // the tolerance of a point that stayed in place); 0 when no committed point lies there.
    int fixtures_recorded_at(const QPointF& point) const;
    // The zone calibration record {"mesh_points", "calib_data", "completed_fixtures"}, new at each call.
    // While a session runs, its fixture is written as the session's abort would leave it (its values
    // and completion as they were at the start): what the session records is calibration only once
    // it is finished.
    core::Json get_save_data() const;
    core::Json save_zone() const { return get_save_data(); }
    // Replaces the calibration from a zone calibration record (other keys are ignored) and refits.
    // Throws core::ConversionError for a value that cannot be converted, before anything changes.
    void load_save_data(const core::Json& data);
    void load_zone(const core::Json& data) { load_save_data(data); }
    // The mesh as it was when the latest edit began (empty before the first edit).
    const QList<QPointF>& mesh_points_before_edit() const { return _mesh_points_before_edit; }

    // Not forwarded by the host.
    // The completed fixture ids, empty ones left out, ascending by character code.
    QStringList completed_fixture_ids() const;
    // Whether the latest edit was discarded since then; the flag clears on reading.
    bool consume_mesh_discarded_on_close();

    CalibState state() const { return _state; }
    QString compute_status_text() const { return _compute_status_text; }

signals:
    // Domain signals, relayed by the window host under the same names.
    void mesh_edit_started();
    void mesh_edit_stopped();
    void mesh_cleared();
    void calibration_started();
    void calibration_stopped();
    void calibration_data_changed();
    void restore_fixture_values(int pan, int tilt);
    // The current fixture's recorded point indexes, as an ascending QList<int>.
    void calibrated_points_changed(const QVariant& indices);
    void selected_point_changed(int index);

    void _showContentChanged();
    void _step1StateChanged();
    void _meshButtonLabelChanged();
    void _meshButtonCheckedChanged();
    void _meshButtonEnabledChanged();
    void _clearButtonEnabledChanged();
    void _pointsLabelChanged();
    void _calibratingChanged();
    void _allVisitedChanged();
    void _canStartChanged();
    void _startLabelIdleChanged();
    void _completedChanged();
    void _calibrationSummaryChanged();
    void _statusTextChanged();
    void _pointStatusChanged();
    void _pointStatusVisibleChanged();
    void _fixturesDoneChanged();
    void _rowsChanged();
    void _tableVisibleChanged();
    void _currentRowChanged();

public slots:
    void startMeshEdit();
    // The mesh button while editing: refuses 1 or 2 points with an alert.
    void finishMeshEdit_qml();
    // Asks before it wipes the mesh, every recorded value, completion and map.
    void clearMesh();
    // Starts a session in MESH_LOCKED or COMPUTED; stops a running one (completing it when every
    // point was visited, discarding it otherwise).
    void startStopCalibration();
    void onRowClicked(int row);
    // Puts the pre-edit mesh back and ends the edit; outside an edit nothing happens.
    void discard_mesh_edit();
    // Ends a running session, restoring the fixture's values and completion from its start; false
    // when none runs.
    bool abort_calibration();

private:
    void _set_state(CalibState state);
    void _refresh_ui();
    void _emit_calibrated_points();

    void _lock_mesh();
    void _do_clear_mesh();
    void _reconcile_after_mesh_edit(const QList<QPointF>& new_points);

    void _save_current_point();
    // Puts the running session's fixture back into `data` and `completed` as the session found it:
    // the abort's rule, and the saved form of a session not yet finished.
    void _put_back_session_fixture(CalibData& data, std::set<QString>& completed) const;
    // End state of a session: COMPUTED when any map exists, else MESH_LOCKED.
    CalibState _state_after_session() const;

    void _do_compute();
    void _auto_recompute_after_calibration_change(bool alert_on_failure, const QString& failure_title,
                                                  const QString& failure_prefix);

    // The current fixture's recorded aims, or null.
    const PointValues* _current_values() const;
    bool _has_map(const QString& fixture_id) const;

    FitFunction _fit;

    CalibState _state = CalibState::IDLE;
    int _point_count = 0;
    QList<QPointF> _mesh_points;
    CalibData _calib_data;
    std::set<QString> _completed_fixtures;
    QString _current_fixture_id;
    QString _current_fixture_name;
    int _current_point_idx = -1;
    std::set<int> _session_visited;
    std::int64_t _current_pan = 0;
    std::int64_t _current_tilt = 0;
    // Whether a live pair was reported since the current fixture was chosen: only such a pair is
    // the current fixture's aim, so only then does leaving a point record it.
    bool _live_values_fresh = false;
    PointValues _session_calib_snapshot;
    bool _session_was_completed = false;
    PositionMaps _transforms;
    QString _compute_status_text;
    bool _mesh_mutated_in_edit = false;
    QList<QPointF> _mesh_points_before_edit;
    bool _mesh_discarded_on_close = false;
    QString _active_zone;
};

}  // namespace spotwright::ui::qml_shell
