// The home canvas model: the zones (camera feeds) laid out on the home canvas, their geometry and the
// transforms between canvas points and feed-local image points, selection and stacking, hit testing,
// the automatic and custom layouts, layout edits with drag snapshots, the feed views handed to the
// painters, and the link to the canvas overlay runtime that draws trackers and masks.
//
// Point spaces:
// - canvas fractions: (0, 0) the top-left and (1, 1) the bottom-right corner of the canvas pane,
//   y downward; feed rects, tracker positions and masks live here.
// - feed-local coordinates: (0, 0) the top-left and (1, 1) the bottom-right corner of a feed's full
//   video frame as letterboxed inside its canvas rect, before the feed's rotation; calibration mesh
//   points and the points at which calibration transforms are evaluated live here. Crop and flips
//   take no part in them.
//
// Rotation: a feed is drawn as its rect in pixels turned rigidly about the rect's centre (positive
// clockwise). The transforms and the hit test therefore turn offsets in viewport pixel space, with
// the viewport's aspect ratio; an item asked without a viewport turns them in canvas fractions, which
// is the same thing on a square viewport.
//
// One frame per feed: the transforms, the hit test, the drive and the mesh drawing all read a feed's
// picture frame (its video letterboxed in its rect) from the model at the moment they run, and the
// model announces every change of it (feed_frames_changed), so what is drawn and what aims always
// agree. The canvas pane is drawn at the canvas's own aspect (set_canvas_aspect) and reports its size
// in whole pixels: the model lays the canvas out at that exact aspect before the pane has reported and
// while the reported size is that aspect rounded, so no window size moves a frame. A feed's source aspect
// comes from the zone record (the project keeps it) until frames give one, and a feed with a mesh keeps its
// aspect when frames of another come (the camera was changed): that is told, not followed.
//
// Everything here belongs to the GUI thread and takes no lock. Every model operation writes its
// state first and emits afterwards, so receivers (which run inside the emit) see the new state.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::tracking::canvas {

// Pixel size (width, height) of the canvas pane.
using ViewportSize = std::pair<int, int>;
inline constexpr ViewportSize DEFAULT_VIEWPORT_SIZE{800, 600};

inline constexpr double SOURCE_ASPECT_TOLERANCE = 0.0001;
// The zone record's key for the aspect (width / height) of its camera's picture.
inline constexpr const char* SOURCE_ASPECT_KEY = "source_aspect";
// The home canvas section's key for the canvas aspect the show keeps.
inline constexpr const char* CANVAS_ASPECT_KEY = "canvas_aspect";
// The height of the pane of the canvas's own aspect the model lays the canvas out on (before the pane
// has reported its size, and while the reported size is that aspect rounded to whole pixels); the
// width follows the canvas aspect. Fine enough that its own rounding moves no aim.
inline constexpr int CANVAS_PANE_HEIGHT = 90000;
inline constexpr double DEFAULT_RECT_TOLERANCE = 0.0001;
inline constexpr double MIN_VISIBLE_FRACTION = 0.01;

// A crop: the fraction cut away on each side, "left"/"right" of the feed's width and "top"/"bottom"
// of its height. Keeps its entries in insertion order; a missing side counts as 0.0.
class CropMap {
public:
    CropMap() = default;
    CropMap(std::initializer_list<std::pair<std::string, double>> entries);

    // {"left": 0.0, "top": 0.0, "right": 0.0, "bottom": 0.0}.
    static CropMap zero();
    // The entries of a record, each read as a number (or numeric text); throws on anything else.
    static CropMap from_json(const core::Json& record);

    double value(std::string_view side) const;
    bool contains(std::string_view side) const;
    void set(std::string_view side, double value);
    std::size_t size() const { return _entries.size(); }
    const std::vector<std::pair<std::string, double>>& entries() const { return _entries; }
    core::Json to_json() const;

    friend bool operator==(const CropMap&, const CropMap&) = default;

private:
    std::vector<std::pair<std::string, double>> _entries;
};

// Per-zone calibration mesh state: the mesh points in feed-local coordinates and the selected point.
// A passive store: its own operations never emit; the code that changes it announces the change
// through `mesh_changed` and `point_selected`. Interaction and visual state are owned by the canvas
// bridge and the QML layer.
class HomeMeshProxy : public QObject {
    Q_OBJECT

public:
    explicit HomeMeshProxy(QObject* parent = nullptr);

    int selected_index() const { return _selected_index; }
    int point_count() const { return static_cast<int>(_points.size()); }
    // A copy of the points.
    QList<QPointF> get_points() const { return _points; }

    void set_points(const QList<QPointF>& pts);
    // Points from a record's list: each element a list of at least two numbers (or numeric texts),
    // further entries ignored. Throws on the first element that is not a point and then keeps the
    // previous points; nothing is stored partially.
    void set_points(const core::Json& pts);
    // Empties the points; the selected index stays.
    void clear_points();
    // No range check; -1 means no selection.
    void set_selected_index(int idx);

    // Accepted and ignored: the visual side of these states belongs to the canvas bridge and QML.
    void set_calibrated_points(const QList<int>& pts);
    void set_mesh_edit(bool active);
    void set_calibrating(bool active);

signals:
    void mesh_changed(const QList<QPointF>& points);
    void point_selected(int index);

private:
    QList<QPointF> _points;
    int _selected_index = -1;
};

// One zone's feed on the canvas: plain state and geometry, no signals.
class HomeFeedItem {
public:
    explicit HomeFeedItem(QString zone_id, QString name = QString());
    HomeFeedItem(const HomeFeedItem&) = delete;
    HomeFeedItem& operator=(const HomeFeedItem&) = delete;

    QString zone_id;
    QString name;  // the zone id when constructed with an empty name
    std::int64_t z_order = 0;
    double rotation_deg = 0.0;  // degrees, clockwise on the canvas, about the rect's centre
    CropMap crop = CropMap::zero();
    bool flip_h = false;
    bool flip_v = false;
    bool source_ready = false;  // set only by zone loading

    // The feed's rect in canvas fractions, before rotation; stored and handed out as copies.
    QRectF canvas_rect_frac() const { return _canvas_rect_frac; }
    void set_canvas_rect_frac(const QRectF& rect) { _canvas_rect_frac = rect; }

    bool selected() const { return _selected; }
    void set_selected(bool value) { _selected = value; }

    // The calibration mesh of this feed; lives as long as the item.
    HomeMeshProxy& mesh() const { return *_mesh; }

    // The part of the canvas rect that `crop` (the item's own crop when null) leaves visible; the
    // remaining fraction on each axis is at least 0.01. Axis-aligned, ignoring the rotation.
    QRectF visible_rect_with_crop(const CropMap* crop = nullptr) const;
    QRectF visible_rect_frac() const { return visible_rect_with_crop(); }
    // True when any crop side is greater than 0.
    bool has_crop() const;

    std::optional<double> source_aspect() const { return _source_aspect; }
    // Stores the aspect (absent, <= 0 or NaN clears it) and reports whether it changed by more than
    // 0.0001; a smaller change is stored all the same.
    bool set_source_aspect(std::optional<double> aspect);
    // The aspect of the pictures the camera sends when it differs from the source aspect the feed
    // keeps (its mesh was made on that one); absent when they agree or no picture came.
    std::optional<double> mismatched_picture_aspect() const { return _mismatched_picture_aspect; }
    void set_mismatched_picture_aspect(std::optional<double> aspect) { _mismatched_picture_aspect = aspect; }

    // The rect in which the full video frame is letterboxed, centred in the canvas rect, for a
    // viewport of that pixel size (each side at least 1). The crop never changes it: the tile renders
    // its crop window inside this full-frame layout.
    QRectF rendered_rect_frac(ViewportSize viewport_size, const CropMap* crop_override = nullptr) const;

    // Canvas point to feed-local point, each coordinate clamped to [0, 1]. Without a viewport the
    // frame is laid out at 800 x 600 pixels and the rotation is undone in canvas fractions.
    QPointF canvas_to_feed_local(double cnx, double cny, std::optional<ViewportSize> viewport_size = {},
                                 const CropMap* crop_override = nullptr) const;
    // The inverse for points inside the frame; not clamped.
    QPointF feed_local_to_canvas(double flx, double fly, std::optional<ViewportSize> viewport_size = {},
                                 const CropMap* crop_override = nullptr) const;
    // Whether the feed's rect, turned by its rotation as drawn on that viewport (in canvas fractions
    // without one), contains the canvas point; the edges are inside.
    bool contains_canvas_point(double cnx, double cny, std::optional<ViewportSize> viewport_size = {}) const;

private:
    QRectF _canvas_rect_frac{0.0, 0.0, 1.0, 1.0};
    std::optional<double> _source_aspect;
    std::optional<double> _mismatched_picture_aspect;
    bool _selected = false;
    std::unique_ptr<HomeMeshProxy> _mesh;
};

// An aspect as people name it: "16:9", "4:3", "1:1", ..., else its ratio to 1 ("1.85:1").
QString aspect_text(double aspect);
// What the canvas says of a feed whose camera sends pictures of another aspect than the one its mesh
// was made on.
QString picture_mismatch_text(double kept_aspect, double picture_aspect);

// Where one feed is drawn and how: its rect and its visible part (canvas fractions, unturned), its
// stacking place, turn and mirrors, whether it is cropped and whether it shows as selected. What the
// painters' feed views and the layout editor's records share.
struct FeedPlacement {
    QString zone_id;
    QString name;
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    double visible_x = 0.0, visible_y = 0.0, visible_w = 0.0, visible_h = 0.0;
    bool selected = false;
    std::int64_t z_order = 0;
    bool has_crop = false;
    double rotation_deg = 0.0;
    bool flip_h = false;
    bool flip_v = false;

    // The 16 fields by name, in declaration order.
    core::JsonObject to_json_object() const;
    friend bool operator==(const FeedPlacement&, const FeedPlacement&) = default;
};

// The item's placement as it stands; `selected` as the caller decides it.
FeedPlacement feed_placement(const QString& zone_id, const HomeFeedItem& item, bool selected);
// Field by field, NaN equal to NaN.
bool same_placement(const FeedPlacement& a, const FeedPlacement& b);

// One renderable feed as the painters draw it (the QML canvas and the remote composite).
struct FeedView : FeedPlacement {
    double crop_left = 0.0, crop_top = 0.0, crop_right = 0.0, crop_bottom = 0.0;

    // The 20 fields by name, in declaration order.
    core::Json to_json() const;
    QVariantMap to_variant_map() const;
    friend bool operator==(const FeedView&, const FeedView&) = default;
};

// Field by field, NaN equal to NaN.
bool same_feed_view(const FeedView& a, const FeedView& b);

// A feed's stored geometry as the home page writes it back into its zone.
struct CanvasTransform {
    double x = 0.0, y = 0.0, w = 1.0, h = 1.0;
    CropMap crop;
    double rotation_deg = 0.0;
    std::int64_t z_order = 0;

    // {"x", "y", "w", "h", "crop", "rotation_deg", "z_order"}.
    core::Json to_json() const;
};
// Zone id -> transform, in the order the feeds were first loaded.
using CanvasTransforms = std::vector<std::pair<QString, CanvasTransform>>;

// A feed's geometry before a layout drag (flips and stacking are not part of it).
struct GeometrySnapshot {
    QRectF rect;
    CropMap crop;
    double rotation_deg = 0.0;
};

// Tracker name -> position in canvas fractions, in the provider's order.
using TrackerPositions = std::vector<std::pair<QString, QPointF>>;
std::optional<QPointF> find_tracker_position(const TrackerPositions& positions, const QString& name);

using Rgb = std::array<int, 3>;

// What draws the canvas's trackers and masks: the model forwards each overlay call to it unchanged.
// Every call may throw; the model logs the failure and goes on with the next call.
class OverlayRuntime {
public:
    virtual ~OverlayRuntime() = default;
    virtual void set_trackers(const QStringList& names) = 0;
    virtual void set_trackers_live(bool active) = 0;
    // Each value is brought into 0..255 by the receiver.
    virtual void set_tracker_color(const QString& name, const Rgb& rgb) = 0;
    virtual void set_tracker_visibility(const QString& name, bool visible) = 0;
    // Tracker name -> visible, in name order.
    virtual void set_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& visibility) = 0;
    virtual void set_tracker_position(const QString& name, double nx, double ny) = 0;
    virtual void set_tracker_rise(const QString& name, int value) = 0;
    virtual void set_rise_sensitivity(int dmx_per_notch) = 0;
    virtual void set_intensity_masks(const std::vector<core::IntensityMask>& masks) = 0;
    virtual void set_mask_edit(bool active) = 0;
    virtual void select_mask(int idx) = 0;
    virtual void reset_active_tracker_rise() = 0;
};
// Source of tracker positions: a record from tracker name to a list [x, y] (numbers or numeric
// texts); null counts as no trackers. Entries of any other shape are dropped.
using TrackerPositionsProvider = std::function<core::Json()>;
// May veto a feed transform: (zone id, action) -> allowed.
using TransformValidator = std::function<bool(const QString& zone_id, const QString& action)>;

// Source-of-truth model for the QML home canvas.
class HomeCanvasModel : public QObject {
    Q_OBJECT

public:
    explicit HomeCanvasModel(QObject* parent = nullptr);
    ~HomeCanvasModel() override;

    // --- zones, accessors, selection, modes, stacking ---------------------------------------------

    // Brings the feed items in line with a list of zone records: keeps or creates one item per zone
    // id (new ones go last in the load order; a repeated id updates the same item), copies each
    // zone's canvas_rect, canvas_z, crop, rotation_deg, video_feed flips and source readiness into
    // it, gives an item without a source aspect the zone's stored one (a positive number under
    // "source_aspect"; anything else is no aspect), and in "custom" marks a zone still at the
    // centred new-feed rect for the aspect snap. Then drops the items of zones no longer listed,
    // rebuilds the stacking order (stable by z, ties in load order), lays out in "auto", clears a
    // selection that is no longer renderable (emitting feed_selected("")), ends layout editing when
    // nothing is renderable, and emits canvas_view_changed once, then feed_frames_changed when a
    // feed's frame or aspect changed. Item meshes and source aspects survive a reload. Throws at the
    // first zone that cannot be read; the zones before it keep what was written, and nothing is
    // removed, reordered or emitted.
    void set_zones(const core::Json& zones);
    // set_zones for another project's zones: the items of the zones loaded before go first, whatever
    // their ids, with their source aspects, meshes and drag snapshots, and with the pending aspect
    // snaps and the canvas aspect that show kept; every zone gets a new item, as on a model that
    // never held one. The selection follows the rules of set_zones, its new item marked selected.
    void replace_zones(const core::Json& zones);

    QString selected_zone_id() const { return _selected_zone_id; }
    // Null when there is no such feed; the pointer stays valid until the next set_zones or shutdown.
    HomeFeedItem* get_feed_item(const QString& zone_id) const;
    QStringList get_feed_order() const { return _feed_order; }
    HomeFeedItem* active_feed_item() const;
    bool is_calibration_mode_active() const { return _calibration_active; }
    bool is_mesh_edit_active() const { return _mesh_edit_active; }
    bool is_layout_editing() const { return _layout_editing; }
    // Ids of the feeds whose source is ready, back-most first.
    QStringList _renderable_feed_ids() const;

    // The model holds no tracker or mask state: these are always empty.
    QVariantMap get_tracker_colors() const { return {}; }
    QVariantMap get_tracker_visibility() const { return {}; }
    std::vector<core::IntensityMask> get_intensity_masks() const { return {}; }

    void select_feed(const QString& zone_id);
    void deselect_all();
    void set_selection_highlight_suppressed(bool suppressed);
    void set_calibration_mode(bool active);
    void set_mesh_edit_active(bool active);
    // True is stored as false while no feed is renderable.
    void set_layout_editing(bool active);

    // "front" or "back"; any other mode only switches to the custom layout and renumbers.
    void apply_feed_z_order(const QString& zone_id, const QString& mode);
    void _normalize_z_orders();

    void set_transform_validator(TransformValidator validator);
    // True without a validator; a validator's exception reaches the caller.
    bool run_transform_validator(const QString& zone_id, const QString& action) const;
    void set_feed_manager(video::VideoFeedManager* manager) { _manager = manager; }
    video::VideoFeedManager* feed_manager() const { return _manager; }

    // Empties the feeds and the order; nothing else changes and nothing is emitted.
    void shutdown();

    // Accepted and ignored; part of the canvas surface.
    void set_feed_config(const QString& zone_id, const core::Json& video_cfg);
    void cancel_layout_edit_input_state();
    void set_qml_feed_decorations_active(bool active);
    void set_qml_layout_edit_active(bool active);
    void set_qml_position_interaction_active(bool active);

    // --- hit testing -------------------------------------------------------------------------------

    // The front-most feed whose rect, turned as drawn, contains the point (edges included).
    std::optional<QString> feed_at_point(double cnx, double cny) const;
    // The feed whose rect centre is nearest (squared distance in canvas fractions; the feed loaded
    // first wins a tie).
    std::optional<QString> nearest_feed(double cnx, double cny) const;

    // --- layout mode, viewport, source aspects -----------------------------------------------------

    QString layout_mode() const { return _layout_mode; }
    // "custom" when `mode` lower-cased is exactly "custom", else "auto"; entering "auto" drops the
    // pending aspect snaps and lays the feeds out.
    void set_layout_mode(const QString& mode);
    ViewportSize viewport_size() const { return _viewport_size; }
    // Each side at least 1; in "auto" lays the feeds out again. Emits canvas_view_changed and
    // feed_frames_changed when a feed's frame moved on the canvas (in "custom" too: a letterboxed
    // picture sits elsewhere in its rect on a pane of another shape). A size that is the canvas
    // aspect rounded to whole pixels lays the canvas out at the exact aspect.
    void set_viewport_size(int w, int h);
    // The canvas's aspect (width / height; 16:9 until set, a value that is no positive number is
    // ignored): the shape the canvas pane is drawn at, and so the one the canvas is laid out at.
    double canvas_aspect() const { return _canvas_aspect; }
    void set_canvas_aspect(double aspect);
    // The canvas aspect the show keeps (its home canvas section's "canvas_aspect"): the one its
    // canvas was first laid out at, which every later session lays it out at too, whatever aspect
    // its zones' pictures have by then, so a point on the canvas stays the same picture point.
    // None until the canvas has been laid out for the show. The video bridge fixes the canvas
    // aspect at it and sets it when it fixes one for a show that keeps none. A value outside
    // MIN_ASPECT..1/MIN_ASPECT (or no number) is none. Only held here: set_canvas_aspect lays the
    // canvas out.
    std::optional<double> kept_canvas_aspect() const { return _kept_canvas_aspect; }
    void set_kept_canvas_aspect(std::optional<double> aspect);
    // The pane the layout, the transforms and the hit test work at: the reported one, unless none was
    // reported or it is the canvas aspect rounded to whole pixels; then a pane of the exact canvas
    // aspect, CANVAS_PANE_HEIGHT high.
    ViewportSize layout_viewport() const;
    // A feed's source aspect as its frames give it. A feed with mesh points keeps the aspect it has
    // when the frames' one differs (mismatched_picture_aspect tells it, logged once); otherwise the
    // aspect is stored, the automatic layout runs ("auto") or a pending snap is tried ("custom"),
    // and canvas_view_changed and feed_frames_changed are emitted when the aspect or a frame changed.
    void set_feed_source_aspect(const QString& zone_id, std::optional<double> aspect);
    bool _apply_auto_layout();
    // |rect - expected| <= eps on x, y, width and height, a missing key of `expected` read as 0.0.
    static bool _rect_matches(const QRectF& rect, const core::Json& expected,
                              double eps = DEFAULT_RECT_TOLERANCE);
    bool _snap_feed_rect_to_aspect(const QString& zone_id);
    // Whether a feed still waits for its one-time aspect snap.
    bool is_pending_aspect_snap(const QString& zone_id) const {
        return _pending_custom_aspect_snap.count(zone_id) > 0;
    }
    std::size_t pending_aspect_snap_count() const { return _pending_custom_aspect_snap.size(); }

    // --- geometry edits and conversions ------------------------------------------------------------

    void apply_feed_rect(const QString& zone_id, const QRectF& rect);
    void apply_feed_rotation(const QString& zone_id, double deg);
    void apply_feed_crop(const QString& zone_id, const CropMap& crop);
    void set_feed_flip(const QString& zone_id, bool flip_h, bool flip_v);
    CanvasTransforms get_canvas_transforms() const;
    void take_pre_drag_snapshot();
    void revert_last_transform(const QString& zone_id);

    // By zone id at the model's viewport; a zone without a feed gives the point back unchanged.
    QPointF canvas_to_feed_local(const QString& zone_id, double cnx, double cny) const;
    QPointF feed_local_to_canvas(const QString& zone_id, double flx, double fly) const;
    QPointF feed_local_to_canvas_with_crop(const QString& zone_id, double flx, double fly,
                                           const CropMap* crop_override = nullptr) const;

    // --- feed views ---------------------------------------------------------------------------------

    // One view per renderable feed, bottom first.
    std::vector<FeedView> export_feed_views() const;

    // --- overlay runtime link -----------------------------------------------------------------------

    // The receiver of the overlay calls below, which must outlive its use here; null disconnects, and
    // calls made meanwhile are dropped.
    void set_overlay_runtime(OverlayRuntime* runtime);
    void set_tracker_positions_provider(TrackerPositionsProvider provider);

    void set_trackers(const QStringList& names);
    void set_trackers_live(bool active);
    void set_tracker_color(const QString& name, const Rgb& rgb);
    void set_tracker_visibility(const QString& name, bool visible);
    void set_tracker_visibility_map(const QVariantMap& visibility);
    void set_tracker_position(const QString& name, double nx, double ny);
    void set_tracker_rise(const QString& name, int value);
    void set_rise_sensitivity(int dmx_per_notch);
    void set_intensity_masks(const std::vector<core::IntensityMask>& masks);
    void set_masks(const std::vector<core::IntensityMask>& masks) { set_intensity_masks(masks); }
    void set_mask_edit(bool active);
    void select_mask(int idx);
    void set_mask_selected_index(int idx) { select_mask(idx); }
    void reset_active_tracker_rise();

    // A validated copy of the provider's positions; empty without a provider or when it throws.
    TrackerPositions get_tracker_positions() const;

    // The operator's gestures on the canvas, as its QML-facing objects take them: a tracker dragged
    // to (x, y) or its free move ticking there, a rise stepped by `rise`, a rise reset. Each is
    // announced to the model's listeners (the home page's drive, the remote runtime).
    void report_tracker_moved(const QString& name, double x, double y) { emit tracker_moved(name, x, y); }
    void report_tracker_rise_changed(const QString& name, int rise) { emit tracker_rise_changed(name, rise); }
    void report_tracker_rise_reset(const QString& name) { emit tracker_rise_reset(name); }

signals:
    void canvas_view_changed();
    // A feed's picture frame (where its video lies on the canvas, what a canvas point means in it) or
    // its source aspect changed: what aims through a frame is worked out again. Always after the
    // canvas_view_changed of the same change.
    void feed_frames_changed();
    void feed_layout_changed();
    void feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v);
    void feed_geometry_changed(const QString& zone_id);
    void feed_selected(const QString& zone_id);
    void feed_reset_transform(const QString& zone_id);
    void feed_transform_finished(const QString& zone_id);
    void layout_editing_finished();
    void tracker_moved(const QString& name, double x, double y);
    void tracker_rise_changed(const QString& name, int rise);
    void tracker_rise_reset(const QString& name);
    void masks_changed(const std::vector<spotwright::core::IntensityMask>& masks);
    void mask_selected(int index);

private:
    // Where one feed's picture lies: what the transforms and the hit test read of it.
    struct FrameKey {
        QString zone_id;
        QRectF frame;
        double rotation_deg = 0.0;
        double turn_aspect = 0.0;  // the pane's aspect, for a turned feed only
        friend bool operator==(const FrameKey&, const FrameKey&) = default;
    };
    std::optional<ViewportSize> _transform_viewport() const { return layout_viewport(); }
    std::vector<FrameKey> _frame_keys() const;
    // canvas_view_changed (unless `view_told`) and feed_frames_changed when the frames differ from
    // `before` or `changed` is set.
    void _announce_frames(const std::vector<FrameKey>& before, bool changed, bool view_told = false);
    // Whether the frames' aspect (`picture_aspect`) differs from the one the feed keeps: recorded on
    // the item, and each change logged (a new mismatch once per zone and aspect).
    void _note_mismatch(HomeFeedItem& item, std::optional<double> picture_aspect, bool mismatched);
    // Marks a feed as placed by the operator: custom layout, no pending aspect snap.
    void _mark_operator_edit(const QString& zone_id);
    void _remove_feed(const QString& zone_id);

    // The feeds in the order they were first loaded.
    std::vector<std::unique_ptr<HomeFeedItem>> _feeds;
    QStringList _feed_order;  // back to front
    QString _selected_zone_id;
    bool _selection_highlight_suppressed = false;
    bool _calibration_active = false;
    bool _mesh_edit_active = false;
    bool _layout_editing = false;
    TransformValidator _transform_validator;
    std::vector<std::pair<QString, GeometrySnapshot>> _pre_drag_snapshot;
    ViewportSize _viewport_size = DEFAULT_VIEWPORT_SIZE;
    bool _viewport_known = false;
    double _canvas_aspect = 16.0 / 9.0;
    std::optional<double> _kept_canvas_aspect;
    video::VideoFeedManager* _manager = nullptr;
    // Hands one call to the runtime; a runtime that throws is logged as a warning under `what`.
    template <typename Call>
    void _notify_runtime(const char* what, Call&& call);

    OverlayRuntime* _overlay_runtime = nullptr;
    TrackerPositionsProvider _tracker_positions_provider;
    QString _layout_mode = QStringLiteral("auto");
    std::set<QString> _pending_custom_aspect_snap;
};

}  // namespace spotwright::tracking::canvas
