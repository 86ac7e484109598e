// The object behind the home topology plan: its own copy of the patched fixtures, the tracker
// names, the assignments, the tracker colours, the node positions and the selection; the fixture
// list model; and two ready-made node lists for the view to draw. Everything it shows comes from the
// project through the home page; everything the operator changes goes back by its three value
// signals.
//
// Ids and names are taken in their text form and trimmed; a blank one counts as absent. Positions
// are fractions of the plan, (0, 0) one corner, kept within 0.02..0.98; the node lists and the
// layout record round them to 4 decimals. A fixture or tracker without a position gets a default
// place (fixtures in one row at y 0.64 while they are six or fewer, else in two at 0.64 and 0.88;
// trackers in one row at y 0.36 while they are eight or fewer, else in rows of eight or fewer in
// 0.16..0.44, every other row half a place on).
// GUI thread only; every signal is delivered inside the call that emits it, after the state it
// announces is in place.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <utility>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/canvas/canvas_overlay_constants.h"
#include "ui/qml_shell/models/home_topology_model.h"

namespace spotwright::ui::qml_shell {

using PlanPosition = std::pair<double, double>;
using PlanPositionMap = core::OrderedMap<QString, PlanPosition>;

namespace detail {
// `v` within 0.02..0.98, compared in that order: NaN and +inf give 0.98, -inf 0.02.
double clamp01(double v);
}  // namespace detail
// To the nearest multiple of 0.0001 of the exact double (ties to even), as "%.4f" prints it.
double round4(double v);
namespace detail {
// The default place of node `index` of `total`.
PlanPosition default_fixture_xy(int index, int total);
PlanPosition default_tracker_xy(int index, int total);
}  // namespace detail

class TopologyBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* fixtureModel READ fixtureModel CONSTANT)
    Q_PROPERTY(QStringList trackerNames READ trackerNames NOTIFY _trackerNamesChanged)
    Q_PROPERTY(QVariantList trackerColorList READ trackerColorList NOTIFY _trackerColorListChanged)
    Q_PROPERTY(QVariantList fixtureNodeList READ fixtureNodeList NOTIFY _fixtureNodeListChanged)
    Q_PROPERTY(QVariantList trackerNodeList READ trackerNodeList NOTIFY _trackerNodeListChanged)
    Q_PROPERTY(QString selectedFixtureId READ selectedFixtureId NOTIFY _selectedFixtureIdChanged)
    Q_PROPERTY(QString selectedTrackerName READ selectedTrackerName NOTIFY _selectedTrackerNameChanged)
    // The fixtures a tracker drives that no zone's calibration aims: they stand still however the
    // tracker moves, and the plan marks them so.
    Q_PROPERTY(
        QStringList uncalibratedFixtureIds READ uncalibratedFixtureIds NOTIFY _uncalibratedFixtureIdsChanged)

public:
    explicit TopologyBridge(QObject* parent = nullptr);

    QObject* fixtureModel() const { return _model; }
    HomeTopologyModel* model() const { return _model; }
    QStringList trackerNames() const { return _trackers; }
    // {name, r, g, b} per tracker in list order; grey for a tracker without a colour.
    QVariantList trackerColorList() const;
    // {fixtureId, name, x, y, tracker} per fixture record with an id (a repeated id gives a node per
    // record) and {name, r, g, b, x, y} per tracker.
    QVariantList fixtureNodeList() const { return _fixture_node_list; }
    QVariantList trackerNodeList() const { return _tracker_node_list; }
    QString selectedFixtureId() const { return _selected_fixture_id; }
    QString selectedTrackerName() const { return _selected_tracker_name; }
    QStringList uncalibratedFixtureIds() const { return _uncalibrated_fixture_ids; }
    // Announced only when the list changes.
    void set_uncalibrated_fixtures(const QStringList& fixture_ids) {
        if (fixture_ids == _uncalibrated_fixture_ids) return;
        _uncalibrated_fixture_ids = fixture_ids;
        emit _uncalibratedFixtureIdsChanged();
    }

    // Takes the patch rows (records only; others dropped), the tracker names (blank ones dropped,
    // repeats kept) and the assignments (entries with a blank key or value dropped, kept untrimmed);
    // brings the positions in line, reloads the model and the node lists and announces the names,
    // the colours and a view reset. None of the three value signals. A null argument counts as
    // empty; one of another kind (no list, no map) throws after the steps before it.
    void set_data(const core::Json& fixtures, const core::Json& trackers, const core::Json& assignments);
    // Replaces the tracker names only; assignments, colours and the tracker selection stay.
    void set_trackers_only(const core::Json& trackers);
    // Replaces the assignments and rewrites every model row; no assignmentsChanged.
    void apply_assignments(const core::Json& assignments);
    // Replaces the colours from {name: [r, g, b, ...]}: components truncated to integers and
    // clamped to 0..255. An entry that is no list of three is dropped; one whose components do not
    // convert is dropped with a debug line. A value that is no map clears the colours.
    void set_tracker_colors(const core::Json& colors);
    // Merges the record's readable positions into those held, then brings them in line. Null or
    // empty counts as {}; a value that is no map throws with nothing changed.
    void set_layout_positions(const core::Json& payload);
    // Forgets every held position: fixtures and trackers that the next record does not name get
    // their default places.
    void clear_layout_positions();
    // {"fixtures": {id: [x, y]}, "trackers": {name: [x, y]}}, after bringing the positions in line.
    core::Json layout_positions();
    // A new map fixture id -> tracker name, blank names left out.
    core::Json assignments() const;
    void set_selected_fixture(const QString& fixture_id, bool emit_signal = true);
    // The held record whose "fixture_id" text equals the trimmed id exactly; null for none.
    const core::Json* fixture_by_id(const QString& fixture_id) const { return _fixture_by_id(fixture_id); }
    const core::Json* _fixture_by_id(const QString& fixture_id) const;

public slots:
    void assignFixture(const QString& fixture_id, const QString& tracker_name);
    void selectFixtureId(const QString& fixture_id);
    void selectTrackerName(const QString& name);
    void clearSelection();
    // Store a dragged node's place (clamped); nothing is rebuilt or announced until commitPositions.
    void setFixtureNodePos(const QString& fixture_id, double x, double y);
    void setTrackerNodePos(const QString& name, double x, double y);
    void commitPositions();
    // Where the plan writes each node's name so that none lies over another name or a node
    // (plan_labels.h), at the nodes' places now (a dragged one's too). `geometry`: the plan's
    // {width, height} in pixels, the nodes' {trackerRadius, fixtureHalf} and the names'
    // {labelHeight}; the widths are each name's whole width, by tracker name and fixture id.
    // Gives {"tracker:<name>" or "fixture:<id>": {x, y, width, shown}} in plan pixels.
    QVariantMap placeNodeLabels(const QVariantMap& geometry, const QVariantMap& tracker_widths,
                                const QVariantMap& fixture_widths) const;
    // The row of the fixture list that shows the fixture, -1 for none (the first of a repeated id).
    int fixtureRow(const QString& fixture_id) const;

signals:
    void assignmentsChanged(const spotwright::core::Json& assignments);
    // Invalid for none, else a QVariant holding the fixture's held record (a core::Json).
    void selectedFixtureChanged(const QVariant& fixture);
    void layoutPositionsChanged(const spotwright::core::Json& layout);
    void _trackerNamesChanged();
    void _trackerColorListChanged();
    void _fixtureNodeListChanged();
    void _trackerNodeListChanged();
    void _selectedFixtureIdChanged();
    void _uncalibratedFixtureIdsChanged();
    void _selectedTrackerNameChanged();
    void viewReset();

private:
    void _sync_positions();
    void _refresh_node_lists();
    QVariant _fixture_payload(const QString& fx_id) const;
    // The trimmed ids of the records that have one, in order, repeats kept.
    QStringList _fixture_keys() const;

    HomeTopologyModel* _model;  // a Qt child
    core::JsonArray _fixtures;
    QStringList _trackers;
    core::JsonObject _assignments;
    core::OrderedMap<QString, tracking::canvas::Rgb> _tracker_colors;
    PlanPositionMap _fixture_pos;
    PlanPositionMap _tracker_pos;
    QString _selected_fixture_id;
    QStringList _uncalibrated_fixture_ids;
    QString _selected_tracker_name;
    QVariantList _fixture_node_list;
    QVariantList _tracker_node_list;
};

}  // namespace spotwright::ui::qml_shell
