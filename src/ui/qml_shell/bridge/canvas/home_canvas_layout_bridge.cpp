// The layout bridge: hit testing, drag handling, the crop guard, and the context actions.
//
// Positions are canvas fractions; every rotation, distance and hit radius is worked in viewport
// pixels, so handles stay round and zones keep their on-screen shape whatever the pane's aspect.
// Feed-local axes: origin at the centre of the zone's full rectangle, unit the pixel, x along the
// zone's own top edge, y along its own left edge. Hit tests take the first hit in a fixed
// priority, never the nearest. Drags are absolute: each update starts again from the drag record.
//
// A crop of a calibrated zone stays only once the operator has kept it (and so cleared the
// calibration): a crop drag dropped without its end (leaving layout edit, a calibration taking
// over, a second press), and a crop question that another question or a new drag would replace,
// are undone from the pre-drag snapshot and the layout is stored.
#include "ui/qml_shell/bridge/canvas/home_canvas_layout_bridge.h"

#include <QPointer>
#include <cmath>
#include <numbers>

#include "core/json_qvariant.h"
#include "core/text.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas/transform_guard.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace layout_edit {
inline constexpr int HANDLE_HIT = 14;      // corner reach, pixels
inline constexpr int ROT_HANDLE_HIT = 22;  // rotation handle reach and its room to the pane edge, pixels
inline constexpr int ROT_STEM = 28;        // edge middle to rotation handle centre, pixels
inline constexpr int EDGE_HIT = 8;         // half-width of a crop edge's band, pixels
inline constexpr double SNAP = 0.025;      // a moved centre snaps to 0.5 within this
// Snapping goes to the multiples 0, 45, 90 up to 315, and an angle within 5 degrees of one is
// pulled onto it. The windows are far narrower than the step, so they never overlap.
inline constexpr double ROTATION_SNAP_STEP = 45.0;
inline constexpr double ROTATION_SNAP_WINDOW = 5.0;
inline constexpr double CROP_CAP = 0.95;  // an edge's crop plus its opposite's
// Keeps a crop step from dividing by zero on a zone without width or height.
inline constexpr double CROP_DIVISOR_FLOOR = 1e-9;
// The least length, as a canvas fraction, that a corner drag scales the shorter side to before the
// pane clamp. The proportions hold, so a zone of 0.4 by 0.2 shrinks to 0.1 by 0.05 and no further.
inline constexpr double MIN_ZONE_SIDE = 0.05;
inline constexpr double RESIZE_DIVISOR_FLOOR = 1e-12;
}  // namespace layout_edit

namespace {

using tracking::canvas::HomeFeedItem;
namespace le = layout_edit;

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

// Without the NaN case a record holding a NaN would differ from its own copy, and each refresh
// would signal a change that is none.
bool same_double(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Angle of a pixel offset about a centre: 0 straight up, growing clockwise on screen.
double screen_angle(double dx_px, double dy_px) {
    // The arguments are swapped and y negated against the usual atan2 use to get this zero and
    // direction. An offset of (10, 0) gives 90, (0, 10) gives 180 and (-10, 0) gives -90, so the
    // result jumps between 180 and -180 straight below the centre.
    return degrees(std::atan2(dx_px, -dy_px));
}

QString opposite_edge(const QString& edge) {
    if (edge == QLatin1String("left")) return QStringLiteral("right");
    if (edge == QLatin1String("right")) return QStringLiteral("left");
    if (edge == QLatin1String("top")) return QStringLiteral("bottom");
    if (edge == QLatin1String("bottom")) return QStringLiteral("top");
    return {};
}

// Expects an angle from 0 up to 360. The second test joins the two ends of that range: 357 is 357
// away from 0, which is at least 355, so it snaps to 0. 43 becomes 45, and 51 stays because it is
// 6 away.
double snap_rotation(double value) {
    for (double sa = 0.0; sa < 360.0; sa += le::ROTATION_SNAP_STEP) {
        const double diff = std::abs(value - sa);
        if (diff <= le::ROTATION_SNAP_WINDOW || diff >= 360.0 - le::ROTATION_SNAP_WINDOW) return sa;
    }
    return value;
}

}  // namespace

// --- records ----------------------------------------------------------------------------------------

QVariantMap LayoutEditFeedRec::to_variant_map() const {
    QVariantMap map = core::json_to_qvariant(core::Json(to_json_object())).toMap();
    // The corner numbers here are the ones in the handle names "corner_0" to "corner_3" that
    // hitLayoutHandle returns, so a corner drawn from this map and the corner grabbed are the
    // same.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        map.insert(QStringLiteral("corner_%1_x").arg(i), corners[i].x());
        map.insert(QStringLiteral("corner_%1_y").arg(i), corners[i].y());
    }
    map.insert(QStringLiteral("rotation_handle_x"), rotation_handle_x);
    map.insert(QStringLiteral("rotation_handle_y"), rotation_handle_y);
    map.insert(QStringLiteral("rotation_handle_visible"), rotation_handle_visible);
    map.insert(QStringLiteral("rotation_handle_below"), rotation_handle_below);
    return map;
}

// A field added to the record needs its own test here; otherwise two records that differ only in
// it count as equal.
bool operator==(const LayoutEditFeedRec& a, const LayoutEditFeedRec& b) {
    const auto same_point = [](const QPointF& p, const QPointF& q) {
        return same_double(p.x(), q.x()) && same_double(p.y(), q.y());
    };
    return same_placement(a, b) &&
           std::equal(a.corners.begin(), a.corners.end(), b.corners.begin(), same_point) &&
           same_double(a.rotation_handle_x, b.rotation_handle_x) &&
           same_double(a.rotation_handle_y, b.rotation_handle_y) &&
           a.rotation_handle_visible == b.rotation_handle_visible &&
           a.rotation_handle_below == b.rotation_handle_below;
}

// --- construction and publishing --------------------------------------------------------------------

HomeCanvasLayoutBridge::HomeCanvasLayoutBridge(tracking::canvas::HomeCanvasModel* canvas,
                                               HomeCanvasBridge* host, ZonesProvider zones_provider,
                                               CalibrationCleared on_calibration_cleared)
    : QObject(host),
      _canvas(canvas),
      _host(host),
      _zones_provider(std::move(zones_provider)),
      _on_calibration_cleared(std::move(on_calibration_cleared)) {}

void HomeCanvasLayoutBridge::_publish_layout_edit_feeds(std::vector<LayoutEditFeedRec>&& feeds) {
    if (_layout.layout_edit_feeds.update(std::move(feeds))) emit _layoutEditFeedsChanged();
}

// --- geometry ---------------------------------------------------------------------------------------

std::pair<int, int> HomeCanvasLayoutBridge::_vp_size() const {
    return _canvas->viewport_size();
}

// The turn is done in pixels and the result brought back to fractions, since turning fractions
// would skew the zone on a pane that is not square. On a 1000 by 500 pane, a zone at (0.4, 0.4)
// sized 0.2 by 0.2 and turned 90 degrees has its first corner at pixel (550, 150), so (0.55, 0.3).
// Both viewport sides must be non-zero, as the result is divided by them.
std::array<QPointF, 4> HomeCanvasLayoutBridge::_rotated_corners_n(const HomeFeedItem& item) const {
    const QRectF r = item.canvas_rect_frac();
    const auto [cw, ch] = _vp_size();
    const double cx = (r.x() + r.width() / 2) * cw;
    const double cy = (r.y() + r.height() / 2) * ch;
    const double hw = r.width() * cw / 2;
    const double hh = r.height() * ch / 2;
    const double t = radians(item.rotation_deg);
    const double c = std::cos(t);
    const double s = std::sin(t);
    // The order is top left, top right, bottom right, bottom left of the unturned zone.
    // _update_corner_resize depends on it: 1 and 2 are its right side, 2 and 3 its bottom.
    const std::array<QPointF, 4> local{QPointF(-hw, -hh), QPointF(hw, -hh), QPointF(hw, hh),
                                       QPointF(-hw, hh)};
    std::array<QPointF, 4> out;
    for (std::size_t i = 0; i < local.size(); ++i) {
        const double dx = local[i].x();
        const double dy = local[i].y();
        out[i] = QPointF((cx + dx * c - dy * s) / cw, (cy + dx * s + dy * c) / ch);
    }
    return out;
}

namespace {

// Room left around a pixel point once a handle disc fits: its smallest distance to a pane edge less
// the handle's reach.
double handle_room(double px, double py, int cw, int ch) {
    // Negative when the disc would stick out of the pane: a point 10 pixels from the left edge has
    // room 10 - 22 = -12. Comparing two such values still tells which place is the better one.
    const double m = le::ROT_HANDLE_HIT;
    return std::min({px - m, (cw - m) - px, py - m, (ch - m) - py});
}

struct HandleCandidates {
    QPointF above;
    QPointF below;
};

// The two places of a rotation handle, in pixels, on the zone's own vertical axis.
HandleCandidates handle_candidates(double cx_px, double cy_px, double half_h_px, double rotation_deg) {
    // With its centre at (500, 250), a half height of 50 and no rotation, the distance is 78 and
    // the places are (500, 172) and (500, 328). Turned 90 degrees, "above" lies to the right, at
    // (578, 250).
    const double d = half_h_px + le::ROT_STEM;
    const double t = radians(rotation_deg);
    return {QPointF(cx_px + d * std::sin(t), cy_px - d * std::cos(t)),
            QPointF(cx_px - d * std::sin(t), cy_px + d * std::cos(t))};
}

}  // namespace

std::optional<QPointF> HomeCanvasLayoutBridge::_rotation_handle_pos_n(const QString& zone_id) const {
    const HomeFeedItem* item = _canvas->get_feed_item(zone_id);
    if (!item) return std::nullopt;
    const QRectF r = item->canvas_rect_frac();
    const auto [cw, ch] = _vp_size();
    const HandleCandidates c = handle_candidates((r.x() + r.width() / 2) * cw, (r.y() + r.height() / 2) * ch,
                                                 r.height() * ch / 2, item->rotation_deg);
    // The place with more room wins, and equal room goes to "above". For a zone 100 pixels high at
    // the top of a pane 500 high, "above" has room -50 and "below" 106, so the handle hangs below.
    const bool above =
        handle_room(c.above.x(), c.above.y(), cw, ch) >= handle_room(c.below.x(), c.below.y(), cw, ch);
    const QPointF p = above ? c.above : c.below;
    return QPointF(p.x() / cw, p.y() / ch);
}

std::vector<LayoutEditFeedRec> HomeCanvasLayoutBridge::_build_layout_edit_feeds() const {
    std::vector<LayoutEditFeedRec> out;
    const QString selected = _canvas->selected_zone_id();
    for (const QString& zid : _canvas->get_feed_order()) {
        const HomeFeedItem* item = _canvas->get_feed_item(zid);
        // An id in the order without an item is passed over, so the list may be shorter than the
        // order.
        if (!item) continue;
        const QRectF r = item->canvas_rect_frac();
        LayoutEditFeedRec rec{
            tracking::canvas::feed_placement(zid, *item, !selected.isEmpty() && zid == selected)};
        rec.corners = _rotated_corners_n(*item);
        // Only the selected zone gets a rotation handle, and hitLayoutHandle tests only that
        // zone's, so what is shown and what can be grabbed agree. The other records keep their
        // default handle fields.
        if (rec.selected) {
            if (const std::optional<QPointF> rh = _rotation_handle_pos_n(zid)) {
                rec.rotation_handle_x = rh->x();
                rec.rotation_handle_y = rh->y();
                rec.rotation_handle_visible = true;
                // The overlay's own rule, the same two places and the same room.
                MaskView placement;
                placement.cx = r.x() + r.width() / 2.0;
                placement.cy = r.y() + r.height() / 2.0;
                placement.height = r.height();
                placement.rotation = item->rotation_deg;
                rec.rotation_handle_below = rotation_handle_below(placement, _canvas->viewport_size());
            }
        }
        out.push_back(std::move(rec));
    }
    return out;
}

QVariant HomeCanvasLayoutBridge::getLayoutEditFeed(const QString& zone_id) const {
    // Searches the published records and not the model, so the answer matches what the page was
    // last told, even if the model has moved on since.
    for (const LayoutEditFeedRec& rec : _layout.layout_edit_feeds.records) {
        if (rec.zone_id == zone_id) return rec.to_variant_map();
    }
    // This reaches QML as null; an empty QVariant would arrive as undefined.
    return QVariant::fromValue(nullptr);
}

// --- hit testing ------------------------------------------------------------------------------------

QPointF HomeCanvasLayoutBridge::_canvas_point_to_feed_local_axes(const HomeFeedItem& item, double nx,
                                                                 double ny) const {
    // The reverse of _rotated_corners_n: the offset from the centre is turned by the negative
    // rotation. In the example there, the point (0.55, 0.3) comes back as (-100, -50), half the
    // zone's width and height to the upper left.
    const QRectF r = item.canvas_rect_frac();
    const auto [cw, ch] = _vp_size();
    const double dx = nx * cw - (r.x() + r.width() / 2) * cw;
    const double dy = ny * ch - (r.y() + r.height() / 2) * ch;
    const double t = -radians(item.rotation_deg);
    return {dx * std::cos(t) - dy * std::sin(t), dx * std::sin(t) + dy * std::cos(t)};
}

QString HomeCanvasLayoutBridge::_hit_edge_n(double nx, double ny, const QString& zid) const {
    const HomeFeedItem* item = _canvas->get_feed_item(zid);
    if (!item) return {};
    const QRectF r = item->canvas_rect_frac();
    const QRectF vr = item->visible_rect_frac();
    const auto [cw, ch] = _vp_size();
    const QPointF local = _canvas_point_to_feed_local_axes(*item, nx, ny);
    const double lx = local.x();
    const double ly = local.y();
    // The crop edges are those of the visible part, measured from the centre of the full
    // rectangle. With a full width of 200 pixels and the visible part starting 20 pixels in, the
    // left edge lies at 20 - 100 = -80.
    const double vis_left = (vr.x() - r.x()) * cw - r.width() * cw / 2;
    const double vis_right = vis_left + vr.width() * cw;
    const double vis_top = (vr.y() - r.y()) * ch - r.height() * ch / 2;
    const double vis_bot = vis_top + vr.height() * ch;
    const double m = le::EDGE_HIT;
    // The band runs on past both ends of an edge by the same reach, so a point just outside a
    // corner of the visible part still counts.
    const bool in_h = vis_top - m <= ly && ly <= vis_bot + m;
    const bool in_w = vis_left - m <= lx && lx <= vis_right + m;
    // Where bands overlap the order decides: at a corner the left or right edge wins over top and
    // bottom, and on a very narrow visible part left wins over right.
    if (in_h && std::abs(lx - vis_left) <= m) return QStringLiteral("left");
    if (in_h && std::abs(lx - vis_right) <= m) return QStringLiteral("right");
    if (in_w && std::abs(ly - vis_top) <= m) return QStringLiteral("top");
    if (in_w && std::abs(ly - vis_bot) <= m) return QStringLiteral("bottom");
    return {};
}

QVariantMap HomeCanvasLayoutBridge::hitLayoutHandle(double nx, double ny, bool alt_mod) const {
    const auto hit = [](const QString& zid, const QString& handle) {
        return QVariantMap{{QStringLiteral("zone_id"), zid}, {QStringLiteral("handle"), handle}};
    };
    // The empty hit is also what a failure returns, so the caller sees no difference between an
    // error and a pointer over nothing.
    return guarded(hit({}, {}), [&] {
        const double cnx = HomeCanvasBridge::_clamp(nx);
        const double cny = HomeCanvasBridge::_clamp(ny);
        // Plain variables, not a structured binding: the lambda below captures them.
        const std::pair<int, int> viewport = _vp_size();
        const int cw = viewport.first;
        const int ch = viewport.second;
        // Walked from the end of the feed order, so where handles of two zones overlap, the zone
        // later in the order gets the press.
        QStringList order = _canvas->get_feed_order();
        std::reverse(order.begin(), order.end());
        // Squared pixel distances are compared, which saves the root and keeps the reach round on
        // any pane. A point exactly at the reach is a hit.
        const auto within = [&](const QPointF& p, int reach) {
            const double dx = (cnx - p.x()) * cw;
            const double dy = (cny - p.y()) * ch;
            return dx * dx + dy * dy <= static_cast<double>(reach * reach);
        };
        const QString selected = _canvas->selected_zone_id();
        // Tested before everything else, because the handle stands outside its zone and may lie
        // over another one, whose corner or body would otherwise take the press.
        if (!selected.isEmpty()) {
            if (const std::optional<QPointF> rh = _rotation_handle_pos_n(selected);
                rh && within(*rh, le::ROT_HANDLE_HIT)) {
                return hit(selected, QStringLiteral("rotation"));
            }
        }
        // The corners of each zone are tried before any body, so a corner can be grabbed even
        // where another zone covers it.
        for (const QString& zid : order) {
            const HomeFeedItem* item = _canvas->get_feed_item(zid);
            if (!item) continue;
            const std::array<QPointF, 4> corners = _rotated_corners_n(*item);
            for (std::size_t hi = 0; hi < corners.size(); ++hi) {
                if (within(corners[hi], le::HANDLE_HIT)) return hit(zid, QStringLiteral("corner_%1").arg(hi));
            }
        }
        // Crop edges answer only with the modifier held. Without it, a press on an edge falls
        // through to the body and moves the zone.
        if (alt_mod) {
            for (const QString& zid : order) {
                if (const QString edge = _hit_edge_n(cnx, cny, zid); !edge.isEmpty())
                    return hit(zid, QStringLiteral("crop_") + edge);
            }
        }
        if (const QString zid = _canvas->feed_at_point(cnx, cny).value_or(QString()); !zid.isEmpty())
            return hit(zid, QStringLiteral("body"));
        return hit({}, {});
    });
}

// --- drag start -------------------------------------------------------------------------------------

void HomeCanvasLayoutBridge::beginLayoutDrag(const QString& zone_id, const QString& handle, double nx,
                                             double ny) {
    guarded([&] {
        const double cnx = HomeCanvasBridge::_clamp(nx);
        const double cny = HomeCanvasBridge::_clamp(ny);
        // A crop left open, by a press without a release or by a question not yet answered, is
        // undone before the snapshot that would undo it is replaced.
        _drop_layout_drag();
        _undo_dropped_crop();
        // Cancelling runs the question's cancel step, which reverts the crop from the old
        // snapshot. It therefore has to come before the new snapshot is taken.
        if (!_layout.crop_question_zid.isEmpty()) _host->_cancel_pending_confirm();
        _canvas->take_pre_drag_snapshot();
        // Looked up only now, since the undo steps above emit signals that can change the feeds.
        // For an unknown zone the function ends without a drag, but an earlier drag is already
        // closed.
        const HomeFeedItem* item = _canvas->get_feed_item(zone_id);
        if (!item) return;
        const QRectF r = item->canvas_rect_frac();
        LayoutDrag drag;
        drag.zid = zone_id;
        drag.handle = handle;
        drag.start_nx = cnx;
        drag.start_ny = cny;
        drag.orig_rect = r;
        drag.orig_rotation = item->rotation_deg;
        std::optional<tracking::canvas::CropMap> preview;
        if (handle == QLatin1String("rotation")) {
            const auto [cw, ch] = _vp_size();
            const double cx = r.x() + r.width() / 2;
            const double cy = r.y() + r.height() / 2;
            // The angle at the press is kept so that updates turn the zone by the pointer's
            // travel; the zone does not jump to face the pointer.
            drag.rotation = LayoutDrag::Rotation{cx, cy, screen_angle((cnx - cx) * cw, (cny - cy) * ch)};
        } else if (handle.startsWith(QLatin1String("crop_"))) {
            // "crop_left" becomes "left", the key under which the crop map holds that edge.
            const QString edge = handle.mid(5);
            const QPointF local = _canvas_point_to_feed_local_axes(*item, cnx, cny);
            const bool along_x = edge == QLatin1String("left") || edge == QLatin1String("right");
            // Only the coordinate across the edge matters: x for left and right, y for top and
            // bottom. It is stored with the crop at the press, from which each update starts.
            drag.crop =
                LayoutDrag::Crop{edge, along_x ? local.x() : local.y(), item->crop.value(edge.toStdString())};
            preview = item->crop;
        }
        // Stored before the preview and the selection below, because both can lead to a refresh,
        // which has to find the record to be able to drop it.
        _layout.lo_drag = std::move(drag);
        // The preview's refresh may drop a dead feed item; nothing below reads it.
        if (preview) _host->mesh_bridge()->_set_mesh_crop_preview(zone_id, preview);
        _canvas->select_feed(zone_id);
    });
}

// --- drag update ------------------------------------------------------------------------------------

void HomeCanvasLayoutBridge::updateLayoutDrag(double nx, double ny, bool /*alt_mod*/) {
    guarded([&] {
        if (!_layout.lo_drag) return;
        const double cnx = HomeCanvasBridge::_clamp(nx);
        const double cny = HomeCanvasBridge::_clamp(ny);
        // A copy: the apply calls refresh, which may drop the record.
        const LayoutDrag drag = *_layout.lo_drag;
        // A zone that has gone during the drag makes the update do nothing; the record stays until
        // the drag ends or is dropped.
        const HomeFeedItem* item = _canvas->get_feed_item(drag.zid);
        if (!item) return;
        const QRectF o = drag.orig_rect;

        if (drag.handle == QLatin1String("rotation")) {
            if (!drag.rotation) return;
            const auto [cw, ch] = _vp_size();
            const double angle =
                screen_angle((cnx - drag.rotation->center_nx) * cw, (cny - drag.rotation->center_ny) * ch);
            // The remainder also absorbs the jump of screen_angle below the centre: from 0
            // degrees, a press at 170 and a pointer now at -170 give -340, and adding 360 makes it
            // the 20 degrees really turned.
            double value = std::fmod(drag.orig_rotation + angle - drag.rotation->start_angle, 360.0);
            if (value < 0.0) value += 360.0;
            if (value >= 360.0) value = 0.0;  // a tiny negative remainder rounds up to 360
            _canvas->apply_feed_rotation(drag.zid, snap_rotation(value));
            return;
        }
        if (drag.handle.startsWith(QLatin1String("crop_"))) {
            if (!drag.crop) return;
            const QString& edge = drag.crop->edge;
            const QRectF r = item->canvas_rect_frac();
            // Measured along the zone's own axes, so on a turned zone only the travel across the
            // edge changes the crop.
            const QPointF local = _canvas_point_to_feed_local_axes(*item, cnx, cny);
            const auto [cw, ch] = _vp_size();
            double value = drag.crop->orig_val;
            if (edge == QLatin1String("left") || edge == QLatin1String("right")) {
                const double delta = local.x() - drag.crop->start_local;
                const double rw = std::max(r.width() * cw, le::CROP_DIVISOR_FLOOR);
                // Moving inward crops more, which is to the right for the left edge and to the
                // left for the right edge. On a zone 200 pixels wide, 30 pixels to the right take
                // a left crop from 0.1 to 0.25 and a right crop from 0.2 to 0.05.
                value += (edge == QLatin1String("left") ? delta : -delta) / rw;
            } else {
                const double delta = local.y() - drag.crop->start_local;
                const double rh = std::max(r.height() * ch, le::CROP_DIVISOR_FLOOR);
                value += (edge == QLatin1String("top") ? delta : -delta) / rh;
            }
            // Leaves at least a twentieth of the side visible: with 0.3 cropped on the right, the
            // left stops at 0.65. Should the opposite crop exceed the cap, the limit is negative
            // and the outer max below gives 0.
            const double max_val = le::CROP_CAP - item->crop.value(opposite_edge(edge).toStdString());
            tracking::canvas::CropMap crop = item->crop;
            crop.set(edge.toStdString(), std::max(0.0, std::min(max_val, value)));
            _canvas->apply_feed_crop(drag.zid, crop);
            return;
        }
        if (drag.handle == QLatin1String("body")) {
            // The centre is held inside the pane, not the edges, so a zone may hang half out of
            // it. The size is the one recorded at the press.
            double cx = std::max(0.0, std::min(1.0, o.x() + o.width() / 2 + (cnx - drag.start_nx)));
            double cy = std::max(0.0, std::min(1.0, o.y() + o.height() / 2 + (cny - drag.start_ny)));
            // 0.48 becomes 0.5, while 0.47 stays. The snapped value does not feed into the next
            // update, which starts from the press again, so the pointer can pull the zone free.
            if (std::abs(cx - 0.5) < le::SNAP) cx = 0.5;
            if (std::abs(cy - 0.5) < le::SNAP) cy = 0.5;
            _canvas->apply_feed_rect(drag.zid,
                                     QRectF(cx - o.width() / 2, cy - o.height() / 2, o.width(), o.height()));
            return;
        }
        if (drag.handle.startsWith(QLatin1String("corner_"))) {
            bool ok = false;
            // The last character of the handle name is the corner's index; a name without a digit
            // there changes nothing.
            const int corner = drag.handle.right(1).toInt(&ok);
            if (ok) _update_corner_resize(drag, corner, cnx, cny);
        }
    });
}

void HomeCanvasLayoutBridge::_update_corner_resize(const LayoutDrag& drag, int corner, double nx, double ny) {
    // Another index keeps the recorded rectangle (scale 1).
    const bool known = corner >= 0 && corner <= 3;
    const QRectF o = drag.orig_rect;
    const double ow = o.width();
    const double oh = o.height();
    // The dragged corner's side of the zone along its own x and y axes.
    const double sx = (corner == 1 || corner == 2) ? 1.0 : -1.0;
    // Each sign says which way the pointer must travel along that axis for the zone to grow. For
    // corner 0 both are -1, so moving up and to the left enlarges it.
    const double sy = (corner == 2 || corner == 3) ? 1.0 : -1.0;
    const auto [cw, ch] = _vp_size();
    const bool turned = std::fmod(drag.orig_rotation, 360.0) != 0.0;
    const double t = radians(drag.orig_rotation);
    // The pointer's travel along the zone's own axes, in canvas fractions of those axes.
    double dx = nx - drag.start_nx;
    double dy = ny - drag.start_ny;
    // The travel is turned back by the rotation in pixels. On a 1000 by 500 pane with the zone at
    // 90 degrees, 100 pixels straight down become 0.1 along the zone's x axis and nothing along y.
    if (turned) {
        const double px = dx * cw;
        const double py = dy * ch;
        dx = (px * std::cos(t) + py * std::sin(t)) / cw;
        dy = (-px * std::sin(t) + py * std::cos(t)) / ch;
    }
    // One scale serves both sides, so the proportions hold: the size the pointer asks for is
    // projected onto the zone's diagonal. With 0.4 by 0.2, corner 2 and a travel of (0.1, 0), that
    // is (0.5 * 0.4 + 0.2 * 0.2) / 0.2 = 1.2, giving 0.48 by 0.24.
    const double denom = std::max(ow * ow + oh * oh, le::RESIZE_DIVISOR_FLOOR);
    const double min_s = le::MIN_ZONE_SIDE / std::max(std::min(ow, oh), le::RESIZE_DIVISOR_FLOOR);
    const double a = ow + sx * dx;
    const double b = oh + sy * dy;
    const double s = known ? std::max(min_s, (a * ow + b * oh) / denom) : 1.0;
    const double nw = ow * s;
    const double nh = oh * s;

    QRectF next;
    // The corner opposite the dragged one stays in place, and only the two sides that meet at the
    // dragged corner move.
    if (!turned) {
        double x0 = o.x(), y0 = o.y(), x1 = o.x() + ow, y1 = o.y() + oh;
        if (sx > 0)
            x1 = x0 + nw;
        else
            x0 = x1 - nw;
        if (sy > 0)
            y1 = y0 + nh;
        else
            y0 = y1 - nh;
        // Cuts off what reaches past the pane, which gives up the proportions there: a zone
        // starting at 0.7 and scaled to a width of 0.36 ends at 1.0 with a width of 0.3, its
        // height unchanged by this.
        x0 = std::max(0.0, x0);
        y0 = std::max(0.0, y0);
        x1 = std::min(1.0, x1);
        y1 = std::min(1.0, y1);
        next = QRectF(x0, y0, x1 - x0, y1 - y0);
    } else {
        // The fixed corner keeps its screen point; the new centre lies half the new size from it,
        // along the zone's own axes turned onto the screen.
        const double lx = -sx * ow * cw / 2 + sx * nw * cw / 2;
        // The centre moves by half the growth towards the dragged corner. If the height goes from
        // 100 to 120 pixels with sy at 1, ly is 10.
        const double ly = -sy * oh * ch / 2 + sy * nh * ch / 2;
        const double cx = (o.x() + ow / 2) * cw + lx * std::cos(t) - ly * std::sin(t);
        const double cy = (o.y() + oh / 2) * ch + lx * std::sin(t) + ly * std::cos(t);
        // Unlike the unturned case, this is not cut at the pane, because the rectangle's sides are
        // not the zone's sides on screen once it is turned.
        next = QRectF(cx / cw - nw / 2, cy / ch - nh / 2, nw, nh);
    }
    // A rectangle the clamp has cut to nothing is not a zone; the last one stays.
    if (!(next.width() > 0.0) || !(next.height() > 0.0)) return;
    // The negated tests above also stop a side that is NaN, which a test for zero or less would
    // let through to the model.
    _canvas->apply_feed_rect(drag.zid, next);
}

// --- drag end, crop guard ---------------------------------------------------------------------------

void HomeCanvasLayoutBridge::endLayoutDrag() {
    guarded([this] {
        if (!_layout.lo_drag) return;
        // Taken out and cleared before anything is emitted. A refresh run by the signals below
        // then finds no open drag and cannot mark a finished crop as dropped.
        const LayoutDrag drag = std::move(*_layout.lo_drag);
        _layout.lo_drag.reset();
        if (drag.handle.startsWith(QLatin1String("crop_"))) return _handle_crop_end(drag.zid);
        _host->mesh_bridge()->_clear_mesh_crop_preview();
        // Sent once, at the end of the drag; the updates only apply their values to the model.
        emit _canvas->feed_layout_changed();
    });
}

core::Json HomeCanvasLayoutBridge::_zone_record(const QString& zone_id) const {
    // The zones are fetched anew for each lookup, so the guard judges the current records. The
    // match is returned by value, as the array ends with this function; no match gives a null
    // Json.
    const core::Json zones = _zones_provider();
    if (zones.is_array()) {
        for (const core::Json& zone : zones.as_array()) {
            if (tracking::zone_id_text(zone) == zone_id) return zone;
        }
    }
    return core::Json();
}

void HomeCanvasLayoutBridge::_handle_crop_end(const QString& zid) {
    const std::optional<tracking::canvas::TransformGuard> guard =
        tracking::canvas::build_transform_guard(_zone_record(zid), QStringLiteral("crop"));
    // No guard means there is nothing to ask, so the crop stays as the last update applied it.
    if (!guard) {
        _host->mesh_bridge()->_clear_mesh_crop_preview();
        emit _canvas->feed_layout_changed();
        return;
    }
    _host->_confirm(guard->title, guard->body, _crop_step(zid, true), guard->confirm_label, guard->severity,
                    _crop_step(zid, false));
    // Set after _confirm, not before. _confirm first answers a crop question that is still open,
    // and that answer clears this field; set earlier, the new question would also be taken for the
    // open one and cancelled.
    _layout.crop_question_zid = zid;
}

HomeCanvasLayoutBridge::Action HomeCanvasLayoutBridge::_crop_step(const QString& zid, bool accept) {
    return [bridge = QPointer<HomeCanvasLayoutBridge>(this), zid, accept] {
        if (!bridge) return;
        // Cleared before the answer is carried out, so whatever its signals run sees the question
        // as closed and does not cancel it a second time.
        bridge->_layout.crop_question_zid.clear();
        if (accept) {
            bridge->_crop_accepted(zid);
        } else {
            bridge->_crop_cancelled(zid);
        }
    };
}

void HomeCanvasLayoutBridge::_crop_accepted(const QString& zid) {
    // The calibration is cleared before the layout change is announced, so handlers of that signal
    // do not meet the new crop together with the old calibration.
    if (_on_calibration_cleared) _on_calibration_cleared(zid);
    _host->mesh_bridge()->_clear_mesh_crop_preview();
    emit _canvas->feed_layout_changed();
}

void HomeCanvasLayoutBridge::_crop_cancelled(const QString& zid) {
    _host->mesh_bridge()->_clear_mesh_crop_preview();
    // Relies on the snapshot beginLayoutDrag took. The signal that follows comes after the revert,
    // so its handlers find the crop from before the drag.
    _canvas->revert_last_transform(zid);
    emit _canvas->feed_layout_changed();
}

// Only a crop leaves a mark to be undone; a dropped move, turn or resize keeps what its last
// update applied. The undo is a separate step because it emits signals, which _refresh must not do
// halfway through its work.
void HomeCanvasLayoutBridge::_drop_layout_drag() {
    if (!_layout.lo_drag) return;
    if (_layout.lo_drag->handle.startsWith(QLatin1String("crop_")))
        _layout.dropped_crop_zid = _layout.lo_drag->zid;
    _layout.lo_drag.reset();
}

void HomeCanvasLayoutBridge::_undo_dropped_crop() {
    if (_layout.dropped_crop_zid.isEmpty()) return;
    // The mark is taken away first, since the undo's signals can run a refresh that calls this
    // function again; that call then finds nothing to do.
    const QString zid = std::exchange(_layout.dropped_crop_zid, QString());
    _crop_cancelled(zid);
}

// --- context actions and the layout-edit commands ---------------------------------------------------

void HomeCanvasLayoutBridge::requestContextMenuAction(const QString& zone_id, const QString& action) {
    guarded([&] {
        if (!_canvas->get_feed_item(zone_id)) return;
        const bool transform = action == QLatin1String("flip_h") || action == QLatin1String("flip_v") ||
                               action == QLatin1String("reset");
        if (transform) {
            // True means a question has been put and the action waits for its answer; false means
            // nothing needs asking and the action runs at once.
            if (!_confirm_context_transform_action(zone_id, action))
                _run_context_transform_action(zone_id, action);
            return;
        }
        // A change of stacking order is applied without a question, and this function announces it
        // itself.
        if (action == QLatin1String("bring_front") || action == QLatin1String("send_back")) {
            _canvas->apply_feed_z_order(zone_id, action == QLatin1String("bring_front")
                                                     ? QStringLiteral("front")
                                                     : QStringLiteral("back"));
            emit _canvas->feed_layout_changed();
        }
    });
}

bool HomeCanvasLayoutBridge::_confirm_context_transform_action(const QString& zone_id,
                                                               const QString& action) {
    // The guard knows the reset under another name. The accept action below still carries the
    // original one, which is what _run_context_transform_action compares with.
    const QString validator_action =
        action == QLatin1String("reset") ? QStringLiteral("reset_transform") : action;
    const std::optional<tracking::canvas::TransformGuard> guard =
        tracking::canvas::build_transform_guard(_zone_record(zone_id), validator_action);
    if (!guard) return false;
    // The ids are captured by value because the answer comes after this call has returned. The
    // calibration is cleared first, then the transform runs.
    Action on_accept = [bridge = QPointer<HomeCanvasLayoutBridge>(this), zone_id, action] {
        if (!bridge) return;
        if (bridge->_on_calibration_cleared) bridge->_on_calibration_cleared(zone_id);
        bridge->_run_context_transform_action(zone_id, action);
    };
    // No cancel action is given: unlike a crop, nothing has been applied yet, so a refusal leaves
    // nothing to undo.
    _host->_confirm(guard->title, guard->body, std::move(on_accept), guard->confirm_label, guard->severity);
    return true;
}

void HomeCanvasLayoutBridge::_run_context_transform_action(const QString& zone_id, const QString& action) {
    // Looked up when it runs: after a question the item of the request may be gone.
    const HomeFeedItem* item = _canvas->get_feed_item(zone_id);
    if (!item) return;
    if (action == QLatin1String("flip_h")) {
        // The model takes both flags together, so the one not toggled is passed on as it stands.
        _canvas->set_feed_flip(zone_id, !item->flip_h, item->flip_v);
    } else if (action == QLatin1String("flip_v")) {
        _canvas->set_feed_flip(zone_id, item->flip_h, !item->flip_v);
    } else if (action == QLatin1String("reset")) {
        // Nothing is reset here; the work is left to whoever handles the canvas signal.
        emit _canvas->feed_reset_transform(zone_id);
    }
}

void HomeCanvasLayoutBridge::deselectInLayoutEdit() {
    guarded([this] { _canvas->deselect_all(); });
}

void HomeCanvasLayoutBridge::finishLayoutEdit() {
    guarded([this] {
        _canvas->cancel_layout_edit_input_state();
        // Dropped before the signals below, so a refresh they run can already undo a crop left
        // open. The last step covers the case where none did, and does nothing when the mark is
        // gone.
        _drop_layout_drag();
        _canvas->deselect_all();
        emit _canvas->layout_editing_finished();
        _undo_dropped_crop();
    });
}

}  // namespace spotwright::ui::qml_shell
