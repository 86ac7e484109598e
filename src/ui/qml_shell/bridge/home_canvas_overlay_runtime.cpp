// The canvas bridge's trackers: the tracker view list and its runtime events, the free-move state,
// the positions provider, and the tracker pointer slots (hover, hit test, drag, free move, rise).
#include <cmath>
#include <limits>

#include "core/json_qvariant.h"
#include "core/loose_values.h"
#include "ui/home/canvas/canvas_overlay_constants.h"
#include "ui/qml_shell/bridge/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

using core::Json;
using Int = std::int64_t;
// Keeps the list of tracker views in `_overlay` and changes it from two sides: named runtime
// events, which `apply_runtime_event` decodes and passes to the `_apply_*` helpers, and pointer
// slots, which check their input and wrap their changes in `guarded`. Changes are written to the
// state first and announced by signals afterwards, so a slot that reads back sees the new values.
// Free move is held as one tracker name plus a position; the `free_move` flag in each view is
// derived from that name and has to be synced when the name or the list changes. Wheel input
// gathers in accumulators until it makes whole notches of rise.
constexpr Int INT_MAX64 = std::numeric_limits<Int>::max();
constexpr Int INT_MIN64 = std::numeric_limits<Int>::min();

// An addition overflows only when both operands have the same sign, so the sign of `b` alone tells
// which limit was passed.
Int saturating_add(Int a, Int b) {
    Int out = 0;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT_MAX64 : INT_MIN64;
    return out;
}

// An overflowing product has no zero factor, so differing signs mean the lower limit and equal
// signs the upper one.
Int saturating_mul(Int a, Int b) {
    Int out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? INT_MIN64 : INT_MAX64;
    return out;
}

// Narrows by clamping, because a plain cast of an out-of-range value would wrap: 3000000000
// becomes 2147483647, not a negative number.
int to_int_range(Int v) {
    return static_cast<int>(
        std::clamp<Int>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A finite value whose truncation fits in 64 bits (2^63 itself does not).
bool fits_int64(double v) {
    // NaN and the infinities fail here too. Casting a double outside the integer's range is
    // undefined behaviour, so callers test with this before they cast.
    return std::isfinite(v) && v > -9223372036854775808.0 && v < 9223372036854775808.0;
}

QString as_text(const Json& value) {
    return QString::fromStdString(core::display_text(value));
}

// Builds "#rrggbb". Each channel is clamped to 0..255 and padded to two digits, so (300, -5, 10)
// gives "#ff000a"; without the padding a small channel would shorten the text.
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

QVariantList HomeCanvasBridge::trackers() const {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(_overlay.trackers.size()));
    for (const TrackerView& t : _overlay.trackers) out.push_back(t.to_variant_map());
    return out;
}

// --- runtime events --------------------------------------------------------------------------------

void HomeCanvasBridge::apply_runtime_event(const QString& event_kind, const QVariantList& args) {
    // Arguments are converted before any state is touched, so a value that fails to convert throws
    // and leaves the trackers as they were. An event with too few arguments, or of an unknown
    // kind, is ignored.
    const qsizetype n = args.size();
    const auto arg = [&](qsizetype i) { return core::qvariant_to_json(args[i]); };
    if (event_kind == QLatin1String("set_trackers")) {
        // Without an argument the list stays empty, which removes all trackers.
        QStringList names;
        if (n >= 1) {
            const Json list = arg(0);
            if (!list.is_array()) throw core::ConversionError("set_trackers needs a list of names");
            for (const Json& name : list.as_array()) names.push_back(as_text(name));
        }
        _apply_set_trackers(names);
    } else if (event_kind == QLatin1String("set_trackers_live")) {
        // A missing argument counts as false and switches the live state off.
        _apply_trackers_live(n >= 1 && core::truthy(arg(0)));
    } else if (event_kind == QLatin1String("set_tracker_color")) {
        if (n < 2) return;
        const QString name = as_text(arg(0));
        const Json rgb = arg(1);
        // Values after the third are ignored.
        if (!rgb.is_array() || rgb.size() < 3) throw core::ConversionError("a colour needs three values");
        const std::array<Int, 3> values{core::to_int(rgb.at(0)), core::to_int(rgb.at(1)),
                                        core::to_int(rgb.at(2))};
        _apply_tracker_color(name, values);
    } else if (event_kind == QLatin1String("set_tracker_visibility")) {
        if (n < 2) return;
        _apply_tracker_visibility(as_text(arg(0)), core::truthy(arg(1)));
    } else if (event_kind == QLatin1String("set_tracker_visibility_map")) {
        if (n < 1) return;
        const Json map = arg(0);
        if (!map.is_object()) throw core::ConversionError("set_tracker_visibility_map needs a map");
        std::vector<std::pair<QString, bool>> vis;
        for (const auto& [key, value] : map.as_object())
            vis.emplace_back(QString::fromStdString(key), core::truthy(value));
        _apply_tracker_visibility_map(vis);
    } else if (event_kind == QLatin1String("set_tracker_position")) {
        if (n < 3) return;
        const QString name = as_text(arg(0));
        const double nx = core::to_float(arg(1));
        const double ny = core::to_float(arg(2));
        _apply_tracker_pos(name, nx, ny);
    } else if (event_kind == QLatin1String("set_tracker_rise")) {
        if (n < 2) return;
        const QString name = as_text(arg(0));
        _apply_tracker_rise(name, core::to_int(arg(1)));
    } else if (event_kind == QLatin1String("set_rise_sensitivity")) {
        if (n < 1) return;
        // The floor of 1 keeps the wheel working: at 0 a notch would change nothing, and a
        // negative factor would reverse its direction.
        _overlay.rise_sensitivity = std::max<Int>(1, core::to_int(arg(0)));
    } else if (event_kind == QLatin1String("set_intensity_masks")) {
        if (n < 1) return;
        std::vector<Json> masks;
        const QVariant& value = args[0];
        // The masks may come as a native vector or as a JSON-like list; both end as JSON, so
        // `_apply_masks` handles one form only.
        if (value.metaType() == QMetaType::fromType<std::vector<core::IntensityMask>>()) {
            for (const core::IntensityMask& m : value.value<std::vector<core::IntensityMask>>())
                masks.push_back(m.to_dict());
        } else {
            const Json list = arg(0);
            if (!list.is_array()) throw core::ConversionError("set_intensity_masks needs a list");
            masks.assign(list.as_array().begin(), list.as_array().end());
        }
        _apply_masks(masks);
    } else if (event_kind == QLatin1String("set_mask_edit")) {
        _apply_mask_edit(n >= 1 && core::truthy(arg(0)));
    } else if (event_kind == QLatin1String("select_mask")) {
        if (n < 1) return;
        // The index is only brought into int range here, not compared with the number of masks.
        _masks.mask_selected = to_int_range(core::to_int(arg(0)));
        _rebuild_mask_view();
    } else if (event_kind == QLatin1String("reset_active_tracker_rise")) {
        _reset_active_tracker_rise_event();
    }
}

// Gives a map from name to [nx, ny]. Hidden trackers are included; those without a name are left
// out, as they have no key.
core::Json HomeCanvasBridge::get_tracker_positions() const {
    core::JsonObject out;
    for (const TrackerView& t : _overlay.trackers) {
        if (t.name.isEmpty()) continue;
        out.set(t.name.toStdString(), Json(core::JsonArray{Json(t.nx), Json(t.ny)}));
    }
    return Json(std::move(out));
}

// Rebuilds the list in the order of `names`. A tracker whose name was already present keeps its
// position, colour, visibility and rise, even at another index; a name no longer listed loses its
// state.
void HomeCanvasBridge::_apply_set_trackers(const QStringList& names) {
    // These pointers lead into the current list, so the new one is built completely beside it
    // before it is moved in. If the old list holds a name twice, the later entry wins.
    std::map<QString, const TrackerView*> by_name;
    for (const TrackerView& t : _overlay.trackers) by_name[t.name] = &t;
    std::vector<TrackerView> next;
    next.reserve(static_cast<std::size_t>(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto found = by_name.find(names[i]);
        next.push_back(_build_tracker_view(names[i], static_cast<int>(i),
                                           found == by_name.end() ? nullptr : found->second));
    }
    _overlay.trackers = std::move(next);
    // Free move cannot outlive its tracker. With free move off the stored name is empty, and
    // `_exit_free_move` then returns at once.
    if (!names.contains(_overlay.free_move_tracker)) {
        _exit_free_move(QStringLiteral("removed"));
    } else {
        // Also clears the flag of an unnamed view, which `_build_tracker_view` sets when the
        // stored free-move name is empty as well.
        _sync_tracker_free_move_flags();
    }
    emit _trackersChanged();
}

TrackerView HomeCanvasBridge::_build_tracker_view(const QString& name, int idx,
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
        // A new tracker takes its colour from its place in the list, and the modulo starts the
        // palette again after its last entry. The remaining fields keep the defaults of
        // `TrackerView`.
        const home::canvas::Rgb& rgb = home::canvas::TRACKER_PALETTE[static_cast<std::size_t>(idx) %
                                                                     home::canvas::TRACKER_PALETTE.size()];
        view.color = hex_color(rgb[0], rgb[1], rgb[2]);
    }
    view.free_move = name == _overlay.free_move_tracker;
    return view;
}

void HomeCanvasBridge::_apply_trackers_live(bool active) {
    // A repeated value emits nothing.
    if (active == _overlay.trackers_live) return;
    _overlay.trackers_live = active;
    emit _trackersLiveChanged();
    emit _trackersInteractiveChanged();
}

// Returns the first match, or null. The pointer leads into the vector and is valid only until the
// list is replaced or cleared.
TrackerView* HomeCanvasBridge::_tracker_by_name(const QString& name) {
    for (TrackerView& t : _overlay.trackers) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

void HomeCanvasBridge::_apply_tracker_color(const QString& name, const std::array<Int, 3>& rgb) {
    TrackerView* t = _tracker_by_name(name);
    if (!t) return;
    // A file's 300 or -5 would make a colour text the QML cannot read.
    t->color = hex_color(rgb[0], rgb[1], rgb[2]);
    emit _trackersChanged();
}

void HomeCanvasBridge::_apply_tracker_visibility(const QString& name, bool visible) {
    TrackerView* t = _tracker_by_name(name);
    if (!t) return;
    t->visible = visible;
    // A hidden tracker may not stay in free move; `toggleFreeMove` keeps the same rule by refusing
    // to start on one.
    if (!visible && name == _overlay.free_move_tracker) _exit_free_move(QStringLiteral("hidden"));
    _sync_tracker_free_move_flags();
    emit _trackersChanged();
}

// Trackers missing from `vis` keep their visibility, and if no value differs nothing is emitted.
// Otherwise the list change is announced once after the loop, not once per tracker.
void HomeCanvasBridge::_apply_tracker_visibility_map(const std::vector<std::pair<QString, bool>>& vis) {
    bool changed = false;
    for (std::size_t i = 0; i < _overlay.trackers.size(); ++i) {
        TrackerView& t = _overlay.trackers[i];
        const auto it =
            std::find_if(vis.begin(), vis.end(), [&](const auto& entry) { return entry.first == t.name; });
        if (it == vis.end() || it->second == t.visible) continue;
        t.visible = it->second;
        changed = true;
        // This can emit in the middle of the loop. The loop goes by index and reads the size again
        // each pass, and `t` is not used after this call, so no reference or iterator into the
        // list is held across the signals.
        if (!t.visible && t.name == _overlay.free_move_tracker) _exit_free_move(QStringLiteral("hidden"));
    }
    if (!changed) return;
    _sync_tracker_free_move_flags();
    emit _trackersChanged();
}

// Stores the position as given; the pointer slots clamp before they call this, while runtime
// events pass their values through unclamped.
void HomeCanvasBridge::_apply_tracker_pos(const QString& name, double nx, double ny) {
    TrackerView* t = _tracker_by_name(name);
    if (!t) return;
    t->nx = nx;
    t->ny = ny;
    // Keeps the free-move position in step, since otherwise the next `tickFreeMove` would send the
    // old place.
    if (name == _overlay.free_move_tracker) _overlay.free_move_pos = QPointF(nx, ny);
    emit _trackersChanged();
}

void HomeCanvasBridge::_apply_tracker_rise(const QString& name, Int value) {
    TrackerView* t = _tracker_by_name(name);
    if (!t) return;
    t->rise = value;
    emit _trackersChanged();
}

// Prefers the active tracker and falls back to the one in free move, whereas
// `resetActiveTrackerRise` asks for free move first. The canvas signal goes out even if the list
// does not hold the target.
void HomeCanvasBridge::_reset_active_tracker_rise_event() {
    const QString target =
        !_overlay.active_tracker.isEmpty() ? _overlay.active_tracker : _overlay.free_move_tracker;
    if (target.isEmpty()) return;
    _apply_tracker_rise(target, 0);
    emit _canvas->tracker_rise_reset(target);
}

// Does nothing when free move is already off, so repeated exits emit no signals. The name must be
// cleared before the sync, which derives the flags from it.
void HomeCanvasBridge::_exit_free_move(const QString& /*reason*/) {
    if (_overlay.free_move_tracker.isEmpty()) return;
    _overlay.free_move_tracker.clear();
    _sync_tracker_free_move_flags();
    emit _trackersChanged();
    emit _freeMoveActiveChanged();
}

void HomeCanvasBridge::_sync_tracker_free_move_flags() {
    // The test for an empty name matters while free move is off: the stored name is then empty too
    // and would match an unnamed tracker.
    for (TrackerView& t : _overlay.trackers)
        t.free_move = !t.name.isEmpty() && t.name == _overlay.free_move_tracker;
}

// Drops the state without emitting any signal.
void HomeCanvasBridge::_shutdown_overlay_runtime() {
    _overlay.trackers.clear();
    _masks.masks.clear();
    _overlay.free_move_tracker.clear();
    _masks.mask_edit_active = false;
}

// --- pointer slots ------------------------------------------------------------------------------------

QString HomeCanvasBridge::_hit_tracker_at(double nx, double ny) const {
    const auto [w, h] = _canvas->viewport_size();
    QString best;
    // Starting from the squared hit radius makes one comparison do both jobs: a tracker must lie
    // within the radius and be at least as near as the best so far. On a tie the later tracker
    // wins. If none qualifies the result is an empty name.
    double best_d2 = static_cast<double>(home::canvas::CROSS_HIT) * home::canvas::CROSS_HIT;
    for (const TrackerView& t : _overlay.trackers) {
        if (!t.visible) continue;
        // Normalised differences are scaled to the viewport, so the hit area stays round on a
        // canvas that is not square. With 800 by 600, offsets of 0.01 and 0.01 become 8 and 6, a
        // squared distance of 100.
        const double dx = (t.nx - nx) * w;
        const double dy = (t.ny - ny) * h;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= best_d2) {
            best_d2 = d2;
            best = t.name;
        }
    }
    return best;
}

void HomeCanvasBridge::setTrackerHover(const QString& name) {
    _overlay.active_tracker = name;
}

QString HomeCanvasBridge::hitTrackerAt(double nx, double ny) {
    return _hit_tracker_at(_clamp(nx), _clamp(ny));
}

void HomeCanvasBridge::startTrackerDrag(const QString& name) {
    _overlay.drag_tracker = name;
    _overlay.active_tracker = name;
    _overlay.drag_wheel_accum = 0;
    // With no wheel owner, the first `adjustTrackerRise` for a named tracker clears both
    // accumulators, so remainders from before the drag do not count.
    _overlay.drag_wheel_tracker.clear();
}

void HomeCanvasBridge::updateTrackerDrag(const QString& name, double nx, double ny) {
    // A zero-width canvas gives NaN, which the clamp would turn into the far edge.
    if (!std::isfinite(nx) || !std::isfinite(ny)) return;
    const double cx = _clamp(nx);
    const double cy = _clamp(ny);
    guarded([&] {
        // The tracker is moved before the canvas signal, so receivers find the list up to date.
        // `name` is not compared with the tracker given to `startTrackerDrag`.
        _apply_tracker_pos(name, cx, cy);
        emit _canvas->tracker_moved(name, cx, cy);
    });
}

void HomeCanvasBridge::endTrackerDrag() {
    // Only the drag ends; the active tracker stays set, so `resetActiveTrackerRise` still has a
    // target.
    _overlay.drag_tracker.clear();
}

// Turns wheel movement into whole notches and carries the remainder to the next call. A pixel
// delta other than zero takes precedence and the angle delta is then ignored; each kind has its
// own accumulator.
void HomeCanvasBridge::adjustTrackerRise(const QString& name, double angle_delta_y, double pixel_delta_y) {
    OverlayState& o = _overlay;
    // Remainders belong to one tracker, so part of a notch turned over one must not count for the
    // next.
    if (name != o.drag_wheel_tracker) {
        o.drag_wheel_accum = 0;
        o.pixel_wheel_accum = 0.0;
        o.drag_wheel_tracker = name;
    }
    if (!fits_int64(angle_delta_y) || !fits_int64(pixel_delta_y)) return;
    Int notches = 0;
    if (pixel_delta_y != 0.0) {
        const double accum = o.pixel_wheel_accum + pixel_delta_y;
        // Truncation works alike in both directions. With a step of 10, for example, deltas of 7
        // and 6 add up to 13, which gives one notch and leaves 3; -13 gives minus one and leaves
        // -3.
        const double quotient = std::trunc(accum / RISE_PIXEL_STEP);
        // A sum of very large deltas can pass the 64-bit range even though each was checked.
        // Returning here leaves the accumulator unchanged.
        if (!fits_int64(quotient)) return;
        notches = static_cast<Int>(quotient);
        if (notches == 0) {
            o.pixel_wheel_accum = accum;
            return;
        }
        o.pixel_wheel_accum = accum - quotient * RISE_PIXEL_STEP;
    } else {
        o.drag_wheel_accum = saturating_add(o.drag_wheel_accum, static_cast<Int>(std::trunc(angle_delta_y)));
        // Integer division also drops the part below one notch. With a step of 100, for example,
        // two deltas of 60 make 120: one notch, and 20 stays for the next call.
        notches = o.drag_wheel_accum / RISE_ANGLE_STEP;
        if (notches == 0) return;
        o.drag_wheel_accum -= notches * RISE_ANGLE_STEP;
    }
    // Two notches at a sensitivity of 5 change the rise by 10. Saturation stops a huge sensitivity
    // from flipping the direction.
    const Int delta_dmx = saturating_mul(notches, o.rise_sensitivity);
    guarded([&] {
        if (TrackerView* t = _tracker_by_name(name)) {
            t->rise = saturating_add(t->rise, delta_dmx);
            emit _trackersChanged();
        }
        // The signal carries the change, not the new rise, and clamps it to int while the stored
        // rise keeps 64 bits. It is sent even when the list has no such tracker.
        emit _canvas->tracker_rise_changed(name, to_int_range(delta_dmx));
    });
}

// The list change is announced only if the rise was not already zero, but the canvas signal is
// sent each time.
void HomeCanvasBridge::resetTrackerRise(const QString& name) {
    guarded([&] {
        if (TrackerView* t = _tracker_by_name(name); t && t->rise != 0) {
            t->rise = 0;
            emit _trackersChanged();
        }
        emit _canvas->tracker_rise_reset(name);
    });
}

void HomeCanvasBridge::resetActiveTrackerRise() {
    const QString target = !_overlay.free_move_tracker.isEmpty() ? _overlay.free_move_tracker
                           : !_overlay.drag_tracker.isEmpty()    ? _overlay.drag_tracker
                                                                 : _overlay.active_tracker;
    if (target.isEmpty()) return;
    resetTrackerRise(target);
}

void HomeCanvasBridge::toggleFreeMove(const QString& name) {
    guarded([&] {
        // While free move is on, a call ends it whatever name it brings; moving to another tracker
        // therefore takes a second call.
        if (!_overlay.free_move_tracker.isEmpty()) return _exit_free_move(QStringLiteral("toggle"));
        const TrackerView* t = _tracker_by_name(name);
        if (!t || !t->visible) return;
        _overlay.active_tracker = name;
        _overlay.free_move_tracker = name;
        // Starts from the tracker's present place, so a tick before the first pointer move sends
        // that position and the tracker does not jump.
        _overlay.free_move_pos = QPointF(t->nx, t->ny);
        _sync_tracker_free_move_flags();
        emit _trackersChanged();
        emit _freeMoveActiveChanged();
    });
}

void HomeCanvasBridge::exitFreeMove(const QString& reason) {
    guarded([&] { _exit_free_move(reason); });
}

// Sends the stored position again without changing it. `updateFreeMovePosition` does not emit
// `tracker_moved`, so free movement reaches the canvas's listeners through these ticks.
void HomeCanvasBridge::tickFreeMove() {
    if (_overlay.free_move_tracker.isEmpty()) return;
    guarded([&] {
        emit _canvas->tracker_moved(_overlay.free_move_tracker, _overlay.free_move_pos.x(),
                                    _overlay.free_move_pos.y());
    });
}

void HomeCanvasBridge::updateFreeMovePosition(double nx, double ny) {
    if (_overlay.free_move_tracker.isEmpty()) return;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return;
    const double cx = _clamp(nx);
    const double cy = _clamp(ny);
    guarded([&] {
        _apply_tracker_pos(_overlay.free_move_tracker, cx, cy);
        // `_apply_tracker_pos` sets this only when it finds the tracker; here it is stored in
        // either case.
        _overlay.free_move_pos = QPointF(cx, cy);
    });
}

}  // namespace spotwright::ui::qml_shell
