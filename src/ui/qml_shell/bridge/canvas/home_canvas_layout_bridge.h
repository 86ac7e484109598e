// The home canvas's layout editing (published as "homeCanvasLayoutBridge"): the zones as the layout
// editor draws them, the handle hit test, the drags that move, resize, turn and crop a zone, the
// guard that asks before a crop or a transform clears a zone's calibration, and the zone context
// actions. Pointer positions are canvas fractions, clamped into 0..1 first.
//
// Failures: the QML-facing slots catch everything (slot_guard.h), so a failure ends that one call.
// GUI thread only; a Qt child of the canvas bridge, which asks its questions and which publishes
// the layout records on every refresh in layout edit.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/published_list.h"

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge;

// One zone of the layout editor as drawn: its rectangle, its visible part, its four turned corners
// (top-left, top-right, bottom-right, bottom-left of the unturned rectangle) and, for the selected
// zone only, its rotation handle. Positions in canvas fractions, not clamped.
struct LayoutEditFeedRec : tracking::canvas::FeedPlacement {
    std::array<QPointF, 4> corners{};
    double rotation_handle_x = 0.0;
    double rotation_handle_y = 0.0;
    bool rotation_handle_visible = false;
    bool rotation_handle_below = false;

    // The 28 keys: "zone_id", "name", "x" ... "flip_v", "corner_0_x" ... "corner_3_y",
    // "rotation_handle_x", "rotation_handle_y", "rotation_handle_visible", "rotation_handle_below".
    QVariantMap to_variant_map() const;
    // NaN equals NaN.
    friend bool operator==(const LayoutEditFeedRec&, const LayoutEditFeedRec&);
};

class HomeCanvasLayoutBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList layoutEditFeeds READ layoutEditFeeds NOTIFY _layoutEditFeedsChanged)

public:
    using Action = std::function<void()>;
    // A new array of the current zone records on every call.
    using ZonesProvider = std::function<core::Json()>;
    // Told the zone whose calibration a layout transform has cleared.
    using CalibrationCleared = std::function<void(const QString& zone_id)>;

    // The canvas and the canvas bridge must outlive the bridge; the canvas bridge is its Qt parent.
    HomeCanvasLayoutBridge(tracking::canvas::HomeCanvasModel* canvas, HomeCanvasBridge* host,
                           ZonesProvider zones_provider, CalibrationCleared on_calibration_cleared);

    QVariantList layoutEditFeeds() const { return _layout.layout_edit_feeds.variants; }
    const std::vector<LayoutEditFeedRec>& layout_edit_feed_records() const {
        return _layout.layout_edit_feeds.records;
    }

    // The records of every renderable zone, as the refresh publishes them in layout edit.
    std::vector<LayoutEditFeedRec> _build_layout_edit_feeds() const;
    // Stores the records and emits their notify signal when they changed.
    void _publish_layout_edit_feeds(std::vector<LayoutEditFeedRec>&& feeds);
    // Drops the drag record; a crop drag is then undone by _undo_dropped_crop.
    void _drop_layout_drag();
    void _undo_dropped_crop();
    // Whether the crop question is open (a newer question answers it "undo" first).
    bool crop_question_open() const { return !_layout.crop_question_zid.isEmpty(); }
    // Forgets the records, so the next refresh publishes them anew.
    void forget_published() { _layout = {}; }

public slots:
    // The zone's record of the last refresh, or null.
    QVariant getLayoutEditFeed(const QString& zone_id) const;
    // {"zone_id", "handle"} of the first hit: the selected zone's rotation handle, then every
    // zone's corners (front-most first), then with Alt the crop edges, then the front-most body;
    // both empty for none.
    QVariantMap hitLayoutHandle(double nx, double ny, bool alt_mod) const;
    void beginLayoutDrag(const QString& zone_id, const QString& handle, double nx, double ny);
    void updateLayoutDrag(double nx, double ny, bool alt_mod);
    void endLayoutDrag();
    void deselectInLayoutEdit();
    // "flip_h", "flip_v", "reset" (guarded when they would clear a calibration), "bring_front",
    // "send_back"; anything else does nothing.
    void requestContextMenuAction(const QString& zone_id, const QString& action);
    void finishLayoutEdit();

signals:
    void _layoutEditFeedsChanged();

private:
    friend class HomeCanvasBridgeTestPeer;

    // The layout drag in progress, as it was at the press; never written by the updates.
    struct LayoutDrag {
        struct Rotation {
            double center_nx = 0.0;
            double center_ny = 0.0;
            double start_angle = 0.0;  // degrees, 0 straight up, clockwise on screen
        };
        struct Crop {
            QString edge;              // "left", "right", "top" or "bottom"
            double start_local = 0.0;  // feed-local pixels along the edge's axis
            double orig_val = 0.0;     // the edge's crop at the press
        };
        QString zid;
        QString handle;
        double start_nx = 0.0;
        double start_ny = 0.0;
        QRectF orig_rect;
        double orig_rotation = 0.0;
        std::optional<Rotation> rotation;
        std::optional<Crop> crop;
    };
    struct LayoutEditState {
        PublishedList<LayoutEditFeedRec> layout_edit_feeds;
        std::optional<LayoutDrag> lo_drag;
        // A crop drag dropped without its end, waiting to be undone.
        QString dropped_crop_zid;
        // The zone whose crop question is open, empty for none.
        QString crop_question_zid;
    };

    // The model's viewport size in pixels (each at least 1).
    std::pair<int, int> _vp_size() const;
    // The corners of the item's full rectangle turned by its rotation, in corner order.
    std::array<QPointF, 4> _rotated_corners_n(const tracking::canvas::HomeFeedItem& item) const;
    // The selected-style rotation handle's centre: beyond the top edge, or beyond the bottom edge
    // when that has strictly more room in the pane; null for a zone the model does not hold.
    std::optional<QPointF> _rotation_handle_pos_n(const QString& zone_id) const;
    // The point's offset from the item's centre in pixels along the zone's own axes.
    QPointF _canvas_point_to_feed_local_axes(const tracking::canvas::HomeFeedItem& item, double nx,
                                             double ny) const;
    // "left", "right", "top", "bottom" or empty: the visible edge of the zone within reach.
    QString _hit_edge_n(double nx, double ny, const QString& zid) const;
    void _update_corner_resize(const LayoutDrag& drag, int corner, double nx, double ny);
    void _handle_crop_end(const QString& zid);
    bool _confirm_context_transform_action(const QString& zone_id, const QString& action);
    void _run_context_transform_action(const QString& zone_id, const QString& action);
    // The zone record whose id is the zone id, or null.
    core::Json _zone_record(const QString& zone_id) const;
    // The crop question's answers, run on the bridge while it lives.
    Action _crop_step(const QString& zid, bool accept);
    void _crop_accepted(const QString& zid);
    void _crop_cancelled(const QString& zid);

    tracking::canvas::HomeCanvasModel* _canvas;
    HomeCanvasBridge* _host;
    ZonesProvider _zones_provider;
    CalibrationCleared _on_calibration_cleared;
    LayoutEditState _layout;
};

}  // namespace spotwright::ui::qml_shell
