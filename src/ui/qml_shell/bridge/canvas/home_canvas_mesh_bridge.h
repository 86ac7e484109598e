// The home canvas's calibration meshes and the pointer in the calibration flows (published as
// "homeCanvasMeshBridge"): the active mesh's points and web and the other zones' meshes as drawn,
// the helper text, pointer presses routed by the canvas's interaction mode (adding, dragging,
// deleting and picking mesh points, choosing a feed for a calibration), the crop preview a layout
// crop drag lends the mesh, and the guarded switches of the calibration zone, which ask through the
// canvas bridge's dialog requests.
//
// The mesh proxies belong to the canvas's feed items, which a zone reload deletes; emitting on a
// proxy or asking the controller may run a nested refresh or reload. So no proxy pointer and no
// point list is used after such a call unless it was checked again.
//
// Failures: the QML-facing slots and the deferred switches catch everything (slot_guard.h).
// GUI thread only; a Qt child of the canvas bridge, whose refresh builds and publishes the visuals.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/calibration/calibration_runtime.h"
#include "ui/qml_shell/bridge/published_list.h"

namespace spotwright::tracking {
class HomeCanvasController;
}

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge;

// A press hits a mesh point within this many canvas pixels (squared: 196).
inline constexpr double MESH_HIT_RADIUS_PX = 14.0;
// Points the canvas adds to a mesh at most.
inline constexpr int MAX_MESH_POINTS_FROM_CANVAS = qml_shell::MAX_CALIBRATION_POINTS;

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

class HomeCanvasMeshBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList meshPoints READ meshPoints NOTIFY _meshPointsChanged)
    Q_PROPERTY(QVariantList meshEdges READ meshEdges NOTIFY _meshEdgesChanged)
    Q_PROPERTY(
        QVariantList backgroundMeshPoints READ backgroundMeshPoints NOTIFY _backgroundMeshPointsChanged)
    Q_PROPERTY(QVariantList backgroundMeshEdges READ backgroundMeshEdges NOTIFY _backgroundMeshEdgesChanged)
    Q_PROPERTY(bool meshVisible READ meshVisible NOTIFY _meshVisibleChanged)
    Q_PROPERTY(QString meshHelperText READ meshHelperText NOTIFY _meshHelperTextChanged)

public:
    using Controller = tracking::HomeCanvasController;
    using CropMap = tracking::canvas::CropMap;
    using HomeMeshProxy = tracking::canvas::HomeMeshProxy;
    using Action = std::function<void()>;
    using Points = QList<QPointF>;
    // Asks the page to move the beam calibration to a zone; the answer is not used.
    using BeamFeedSwitch = std::function<bool(const QString& zone_id)>;
    // A new array of the current zone records on every call.
    using ZonesProvider = std::function<core::Json()>;

    // What one refresh publishes, built before any of it is stored.
    struct Visuals {
        QString zone_id;  // whose mesh the points are; empty for none
        std::vector<MeshPointRec> points;
        std::vector<MeshEdgeRec> edges;
        std::vector<BackgroundMeshPointRec> background_points;
        std::vector<BackgroundMeshEdgeRec> background_edges;
        bool visible = false;
        QString helper_text;
    };

    // The canvas, the controller and the canvas bridge must outlive the bridge; the canvas bridge
    // is its Qt parent.
    HomeCanvasMeshBridge(tracking::canvas::HomeCanvasModel* canvas, Controller* controller,
                         HomeCanvasBridge* host, BeamFeedSwitch request_beam_feed_switch,
                         ZonesProvider zones_provider);

    QVariantList meshPoints() const { return _mesh_view.mesh_points.variants; }
    QVariantList meshEdges() const { return _mesh_view.mesh_edges.variants; }
    QVariantList backgroundMeshPoints() const { return _mesh_view.background_mesh_points.variants; }
    QVariantList backgroundMeshEdges() const { return _mesh_view.background_mesh_edges.variants; }
    bool meshVisible() const { return _mesh_view.mesh_visible; }
    QString meshHelperText() const { return _mesh_view.mesh_helper_text; }

    // The typed records behind the list properties.
    const std::vector<MeshPointRec>& mesh_point_records() const { return _mesh_view.mesh_points.records; }
    const std::vector<MeshEdgeRec>& mesh_edge_records() const { return _mesh_view.mesh_edges.records; }
    const std::vector<BackgroundMeshPointRec>& background_point_records() const {
        return _mesh_view.background_mesh_points.records;
    }
    const std::vector<BackgroundMeshEdgeRec>& background_edge_records() const {
        return _mesh_view.background_mesh_edges.records;
    }

    // The visuals for the interaction mode and the selected zone; may call out (a nested refresh).
    Visuals _build_visuals(const QString& interaction_mode, const QString& selected_zone_id);
    // Stores each value and emits its notify signal when it changed, in property order.
    void _publish_visuals(Visuals&& visuals);
    // A new interaction mode ends a point drag.
    void _reset_drag();
    // Forgets what was published, so the next refresh publishes every value anew.
    void forget_published() { _mesh_view = {}; }

    // The crop that stands in for a zone's own while its crop edge is dragged; an empty zone id
    // means none. Every real change runs one refresh; a repeat or a clear while off runs none.
    void _set_mesh_crop_preview(const QString& zone_id, const std::optional<CropMap>& crop);
    void _clear_mesh_crop_preview();

public slots:
    // Pointer input in canvas fractions; `button` is the Qt mouse-button value of the button that
    // went down.
    void handlePointerPress(double nx, double ny, const QVariant& button);
    void handlePointerMove(double nx, double ny);
    void handlePointerRelease();

signals:
    void _meshPointsChanged();
    void _meshEdgesChanged();
    void _backgroundMeshPointsChanged();
    void _backgroundMeshEdgesChanged();
    void _meshVisibleChanged();
    void _meshHelperTextChanged();

private:
    friend class HomeCanvasBridgeTestPeer;

    struct MeshViewState {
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
    struct CropPreviewState {
        QString mesh_crop_preview_zone_id;
        std::optional<CropMap> mesh_crop_preview_crop;
    };
    // The active mesh and the zone whose mesh is drawn.
    struct RenderTarget {
        HomeMeshProxy* mesh = nullptr;
        QString zone_id;
    };

    // --- mesh editing and point picking ---------------------------
    int _hit_mesh_point(double cnx, double cny);
    void _add_mesh_point(double cnx, double cny);
    void _move_mesh_point_live(int index, double cnx, double cny);
    void _commit_live_drag();
    void _delete_mesh_point(int index);
    void _remove_mesh_point(int index);
    // The edit's new points go to the mesh and the calibration window.
    void _commit_points(const Points& points);
    // Before an edit moves or removes a point of the saved mesh at which aims are recorded, asks
    // whether to drop them; true when it asked, and the answer then runs `apply` or `keep`.
    bool _ask_before_dropping_aims(bool removing, int index, const QPointF& point, Action apply, Action keep);
    void _select_mesh_point(int index);
    void _select_beam_point(int index);

    // --- mesh visuals ----------------------------------------------------------------------------
    // The drawn mesh's points; `zone_id` gets the zone they belong to.
    std::vector<MeshPointRec> _build_mesh_points(const QString& interaction_mode, QString& zone_id);
    // A zone whose picture never showed: its feed has no source aspect, so no frame for a point.
    bool _waits_for_picture(const QString& zone_id) const;
    // The published points, at debug level: where the canvas draws each (canvas fractions).
    void _log_drawn_mesh(const QString& zone_id) const;
    std::vector<MeshEdgeRec> _build_mesh_edges(const std::vector<MeshPointRec>& mesh_points) const;
    QString _compute_mesh_helper_text(const QString& interaction_mode,
                                      const std::vector<MeshPointRec>& mesh_points) const;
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
    void _defer_switch(QString& pending, const QString& zone_id, void (HomeCanvasMeshBridge::*step)());
    void _run_pending_mesh_edit_switch();
    void _run_pending_position_calibration_switch();
    void _run_pending_beam_switch();
    void _do_mesh_switch(const QString& zone_id);
    void _do_position_calibration_switch(const QString& zone_id);
    // An action that runs `step` for the zone on this bridge while it lives.
    Action _switch_action(void (HomeCanvasMeshBridge::*step)(const QString&), const QString& zone_id);

    tracking::canvas::HomeCanvasModel* _canvas;
    Controller* _controller;
    HomeCanvasBridge* _host;
    BeamFeedSwitch _request_beam_feed_switch;
    ZonesProvider _zones_provider;
    MeshViewState _mesh_view;
    MeshEditState _mesh_edit;
    PendingSwitches _switches;
    CropPreviewState _crop_preview;
};

}  // namespace spotwright::ui::qml_shell
