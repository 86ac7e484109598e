// Tracker state: the list, positions, colours, visibility, rises and the tracker input switch.
#include <algorithm>
#include <climits>

#include "core/loose_values.h"
#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

void CanvasOverlay::set_trackers_live(bool active) {
    _trackers_live = active;
    _update_passthrough();
    update();
}

// Rebuilds the per-tracker maps from the new list. Names that stay keep their position, colour and
// visibility; a name dropped and added again later starts over at the centre, visible and with a
// palette colour.
void CanvasOverlay::set_trackers(const QStringList& names) {
    const QMap<QString, QPointF> old_pos = _tracker_pos;
    const QMap<QString, Rgb> old_colors = _tracker_colors;
    const QMap<QString, bool> old_visible = _tracker_visible;

    _tracker_names = names;
    _tracker_pos.clear();
    _tracker_colors.clear();
    _tracker_visible.clear();
    for (qsizetype i = 0; i < _tracker_names.size(); ++i) {
        const QString& name = _tracker_names[i];
        _tracker_pos.insert(name, old_pos.value(name, QPointF(0.5, 0.5)));
        // A name seen for the first time takes the entry of its place, even when listed twice.
        const auto known = old_colors.constFind(name);
        // The lookup uses the old map, so a repeated new name is overwritten by its later place:
        // in A, B, A the tracker A ends with index 2, modulo the palette size.
        _tracker_colors.insert(name,
                               known != old_colors.cend()
                                   ? *known
                                   : TRACKER_PALETTE[static_cast<std::size_t>(i) % TRACKER_PALETTE.size()]);
        _tracker_visible.insert(name, old_visible.value(name, true));
    }

    // An empty name is normally in no map and counts as gone, so _exit_free_move usually runs here
    // even when no free move is active.
    const auto gone = [this](const QString& name) {
        return !_tracker_pos.contains(name) || !_tracker_visible.value(name, true);
    };
    if (gone(_tracker_drag)) _tracker_drag.clear();
    if (gone(_tracker_hover)) _tracker_hover.clear();
    if (gone(_free_move_tracker)) _exit_free_move();
    _update_passthrough();
    update();
}

void CanvasOverlay::set_tracker_color(const QString& name, const Rgb& rgb) {
    const auto it = _tracker_colors.find(name);
    if (it == _tracker_colors.end()) return;
    *it = rgb;
    update();
}

// An unknown name or an unchanged state returns early, without a repaint. Hiding also ends any
// drag, hover or free move of that tracker, since those refer to it by name.
void CanvasOverlay::set_tracker_visibility(const QString& name, bool visible) {
    const auto it = _tracker_visible.find(name);
    if (it == _tracker_visible.end() || *it == visible) return;
    *it = visible;
    if (!visible) {
        if (_tracker_drag == name) _tracker_drag.clear();
        if (_tracker_hover == name) _tracker_hover.clear();
        // A hidden tracker can neither be seen nor hit, so it must not keep following the pointer.
        if (_free_move_tracker == name) _exit_free_move();
    }
    _update_passthrough();
    update();
}

void CanvasOverlay::set_tracker_visibility_map(const QMap<QString, bool>& visibility) {
    bool changed = false;
    for (const QString& name : std::as_const(_tracker_names)) {
        const bool old_state = _tracker_visible.value(name, true);
        // A listed name missing from the map keeps its state, and map entries for unlisted names
        // are ignored. With A and B visible, a map holding only B = false hides B and leaves A
        // alone.
        const bool new_state = visibility.value(name, old_state);
        changed = changed || old_state != new_state;
        _tracker_visible.insert(name, new_state);
    }
    // The empty name means that no interaction is active; without this test it would depend on the
    // map's default.
    const auto hidden = [this](const QString& name) {
        return !name.isEmpty() && !_tracker_visible.value(name, true);
    };
    if (hidden(_tracker_drag)) {
        _tracker_drag.clear();
        changed = true;
    }
    if (hidden(_tracker_hover)) {
        _tracker_hover.clear();
        changed = true;
    }
    if (hidden(_free_move_tracker)) {
        _exit_free_move();
        changed = true;
    }
    if (changed) {
        _update_passthrough();
        update();
    }
}

// Clamps and repaints but does not emit tracker_moved, so a caller applying a reported position
// causes no echo from here.
void CanvasOverlay::set_tracker_position(const QString& name, double nx, double ny) {
    const auto it = _tracker_pos.find(name);
    if (it == _tracker_pos.end()) return;
    *it = QPointF(_clamp_unit(nx), _clamp_unit(ny));
    update();
}

void CanvasOverlay::set_rise_sensitivity(double dmx_per_notch) {
    const auto steps = core::loose_int(dmx_per_notch);
    if (!steps) return;
    // Clamped while still 64 bits wide, so a huge value cannot overflow the cast to int. A
    // converted 0 or -3 becomes 1; a value that does not convert leaves the old setting.
    _rise_sensitivity = static_cast<int>(std::clamp<std::int64_t>(*steps, 1, INT_MAX));
}

void CanvasOverlay::set_tracker_rise(const QString& name, double value) {
    const auto steps = core::loose_int(value);
    if (!steps) return;
    // Zero is stored as absence, so the map holds just nonzero rises. The name is not checked
    // against the tracker list, so a rise may be set before its tracker is listed.
    if (*steps == 0) {
        _tracker_rise.remove(name);
    } else {
        _tracker_rise.insert(name, *steps);
    }
    update();
}

// Follows the list's order, and a name listed twice appears twice.
QStringList CanvasOverlay::_visible_tracker_names() const {
    QStringList names;
    for (const QString& name : _tracker_names) {
        if (_tracker_visible.value(name, true)) names.append(name);
    }
    return names;
}

}  // namespace spotwright::ui_widgets
