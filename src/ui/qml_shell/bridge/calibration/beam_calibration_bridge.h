// The beam size calibration of the open zone: for every fixture its beam compensation mode (off,
// iris, zoom only, zoom and focus), the iris, zoom and focus values the operator set at each point of
// the zone's calibration mesh, and the map fitted from them that drives those attributes while a
// tracker moves the fixture. The beam calibration window's QML binds to its properties, shows the
// dialogs it requests and calls its slots; the rest of the program reaches it through the beam
// calibration window host.
//
// The class is split by concern: state, QML interface and dialogs (beam_calibration_bridge.cpp),
// modes and per-point capture (_capture.cpp), sessions, mesh changes and clearing (_session.cpp),
// the window's texts and point table (_texts.cpp), the saved record (_record.cpp), and the fit and
// its evaluation at tracking time (_fit.cpp).
//
// A session belongs to one fixture, one mode and one record: choosing another fixture, changing
// between two active modes or loading a record ends it first, so an abort never writes one
// fixture's snapshot into another fixture's, mode's or zone's entry.
//
// GUI thread only; every connection is direct, so listeners run, and may call back into the bridge,
// before the emitting operation goes on.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/calibration_math.h"
#include "core/json.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/calibration/beam_modes.h"
#include "ui/qml_shell/bridge/dialog_requests.h"

namespace spotwright::ui::qml_shell {

// Attribute name (lower case) -> raw value.
using BeamPoint = std::map<QString, std::int64_t>;

// One fixture's beam calibration. The types keep it tidy: the mode is always a mode key, maxima are
// positive, point indexes are 0 or more.
struct BeamEntry {
    QString mode = BEAM_OFF;
    // Attribute -> full-scale raw value (255, or 65535 with a fine channel).
    std::map<QString, std::int64_t> attr_max;
    // Point index -> the values recorded there.
    std::map<int, BeamPoint> calib_data;
    // Finished with every mesh point visited.
    bool completed = false;
};

// A fitted beam map: never changed once made, so a map handed out stays as it was.
using BeamTransform = std::shared_ptr<const core::calibration_math::TransformRecord>;
struct FittedBeamMap {
    QString mode;
    BeamTransform tps;
};

class BeamCalibrationBridge : public DialogBridge {
    Q_OBJECT
    Q_PROPERTY(bool showContent READ showContent NOTIFY _showContentChanged)
    Q_PROPERTY(QString emptyStateMessage READ emptyStateMessage NOTIFY _emptyStateMessageChanged)
    Q_PROPERTY(QString emptyStateHint READ emptyStateHint NOTIFY _emptyStateHintChanged)
    Q_PROPERTY(QString fixtureName READ fixtureName NOTIFY _fixtureNameChanged)
    Q_PROPERTY(QString zoneName READ zoneName NOTIFY _zoneNameChanged)
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY _modeLabelChanged)
    Q_PROPERTY(QVariantList columns READ columns NOTIFY _columnsChanged)
    Q_PROPERTY(bool calibrating READ calibrating NOTIFY _calibratingChanged)
    Q_PROPERTY(bool allVisited READ allVisited NOTIFY _allVisitedChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY _canStartChanged)
    Q_PROPERTY(QString startLabelIdle READ startLabelIdle NOTIFY _startLabelIdleChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY _completedChanged)
    Q_PROPERTY(bool canCompute READ canCompute NOTIFY _canComputeChanged)
    Q_PROPERTY(bool isComputed READ isComputed NOTIFY _isComputedChanged)
    Q_PROPERTY(QString computeStatus READ computeStatus NOTIFY _computeStatusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY _statusTextChanged)
    Q_PROPERTY(QString pointStatus READ pointStatus NOTIFY _pointStatusChanged)
    Q_PROPERTY(bool pointStatusVisible READ pointStatusVisible NOTIFY _pointStatusVisibleChanged)
    Q_PROPERTY(QString fixturesDone READ fixturesDone NOTIFY _fixturesDoneChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY _rowsChanged)
    Q_PROPERTY(int currentRow READ currentRow NOTIFY _currentRowChanged)
    Q_PROPERTY(bool tableVisible READ tableVisible NOTIFY _tableVisibleChanged)
    Q_PROPERTY(bool sessionChanged READ sessionChanged NOTIFY _rowsChanged)
    Q_PROPERTY(QString abortQuestionText READ abortQuestionText NOTIFY _allVisitedChanged)

public:
    using Callback = DialogRequests::Callback;
    using InputCallback = DialogRequests::InputCallback;
    using FitFunction = core::calibration_math::FitFunction;

    // Fits with delaunay_fit.
    explicit BeamCalibrationBridge(QObject* parent = nullptr);
    explicit BeamCalibrationBridge(FitFunction fit, QObject* parent = nullptr);

    // Properties.
    bool showContent() const;
    QString emptyStateMessage() const;
    QString emptyStateHint() const;
    QString fixtureName() const;
    QString zoneName() const { return _current_zone_name; }
    QString modeLabel() const;
    QVariantList columns() const;
    bool calibrating() const { return _beam_calibrating; }
    bool allVisited() const;
    bool canStart() const;
    QString startLabelIdle() const;
    bool completed() const;
    bool canCompute() const;
    bool isComputed() const;
    QString computeStatus() const;
    QString statusText() const;
    QString pointStatus() const;
    bool pointStatusVisible() const { return !_mesh_points.isEmpty(); }
    QString fixturesDone() const { return QString(); }
    QVariantList rows() const;
    int currentRow() const { return _beam_current_point_idx; }
    bool tableVisible() const;
    // A running session has set values that its abort would throw away.
    bool sessionChanged() const;
    // What the question before an abort says the abort does to the session's fixture.
    QString abortQuestionText() const;

    // Context.
    void set_active_fixture(const QString& fixture_id, const QString& fixture_name = QString(),
                            const core::Json& attr_caps = core::Json());
    void set_active_zone(const QString& zone_name);
    void set_mode(const QString& mode);
    void set_mesh_points(const QList<QPointF>& points);
    // Elements that are lists of at least two numbers become points; others are skipped. Throws
    // core::ConversionError, changing nothing, for a coordinate that is not a number.
    void set_mesh_points(const core::Json& points);
    void on_fixture_values_changed(const core::Json& state_map);
    void on_point_clicked(int index);

    QString current_fixture_id() const { return _current_fixture_id; }
    QString current_mode() const;
    bool is_beam_calibrating() const { return _beam_calibrating; }
    // {mode, enabled, done, total, completed, computed}.
    core::Json get_beam_status(const QString& fixture_id) const;
    // The fixture's beam attribute values at a feed-local point; empty when it has none. Runs on
    // every tracker move: with a stored map, one lookup and one transform evaluation.
    tracking::BeamValues evaluate_beam_values(const QString& fixture_id, double nx, double ny);
    void refresh() { _refresh_ui(); }
    void stop_calibration(bool force_abort = true) { _stop_beam_calibration(force_abort); }
    void clear_beam_data();
    void reset_calibration_data_only();
    // {fixture id: {mode, attr_max, calib_data, completed}}. While a session runs, its fixture's
    // points and completion are written as the session's abort would leave them (as they were at
    // the start): what the session records is calibration only once it is finished.
    core::Json get_save_data() const;
    void load_save_data(const core::Json& raw_beam);

    void _refresh_ui();
    // The fixture's entry (the current fixture's without an id), or null; with create, a new one is
    // stored when missing. The address stays valid until the store is replaced by a load.
    BeamEntry* _beam_entry(const QString& fixture_id = QString(), bool create = false);
    const BeamEntry* _beam_entry_const(const QString& fixture_id) const;
    void _start_beam_calibration();
    void _finish_beam_calibration();
    void _stop_beam_calibration(bool force_abort = true);
    void _recompute_all_beam();
    std::pair<bool, QString> _compute_beam_for_fixture(const QString& fixture_id, bool silent = false);
    bool _save_current_beam_point();
    std::optional<BeamPoint> _capture_beam_current_values(const QString& mode) const;
    void _sync_beam_attr_max(BeamEntry& entry, const QString& mode);
    static std::optional<BeamPoint> _beam_point_values(const BeamEntry* entry, int idx, const QString& mode);

    // Read access for the host and the tests.
    const QList<QPointF>& mesh_points() const { return _mesh_points; }
    const std::map<QString, std::int64_t>& attr_caps() const { return _current_attr_caps; }
    const BeamPoint& current_values() const { return _beam_current_values; }
    const std::set<int>& session_visited() const { return _beam_session_visited; }
    std::optional<FittedBeamMap> fitted_map(const QString& fixture_id) const;
    QStringList fixture_ids() const;

signals:
    void beam_calibration_started();
    void beam_calibration_stopped();
    void beam_restore_values_requested(const QVariantMap& values);
    void selected_point_changed(int index);
    // The operator picked a mesh point during a session, on the canvas or in the point table: sent
    // before the point is selected, so the fixture's move to the point's position-calibrated aim
    // is recorded into the point being left, never into the picked one.
    void point_picked(int index);
    void _showContentChanged();
    void _emptyStateMessageChanged();
    void _emptyStateHintChanged();
    void _fixtureNameChanged();
    void _zoneNameChanged();
    void _modeLabelChanged();
    void _columnsChanged();
    void _calibratingChanged();
    void _allVisitedChanged();
    void _canStartChanged();
    void _startLabelIdleChanged();
    void _completedChanged();
    void _canComputeChanged();
    void _isComputedChanged();
    void _computeStatusChanged();
    void _statusTextChanged();
    void _pointStatusChanged();
    void _pointStatusVisibleChanged();
    void _fixturesDoneChanged();
    void _rowsChanged();
    void _currentRowChanged();
    void _tableVisibleChanged();

public slots:
    void startStopCalibration();
    void computeCalibration();
    void onRowClicked(int idx);
    void abort_calibration() { _stop_beam_calibration(true); }

private:
    // One fixture's slot: its entry and, while one is held, its fitted map.
    struct Slot {
        QString id;
        BeamEntry entry;
        std::optional<FittedBeamMap> fit;
    };
    Slot* _slot(const QString& id) const;
    QString _key(const QString& fixture_id) const;
    const BeamEntry* _current_entry() const;
    QString _current_mode_of(const BeamEntry* entry) const;
    void _clear_all_points();
    // Clears the session fields, then announces the end: no point, stopped, refresh.
    void _end_session();
    void _drop_fit(const QString& id);

    FitFunction _fit;
    // Insertion order; the slots never move while they exist.
    std::vector<std::unique_ptr<Slot>> _beam_cfg;
    QHash<QString, Slot*> _index;
    BeamPoint _beam_current_values;
    QString _current_fixture_id;
    QString _current_fixture_name;
    QString _current_zone_name;
    std::map<QString, std::int64_t> _current_attr_caps;
    QList<QPointF> _mesh_points;
    bool _beam_calibrating = false;
    int _beam_current_point_idx = -1;
    std::set<int> _beam_session_visited;
    std::map<int, BeamPoint> _beam_session_snapshot;
    bool _beam_session_was_completed = false;
};

}  // namespace spotwright::ui::qml_shell
