// The trackers bridge: the tracker view list and the model's tracker calls, the free-move state,
// the positions provider, the remote locks, and the tracker pointer slots (hover, hit test, drag,
// free move, rise).
#include "ui/qml_shell/bridge/canvas/home_canvas_trackers_bridge.h"

#include <cmath>
#include <limits>
#include <map>

#include "tracking/canvas/canvas_overlay_constants.h"
#include "tracking/canvas/contracts.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas/tracker_markers.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace mode = tracking::canvas::interaction_mode;

namespace {

using core::Json;
using Int = std::int64_t;
constexpr Int INT_MAX64 = std::numeric_limits<Int>::max();
constexpr Int INT_MIN64 = std::numeric_limits<Int>::min();

// Two values of opposite sign can't overflow a sum, so on overflow both have b's sign and it picks
// the limit. INT_MAX64 + 5 stays INT_MAX64 where a plain signed sum would be undefined behaviour.
Int saturating_add(Int a, Int b) {
    Int out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT_MAX64 : INT_MIN64;
    return out;
}

// On overflow the signs of the factors decide the limit: INT_MAX64 times 2 gives INT_MAX64,
// INT_MAX64 times -2 gives INT_MIN64.
Int saturating_mul(Int a, Int b) {
    Int out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? INT_MIN64 : INT_MAX64;
    return out;
}

// Brings the value to the nearest int limit instead of letting the cast wrap: 5000000000 becomes
// 2147483647.
int to_int_range(Int v) {
    return static_cast<int>(
        std::clamp<Int>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A finite value whose truncation fits in 64 bits (2^63 itself does not).
bool fits_int64(double v) {
    // Casting a double outside the 64-bit range is undefined behaviour, so adjustTrackerRise asks
    // this before its casts. NaN and infinities fail at isfinite, and both bounds are exclusive.
    return std::isfinite(v) && v > -9223372036854775808.0 && v < 9223372036854775808.0;
}

// Limits each channel to 0..255 and pads it to two hex digits, so the text has seven characters
// for whatever input: (300, -5, 16) gives "#ff0010".
QString hex_color(Int r, Int g, Int b) {
    const auto part = [](Int v) {
        return QStringLiteral("%1").arg(std::clamp<Int>(v, 0, 255), 2, 16, QLatin1Char('0'));
    };
    return QLatin1Char('#') + part(r) + part(g) + part(b);
}

}  // namespace

QVariantMap TrackerView::to_variant_map() const {
    return {{QStringLiteral("name"), name},
            {QStringLiteral("nx"), nx},
            {QStringLiteral("ny"), ny},
            {QStringLiteral("color"), color},
            {QStringLiteral("visible"), visible},
            {QStringLiteral("rise"), static_cast<qint64>(rise)},
            {QStringLiteral("free_move"), free_move}};
}

TrackerViewModel::TrackerViewModel(const std::vector<TrackerView>& rows, QObject* parent)
    : QAbstractListModel(parent), _rows(rows) {}

// A flat list: a valid parent is a row of this model, and rows have no children.
int TrackerViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant TrackerViewModel::data(const QModelIndex& index, int role) const {
    // Refuses invalid, foreign and out-of-range indexes, so the row below can index the vector
    // without a check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const TrackerView& t = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NAME:
            return t.name;
        case NX:
            return t.nx;
        case NY:
            return t.ny;
        case COLOR:
            return t.color;
        case VISIBLE:
            return t.visible;
        case RISE:
            // The cast picks QVariant's 64-bit constructor; where std::int64_t is a long, passing
            // it directly would be ambiguous.
            return static_cast<qint64>(t.rise);
        case FREE_MOVE:
            return t.free_move;
        default:
            return {};
    }
}

// These names are what QML delegates bind to, and they match the keys of
// TrackerView::to_variant_map. A renamed role has to change in both places and in the QML.
QHash<int, QByteArray> TrackerViewModel::roleNames() const {
    return {{NAME, "name"},          {NX, "nx"},           {NY, "ny"},
            {COLOR, "color"},        {VISIBLE, "visible"}, {RISE, "rise"},
            {FREE_MOVE, "free_move"}};
}

// The record must already hold its new value, because views read data() again while dataChanged is
// being delivered. The row must be one of the listed ones.
void TrackerViewModel::row_changed(std::size_t row, const QList<int>& roles) {
    const QModelIndex at = index(static_cast<int>(row));
    emit dataChanged(at, at, roles);
}

// The model keeps a reference to _overlay.trackers, so _overlay must stay declared before _model.
// The vector may be refilled or assigned to, as set_trackers does, since the vector object itself
// stays the same.
HomeCanvasTrackersBridge::HomeCanvasTrackersBridge(tracking::canvas::HomeCanvasModel* canvas,
                                                   HomeCanvasBridge* host)
    : QObject(host), _canvas(canvas), _host(host), _model(new TrackerViewModel(_overlay.trackers, this)) {}

// A linear search in list order. With repeated names the first record wins, so the setters that go
// through here leave later records of that name as they are.
int HomeCanvasTrackersBridge::_row_of(const QString& name) const {
    for (std::size_t i = 0; i < _overlay.trackers.size(); ++i) {
        if (_overlay.trackers[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Edits first and notifies second, the order row_changed needs. The row isn't checked, so callers
// pass one from _row_of that is not negative or a loop index. The `trackers` property has its own
// signal, which callers emit themselves.
template <typename Edit>
void HomeCanvasTrackersBridge::_edit_row(int row, const QList<int>& roles, Edit edit) {
    edit(_overlay.trackers[static_cast<std::size_t>(row)]);
    _model->row_changed(static_cast<std::size_t>(row), roles);
}

// Depends on two things, the live flag and the host's interaction mode. set_trackers_live
// announces a change of the flag; a change of mode has to be announced where the mode changes.
bool HomeCanvasTrackersBridge::trackersInteractive() const {
    return _overlay.trackers_live && _host->interactionMode() == QLatin1String(mode::NONE);
}

QVariantList HomeCanvasTrackersBridge::trackers() const {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(_overlay.trackers.size()));
    for (const TrackerView& t : _overlay.trackers) out.push_back(t.to_variant_map());
    return out;
}

// --- runtime events --------------------------------------------------------------------------------

core::Json HomeCanvasTrackersBridge::get_tracker_positions() const {
    core::JsonObject out;
    for (const TrackerView& t : _overlay.trackers) {
        if (t.name.isEmpty()) continue;
        out.set(t.name.toStdString(), Json(core::JsonArray{Json(t.nx), Json(t.ny)}));
    }
    return Json(std::move(out));
}

// Rebuilds the list in the order of the names. A tracker that was listed before keeps its
// position, colour, visibility and rise; a new one gets defaults and a palette colour.
void HomeCanvasTrackersBridge::set_trackers(const QStringList& names) {
    std::map<QString, const TrackerView*> by_name;
    // The map points into the old vector, which must therefore stay untouched until the new
    // records are built. If the old list repeats a name, the last record with it is the one
    // carried over.
    for (const TrackerView& t : _overlay.trackers) by_name[t.name] = &t;
    std::vector<TrackerView> next;
    next.reserve(static_cast<std::size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto found = by_name.find(names[i]);
        next.push_back(_build_tracker_view(names[i], static_cast<int>(i),
                                           found == by_name.end() ? nullptr : found->second));
    }
    // The reset encloses just the swap, so views don't see the row count change outside it. The
    // new list is complete before it begins.
    _model->begin_reset();
    _overlay.trackers = std::move(next);
    _model->end_reset();
    // A free move can't go on for a tracker that has left the list. With no free move running,
    // _exit_free_move returns at once.
    if (!names.contains(_overlay.free_move_tracker)) {
        _exit_free_move(QStringLiteral("removed"));
    } else {
        // _build_tracker_view compares names alone, so an unnamed tracker would count as moving
        // freely while no free move runs. This pass clears such a flag.
        _sync_tracker_free_move_flags();
    }
    emit _trackersChanged();
}

// A known tracker keeps its own colour even when its place in the list has changed. A new one
// takes the palette entry of its index, wrapping at the end: with a palette of n colours, index n
// gets the first colour again.
TrackerView HomeCanvasTrackersBridge::_build_tracker_view(const QString& name, int idx,
                                                          const TrackerView* existing) const {
    TrackerView view;
    view.name = name;
    if (existing) {
        view.nx = existing->nx;
        view.ny = existing->ny;
        view.color = existing->color;
        view.visible = existing->visible;
        view.rise = existing->rise;
    } else {
        const tracking::canvas::Rgb& rgb =
            tracking::canvas::TRACKER_PALETTE[static_cast<std::size_t>(idx) %
                                              tracking::canvas::TRACKER_PALETTE.size()];
        view.color = hex_color(rgb[0], rgb[1], rgb[2]);
    }
    view.free_move = name == _overlay.free_move_tracker;
    return view;
}

// Both signals go out because trackersInteractive is worked out from this flag as well. Setting
// the same value again emits nothing.
void HomeCanvasTrackersBridge::set_trackers_live(bool active) {
    if (active == _overlay.trackers_live) return;
    _overlay.trackers_live = active;
    emit _trackersLiveChanged();
    emit _trackersInteractiveChanged();
}

// The pointer goes straight into the record vector, so shutdown ends its validity too. Use it at
// once and don't store it.
const TrackerView* HomeCanvasTrackersBridge::_tracker_by_name(const QString& name) const {
    const int row = _row_of(name);
    return row < 0 ? nullptr : &_overlay.trackers[static_cast<std::size_t>(row)];
}

void HomeCanvasTrackersBridge::set_tracker_color(const QString& name, const std::array<Int, 3>& rgb) {
    const int row = _row_of(name);
    if (row < 0) return;
    // A file's 300 or -5 would make a colour text the QML cannot read.
    _edit_row(row, {TrackerViewModel::COLOR},
              [&](TrackerView& t) { t.color = hex_color(rgb[0], rgb[1], rgb[2]); });
    // _edit_row has told the marker model about the row; this signal is for readers of the
    // `trackers` list property, which the model's dataChanged doesn't reach.
    emit _trackersChanged();
}

void HomeCanvasTrackersBridge::set_tracker_visibility(const QString& name, bool visible) {
    const int row = _row_of(name);
    if (row < 0) return;
    _edit_row(row, {TrackerViewModel::VISIBLE}, [&](TrackerView& t) { t.visible = visible; });
    // A hidden tracker may not stay in free move, the same rule by which toggleFreeMove refuses to
    // start one.
    if (!visible && name == _overlay.free_move_tracker) _exit_free_move(QStringLiteral("hidden"));
    _sync_tracker_free_move_flags();
    emit _trackersChanged();
}

// Applies many visibilities with one closing signal. Trackers that the list doesn't name keep
// theirs, and if it names one twice the first entry counts.
void HomeCanvasTrackersBridge::set_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& vis) {
    bool changed = false;
    for (std::size_t i = 0; i < _overlay.trackers.size(); ++i) {
        const TrackerView& t = _overlay.trackers[i];
        const auto it =
            std::find_if(vis.begin(), vis.end(), [&](const auto& entry) { return entry.first == t.name; });
        if (it == vis.end() || it->second == t.visible) continue;
        _edit_row(static_cast<int>(i), {TrackerViewModel::VISIBLE},
                  [&](TrackerView& row) { row.visible = it->second; });
        changed = true;
        // `t` refers to the record itself, so after _edit_row it already shows the new visibility.
        // A copy taken above would still hold the old one.
        if (!t.visible && t.name == _overlay.free_move_tracker) _exit_free_move(QStringLiteral("hidden"));
    }
    if (!changed) return;
    _sync_tracker_free_move_flags();
    emit _trackersChanged();
}

// Changes the local record without reporting to the canvas model, which is itself a caller of
// this. Pointer slots that originate a move report it separately. The values are stored without a
// limit.
void HomeCanvasTrackersBridge::set_tracker_position(const QString& name, double nx, double ny) {
    const int row = _row_of(name);
    if (row < 0) return;
    _edit_row(row, {TrackerViewModel::NX, TrackerViewModel::NY}, [&](TrackerView& t) {
        t.nx = nx;
        t.ny = ny;
    });
    // Keeps the free-move position in step with a move from elsewhere; otherwise the next
    // tickFreeMove would report the old position and pull the tracker back.
    if (name == _overlay.free_move_tracker) _overlay.free_move_pos = QPointF(nx, ny);
    emit _trackersChanged();
}

void HomeCanvasTrackersBridge::set_tracker_rise(const QString& name, Int value) {
    const int row = _row_of(name);
    if (row < 0) return;
    _edit_row(row, {TrackerViewModel::RISE}, [&](TrackerView& t) { t.rise = value; });
    emit _trackersChanged();
}

// Looks at the hovered tracker first, while the slot resetActiveTrackerRise puts free move first.
// With A hovered and B in free move, this one resets A and the slot resets B.
void HomeCanvasTrackersBridge::reset_active_tracker_rise() {
    const QString target =
        !_overlay.active_tracker.isEmpty() ? _overlay.active_tracker : _overlay.free_move_tracker;
    if (target.isEmpty()) return;
    set_tracker_rise(target, 0);
    _canvas->report_tracker_rise_reset(target);
}

// Can be called at any time, since without a free move it returns before emitting. The active
// tracker is left as it was, so a rise reset can still find it.
void HomeCanvasTrackersBridge::_exit_free_move(const QString& /*reason*/) {
    if (_overlay.free_move_tracker.isEmpty()) return;
    // Cleared before the flags are synchronised, because the sync compares the records with this
    // name and thereby drops the flag.
    _overlay.free_move_tracker.clear();
    _sync_tracker_free_move_flags();
    emit _trackersChanged();
    emit _freeMoveActiveChanged();
}

// Derives the records' flags from free_move_tracker, which is the one source of truth. Rows whose
// flag already fits are skipped and so cause no dataChanged.
void HomeCanvasTrackersBridge::_sync_tracker_free_move_flags() {
    for (std::size_t i = 0; i < _overlay.trackers.size(); ++i) {
        const TrackerView& t = _overlay.trackers[i];
        const bool free_move = !t.name.isEmpty() && t.name == _overlay.free_move_tracker;
        if (free_move == t.free_move) continue;
        _edit_row(static_cast<int>(i), {TrackerViewModel::FREE_MOVE},
                  [&](TrackerView& row) { row.free_move = free_move; });
    }
}

// The marker views still learn of the empty list through the model reset; just the bridge's own
// property signals are left out.
void HomeCanvasTrackersBridge::shutdown() {
    _model->begin_reset();
    _overlay.trackers.clear();
    _model->end_reset();
    _overlay.free_move_tracker.clear();
}

// At 0 a notch would change nothing, and a negative value would turn the wheel's direction round.
void HomeCanvasTrackersBridge::set_rise_sensitivity(Int dmx_per_notch) {
    _overlay.rise_sensitivity = std::max<Int>(1, dmx_per_notch);
}

void HomeCanvasTrackersBridge::set_remote_locks(const std::vector<tracking::RemoteTrackerLock>& locks) {
    if (locks == _remote_locks.locks) return;
    QVariantMap published;
    for (const tracking::RemoteTrackerLock& lock : locks) {
        const QString shown = lock.operator_name.isEmpty() ? lock.address : lock.operator_name;
        // Inserting replaces an earlier entry, so if two locks name the same tracker the later one
        // is published.
        published.insert(lock.tracker, QVariantMap{{QStringLiteral("operator"), shown},
                                                   {QStringLiteral("address"), lock.address},
                                                   {QStringLiteral("client"), lock.client_id}});
    }
    // Both forms are stored before the signal, so a handler that reads remoteLocks gets the new
    // map. The raw list is kept for the comparison at the top.
    _remote_locks.locks = locks;
    _remote_locks.published = std::move(published);
    emit _remoteLocksChanged();
}

// --- pointer slots ------------------------------------------------------------------------------------

namespace {

// The visible trackers and their markers' centres in viewport pixels, in list order.
struct Markers {
    // Runs parallel to `centres`: the same index means the same tracker. The pointers lead into
    // the caller's vector, so a Markers value is meant for use within one call.
    std::vector<const TrackerView*> trackers;
    std::vector<QPointF> centres;
};

QVariantMap offset_map(QPointF offset) {
    return {{QStringLiteral("dx"), offset.x()}, {QStringLiteral("dy"), offset.y()}};
}

Markers visible_markers(const std::vector<TrackerView>& trackers, std::pair<int, int> viewport) {
    Markers out;
    for (const TrackerView& t : trackers) {
        if (!t.visible) continue;
        out.trackers.push_back(&t);
        out.centres.emplace_back(t.nx * viewport.first, t.ny * viewport.second);
    }
    return out;
}

}  // namespace

// Measures in pixels, so the reach is a circle whatever the canvas's shape. On a 1000 x 500
// viewport a tracker at (0.5, 0.5) is centred at (500, 250), and a press at (0.52, 0.5) is 20
// pixels from it.
QString HomeCanvasTrackersBridge::_hit_tracker_at(double nx, double ny, double reach) const {
    const auto [w, h] = _canvas->viewport_size();
    const Markers markers = visible_markers(_overlay.trackers, {w, h});
    const int hit = tracking::canvas::nearest_within(markers.centres, QPointF(nx * w, ny * h), reach);
    // The hit is an index into the visible markers, not into _overlay.trackers; the two differ as
    // soon as a tracker is hidden.
    return hit < 0 ? QString() : markers.trackers[static_cast<std::size_t>(hit)]->name;
}

QVariantMap HomeCanvasTrackersBridge::markerGeometry() const {
    return {{QStringLiteral("reach"), tracking::canvas::MARKER_REACH},
            {QStringLiteral("labelHeight"), tracking::canvas::LABEL_HEIGHT},
            {QStringLiteral("labelOffset"), offset_map(tracking::canvas::default_label_offset())}};
}

// An entry may be one number or a list of widths: 80 gives a whole label of 80 with no shorter
// forms, [80, 40, 20] gives 80 with 40 and 20 as the shorter ones. A missing name yields an
// invalid QVariant, which converts to 0.
QVariantMap HomeCanvasTrackersBridge::placeTrackerLabels(const QVariantMap& label_widths) {
    const auto [w, h] = _canvas->viewport_size();
    const Markers markers = visible_markers(_overlay.trackers, {w, h});
    std::vector<tracking::canvas::LabelledMarker> labelled;
    labelled.reserve(markers.centres.size());
    for (std::size_t i = 0; i < markers.centres.size(); ++i) {
        const QVariant widths = label_widths.value(markers.trackers[i]->name);
        tracking::canvas::LabelledMarker marker{markers.centres[i], 0.0};
        if (widths.typeId() == QMetaType::QVariantList) {
            const QVariantList forms = widths.toList();
            if (!forms.isEmpty()) marker.label_width = forms.front().toDouble();
            for (qsizetype f = 1; f < forms.size(); ++f) marker.shorter_widths.push_back(forms[f].toDouble());
        } else {
            marker.label_width = widths.toDouble();
        }
        labelled.push_back(std::move(marker));
    }
    const std::vector<tracking::canvas::LabelPlace> places =
        tracking::canvas::place_marker_labels(labelled, w, h);
    QVariantMap out;
    // Places are matched to markers by index, so `labelled` must hold one entry per visible marker
    // in the same order. For a repeated name the later place replaces the earlier one.
    for (std::size_t i = 0; i < places.size(); ++i) {
        QVariantMap place = offset_map(places[i].offset);
        place.insert(QStringLiteral("form"), static_cast<int>(places[i].form));
        out.insert(markers.trackers[i]->name, place);
    }
    return out;
}

void HomeCanvasTrackersBridge::setTrackerHover(const QString& name) {
    _overlay.active_tracker = name;
}

QString HomeCanvasTrackersBridge::hitTrackerAt(double nx, double ny) {
    return _hit_tracker_at(HomeCanvasBridge::_clamp(nx), HomeCanvasBridge::_clamp(ny),
                           tracking::canvas::CROSS_HIT);
}

// Tries the point as given against the drawn markers first, and falls back to the clamped cross
// hit test when none holds it.
QString HomeCanvasTrackersBridge::trackerMarkerAt(double nx, double ny) {
    const QString on_marker = _hit_tracker_at(nx, ny, tracking::canvas::MARKER_REACH);
    return on_marker.isEmpty() ? hitTrackerAt(nx, ny) : on_marker;
}

void HomeCanvasTrackersBridge::startTrackerDrag(const QString& name) {
    _overlay.drag_tracker = name;
    _overlay.active_tracker = name;
    _overlay.drag_wheel_accum = 0;
    // With the name cleared, the next wheel step on a named tracker counts as a change of tracker
    // and empties both accumulators, the touchpad one included.
    _overlay.drag_wheel_tracker.clear();
}

void HomeCanvasTrackersBridge::updateTrackerDrag(const QString& name, double nx, double ny) {
    // A zero-width canvas gives NaN, which the clamp would turn into the far edge.
    if (!std::isfinite(nx) || !std::isfinite(ny)) return;
    const double cx = HomeCanvasBridge::_clamp(nx);
    const double cy = HomeCanvasBridge::_clamp(ny);
    guarded([&] {
        // The record moves first so the marker follows the pointer at once, then the model is
        // told. A name that isn't listed changes no record but is still reported.
        set_tracker_position(name, cx, cy);
        _canvas->report_tracker_moved(name, cx, cy);
    });
}

// The active tracker stays set, so a rise reset right after the drag still applies to the tracker
// that was dragged.
void HomeCanvasTrackersBridge::endTrackerDrag() {
    _overlay.drag_tracker.clear();
}

// Collects wheel movement until it makes whole notches, then changes the rise by notches times the
// sensitivity. Pixel deltas win: the angle is used just when the pixel delta is 0.
void HomeCanvasTrackersBridge::adjustTrackerRise(const QString& name, double angle_delta_y,
                                                 double pixel_delta_y) {
    OverlayState& o = _overlay;
    // A rest left from one tracker must not count toward a notch on another.
    if (name != o.drag_wheel_tracker) {
        o.drag_wheel_accum = 0;
        o.pixel_wheel_accum = 0.0;
        o.drag_wheel_tracker = name;
    }
    if (!fits_int64(angle_delta_y) || !fits_int64(pixel_delta_y)) return;
    Int notches = 0;
    if (pixel_delta_y != 0.0) {
        const double accum = o.pixel_wheel_accum + pixel_delta_y;
        // Truncates toward zero, so both directions behave alike. With 20 pixels saved and 50 new,
        // 70 / 30 gives 2 notches and 10 pixels stay; -45 gives -1 notch and -15 stay.
        const double quotient = std::trunc(accum / RISE_PIXEL_STEP);
        if (!fits_int64(quotient)) return;
        notches = static_cast<Int>(quotient);
        if (notches == 0) {
            o.pixel_wheel_accum = accum;
            return;
        }
        o.pixel_wheel_accum = accum - quotient * RISE_PIXEL_STEP;
    } else {
        // Wheels that send fine steps add up here: 60 gives no notch, another 60 makes 120 and so
        // one notch with nothing left. A rest keeps its sign, so -180 gives -1 and leaves -60.
        o.drag_wheel_accum = saturating_add(o.drag_wheel_accum, static_cast<Int>(std::trunc(angle_delta_y)));
        notches = o.drag_wheel_accum / RISE_ANGLE_STEP;
        if (notches == 0) return;
        o.drag_wheel_accum -= notches * RISE_ANGLE_STEP;
    }
    // At the default sensitivity of 200, 2 notches give 400 DMX steps. Saturation keeps extreme
    // deltas from flipping the sign.
    const Int delta_dmx = saturating_mul(notches, o.rise_sensitivity);
    guarded([&] {
        if (const int row = _row_of(name); row >= 0) {
            _edit_row(row, {TrackerViewModel::RISE},
                      [&](TrackerView& t) { t.rise = saturating_add(t.rise, delta_dmx); });
            emit _trackersChanged();
        }
        // Reports the change, not the new rise, and does so for a tracker without a record too.
        _canvas->report_tracker_rise_changed(name, to_int_range(delta_dmx));
    });
}

// Signals go out just when the rise really changes, but the model hears of the reset in either
// case.
void HomeCanvasTrackersBridge::resetTrackerRise(const QString& name) {
    guarded([&] {
        if (const int row = _row_of(name);
            row >= 0 && _overlay.trackers[static_cast<std::size_t>(row)].rise != 0) {
            _edit_row(row, {TrackerViewModel::RISE}, [](TrackerView& t) { t.rise = 0; });
            emit _trackersChanged();
        }
        _canvas->report_tracker_rise_reset(name);
    });
}

// The tracker being moved takes precedence over the hovered one: free move, then drag, then hover.
void HomeCanvasTrackersBridge::resetActiveTrackerRise() {
    const QString target = !_overlay.free_move_tracker.isEmpty() ? _overlay.free_move_tracker
                           : !_overlay.drag_tracker.isEmpty()    ? _overlay.drag_tracker
                                                                 : _overlay.active_tracker;
    if (target.isEmpty()) return;
    resetTrackerRise(target);
}

void HomeCanvasTrackersBridge::toggleFreeMove(const QString& name) {
    guarded([&] {
        // While a free move runs, the call ends it whatever name it is given: toggling B while A
        // moves stops A and doesn't start B. A second call starts B.
        if (!_overlay.free_move_tracker.isEmpty()) return _exit_free_move(QStringLiteral("toggle"));
        const TrackerView* t = _tracker_by_name(name);
        if (!t || !t->visible) return;
        _overlay.active_tracker = name;
        _overlay.free_move_tracker = name;
        // Starts from where the tracker stands, so a tick that comes before the first pointer move
        // reports its present position and causes no jump.
        _overlay.free_move_pos = QPointF(t->nx, t->ny);
        _sync_tracker_free_move_flags();
        emit _trackersChanged();
        emit _freeMoveActiveChanged();
    });
}

void HomeCanvasTrackersBridge::exitFreeMove(const QString& reason) {
    guarded([&] { _exit_free_move(reason); });
}

// Reports the stored position even when it hasn't changed since the last tick. This is how free
// moves reach the model, as updateFreeMovePosition changes just the local state.
void HomeCanvasTrackersBridge::tickFreeMove() {
    if (_overlay.free_move_tracker.isEmpty()) return;
    guarded([&] {
        _canvas->report_tracker_moved(_overlay.free_move_tracker, _overlay.free_move_pos.x(),
                                      _overlay.free_move_pos.y());
    });
}

void HomeCanvasTrackersBridge::updateFreeMovePosition(double nx, double ny) {
    if (_overlay.free_move_tracker.isEmpty()) return;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return;
    const double cx = HomeCanvasBridge::_clamp(nx);
    const double cy = HomeCanvasBridge::_clamp(ny);
    guarded([&] {
        set_tracker_position(_overlay.free_move_tracker, cx, cy);
        // set_tracker_position returns early for a tracker without a record, so the position is
        // set here as well.
        _overlay.free_move_pos = QPointF(cx, cy);
    });
}

}  // namespace spotwright::ui::qml_shell
