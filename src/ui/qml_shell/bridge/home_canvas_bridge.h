// The one object the QML home canvas binds to. The canvas model stays the source of truth for the
// feed layout and its coordinate transforms; the bridge publishes read-only canvas state (feed views,
// selection, layout and calibration flags, the interaction mode, the calibration meshes), routes
// pointer presses by interaction mode, asks the operator through dialog requests, and edits and
// picks the points of the calibration mesh. The same object carries the canvas's layout editing, its
// trackers and masks and its video tiles.
//
// Split by concern: home_canvas_bridge.cpp holds construction, refresh and the interaction mode,
// pointer routing and the dialog requests; home_canvas_mesh_runtime.cpp the mesh editing and point
// picking, the active and background mesh visuals and the guarded calibration feed switches;
// home_canvas_overlay_runtime.cpp the tracker list, the runtime events and the tracker pointer
// slots; home_canvas_mask_runtime.cpp the intensity masks (geometry, list, hit tests, drags);
// home_canvas_video_runtime.cpp the video tiles, frame delivery and the zones' feed consumers;
// home_canvas_layout_runtime.cpp the layout editing (records, handle hits, drags, the crop guard and
// the zone context actions); home_canvas_remote_locks.cpp the trackers remote clients hold.
//
// Publishing: refresh rebuilds every value, compares it with the stored one (records field by field,
// a NaN equal to a NaN) and emits a property's notify signal only when it changed. A changed list is
// turned into its QVariantList once; the getters hand out that shared list.
//
// Failures: the QML-facing slots, the refreshes that signals run and the deferred switches catch
// everything (slot_guard.h), so a failure ends that one call. Inside, a failure ends the refresh at
// the step where it happened; values published before it stay.
//
// GUI thread only. Every connection is direct, so refresh runs inside the emission that causes it,
// and may run nested inside itself (the layout takeover, a controller adopting the selected feed):
// nothing here keeps a reference into a list or to a feed item across a call out.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"
#include "ui/home/canvas/model.h"
#include "ui/home/home_links.h"
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/feed_health.h"
#include "ui/qml_shell/video_tile.h"
#include "ui/shared/calibration_runtime.h"
#include "video/base.h"

class QQmlContext;
class QTimer;

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::ui::home {
class HomeCanvasController;
}

namespace spotwright::ui::qml_shell {

// A press hits a mesh point within this many canvas pixels (squared: 196).
inline constexpr double MESH_HIT_RADIUS_PX = 14.0;
// Points the canvas adds to a mesh at most.
inline constexpr int MAX_MESH_POINTS_FROM_CANVAS = shared::MAX_CALIBRATION_POINTS;

// One point of the active mesh as drawn: its index and its canvas position (not clamped).
struct MeshPointRec {
    int index = 0;
    double x = 0.0;
    double y = 0.0;
    bool selected = false;
    bool calibrated = false;

    // {"index", "x", "y", "selected", "calibrated"}.
    QVariantMap to_variant_map() const;
    // NaN equals NaN, so a NaN point read from a file is no change on every refresh.
    friend bool operator==(const MeshPointRec&, const MeshPointRec&);
};

// One line of a mesh's web: the canvas positions of its lower-index point (a) and the other (b).
struct MeshEdgeRec {
    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;

    QVariantMap to_variant_map() const;
    friend bool operator==(const MeshEdgeRec&, const MeshEdgeRec&);
};

// A point of another zone's mesh: never selected, never calibrated.
struct BackgroundMeshPointRec {
    QString zone_id;
    MeshPointRec point;

    // {"zone_id", "index", "x", "y", "selected", "calibrated"}.
    QVariantMap to_variant_map() const;
    friend bool operator==(const BackgroundMeshPointRec&, const BackgroundMeshPointRec&) = default;
};

struct BackgroundMeshEdgeRec {
    MeshEdgeRec edge;
    QString zone_id;

    // {"ax", "ay", "bx", "by", "zone_id"}.
    QVariantMap to_variant_map() const;
    friend bool operator==(const BackgroundMeshEdgeRec&, const BackgroundMeshEdgeRec&) = default;
};

// One zone of the layout editor as drawn: its rectangle, its visible part, its four turned corners
// (top-left, top-right, bottom-right, bottom-left of the unturned rectangle) and, for the selected
// zone only, its rotation handle. Positions in canvas fractions, not clamped.
struct LayoutEditFeedRec {
    QString zone_id;
    QString name;
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    double visible_x = 0.0, visible_y = 0.0, visible_w = 0.0, visible_h = 0.0;
    bool selected = false;
    qint64 z_order = 0;
    bool has_crop = false;
    double rotation_deg = 0.0;
    bool flip_h = false;
    bool flip_v = false;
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

// The consumer id the home canvas attaches the zones' receivers under.
inline constexpr const char* HOME_CANVAS_CONSUMER = "home_canvas";
// Mask handles, in canvas pixels: a corner's hit radius, the rotation knob's hit radius, and the
// stem from the middle of the mask's top (or bottom) side to the knob's centre.
inline constexpr double MASK_HANDLE_HIT_PX = 14.0;
inline constexpr double MASK_ROT_HANDLE_HIT_PX = 22.0;
inline constexpr double MASK_ROT_STEM_PX = 28.0;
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

// One intensity mask as the canvas draws it; `idx` is its place in the list last given.
struct MaskView {
    int idx = 0;
    QString name;
    double cx = 0.5;
    double cy = 0.5;
    double width = 0.15;
    double height = 0.1;
    double rotation = 0.0;  // degrees, clockwise on screen
    double feather = 0.3;
    bool rotHandleBelow = false;
    bool selected = false;

    // {"idx", "name", "cx", "cy", "width", "height", "rotation", "feather", "rotHandleBelow",
    // "selected"}.
    QVariantMap to_variant_map() const;
};

class HomeCanvasBridge;

// Relays one receiver's frames, queued, to one zone of the bridge; a Qt child of the bridge.
class FrameForwarder : public QObject {
    Q_OBJECT
public:
    FrameForwarder(QString zone_id, HomeCanvasBridge* bridge, QObject* parent = nullptr);

public slots:
    void on_frame(int seq, const QImage& image);
    void on_status(const QString& text);
    void on_event(const spotwright::core::Json& event);

private:
    QString _zone_id;
    HomeCanvasBridge* _bridge;
};

// Field-by-field equality of two feed views, NaN equal to NaN.
bool same_feed_view(const home::canvas::FeedView& a, const home::canvas::FeedView& b);

// A published list: the records and, made only when they changed, their QVariantList.
template <typename Rec>
struct PublishedList {
    std::vector<Rec> records;
    QVariantList variants;

    // Stores `next` and makes its variants when it differs from the records (compared with
    // `same`); true on a change.
    template <typename Same = std::equal_to<>>
    bool update(std::vector<Rec>&& next, Same same = {}) {
        if (std::equal(records.begin(), records.end(), next.begin(), next.end(), same)) return false;
        QVariantList made;
        made.reserve(static_cast<qsizetype>(next.size()));
        for (const Rec& rec : next) made.push_back(rec.to_variant_map());
        records = std::move(next);
        variants = std::move(made);
        return true;
    }
};

class HomeCanvasBridge : public home::HomeCanvasBridgeLink {
    Q_OBJECT
    Q_PROPERTY(QVariantList feedViews READ feedViews NOTIFY _feedViewsChanged)
    Q_PROPERTY(QString selectedZoneId READ selectedZoneId NOTIFY _selectedZoneIdChanged)
    Q_PROPERTY(bool layoutEditing READ layoutEditing NOTIFY _layoutEditingChanged)
    Q_PROPERTY(bool calibrationActive READ calibrationActive NOTIFY _calibrationActiveChanged)
    Q_PROPERTY(bool showDecorations READ showDecorations NOTIFY _showDecorationsChanged)
    Q_PROPERTY(QString interactionMode READ interactionMode NOTIFY _interactionModeChanged)
    Q_PROPERTY(QVariantList meshPoints READ meshPoints NOTIFY _meshPointsChanged)
    Q_PROPERTY(QVariantList meshEdges READ meshEdges NOTIFY _meshEdgesChanged)
    Q_PROPERTY(
        QVariantList backgroundMeshPoints READ backgroundMeshPoints NOTIFY _backgroundMeshPointsChanged)
    Q_PROPERTY(QVariantList backgroundMeshEdges READ backgroundMeshEdges NOTIFY _backgroundMeshEdgesChanged)
    Q_PROPERTY(bool meshVisible READ meshVisible NOTIFY _meshVisibleChanged)
    Q_PROPERTY(QString meshHelperText READ meshHelperText NOTIFY _meshHelperTextChanged)
    Q_PROPERTY(QVariantList layoutEditFeeds READ layoutEditFeeds NOTIFY _layoutEditFeedsChanged)
    Q_PROPERTY(QVariantList trackers READ trackers NOTIFY _trackersChanged)
    Q_PROPERTY(bool trackersLive READ trackersLive NOTIFY _trackersLiveChanged)
    Q_PROPERTY(bool trackersInteractive READ trackersInteractive NOTIFY _trackersInteractiveChanged)
    Q_PROPERTY(QVariantList masks READ masks NOTIFY _masksChanged)
    Q_PROPERTY(bool maskEditActive READ maskEditActive NOTIFY _maskEditActiveChanged)
    Q_PROPERTY(bool freeMoveActive READ freeMoveActive NOTIFY _freeMoveActiveChanged)
    Q_PROPERTY(double canvasAspectRatio READ canvasAspectRatio NOTIFY _canvasAspectRatioChanged)
    // Tracker name -> {"operator", "address", "client"} of the remote client that holds it; the
    // operator is the name the client logged in with, or its address when it gave none.
    Q_PROPERTY(QVariantMap remoteLocks READ remoteLocks NOTIFY _remoteLocksChanged)
    // Zone id -> {"state", "fps", "text", "down"} of the zone's camera feed (feed_health.h), and
    // how many of the zones show a live picture.
    Q_PROPERTY(QVariantMap feedStatus READ feedStatus NOTIFY _feedStatusChanged)
    Q_PROPERTY(int liveFeedCount READ liveFeedCount NOTIFY _feedStatusChanged)
    Q_PROPERTY(int feedCount READ feedCount NOTIFY _feedStatusChanged)

public:
    using Canvas = home::canvas::HomeCanvasModel;
    using Controller = home::HomeCanvasController;
    using CropMap = home::canvas::CropMap;
    using FeedView = home::canvas::FeedView;
    using HomeMeshProxy = home::canvas::HomeMeshProxy;
    // Asks the page to move the beam calibration to a zone; the answer is not used.
    using BeamFeedSwitch = std::function<bool(const QString& zone_id)>;
    // A new array of the current zone records on every call.
    using ZonesProvider = std::function<core::Json()>;
    // Told the zone whose calibration a layout transform has cleared.
    using CalibrationCleared = std::function<void(const QString& zone_id)>;
    using Action = std::function<void()>;
    using Points = QList<QPointF>;

    // Stores the collaborators (an empty zones provider becomes one that gives an empty array),
    // makes the connections to the canvas, the controller and the controller's calibration and
    // tracking settings hosts (those present; each optional signal on its own), then refreshes
    // once. Throws std::invalid_argument for a null canvas or controller; both must outlive the
    // bridge.
    HomeCanvasBridge(Canvas* canvas, Controller* controller, BeamFeedSwitch request_beam_feed_switch = {},
                     ZonesProvider zones_provider = {}, CalibrationCleared on_calibration_cleared = {},
                     QObject* parent = nullptr);
    ~HomeCanvasBridge() override;

    // --- properties: stored values; nothing is computed on a read but the last two flags ---------
    QVariantList feedViews() const { return _view.feed_views.variants; }
    QString selectedZoneId() const { return _view.selected_zone_id; }
    bool layoutEditing() const { return _view.layout_editing; }
    bool calibrationActive() const { return _view.calibration_active; }
    bool showDecorations() const { return _view.show_decorations; }
    QString interactionMode() const { return _view.interaction_mode; }
    QVariantList meshPoints() const { return _view.mesh_points.variants; }
    QVariantList meshEdges() const { return _view.mesh_edges.variants; }
    QVariantList backgroundMeshPoints() const { return _view.background_mesh_points.variants; }
    QVariantList backgroundMeshEdges() const { return _view.background_mesh_edges.variants; }
    bool meshVisible() const { return _view.mesh_visible; }
    QString meshHelperText() const { return _view.mesh_helper_text; }
    QVariantList layoutEditFeeds() const { return _layout.layout_edit_feeds.variants; }
    // A new list of the tracker records on every read.
    QVariantList trackers() const;
    bool trackersLive() const { return _overlay.trackers_live; }
    // Live trackers take the pointer only while no other interaction holds it.
    bool trackersInteractive() const;
    QVariantList masks() const;
    bool maskEditActive() const { return _masks.mask_edit_active; }
    bool freeMoveActive() const { return !_overlay.free_move_tracker.isEmpty(); }
    double canvasAspectRatio() const { return _video.canvas_ar; }
    QVariantMap remoteLocks() const { return _remote_locks.published; }
    QVariantMap feedStatus() const { return _feed_health.health.published(); }
    int liveFeedCount() const { return _feed_health.health.live_count(); }
    int feedCount() const { return static_cast<int>(_view.feed_views.records.size()); }
    const FeedHealth& feed_health() const { return _feed_health.health; }

    // The typed records behind the list properties.
    const std::vector<FeedView>& feed_view_records() const { return _view.feed_views.records; }
    const std::vector<MeshPointRec>& mesh_point_records() const { return _view.mesh_points.records; }
    const std::vector<MeshEdgeRec>& mesh_edge_records() const { return _view.mesh_edges.records; }
    const std::vector<BackgroundMeshPointRec>& background_point_records() const {
        return _view.background_mesh_points.records;
    }
    const std::vector<BackgroundMeshEdgeRec>& background_edge_records() const {
        return _view.background_mesh_edges.records;
    }
    const std::vector<LayoutEditFeedRec>& layout_edit_feed_records() const {
        return _layout.layout_edit_feeds.records;
    }

    // The interaction mode rule; every test reads its objects afresh. A failure of the calibration
    // panel's is_mesh_editing or the tracking settings' is_beam_dialog_visible counts as false; one
    // of calibration_mode or the calibration window's isVisible reaches the caller.
    QString _compute_interaction_mode(bool layout_editing) const;
    // Any calibration activity or calibration window (no selected feed needed; masks play no part).
    bool _any_calibration_active() const;

    // Ends the video runtime (every zone detached, in the order the zones got their state, then the
    // feed manager let go of) and the tracker and mask runtime, without notify signals.
    void shutdown() override;

    // The page's link.
    // The canvas model's runtime sink: dispatches one overlay event by kind (unknown kinds and
    // events short of arguments do nothing). A tracker event converts all its arguments before it
    // changes anything; a value that does not convert throws core::ConversionError (the model logs
    // it). The mask list converts whole before it replaces the view list.
    void apply_runtime_event(const QString& event_kind, const QVariantList& args) override;
    // Tracker name -> [nx, ny] in list order (a repeated name holds its later position); hidden
    // trackers included, unnamed ones left out.
    core::Json get_tracker_positions() const override;
    // Takes the feed manager once (the same one again, or null while none is held, does nothing),
    // connects its receiver_replaced (queued) and source_changed (direct) and synchronises.
    void set_video_manager(video::VideoFeedManager* manager) override;
    // A copy of every zone's last frame, in the order the zones got their state.
    std::vector<std::pair<QString, QImage>> latest_video_frames() const override;
    // Publishes the held trackers; a list equal to the last one emits nothing.
    void set_remote_locks(const std::vector<home::RemoteTrackerLock>& locks) override;
    video::VideoFeedManager* video_manager() const { return _video.video_manager; }

    // The first tracker record with the name, or null; valid until the next "set_trackers".
    TrackerView* _tracker_by_name(const QString& name);
    const std::vector<TrackerView>& tracker_records() const { return _overlay.trackers; }
    const std::vector<MaskView>& mask_records() const { return _masks.masks; }

    // Mask geometry in canvas pixels at the model's current viewport.
    std::vector<QPointF> _mask_corners_px(const MaskView& m) const;  // tl, tr, br, bl
    bool _rotation_handle_below(const MaskView& m) const;
    QPointF _rotation_handle_px(const MaskView& m) const;
    // Inside or on the edge of a quadrilateral whose corners run clockwise on screen.
    static bool _point_in_quad(double px, double py, const std::vector<QPointF>& corners);

    // One decoded frame of a zone (GUI thread); a zone without a state drops it.
    void _on_frame_ready(const QString& zone_id, const QImage& image);
    // A zone receiver's status text and runtime event, for the feed's health.
    void _on_feed_status(const QString& zone_id, const QString& text);
    void _on_feed_event(const QString& zone_id, const core::Json& event);
    // Brings the feed health in line with the zones and their receivers and publishes a change.
    void _sync_feed_health();
    void _publish_feed_health();

    // `value` as a number (a text is parsed) brought into 0..1; 0.0 when it is no number, so a NaN
    // gives 1.0, +inf 1.0 and -inf 0.0.
    static double _clamp(const QVariant& value);

    // The crop that stands in for a zone's own while its crop edge is dragged; an empty zone id
    // means none. Every real change runs one refresh; a repeat or a clear while off runs none.
    void _set_mesh_crop_preview(const QString& zone_id, const std::optional<CropMap>& crop);
    void _clear_mesh_crop_preview();

public slots:
    void handleConfirmAccepted();
    void handleConfirmRejected();
    void handleInputConfirmed(const QString& text);
    void handleInputRejected();
    // Pointer input in canvas fractions; `button` is the Qt mouse-button value of the button that
    // went down.
    void handlePointerPress(double nx, double ny, const QVariant& button);
    void handlePointerMove(double nx, double ny);
    void handlePointerRelease();
    void refresh();

    // --- layout editing (home_canvas_layout_runtime.cpp) ------------------------------------------
    // Pointer positions are canvas fractions, clamped into 0..1 first.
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

    // Trackers. Coordinates are canvas fractions; a drag or free-move position that is not finite
    // is ignored (no move, no tracker_moved).
    void setTrackerHover(const QString& name);
    QString hitTrackerAt(double nx, double ny);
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

    // Masks: "idx:rot", "idx:tl" (a corner) or "idx:body", empty for nothing (or mask edit off).
    QString maskHitAt(double nx, double ny);
    void maskSelectAt(int idx);
    void maskBeginDrag(int idx, const QString& handle, double nx, double ny);
    void maskUpdateDrag(double nx, double ny);
    void maskEndDrag();

    // Video tiles: `item` must be a HomeVideoTile; anything else is ignored.
    void registerVideoTile(const QVariant& item, const QString& zone_id);
    void unregisterVideoTile(const QString& zone_id);
    void setViewportSize(int width, int height);

signals:
    void _feedViewsChanged();
    void _selectedZoneIdChanged();
    void _layoutEditingChanged();
    void _calibrationActiveChanged();
    void _showDecorationsChanged();
    void _interactionModeChanged();
    void _meshPointsChanged();
    void _meshEdgesChanged();
    void _backgroundMeshPointsChanged();
    void _backgroundMeshEdgesChanged();
    void _meshVisibleChanged();
    void _meshHelperTextChanged();
    void _layoutEditFeedsChanged();
    void _trackersChanged();
    void _trackersLiveChanged();
    void _trackersInteractiveChanged();
    void _masksChanged();
    void _maskEditActiveChanged();
    void _freeMoveActiveChanged();
    void _canvasAspectRatioChanged();
    void _remoteLocksChanged();
    void _feedStatusChanged();
    void alertRequested(const QString& title, const QString& body, const QString& severity);
    void confirmRequested(const QString& title, const QString& body, const QString& confirm_label,
                          const QString& severity);
    void inputRequested(const QString& title, const QString& label, const QString& placeholder,
                        const QString& current_value);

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
    // Per-zone video consumer state. The tile and the receiver are guarded references (the QML
    // engine and the feed manager own them).
    struct ZoneVideoState {
        QPointer<video::VideoReceiver> receiver;
        QPointer<FrameForwarder> forwarder;
        QPointer<HomeVideoTile> tile;
        QImage last_frame;  // null for none
        std::optional<double> source_aspect;
    };
    using ZoneVideoStatePtr = std::shared_ptr<ZoneVideoState>;

    // Published view state, written by refresh.
    struct ViewState {
        PublishedList<FeedView> feed_views;
        QString selected_zone_id;
        bool layout_editing = false;
        bool calibration_active = false;
        bool show_decorations = false;
        QString interaction_mode = QStringLiteral("none");
        PublishedList<MeshPointRec> mesh_points;
        PublishedList<MeshEdgeRec> mesh_edges;
        PublishedList<BackgroundMeshPointRec> background_mesh_points;
        PublishedList<BackgroundMeshEdgeRec> background_mesh_edges;
        bool mesh_visible = false;
        QString mesh_helper_text;
    };
    // The live drag of one mesh point: idle (-1, none), armed (index, none), dragging (index, points).
    struct MeshEditState {
        int drag_index = -1;
        std::optional<Points> live_points_override;
    };
    // Deferred calibration feed switches; an empty id means none waits.
    struct PendingSwitches {
        QString pending_mesh_switch_zone_id;
        QString pending_position_switch_zone_id;
        QString pending_beam_switch_zone_id;
    };
    struct LayoutEditState {
        PublishedList<LayoutEditFeedRec> layout_edit_feeds;
        std::optional<LayoutDrag> lo_drag;
        // A crop drag dropped without its end, waiting to be undone.
        QString dropped_crop_zid;
        // The zone whose crop question is open, empty for none.
        QString crop_question_zid;
    };
    struct CropPreviewState {
        QString mesh_crop_preview_zone_id;
        std::optional<CropMap> mesh_crop_preview_crop;
    };
    struct VideoState {
        video::VideoFeedManager* video_manager = nullptr;
        // In the order the zones got their state.
        std::vector<std::pair<QString, ZoneVideoStatePtr>> video_state;
        double canvas_ar = 16.0 / 9.0;
        bool canvas_ar_locked = false;
    };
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
    struct FeedHealthState {
        FeedHealth health;
        QTimer* timer = nullptr;  // runs while the canvas has zones
    };
    struct RemoteLockState {
        std::vector<home::RemoteTrackerLock> locks;
        QVariantMap published;
    };
    struct MaskState {
        std::vector<MaskView> masks;
        bool mask_edit_active = false;
        int mask_selected = -1;
        bool mask_drag_active = false;
        int mask_drag_idx = -1;
        QString mask_drag_handle;
        QPointF mask_drag_start{0.0, 0.0};
        std::optional<MaskView> mask_drag_orig;
    };
    // The active mesh and the zone whose mesh is drawn.
    struct RenderTarget {
        HomeMeshProxy* mesh = nullptr;
        QString zone_id;
    };

    // --- construction and refresh (home_canvas_bridge.cpp) ---------------------------------------
    void _connect_collaborators();
    // Connects a signal of `sender`, found by its normalized signature, to refresh; false, and
    // nothing connected, when the sender does not offer it.
    bool _connect_refresh_if_offered(QObject* sender, const char* signature);
    // The refresh itself; a failure reaches the caller. refresh() is its guarded form.
    void _refresh();
    QString _selected_zone() const;

    // --- dialog requests -------------------------------------------------------------------------
    void _alert(const QString& title, const QString& body,
                const QString& severity = QStringLiteral("warning"));
    void _confirm(const QString& title, const QString& body, Action on_accept,
                  const QString& confirm_label = QStringLiteral("Confirm"),
                  const QString& severity = QStringLiteral("danger"), Action on_cancel = {});
    void _input(const QString& title, const QString& label, const QString& placeholder,
                const QString& current_value, DialogRequests::InputCallback on_accept);
    // An action that runs refresh on this bridge while it lives.
    Action _refresh_action();

    // --- layout editing (home_canvas_layout_runtime.cpp) -------------------------------------------
    // The model's viewport size in pixels (each at least 1).
    std::pair<int, int> _vp_size() const;
    // The corners of the item's full rectangle turned by its rotation, in corner order.
    std::array<QPointF, 4> _rotated_corners_n(const home::canvas::HomeFeedItem& item) const;
    // The selected-style rotation handle's centre: beyond the top edge, or beyond the bottom edge
    // when that has strictly more room in the pane; null for a zone the model does not hold.
    std::optional<QPointF> _rotation_handle_pos_n(const QString& zone_id) const;
    std::vector<LayoutEditFeedRec> _build_layout_edit_feeds() const;
    // The point's offset from the item's centre in pixels along the zone's own axes.
    QPointF _canvas_point_to_feed_local_axes(const home::canvas::HomeFeedItem& item, double nx,
                                             double ny) const;
    // "left", "right", "top", "bottom" or empty: the visible edge of the zone within reach.
    QString _hit_edge_n(double nx, double ny, const QString& zid) const;
    void _update_corner_resize(const LayoutDrag& drag, int corner, double nx, double ny);
    void _handle_crop_end(const QString& zid);
    bool _confirm_context_transform_action(const QString& zone_id, const QString& action);
    void _run_context_transform_action(const QString& zone_id, const QString& action);
    // The zone record whose id is the zone id, or null.
    core::Json _zone_record(const QString& zone_id) const;
    // Drops the drag record; a crop drag is then undone by _undo_dropped_crop.
    void _drop_layout_drag();
    void _undo_dropped_crop();
    // The crop question's answers, run on the bridge while it lives.
    Action _crop_step(const QString& zid, bool accept);
    void _crop_accepted(const QString& zid);
    void _crop_cancelled(const QString& zid);
    // --- trackers and runtime events (home_canvas_overlay_runtime.cpp) ---------------------------
    void _apply_set_trackers(const QStringList& names);
    TrackerView _build_tracker_view(const QString& name, int idx, const TrackerView* existing) const;
    void _apply_trackers_live(bool active);
    void _apply_tracker_color(const QString& name, const std::array<std::int64_t, 3>& rgb);
    void _apply_tracker_visibility(const QString& name, bool visible);
    void _apply_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& vis);
    void _apply_tracker_pos(const QString& name, double nx, double ny);
    void _apply_tracker_rise(const QString& name, std::int64_t value);
    void _reset_active_tracker_rise_event();
    void _exit_free_move(const QString& reason = QString());
    void _sync_tracker_free_move_flags();
    QString _hit_tracker_at(double nx, double ny) const;
    void _shutdown_overlay_runtime();

    // --- masks (home_canvas_mask_runtime.cpp) ----------------------------------------------------
    // Every entry converted first: a failure throws and leaves the view list as it was.
    void _apply_masks(const std::vector<core::Json>& masks);
    void _rebuild_mask_view();
    void _refresh_mask_handle_side_flags();
    std::vector<core::IntensityMask> _masks_as_dataclasses() const;
    void _apply_mask_edit(bool active);
    int _hit_test_mask(double nx, double ny) const;
    QString _hit_test_mask_handle(int idx, double nx, double ny) const;
    bool _hit_test_rotation_handle(int idx, double nx, double ny) const;

    // --- video tiles and zone consumers (home_canvas_video_runtime.cpp) --------------------------
    ZoneVideoStatePtr _find_video_state(const QString& zone_id) const;
    void _push_cached_frame(const QString& zone_id, ZoneVideoState& state);
    void _on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v);
    void _sync_video_consumers();
    void _attach_receiver_to_state(const QString& zone_id, ZoneVideoState& state,
                                   video::VideoReceiver* receiver);
    void _detach_zone(const QString& zone_id);
    void _on_receiver_replaced(const QString& zone_id, video::VideoReceiver* new_receiver);
    void _on_source_changed(const QString& zone_id, int generation);
    core::Json _video_cfg_for(const QString& zone_id) const;
    void _shutdown_video_runtime();

    // --- mesh editing and point picking (home_canvas_mesh_runtime.cpp) ---------------------------
    int _hit_mesh_point(double cnx, double cny);
    void _add_mesh_point(double cnx, double cny);
    void _move_mesh_point_live(int index, double cnx, double cny);
    void _commit_live_drag();
    void _delete_mesh_point(int index);
    void _select_mesh_point(int index);
    void _select_beam_point(int index);

    // --- mesh visuals ----------------------------------------------------------------------------
    std::vector<MeshPointRec> _build_mesh_points(const QString& interaction_mode);
    std::vector<MeshEdgeRec> _build_mesh_edges(const std::vector<MeshPointRec>& mesh_points) const;
    static QString _compute_mesh_helper_text(const QString& interaction_mode,
                                             const std::vector<MeshPointRec>& mesh_points);
    void _publish_mesh_visuals(const Points& points);
    RenderTarget _mesh_render_target(const QString& interaction_mode);
    HomeMeshProxy* _ensure_active_mesh();
    QString _mesh_zone_id(const QString& interaction_mode) const;
    std::set<int> _calibrated_indices() const;
    Points _effective_points(const HomeMeshProxy& active_mesh) const;
    QPointF _feed_local_to_canvas_for_mesh(const QString& zone_id, double flx, double fly) const;
    std::vector<MeshPointRec> _point_records(const QString& zone_id, const Points& points, int selected,
                                             const std::set<int>& calibrated) const;
    std::pair<std::vector<BackgroundMeshPointRec>, std::vector<BackgroundMeshEdgeRec>>
    _build_passive_mesh_visuals(const QString& selected_zone_id) const;

    // --- guarded calibration feed switches -------------------------------------------------------
    void _handle_feed_select(double cnx, double cny);
    void _handle_feed_select_for_beam(double cnx, double cny);
    void _request_mesh_edit_switch(const QString& zone_id);
    void _request_position_calibration_switch(const QString& zone_id);
    void _request_beam_switch(const QString& zone_id);
    // Stores the first request in `pending` and runs `step` from a 0 ms timer.
    void _defer_switch(QString& pending, const QString& zone_id, void (HomeCanvasBridge::*step)());
    void _run_pending_mesh_edit_switch();
    void _run_pending_position_calibration_switch();
    void _run_pending_beam_switch();
    void _do_mesh_switch(const QString& zone_id);
    void _do_position_calibration_switch(const QString& zone_id);
    // An action that runs `step` for the zone on this bridge while it lives.
    Action _switch_action(void (HomeCanvasBridge::*step)(const QString&), const QString& zone_id);

    // Collaborators.
    Canvas* _canvas;
    Controller* _controller;
    BeamFeedSwitch _request_beam_feed_switch;
    ZonesProvider _zones_provider;
    CalibrationCleared _on_calibration_cleared;

    ViewState _view;
    MeshEditState _mesh_edit;
    PendingSwitches _switches;
    DialogRequests _dialogs;
    LayoutEditState _layout;
    CropPreviewState _crop_preview;
    VideoState _video;
    OverlayState _overlay;
    MaskState _masks;
    RemoteLockState _remote_locks;
    FeedHealthState _feed_health;
};

// Makes the home page's one canvas bridge as a Qt child of `page`, once the page's canvas model and
// canvas controller exist. The page then publishes it with publish_home_canvas_bridge.
HomeCanvasBridge* make_home_canvas_bridge(home::canvas::HomeCanvasModel* canvas,
                                          home::HomeCanvasController* controller,
                                          HomeCanvasBridge::BeamFeedSwitch request_beam_feed_switch,
                                          HomeCanvasBridge::ZonesProvider zones_provider,
                                          HomeCanvasBridge::CalibrationCleared on_calibration_cleared,
                                          QObject* page);
// Sets the bridge on the context as "homeCanvasBridge".
void publish_home_canvas_bridge(QQmlContext& context, HomeCanvasBridge* bridge);

}  // namespace spotwright::ui::qml_shell
