// The mesh bridge: pointer routing, hit testing, editing and picking of mesh points, the active and
// background mesh visuals, the crop preview and the guarded switches of the calibration zone.
#include "ui/qml_shell/bridge/canvas/home_canvas_mesh_bridge.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "tracking/canvas/mesh_edges.h"
#include "tracking/canvas_controller.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace mode = tracking::canvas::interaction_mode;

namespace {

// The logger is looked up on the first call and the reference kept for all later ones.
core::log::Logger& logger() {
    static core::log::Logger& instance =
        core::log::get_logger("ui.qml_shell.bridge.home_canvas_mesh_runtime");
    return instance;
}

// A zone record's id as text; a missing key or null is the empty text.
QString zone_id_text(const core::Json& zone) {
    // Ids are compared as text throughout this bridge, so an id of another type is turned into its
    // display text first.
    const core::Json* id = zone.is_object() ? zone.find("id") : nullptr;
    if (!id || id->is_null()) return {};
    return QString::fromStdString(id->is_string() ? id->as_string() : core::display_text(*id));
}

// NaN is unequal to itself under ==. Treating two NaNs as the same keeps a point without a usable
// position from making otherwise identical records look different.
bool same_double(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Returns whether the field changed, so the caller signals only then. Callers pass std::move even
// for a bool: an lvalue would deduce a different T for the second parameter and not compile.
template <typename T>
bool store(T& field, T&& value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// In these modes _mesh_zone_id does not fall back to the last calibrated zone, so nothing is drawn
// as the active mesh until a feed is selected.
bool is_calibration_flow_mode(const QString& m) {
    for (const char* flow : {mode::MESH_EDIT, mode::POSITION_CALIBRATION, mode::BEAM_CALIBRATION,
                             mode::FEED_SELECT_FOR_POSITION, mode::FEED_SELECT_FOR_BEAM}) {
        if (m == QLatin1String(flow)) return true;
    }
    return false;
}

const char* const MESH_SWITCH_TITLE = "Abort Mesh Edit";
const char* const MESH_SWITCH_BODY =
    "Mesh editing is still active on this feed.\n\nDo you want to discard the current mesh edit and switch "
    "to another feed?";
const char* const CALIBRATION_SWITCH_TITLE = "Abort Calibration";
// %1 takes the fixture's label, or its id or a general wording when there is no label.
const char* const CALIBRATION_SWITCH_BODY =
    "Calibration is still active for '%1'.\n\nDo you want to abort this calibration?";

}  // namespace

QVariantMap MeshPointRec::to_variant_map() const {
    return {{QStringLiteral("index"), index},
            {QStringLiteral("x"), x},
            {QStringLiteral("y"), y},
            {QStringLiteral("selected"), selected},
            {QStringLiteral("calibrated"), calibrated}};
}

bool operator==(const MeshPointRec& a, const MeshPointRec& b) {
    return a.index == b.index && same_double(a.x, b.x) && same_double(a.y, b.y) && a.selected == b.selected &&
           a.calibrated == b.calibrated;
}

QVariantMap MeshEdgeRec::to_variant_map() const {
    return {{QStringLiteral("ax"), ax},
            {QStringLiteral("ay"), ay},
            {QStringLiteral("bx"), bx},
            {QStringLiteral("by"), by}};
}

bool operator==(const MeshEdgeRec& a, const MeshEdgeRec& b) {
    return same_double(a.ax, b.ax) && same_double(a.ay, b.ay) && same_double(a.bx, b.bx) &&
           same_double(a.by, b.by);
}

// The zone id is added beside the point's own keys, not around them, so background points read
// like active ones with one key more.
QVariantMap BackgroundMeshPointRec::to_variant_map() const {
    QVariantMap map = point.to_variant_map();
    map.insert(QStringLiteral("zone_id"), zone_id);
    return map;
}

QVariantMap BackgroundMeshEdgeRec::to_variant_map() const {
    QVariantMap map = edge.to_variant_map();
    map.insert(QStringLiteral("zone_id"), zone_id);
    return map;
}

// --- construction and publishing --------------------------------------------------------------------

HomeCanvasMeshBridge::HomeCanvasMeshBridge(tracking::canvas::HomeCanvasModel* canvas, Controller* controller,
                                           HomeCanvasBridge* host, BeamFeedSwitch request_beam_feed_switch,
                                           ZonesProvider zones_provider)
    : QObject(host),
      _canvas(canvas),
      _controller(controller),
      _host(host),
      _request_beam_feed_switch(std::move(request_beam_feed_switch)),
      _zones_provider(std::move(zones_provider)) {}

// Collects everything first and stores nothing in the view; _publish_visuals does that afterwards.
// This is not a pure read, though: building the points can make the controller select the canvas's
// feed through _ensure_active_mesh.
HomeCanvasMeshBridge::Visuals HomeCanvasMeshBridge::_build_visuals(const QString& interaction_mode,
                                                                   const QString& selected_zone_id) {
    Visuals v;
    // The points come first because the edges, the visibility and the helper text are all derived
    // from them. The call also fills v.zone_id, which stays empty when there is no mesh to draw.
    v.points = _build_mesh_points(interaction_mode, v.zone_id);
    v.edges = _build_mesh_edges(v.points);
    std::tie(v.background_points, v.background_edges) = _build_passive_mesh_visuals(selected_zone_id);
    v.visible = !v.points.empty();
    v.helper_text = _compute_mesh_helper_text(interaction_mode, v.points);
    return v;
}

// Each part is compared with what is already shown and signalled on its own, so a refresh that
// changes nothing causes no redraw in QML.
void HomeCanvasMeshBridge::_publish_visuals(Visuals&& v) {
    if (_mesh_view.mesh_points.update(std::move(v.points))) {
        _log_drawn_mesh(v.zone_id);
        emit _meshPointsChanged();
    }
    if (_mesh_view.mesh_edges.update(std::move(v.edges))) emit _meshEdgesChanged();
    if (_mesh_view.background_mesh_points.update(std::move(v.background_points)))
        emit _backgroundMeshPointsChanged();
    if (_mesh_view.background_mesh_edges.update(std::move(v.background_edges)))
        emit _backgroundMeshEdgesChanged();
    if (store(_mesh_view.mesh_visible, std::move(v.visible))) emit _meshVisibleChanged();
    if (store(_mesh_view.mesh_helper_text, std::move(v.helper_text))) emit _meshHelperTextChanged();
}

void HomeCanvasMeshBridge::_log_drawn_mesh(const QString& zone_id) const {
    // Checked before the text is put together, so a large mesh costs no formatting while debug
    // logging is off.
    if (!logger().is_enabled_for(core::log::Level::Debug)) return;
    std::string points;
    for (const MeshPointRec& point : _mesh_view.mesh_points.records)
        points += fmt::format(" {:.9f},{:.9f}", point.x, point.y);
    logger().debug("Mesh of zone '{}' drawn at:{}", zone_id.toStdString(), points);
}

// The override and the index belong together: the first is the point list drawn in place of the
// mesh's own during a drag, the second the point being dragged, with -1 for none.
void HomeCanvasMeshBridge::_reset_drag() {
    _mesh_edit.live_points_override.reset();
    _mesh_edit.drag_index = -1;
}

// --- pointer routing ---------------------------------------------------------------------------------

void HomeCanvasMeshBridge::handlePointerPress(double nx, double ny, const QVariant& button) {
    guarded([&] {
        const QString current = _host->interactionMode();
        if (current == QLatin1String(mode::NONE)) return;
        const double cnx = HomeCanvasBridge::_clamp(nx);
        const double cny = HomeCanvasBridge::_clamp(ny);
        // 0 is Qt::NoButton, so a press without a button value counts as neither left nor right.
        // The two feed selection modes still act on it.
        int btn = 0;
        if (button.isValid() && !button.isNull()) {
            bool ok = false;
            // JavaScript numbers can arrive as doubles; 2.0 becomes 2, the right button. A value
            // that can't be converted ends the press below.
            btn = button.typeId() == QMetaType::Double ? static_cast<int>(button.toDouble(&ok))
                                                       : button.toInt(&ok);
            if (!ok) return;
        }
        const bool left = btn == Qt::LeftButton;
        const bool right = btn == Qt::RightButton;
        // The feed selection modes are served before the point hit test, because _hit_mesh_point
        // may make the controller select a feed.
        if (current == QLatin1String(mode::FEED_SELECT_FOR_POSITION)) return _handle_feed_select(cnx, cny);
        if (current == QLatin1String(mode::FEED_SELECT_FOR_BEAM))
            return _handle_feed_select_for_beam(cnx, cny);

        const int point_idx = _hit_mesh_point(cnx, cny);
        const QString selected = _canvas->selected_zone_id();
        // Another feed under the pointer than the selected one.
        const auto other_feed = [&]() -> QString {
            // Empty when the pointer is over no feed or over the selected one, so callers need a
            // single test.
            const QString hit = _canvas->feed_at_point(cnx, cny).value_or(QString());
            return !hit.isEmpty() && hit != selected ? hit : QString();
        };
        if (current == QLatin1String(mode::BEAM_CALIBRATION)) {
            if (!left) return;
            // In beam calibration a mesh point wins over the feed below it, so a point lying over
            // another feed can still be picked. Mesh edit uses the opposite order.
            if (point_idx >= 0) return _select_beam_point(point_idx);
            if (const QString hit = other_feed(); !hit.isEmpty()) _request_beam_switch(hit);
        } else if (current == QLatin1String(mode::MESH_EDIT)) {
            // Every button asks for a switch over another feed, before any point is considered.
            if (const QString hit = other_feed(); !hit.isEmpty()) return _request_mesh_edit_switch(hit);
            if (right) {
                if (point_idx >= 0) _delete_mesh_point(point_idx);
                return;
            }
            if (!left) return;
            if (point_idx >= 0) {
                // The press only marks the point. Until the pointer moves there is no override, so
                // a plain click on a point commits nothing on release.
                _mesh_edit.drag_index = point_idx;
                return;
            }
            if (!selected.isEmpty()) _add_mesh_point(cnx, cny);
        } else if (current == QLatin1String(mode::POSITION_CALIBRATION)) {
            if (!left) return;
            if (point_idx >= 0) return _select_mesh_point(point_idx);
            if (const QString hit = other_feed(); !hit.isEmpty()) _request_position_calibration_switch(hit);
        }
    });
}

void HomeCanvasMeshBridge::handlePointerMove(double nx, double ny) {
    guarded([&] {
        if (_host->interactionMode() != QLatin1String(mode::MESH_EDIT) || _mesh_edit.drag_index < 0) return;
        _move_mesh_point_live(_mesh_edit.drag_index, HomeCanvasBridge::_clamp(nx),
                              HomeCanvasBridge::_clamp(ny));
    });
}

void HomeCanvasMeshBridge::handlePointerRelease() {
    // The index is cleared outside the guard, so the drag ends even if committing fails. The
    // override may live on past this, while a question about the moved point is open.
    guarded([&] { _commit_live_drag(); });
    _mesh_edit.drag_index = -1;
}

// --- mesh editing and point picking --------------------------------------------------------------

int HomeCanvasMeshBridge::_hit_mesh_point(double cnx, double cny) {
    const HomeMeshProxy* mesh = _ensure_active_mesh();
    const QString selected = _canvas->selected_zone_id();
    if (!mesh || selected.isEmpty()) return -1;
    const auto [vw, vh] = _canvas->viewport_size();
    int best = -1;
    // Starting from the squared radius makes the limit part of the search: a point farther away
    // never becomes the best.
    double best_d2 = MESH_HIT_RADIUS_PX * MESH_HIT_RADIUS_PX;
    const Points points = _effective_points(*mesh);
    for (int i = 0; i < points.size(); ++i) {
        const QPointF p = _canvas->feed_local_to_canvas(selected, points[i].x(), points[i].y());
        // Scaled to pixels per axis, so the hit area is a circle on screen. In a 1000 by 500
        // viewport an offset of 0.01 on both axes is 10 and 5 pixels, giving 125.
        const double dx = (p.x() - cnx) * vw;
        const double dy = (p.y() - cny) * vh;
        const double d2 = dx * dx + dy * dy;
        // Of equally near points the later one wins.
        if (d2 <= best_d2) {
            best_d2 = d2;
            best = i;
        }
    }
    return best;
}

// True only for a feed that is on the canvas without a source aspect; a zone with no feed item
// gives false.
bool HomeCanvasMeshBridge::_waits_for_picture(const QString& zone_id) const {
    const tracking::canvas::HomeFeedItem* item = _canvas->get_feed_item(zone_id);
    return item && !item->source_aspect();
}

void HomeCanvasMeshBridge::_add_mesh_point(double cnx, double cny) {
    HomeMeshProxy* mesh = _ensure_active_mesh();
    const QString selected = _canvas->selected_zone_id();
    if (!mesh || selected.isEmpty() || mesh->point_count() >= MAX_MESH_POINTS_FROM_CANVAS) return;
    // Without the picture's aspect the zone has no frame to place a point in.
    if (_waits_for_picture(selected)) return;
    Points points = mesh->get_points();
    // Points are stored in the feed's own coordinates and mapped to the canvas when drawn, so they
    // go with the feed when its place changes.
    points.push_back(_canvas->canvas_to_feed_local(selected, cnx, cny));
    mesh->set_points(points);
    // An override left from a drag would be drawn in place of the mesh's list and hide the new
    // point, so it goes before the refresh.
    _mesh_edit.live_points_override.reset();
    emit mesh->mesh_changed(points);
    _host->_refresh();
}

// Changes a copy of the effective points and leaves the mesh alone until release. Only the active
// points and edges are published here, which spares a full refresh for every pointer move.
void HomeCanvasMeshBridge::_move_mesh_point_live(int index, double cnx, double cny) {
    const HomeMeshProxy* mesh = _ensure_active_mesh();
    const QString selected = _canvas->selected_zone_id();
    if (!mesh || selected.isEmpty() || _waits_for_picture(selected)) return;
    Points points = _effective_points(*mesh);
    if (index < 0 || index >= points.size()) return;
    points[index] = _canvas->canvas_to_feed_local(selected, cnx, cny);
    _mesh_edit.live_points_override = points;
    _publish_mesh_visuals(points);
}

void HomeCanvasMeshBridge::_commit_live_drag() {
    // Without an override the pointer never moved the point, so there is nothing to commit.
    if (_mesh_edit.drag_index < 0 || !_mesh_edit.live_points_override) return;
    HomeMeshProxy* mesh = _ensure_active_mesh();
    if (!mesh) {
        _mesh_edit.live_points_override.reset();
        return;
    }
    // Adopting a calibration target may have refreshed into another mode, which drops the drag.
    if (!_mesh_edit.live_points_override) return;
    const Points moved_to = *_mesh_edit.live_points_override;
    // The mesh still holds the old place, and that is where recorded aims are looked up. Reading
    // it after _commit_points would ask about the new place instead.
    const Points before = mesh->get_points();
    const int index = _mesh_edit.drag_index;
    // The dragged point stays drawn where it was dropped until the question is answered.
    const auto bridge = QPointer<HomeCanvasMeshBridge>(this);
    // Both actions may run long after this call, so they hold a QPointer and do nothing once the
    // bridge is gone. The moved list is captured by value, because the drag state may have changed
    // by then.
    const auto apply = [bridge, moved_to] {
        if (bridge) bridge->_commit_points(moved_to);
    };
    const auto keep = [bridge] {
        if (!bridge) return;
        bridge->_mesh_edit.live_points_override.reset();
        bridge->_host->_refresh();
    };
    // A true result means the question is open and one of the two actions finishes the move. The
    // index is checked because the mesh may hold fewer points than the dragged list.
    if (index < before.size() && _ask_before_dropping_aims(false, index, before[index], apply, keep)) return;
    _commit_points(moved_to);
}

// The override goes even when there is no mesh to write to. Otherwise the mesh takes the points
// before mesh_changed and the refresh, so both work with the new list.
void HomeCanvasMeshBridge::_commit_points(const Points& points) {
    HomeMeshProxy* mesh = _ensure_active_mesh();
    _mesh_edit.live_points_override.reset();
    if (!mesh) return;
    mesh->set_points(points);
    emit mesh->mesh_changed(points);
    _host->_refresh();
}

// Returns true when a question was put, in which case the caller must leave the change to apply;
// false means no aim is at stake and the caller goes ahead itself. Without a calibration panel no
// question is asked.
bool HomeCanvasMeshBridge::_ask_before_dropping_aims(bool removing, int index, const QPointF& point,
                                                     Action apply, Action keep) {
    const tracking::HomeCalibrationLink* panel = _controller->calibration_panel();
    const int fixtures = panel ? panel->fixtures_recorded_at(point) : 0;
    if (fixtures <= 0) return false;
    // A moved point is a new point: nothing recorded at its old place goes with it.
    const QString whom =
        fixtures == 1 ? QStringLiteral("1 fixture") : QStringLiteral("%1 fixtures").arg(fixtures);
    // Points are numbered from 1 for the user, so index 2 reads "point 3".
    const QString body =
        removing
            ? QStringLiteral("Removing point %1 removes its recorded aim for %2.").arg(index + 1).arg(whom)
            : QStringLiteral("Moving point %1 removes its recorded aim for %2; %3 until it is aimed again.")
                  .arg(index + 1)
                  .arg(whom)
                  .arg(fixtures == 1 ? QStringLiteral("it stops following")
                                     : QStringLiteral("they stop following"));
    _host->_confirm(
        removing ? QStringLiteral("Remove Calibration Point") : QStringLiteral("Move Calibration Point"),
        body, std::move(apply), removing ? QStringLiteral("Remove point") : QStringLiteral("Move point"),
        QStringLiteral("danger"), std::move(keep));
    return true;
}

void HomeCanvasMeshBridge::_delete_mesh_point(int index) {
    HomeMeshProxy* mesh = _ensure_active_mesh();
    if (!mesh) return;
    const Points before = mesh->get_points();
    if (index < 0 || index >= before.size()) return;
    const auto bridge = QPointer<HomeCanvasMeshBridge>(this);
    // Captures the index, not the points: _remove_mesh_point reads the mesh afresh when the answer
    // comes and checks the index again, in case the mesh changed while the question was open.
    const auto apply = [bridge, index] {
        if (bridge) bridge->_remove_mesh_point(index);
    };
    // The keep action is empty because nothing has been changed yet that a refusal would have to
    // undo.
    if (_ask_before_dropping_aims(true, index, before[index], apply, [] {})) return;
    _remove_mesh_point(index);
}

void HomeCanvasMeshBridge::_remove_mesh_point(int index) {
    HomeMeshProxy* mesh = _ensure_active_mesh();
    if (!mesh) return;
    Points points = mesh->get_points();
    if (index < 0 || index >= points.size()) return;
    points.removeAt(index);
    mesh->set_points(points);
    _mesh_edit.live_points_override.reset();
    // Keeps the selection on the same point as the list closes up. With point 4 selected, removing
    // point 2 moves the selection to 3, removing point 4 clears it, and removing point 5 leaves it
    // alone.
    const int selected = mesh->selected_index();
    if (selected == index) {
        mesh->set_selected_index(-1);
    } else if (selected > index) {
        mesh->set_selected_index(selected - 1);
    }
    emit mesh->mesh_changed(points);
    _host->_refresh();
}

// Position calibration reports the pick through the mesh's own point_selected signal, whereas
// _select_beam_point tells the tracking settings directly.
void HomeCanvasMeshBridge::_select_mesh_point(int index) {
    HomeMeshProxy* mesh = _ensure_active_mesh();
    if (!mesh) return;
    mesh->set_selected_index(index);
    emit mesh->point_selected(index);
    _host->_refresh();
}

void HomeCanvasMeshBridge::_select_beam_point(int index) {
    HomeMeshProxy* mesh = _ensure_active_mesh();
    if (!mesh) return;
    mesh->set_selected_index(index);
    // The settings may be absent; the point is then still marked and drawn as selected.
    if (tracking::HomeTrackingSettingsLink* settings = _controller->tracking_settings())
        settings->on_beam_point_clicked(index);
    _host->_refresh();
}

// --- active mesh visuals ---------------------------------------------------------------------------

QString HomeCanvasMeshBridge::_mesh_zone_id(const QString& interaction_mode) const {
    QString selected = _canvas->selected_zone_id();
    if (!selected.isEmpty()) return selected;
    if (is_calibration_flow_mode(interaction_mode)) return {};
    QString last = _controller->last_calib_zone_id();
    if (last.isEmpty()) return {};
    const core::Json zones = _zones_provider();
    // Stays false for a missing or empty list. It tells a list that lacks the last zone, which
    // drops it, from no list at all, which keeps it.
    bool any = false;
    if (zones.is_array()) {
        for (const core::Json& zone : zones.as_array()) {
            const QString id = zone_id_text(zone);
            if (id == last) return last;
            any = true;
        }
    }
    // With no zone list to check against, the last zone stays in use.
    return any ? QString() : last;
}

// May change state: without an active mesh it has the controller select the canvas's feed, which
// can refresh the canvas before this returns. The result can still be null, so every caller checks
// it; the bridge does not own it.
HomeCanvasMeshBridge::HomeMeshProxy* HomeCanvasMeshBridge::_ensure_active_mesh() {
    if (HomeMeshProxy* mesh = _controller->active_mesh()) return mesh;
    const QString selected = _canvas->selected_zone_id();
    if (selected.isEmpty()) return nullptr;
    _controller->select_feed(selected);
    return _controller->active_mesh();
}

// With a feed selected the mesh is the controller's active one, the same one that edits go to.
// Without a selection it is the mesh kept by the feed item of the zone from _mesh_zone_id. An
// empty target means that no active mesh is drawn.
HomeCanvasMeshBridge::RenderTarget HomeCanvasMeshBridge::_mesh_render_target(
    const QString& interaction_mode) {
    const QString selected = _canvas->selected_zone_id();
    if (!selected.isEmpty()) {
        HomeMeshProxy* mesh = _ensure_active_mesh();
        if (!mesh) return {};
        return {mesh, selected};
    }
    const QString zone_id = _mesh_zone_id(interaction_mode);
    if (zone_id.isEmpty()) return {};
    const tracking::canvas::HomeFeedItem* item = _canvas->get_feed_item(zone_id);
    if (!item) return {};
    return {&item->mesh(), zone_id};
}

// Gathers the point indices for which the current fixture has recorded values. Without a panel, a
// current fixture or an active mesh the set is empty and the points are drawn as uncalibrated.
std::set<int> HomeCanvasMeshBridge::_calibrated_indices() const {
    const tracking::HomeCalibrationLink* panel = _controller->calibration_panel();
    if (!panel) return {};
    std::string fixture_id;
    // A failure to name the fixture counts as having none, so the mesh is still drawn, just
    // without calibration marks.
    try {
        fixture_id = panel->current_fixture_id();
    } catch (...) {
        fixture_id.clear();  // no current fixture
    }
    if (fixture_id.empty()) return {};
    const HomeMeshProxy* mesh = _controller->active_mesh();
    if (!mesh) return {};
    const int count = mesh->point_count();
    std::set<int> calibrated;
    for (int idx = 0; idx < count; ++idx) {
        try {
            if (panel->get_fixture_point_values(fixture_id, idx)) calibrated.insert(idx);
        } catch (...) {
            // This one index stays uncalibrated; the next is asked.
        }
    }
    return calibrated;
}

// The override replaces the whole list, not one point. A drag changes a single entry of a full
// copy, so indices mean the same in both lists.
HomeCanvasMeshBridge::Points HomeCanvasMeshBridge::_effective_points(const HomeMeshProxy& active_mesh) const {
    return _mesh_edit.live_points_override ? *_mesh_edit.live_points_override : active_mesh.get_points();
}

QPointF HomeCanvasMeshBridge::_feed_local_to_canvas_for_mesh(const QString& zone_id, double flx,
                                                             double fly) const {
    // The preview crop applies to its own zone only; every other zone is mapped with the crop the
    // canvas model uses for it. This lets a crop be tried out on the mesh without storing it
    // there.
    if (zone_id == _crop_preview.mesh_crop_preview_zone_id && _crop_preview.mesh_crop_preview_crop) {
        const CropMap crop = *_crop_preview.mesh_crop_preview_crop;
        return _canvas->feed_local_to_canvas_with_crop(zone_id, flx, fly, &crop);
    }
    return _canvas->feed_local_to_canvas(zone_id, flx, fly);
}

// Shared by the active mesh, the live drag and the background meshes, which differ only in what
// they pass as selected and calibrated. An index of -1 marks no point as selected.
std::vector<MeshPointRec> HomeCanvasMeshBridge::_point_records(const QString& zone_id, const Points& points,
                                                               int selected,
                                                               const std::set<int>& calibrated) const {
    std::vector<MeshPointRec> records;
    records.reserve(static_cast<std::size_t>(points.size()));
    for (int idx = 0; idx < points.size(); ++idx) {
        const QPointF c = _feed_local_to_canvas_for_mesh(zone_id, points[idx].x(), points[idx].y());
        records.push_back({idx, c.x(), c.y(), idx == selected, calibrated.count(idx) > 0});
    }
    return records;
}

std::vector<MeshPointRec> HomeCanvasMeshBridge::_build_mesh_points(const QString& interaction_mode,
                                                                   QString& zone_id) {
    const RenderTarget target = _mesh_render_target(interaction_mode);
    // On this early return zone_id is left untouched, so the caller's stays empty.
    if (!target.mesh || target.zone_id.isEmpty()) return {};
    zone_id = target.zone_id;
    const Points points = _effective_points(*target.mesh);
    const int selected = target.mesh->selected_index();
    // Asking the host for the calibrated set calls out: the proxy is not read after it.
    const std::set<int> calibrated = _calibrated_indices();
    return _point_records(target.zone_id, points, selected, calibrated);
}

// Works on the canvas positions of the records, so the edges suit the mesh as it is drawn and end
// exactly on the drawn points. The index pairs refer to the order of mesh_points.
std::vector<MeshEdgeRec> HomeCanvasMeshBridge::_build_mesh_edges(
    const std::vector<MeshPointRec>& mesh_points) const {
    if (mesh_points.size() < 2) return {};
    std::vector<QPointF> raw;
    raw.reserve(mesh_points.size());
    for (const MeshPointRec& rec : mesh_points) raw.emplace_back(rec.x, rec.y);
    std::vector<MeshEdgeRec> edges;
    for (const auto& [i, j] : tracking::canvas::compute_mesh_edges(std::span<const QPointF>(raw))) {
        const QPointF& a = raw[static_cast<std::size_t>(i)];
        const QPointF& b = raw[static_cast<std::size_t>(j)];
        edges.push_back({a.x(), a.y(), b.x(), b.y()});
    }
    return edges;
}

QString HomeCanvasMeshBridge::_compute_mesh_helper_text(const QString& interaction_mode,
                                                        const std::vector<MeshPointRec>& mesh_points) const {
    if (interaction_mode == QLatin1String(mode::MESH_EDIT)) {
        // Tested before anything else in mesh edit, because _add_mesh_point refuses points in this
        // state and an invitation to click would mislead.
        if (_waits_for_picture(_canvas->selected_zone_id()))
            return QStringLiteral("Waiting for the camera's picture: points go on it once it shows.");
        return mesh_points.empty()
                   ? QStringLiteral("Click to add points.")
                   : QStringLiteral("Click to add points. Drag to adjust. Right-click to remove.");
    }
    if (interaction_mode == QLatin1String(mode::POSITION_CALIBRATION))
        return QStringLiteral("Click a mesh point to calibrate.");
    if (interaction_mode == QLatin1String(mode::BEAM_CALIBRATION))
        return QStringLiteral("Click a mesh point to record beam values.");
    // With a feed selected the zone is chosen already: what comes next is the window's step.
    if (interaction_mode == QLatin1String(mode::FEED_SELECT_FOR_BEAM)) {
        if (_canvas->selected_zone_id().isEmpty())
            return QStringLiteral("Select a feed to begin beam calibration.");
        const tracking::HomeTrackingSettingsLink* settings = _controller->tracking_settings();
        // Without tracking settings the status is an empty object, so both flags read false and
        // the text asks the user to start.
        const core::Json status = settings ? settings->beam_status() : core::Json::object();
        const auto flag = [&](const char* key) {
            // Only a real boolean true sets a flag; a number or a text in its place counts as
            // false.
            const core::Json* value = status.is_object() ? status.find(key) : nullptr;
            return value && value->is_bool() && value->as_bool();
        };
        // Asked before "completed", so a status with both flags set names the later step.
        if (flag("computed"))
            return QStringLiteral(
                "Beam calibration computed: close the Beam Calibration window to track with it.");
        if (flag("completed"))
            return QStringLiteral("Compute the calibration in the Beam Calibration window.");
        return QStringLiteral("Start the calibration in the Beam Calibration window.");
    }
    return {};
}

// The drawing step of a live drag. The background meshes, the visibility and the helper text are
// left alone, since moving a point changes none of them.
void HomeCanvasMeshBridge::_publish_mesh_visuals(const Points& points) {
    const QString zone_id = _mesh_zone_id(_host->interactionMode());
    if (zone_id.isEmpty()) return;
    const std::set<int> calibrated = _calibrated_indices();
    // The dragged point is passed as the selected one, so it is highlighted while it moves. The
    // mesh's own selection is unchanged and shows again with the next full refresh.
    std::vector<MeshPointRec> records = _point_records(zone_id, points, _mesh_edit.drag_index, calibrated);
    std::vector<MeshEdgeRec> edges = _build_mesh_edges(records);
    // Both lists are built before either is stored.
    if (_mesh_view.mesh_points.update(std::move(records))) emit _meshPointsChanged();
    if (_mesh_view.mesh_edges.update(std::move(edges))) emit _meshEdgesChanged();
}

void HomeCanvasMeshBridge::_set_mesh_crop_preview(const QString& zone_id,
                                                  const std::optional<CropMap>& crop) {
    // Setting the same preview again causes no refresh, so a caller may repeat it freely.
    if (zone_id == _crop_preview.mesh_crop_preview_zone_id && crop == _crop_preview.mesh_crop_preview_crop)
        return;
    // Stored before the refresh, which maps the zone's points through
    // _feed_local_to_canvas_for_mesh and reads the preview there.
    _crop_preview.mesh_crop_preview_zone_id = zone_id;
    _crop_preview.mesh_crop_preview_crop = crop;
    _host->_refresh();
}

void HomeCanvasMeshBridge::_clear_mesh_crop_preview() {
    // Nothing to clear means no refresh either.
    if (_crop_preview.mesh_crop_preview_zone_id.isEmpty() && !_crop_preview.mesh_crop_preview_crop) return;
    _crop_preview.mesh_crop_preview_zone_id.clear();
    _crop_preview.mesh_crop_preview_crop.reset();
    _host->_refresh();
}

// --- background mesh visuals -------------------------------------------------------------------------

std::pair<std::vector<BackgroundMeshPointRec>, std::vector<BackgroundMeshEdgeRec>>
HomeCanvasMeshBridge::_build_passive_mesh_visuals(const QString& selected_zone_id) const {
    std::vector<BackgroundMeshPointRec> points;
    std::vector<BackgroundMeshEdgeRec> edges;
    const core::Json zones = _zones_provider();
    if (!zones.is_array()) return {};
    for (const core::Json& zone : zones.as_array()) {
        const QString zone_id = zone_id_text(zone);
        if (zone_id.isEmpty() || zone_id == selected_zone_id) continue;
        const tracking::canvas::HomeFeedItem* item = _canvas->get_feed_item(zone_id);
        if (!item) continue;
        const Points mesh_points = item->mesh().get_points();
        if (mesh_points.isEmpty()) continue;
        // Background points are never shown as selected or calibrated.
        const std::vector<MeshPointRec> zone_points = _point_records(zone_id, mesh_points, -1, {});
        for (const MeshPointRec& point : zone_points) points.push_back({zone_id, point});
        // Edges are computed per zone, before the lists are joined, so no edge runs from one
        // feed's mesh to another's.
        for (const MeshEdgeRec& edge : _build_mesh_edges(zone_points)) edges.push_back({edge, zone_id});
    }
    return {std::move(points), std::move(edges)};
}

// --- guarded calibration feed switches ---------------------------------------------------------------

void HomeCanvasMeshBridge::_handle_feed_select(double cnx, double cny) {
    const QString hit = _canvas->feed_at_point(cnx, cny).value_or(QString());
    if (!hit.isEmpty()) {
        _canvas->select_feed(hit);
    } else {
        _canvas->deselect_all();
    }
}

void HomeCanvasMeshBridge::_handle_feed_select_for_beam(double cnx, double cny) {
    _handle_feed_select(cnx, cny);
}

// Each kind of switch has its own pending zone, so a waiting request of one kind does not block
// another.
void HomeCanvasMeshBridge::_request_mesh_edit_switch(const QString& zone_id) {
    _defer_switch(_switches.pending_mesh_switch_zone_id, zone_id,
                  &HomeCanvasMeshBridge::_run_pending_mesh_edit_switch);
}

void HomeCanvasMeshBridge::_request_position_calibration_switch(const QString& zone_id) {
    _defer_switch(_switches.pending_position_switch_zone_id, zone_id,
                  &HomeCanvasMeshBridge::_run_pending_position_calibration_switch);
}

void HomeCanvasMeshBridge::_request_beam_switch(const QString& zone_id) {
    _defer_switch(_switches.pending_beam_switch_zone_id, zone_id,
                  &HomeCanvasMeshBridge::_run_pending_beam_switch);
}

void HomeCanvasMeshBridge::_defer_switch(QString& pending, const QString& zone_id,
                                         void (HomeCanvasMeshBridge::*step)()) {
    // The first request wins until its step has run.
    if (zone_id.isEmpty() || !pending.isEmpty()) return;
    pending = zone_id;
    // The zero timer runs the step once control is back in the event loop, so the pointer handler
    // has finished before a feed changes or a question opens. With this as context the timer is
    // dropped if the bridge is destroyed, and the step needs its own guard because it runs outside
    // the slot that asked for it.
    QTimer::singleShot(0, this, [this, step] { guarded([&] { (this->*step)(); }); });
}

// Binds the zone by value and the bridge by QPointer, so the action can wait behind a question,
// outlive the pending entry and do nothing if the bridge is gone.
HomeCanvasMeshBridge::Action HomeCanvasMeshBridge::_switch_action(
    void (HomeCanvasMeshBridge::*step)(const QString&), const QString& zone_id) {
    return [bridge = QPointer<HomeCanvasMeshBridge>(this), step, zone_id] {
        if (bridge) (bridge->*step)(zone_id);
    };
}

void HomeCanvasMeshBridge::_run_pending_mesh_edit_switch() {
    // Taking the zone out empties the slot at once, so a new request can be queued whichever way
    // this step ends, even if it throws.
    const QString zone_id = std::exchange(_switches.pending_mesh_switch_zone_id, QString());
    if (zone_id.isEmpty()) return;
    tracking::HomeCalibrationLink* panel = _controller->calibration_panel();
    // The edit may have ended between the press and this step; with nothing to discard, the switch
    // happens without a question.
    if (!panel || !panel->is_mesh_editing()) {
        _canvas->select_feed(zone_id);
        _controller->select_feed(zone_id);
        return;
    }
    // The panel gets the first chance to put the question itself, with the same actions for going
    // ahead and for staying. Only on true is it left to the panel; on false or no answer the
    // bridge asks through the canvas bridge, so the user isn't asked twice.
    const std::optional<bool> asked = panel->request_mesh_switch_guard(
        zone_id, _switch_action(&HomeCanvasMeshBridge::_do_mesh_switch, zone_id), _host->_refresh_action());
    if (asked.value_or(false)) return;
    _host->_confirm(QString::fromLatin1(MESH_SWITCH_TITLE), QString::fromLatin1(MESH_SWITCH_BODY),
                    _switch_action(&HomeCanvasMeshBridge::_do_mesh_switch, zone_id),
                    QStringLiteral("Discard edits"), QStringLiteral("warning"), _host->_refresh_action());
}

// The order matters: the override and the panel's edit are discarded while the edited feed is
// still selected, and only then do the canvas and the controller move on to the new one.
void HomeCanvasMeshBridge::_do_mesh_switch(const QString& zone_id) {
    _mesh_edit.live_points_override.reset();
    if (tracking::HomeCalibrationLink* panel = _controller->calibration_panel()) panel->discard_mesh_edit();
    _canvas->select_feed(zone_id);
    _controller->select_feed(zone_id);
}

void HomeCanvasMeshBridge::_run_pending_position_calibration_switch() {
    const QString zone_id = std::exchange(_switches.pending_position_switch_zone_id, QString());
    if (zone_id.isEmpty()) return;
    tracking::HomeCalibrationLink* panel = _controller->calibration_panel();
    // Without a running calibration there is nothing to abort. Any drag state is dropped all the
    // same, since it holds points of the feed being left.
    if (!panel || !panel->is_calibrating()) {
        _mesh_edit.live_points_override.reset();
        _mesh_edit.drag_index = -1;
        _canvas->select_feed(zone_id);
        _host->_refresh();
        return;
    }
    if (panel->request_calibration_switch_guard(
            zone_id, _switch_action(&HomeCanvasMeshBridge::_do_position_calibration_switch, zone_id),
            _host->_refresh_action())) {
        return;
    }
    // The question names the fixture by its label, failing that by its id, and failing both by a
    // general wording. An exception on the way counts as an empty answer, so it can't keep the
    // question from appearing.
    QString label;
    try {
        label = panel->current_fixture_label().value_or(QString());
    } catch (...) {
        label.clear();  // the id is tried next
    }
    if (label.isEmpty()) {
        try {
            label = QString::fromStdString(panel->current_fixture_id());
        } catch (...) {
            label.clear();
        }
    }
    if (label.isEmpty()) label = QStringLiteral("current fixture");
    _host->_confirm(QString::fromLatin1(CALIBRATION_SWITCH_TITLE),
                    QString::fromLatin1(CALIBRATION_SWITCH_BODY).arg(label),
                    _switch_action(&HomeCanvasMeshBridge::_do_position_calibration_switch, zone_id),
                    QStringLiteral("Abort calibration"), QStringLiteral("danger"), _host->_refresh_action());
}

void HomeCanvasMeshBridge::_do_position_calibration_switch(const QString& zone_id) {
    // The calibration is aborted before the selection moves, so the panel ends it with the old
    // feed still selected. The drag state goes before the refresh, which would otherwise draw the
    // old feed's points on the new one.
    if (tracking::HomeCalibrationLink* panel = _controller->calibration_panel()) panel->abort_calibration();
    _mesh_edit.live_points_override.reset();
    _mesh_edit.drag_index = -1;
    _canvas->select_feed(zone_id);
    _host->_refresh();
}

void HomeCanvasMeshBridge::_run_pending_beam_switch() {
    const QString zone_id = std::exchange(_switches.pending_beam_switch_zone_id, QString());
    if (zone_id.isEmpty()) return;
    // The beam switch puts no question of its own here; it passes the zone to the callback given
    // at construction, if there is one. The refresh follows in either case and brings the drawing
    // in line with the outcome so far.
    if (_request_beam_feed_switch) _request_beam_feed_switch(zone_id);
    _host->_refresh();
}

}  // namespace spotwright::ui::qml_shell
