// The home canvas's trackers as the QML draws and moves them (published as
// "homeCanvasTrackersBridge"): the tracker view list the canvas model hands over, live and
// interactive, free move, the trackers remote clients hold, and the tracker pointer slots (hover,
// hit test, drag, rise wheel and resets, free move). Moves and rises go back to the canvas model,
// which announces them as its tracker_moved, tracker_rise_changed and tracker_rise_reset.
//
// The markers draw from trackerModel, where a change of one tracker (a move above all) changes that
// tracker's row only: a move costs the QML the moved marker, however many trackers the canvas has.
// The `trackers` list is the same records as maps, made anew on each read.
//
// Coordinates are canvas fractions; a drag or free-move position that is not finite is ignored (no
// move, no tracker_moved). The QML-facing slots that call out catch everything (slot_guard.h).
// GUI thread only; a Qt child of the canvas bridge, whose interaction mode decides whether live
// trackers take the pointer.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/json.h"
#include "tracking/home_links.h"

namespace spotwright::tracking::canvas {
class HomeCanvasModel;
}

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge;

// Wheel pixels (touchpads) per rise notch, and wheel angle units per notch.
inline constexpr double RISE_PIXEL_STEP = 30.0;
inline constexpr std::int64_t RISE_ANGLE_STEP = 120;

// One tracker as the canvas draws it. Positions are stored as given, not limited.
struct TrackerView {
    QString name;
    double nx = 0.5;
    double ny = 0.5;
    QString color;  // "#rrggbb"
    bool visible = true;
    std::int64_t rise = 0;  // DMX steps
    bool free_move = false;

    // {"name", "nx", "ny", "color", "visible", "rise", "free_move"}.
    QVariantMap to_variant_map() const;
};

// The tracker records as the canvas's markers read them: one row per record, in list order, with
// the roles of to_variant_map ("name", "nx", "ny", "color", "visible", "rise", "free_move"). It reads
// the bridge's records; the bridge tells it of every change, a row's or the whole list's.
class TrackerViewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NAME = Qt::UserRole + 1, NX, NY, COLOR, VISIBLE, RISE, FREE_MOVE };

    TrackerViewModel(const std::vector<TrackerView>& rows, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Around a change of the whole list.
    void begin_reset() { beginResetModel(); }
    void end_reset() { endResetModel(); }
    // The record at `row` changed in `roles`.
    void row_changed(std::size_t row, const QList<int>& roles);

private:
    const std::vector<TrackerView>& _rows;
};

class HomeCanvasTrackersBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList trackers READ trackers NOTIFY _trackersChanged)
    Q_PROPERTY(QAbstractItemModel* trackerModel READ trackerModel CONSTANT)
    Q_PROPERTY(bool trackersLive READ trackersLive NOTIFY _trackersLiveChanged)
    Q_PROPERTY(bool trackersInteractive READ trackersInteractive NOTIFY _trackersInteractiveChanged)
    Q_PROPERTY(bool freeMoveActive READ freeMoveActive NOTIFY _freeMoveActiveChanged)
    // Tracker name -> {"operator", "address", "client"} of the remote client that holds it; the
    // operator is the name the client logged in with, or its address when it gave none.
    Q_PROPERTY(QVariantMap remoteLocks READ remoteLocks NOTIFY _remoteLocksChanged)

public:
    // Both must outlive the bridge; the canvas bridge is its Qt parent.
    HomeCanvasTrackersBridge(tracking::canvas::HomeCanvasModel* canvas, HomeCanvasBridge* host);

    // A new list of the tracker records on every read.
    QVariantList trackers() const;
    QAbstractItemModel* trackerModel() const { return _model; }
    bool trackersLive() const { return _overlay.trackers_live; }
    // Live trackers take the pointer only while no other interaction holds it.
    bool trackersInteractive() const;
    bool freeMoveActive() const { return !_overlay.free_move_tracker.isEmpty(); }
    QVariantMap remoteLocks() const { return _remote_locks.published; }
    const std::vector<TrackerView>& tracker_records() const { return _overlay.trackers; }
    // The first tracker record with the name, or null; valid until the next set_trackers.
    const TrackerView* _tracker_by_name(const QString& name) const;

    // The canvas model's tracker calls. A colour's values are brought into 0..255; a rise
    // sensitivity to at least 1. Calls naming a tracker not listed change nothing.
    void set_trackers(const QStringList& names);
    void set_trackers_live(bool active);
    void set_tracker_color(const QString& name, const std::array<std::int64_t, 3>& rgb);
    void set_tracker_visibility(const QString& name, bool visible);
    void set_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& visibility);
    void set_tracker_position(const QString& name, double nx, double ny);
    void set_tracker_rise(const QString& name, std::int64_t value);
    void set_rise_sensitivity(std::int64_t dmx_per_notch);
    // Resets the rise of the hovered tracker, else of the one in free move; none: nothing.
    void reset_active_tracker_rise();
    // Tracker name -> [nx, ny] in list order (a repeated name holds its later position); hidden
    // trackers included, unnamed ones left out.
    core::Json get_tracker_positions() const;
    // Publishes the held trackers; a list equal to the last one emits nothing.
    void set_remote_locks(const std::vector<tracking::RemoteTrackerLock>& locks);

    // Ends a free move (nothing when none runs).
    void _exit_free_move(const QString& reason = QString());
    // Forgets the trackers and the free move, without notify signals.
    void shutdown();

public slots:
    void setTrackerHover(const QString& name);
    QString hitTrackerAt(double nx, double ny);
    // What the canvas draws its markers and labels at, in pixels (tracking/canvas/tracker_markers.h):
    // {"reach": a marker's halo radius, "labelHeight", "labelOffset": {"dx", "dy"}, a lone marker's
    // label place as placeTrackerLabels gives it}. The same on every call.
    QVariantMap markerGeometry() const;
    // The tracker under a press as the canvas draws it: the nearest visible one whose marker
    // (markerReach pixels at the viewport) holds the point, else hitTrackerAt's.
    QString trackerMarkerAt(double nx, double ny);
    // Where each visible tracker's label goes, kept clear of the others and of the stage's edges:
    // tracker name -> {"dx", "dy", "form"}, the label's top-left corner relative to the marker's
    // centre in viewport pixels and the form of the label placed (0 the whole label, n the n-th
    // shorter one). `label_widths`: tracker name -> the label's width in pixels, or the widths of its
    // forms from the whole label down (missing: 0).
    QVariantMap placeTrackerLabels(const QVariantMap& label_widths);
    void startTrackerDrag(const QString& name);
    void updateTrackerDrag(const QString& name, double nx, double ny);
    void endTrackerDrag();
    void adjustTrackerRise(const QString& name, double angle_delta_y, double pixel_delta_y = 0.0);
    void resetTrackerRise(const QString& name);
    void resetActiveTrackerRise();
    void toggleFreeMove(const QString& name);
    void exitFreeMove(const QString& reason = QString());
    void tickFreeMove();
    void updateFreeMovePosition(double nx, double ny);

signals:
    void _trackersChanged();
    void _trackersLiveChanged();
    void _trackersInteractiveChanged();
    void _freeMoveActiveChanged();
    void _remoteLocksChanged();

private:
    friend class HomeCanvasBridgeTestPeer;

    struct OverlayState {
        std::vector<TrackerView> trackers;
        bool trackers_live = false;
        std::int64_t rise_sensitivity = 200;  // DMX steps per wheel notch, at least 1
        QString active_tracker;
        QString drag_tracker;
        std::int64_t drag_wheel_accum = 0;  // wheel angle units not yet whole notches
        double pixel_wheel_accum = 0.0;     // touchpad pixels not yet whole steps
        QString drag_wheel_tracker;
        QString free_move_tracker;
        QPointF free_move_pos{0.5, 0.5};
    };
    struct RemoteLockState {
        std::vector<tracking::RemoteTrackerLock> locks;
        QVariantMap published;
    };

    TrackerView _build_tracker_view(const QString& name, int idx, const TrackerView* existing) const;
    // The row of the first record with the name; -1 for none.
    int _row_of(const QString& name) const;
    // Changes the record at `row` through `edit` and tells the model of the roles.
    template <typename Edit>
    void _edit_row(int row, const QList<int>& roles, Edit edit);
    void _sync_tracker_free_move_flags();
    // The nearest visible tracker within `reach` viewport pixels of the point; empty for none.
    QString _hit_tracker_at(double nx, double ny, double reach) const;

    tracking::canvas::HomeCanvasModel* _canvas;
    HomeCanvasBridge* _host;
    OverlayState _overlay;
    RemoteLockState _remote_locks;
    TrackerViewModel* _model;  // a Qt child; reads _overlay.trackers
};

}  // namespace spotwright::ui::qml_shell
