// The feed item's geometry and its mesh proxy, and the crop record they share.
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "core/loose_values.h"
#include "tracking/canvas/model.h"

namespace spotwright::tracking::canvas {

namespace {

// Smallest divisor used in canvas_to_feed_local, so a frame of zero width or height does not cause
// a division by zero.
constexpr double MIN_FRAME_SIZE = 1e-09;
// The sides has_crop looks at. CropMap accepts other names as well, but they do not make a feed
// count as cropped.
constexpr std::array<const char*, 4> CROP_SIDES{"left", "top", "right", "bottom"};

// The pixel aspect (width / height) in which a feed is turned: that of the viewport, each side taken
// as at least one pixel, or 1.0 (canvas fractions) without one.
double turn_aspect(const std::optional<ViewportSize>& viewport_size) {
    if (!viewport_size) return 1.0;
    // A 1920 x 1080 viewport gives about 1.78. Without the lower bound a zero height would divide
    // by zero here, and a zero width would give aspect 0, by which turn_offset divides.
    const int cw = std::max(1, viewport_size->first);
    const int ch = std::max(1, viewport_size->second);
    return static_cast<double>(cw) / static_cast<double>(ch);
}

// Turns an offset given in canvas fractions by the angle of (cos_t, sin_t), clockwise on screen, as
// the offset appears on a viewport of pixel aspect `aspect`: the x offset is scaled to pixels relative
// to the height, turned, and scaled back. With aspect 1.0 this is the plain turn in fractions, and
// with sin_t = 0 the offset comes back exactly.
QPointF turn_offset(double dx, double dy, double cos_t, double sin_t, double aspect) {
    // With aspect 2 and a quarter turn, (0.1, 0) becomes (0, 0.2): on a 200 x 100 viewport, 20
    // pixels to the right turn into 20 pixels down, so the length on screen is kept.
    return {dx * cos_t - dy * sin_t / aspect, dx * sin_t * aspect + dy * cos_t};
}

}  // namespace

// --- CropMap ----------------------------------------------------------------------------------------

CropMap::CropMap(std::initializer_list<std::pair<std::string, double>> entries) {
    // Going through set keeps each side unique; if a side is listed twice, the later value wins.
    for (const auto& [side, value] : entries) set(side, value);
}

// Stores the four zeros explicitly, so contains is true for each side and to_json writes them. An
// empty crop reads the same through value but has no entries.
CropMap CropMap::zero() {
    return CropMap{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}};
}

// Side names and value ranges are not checked: each key of the record is kept, and readers pick
// out the sides they know.
CropMap CropMap::from_json(const core::Json& record) {
    if (!record.is_object()) {
        throw core::ConversionError(std::string("a crop must be a record, not '") +
                                    std::string(record.type_name()) + "'");
    }
    CropMap crop;
    for (const auto& [side, value] : record.as_object()) crop.set(side, core::to_float(value));
    return crop;
}

// A missing side reads as 0.0, the same as a stored zero; contains tells the two apart.
double CropMap::value(std::string_view side) const {
    for (const auto& [key, value] : _entries) {
        if (key == side) return value;
    }
    return 0.0;
}

bool CropMap::contains(std::string_view side) const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [&](const auto& entry) { return entry.first == side; });
}

// Overwrites in place when the side exists, so a side has at most one entry and keeps its
// position; value relies on this when it returns the first match.
void CropMap::set(std::string_view side, double value) {
    for (auto& entry : _entries) {
        if (entry.first == side) {
            entry.second = value;
            return;
        }
    }
    _entries.emplace_back(std::string(side), value);
}

core::Json CropMap::to_json() const {
    core::JsonObject record;
    for (const auto& [side, value] : _entries) record.set(side, value);
    return record;
}

// --- HomeMeshProxy ----------------------------------------------------------------------------------

HomeMeshProxy::HomeMeshProxy(QObject* parent) : QObject(parent) {}

void HomeMeshProxy::set_points(const QList<QPointF>& pts) {
    _points = pts;
}

// Collects into a local list and replaces _points only at the end, so a bad point halfway through
// throws and leaves the former points intact.
void HomeMeshProxy::set_points(const core::Json& pts) {
    if (!pts.is_array()) {
        throw core::ConversionError(std::string("mesh points must be a list, not '") +
                                    std::string(pts.type_name()) + "'");
    }
    QList<QPointF> points;
    for (const auto& p : pts.as_array()) {
        // Values after the first two are ignored: [0.1, 0.2, 0.9] gives the point (0.1, 0.2).
        if (!p.is_array() || p.size() < 2) {
            throw core::ConversionError("a mesh point must hold two coordinates, not " + quoted_value(p));
        }
        points.append(QPointF(core::to_float(p.at(0)), core::to_float(p.at(1))));
    }
    _points = std::move(points);
}

void HomeMeshProxy::clear_points() {
    _points = QList<QPointF>();
}

void HomeMeshProxy::set_selected_index(int idx) {
    _selected_index = idx;
}

void HomeMeshProxy::set_calibrated_points(const QList<int>&) {}
void HomeMeshProxy::set_mesh_edit(bool) {}
void HomeMeshProxy::set_calibrating(bool) {}

// --- HomeFeedItem -----------------------------------------------------------------------------------

HomeFeedItem::HomeFeedItem(QString zone_id_, QString name_)
    : zone_id(std::move(zone_id_)), _mesh(std::make_unique<HomeMeshProxy>()) {
    // Falls back to the member zone_id, not the parameter zone_id_, which has already been moved
    // from at this point.
    name = name_.isEmpty() ? zone_id : std::move(name_);
}

QRectF HomeFeedItem::visible_rect_with_crop(const CropMap* crop_arg) const {
    const CropMap& d = crop_arg != nullptr ? *crop_arg : crop;
    const QRectF& r = _canvas_rect_frac;
    const double cl = d.value("left");
    const double ct = d.value("top");
    const double cr = d.value("right");
    const double cb = d.value("bottom");
    if (cl <= 0 && ct <= 0 && cr <= 0 && cb <= 0) return r;
    // The lower bound keeps the size from going to zero or negative when opposite crops meet: left
    // 0.6 and right 0.5 would leave -0.1 of the width.
    return QRectF(r.x() + cl * r.width(), r.y() + ct * r.height(),
                  r.width() * std::max(MIN_VISIBLE_FRACTION, 1.0 - cl - cr),
                  r.height() * std::max(MIN_VISIBLE_FRACTION, 1.0 - ct - cb));
}

bool HomeFeedItem::has_crop() const {
    return std::any_of(CROP_SIDES.begin(), CROP_SIDES.end(),
                       [&](const char* side) { return crop.value(side) > 0; });
}

bool HomeFeedItem::set_source_aspect(std::optional<double> aspect) {
    // Written so that NaN (a frame of no pixels gives 0 / 0) also counts as no aspect: the stored
    // aspect is always a positive number, and no NaN reaches the letterbox or the aspect snap.
    if (!aspect || !(*aspect > 0)) {
        // Losing the aspect is reported as a change once; further calls without a usable aspect
        // return false.
        const bool had = _source_aspect.has_value();
        _source_aspect.reset();
        return had;
    }
    const double a = *aspect;
    // The new value is stored even when it lies within the tolerance, so false means no notable
    // change, not that nothing was written.
    const bool changed = !_source_aspect || std::fabs(*_source_aspect - a) > SOURCE_ASPECT_TOLERANCE;
    _source_aspect = a;
    return changed;
}

// Fits the source into the rectangle at its own aspect, centred, working in pixels because canvas
// fractions are not square. A full-canvas rectangle at 1600 x 900 with aspect 4:3 would need 1200
// pixels of height, so height is held at 900, width becomes 1200, and the result is x 0.125, width
// 0.75. Without a known aspect the rectangle is returned as is.
QRectF HomeFeedItem::rendered_rect_frac(ViewportSize viewport_size, const CropMap*) const {
    const QRectF& r = _canvas_rect_frac;
    if (!_source_aspect || *_source_aspect <= 0) return r;
    const double aspect = *_source_aspect;
    const int cw = std::max(1, viewport_size.first);
    const int ch = std::max(1, viewport_size.second);
    const double avail_w = r.width() * cw;
    const double avail_h = r.height() * ch;
    if (avail_w <= 0 || avail_h <= 0) return r;
    double target_w = avail_w;
    double target_h = avail_w / aspect;
    if (target_h > avail_h) {
        target_h = avail_h;
        target_w = avail_h * aspect;
    }
    const double offset_x = (avail_w - target_w) * 0.5;
    const double offset_y = (avail_h - target_h) * 0.5;
    return QRectF(r.x() + offset_x / cw, r.y() + offset_y / ch, target_w / cw, target_h / ch);
}

// Undoes the rotation first, then measures the point within the rendered frame. The turn is about
// the centre of the full rectangle, which is also the centre of the letterboxed frame.
QPointF HomeFeedItem::canvas_to_feed_local(double cnx, double cny, std::optional<ViewportSize> viewport_size,
                                           const CropMap* crop_override) const {
    const QRectF& r = _canvas_rect_frac;
    const double cx = r.x() + r.width() / 2;
    const double cy = r.y() + r.height() / 2;
    const double t = -qDegreesToRadians(rotation_deg);
    const QPointF back =
        turn_offset(cnx - cx, cny - cy, std::cos(t), std::sin(t), turn_aspect(viewport_size));
    const double unrot_cnx = cx + back.x();
    const double unrot_cny = cy + back.y();

    // Without a viewport the frame is fitted for DEFAULT_VIEWPORT_SIZE, while the turn uses plain
    // fractions. feed_local_to_canvas makes the same two choices; changing one method alone would
    // stop them from being inverses.
    const QRectF vr = rendered_rect_frac(viewport_size.value_or(DEFAULT_VIEWPORT_SIZE), crop_override);
    const double w = std::max(vr.width(), MIN_FRAME_SIZE);
    const double h = std::max(vr.height(), MIN_FRAME_SIZE);
    const double flx = (unrot_cnx - vr.x()) / w;
    const double fly = (unrot_cny - vr.y()) / h;
    // A point on the letterbox bars or outside the feed lands on the nearest edge of the frame, so
    // converting it back does not return the original point.
    return {std::max(0.0, std::min(1.0, flx)), std::max(0.0, std::min(1.0, fly))};
}

// Runs the steps of canvas_to_feed_local in reverse: place the point in the unrotated frame, then
// turn it about the centre. Nothing is clamped, so values outside 0..1 give points beyond the
// frame. (0.5, 0.5) gives the rectangle's centre at any angle.
QPointF HomeFeedItem::feed_local_to_canvas(double flx, double fly, std::optional<ViewportSize> viewport_size,
                                           const CropMap* crop_override) const {
    const QRectF vr = rendered_rect_frac(viewport_size.value_or(DEFAULT_VIEWPORT_SIZE), crop_override);
    const double unrot_cnx = vr.x() + flx * vr.width();
    const double unrot_cny = vr.y() + fly * vr.height();
    const QRectF& r = _canvas_rect_frac;
    const double cx = r.x() + r.width() / 2;
    const double cy = r.y() + r.height() / 2;
    const double t = qDegreesToRadians(rotation_deg);
    const QPointF turned =
        turn_offset(unrot_cnx - cx, unrot_cny - cy, std::cos(t), std::sin(t), turn_aspect(viewport_size));
    return {cx + turned.x(), cy + turned.y()};
}

// Turns the point back instead of turning the rectangle, so a plain range check is enough. On a
// square viewport, a 0.4 x 0.2 rectangle centred at (0.5, 0.5) and turned by 90 degrees contains
// (0.5, 0.65): the offset (0, 0.15) becomes (0.15, 0), within the half width of 0.2. Edges count
// as inside, and the full rectangle is tested, including cropped parts and letterbox bars.
bool HomeFeedItem::contains_canvas_point(double cnx, double cny,
                                         std::optional<ViewportSize> viewport_size) const {
    const QRectF& r = _canvas_rect_frac;
    const double cx = r.x() + r.width() / 2;
    const double cy = r.y() + r.height() / 2;
    const double t = -qDegreesToRadians(rotation_deg);
    const QPointF local =
        turn_offset(cnx - cx, cny - cy, std::cos(t), std::sin(t), turn_aspect(viewport_size));
    const double half_w = r.width() / 2;
    const double half_h = r.height() / 2;
    return -half_w <= local.x() && local.x() <= half_w && -half_h <= local.y() && local.y() <= half_h;
}

}  // namespace spotwright::tracking::canvas
