// Where the main window fits on the screen it is on: the interface sizes the View menu offers there,
// the size a start takes (a stored one that no longer fits is reduced, one the renderer cannot draw
// whole is raised, a first start on a large screen chooses one in proportion to it) and the place the
// window opens at, always inside the screen's available area with room above it for the window
// manager's title bar.
//
// Sizes are in device-independent pixels: "at 1" with no interface size applied, otherwise in the
// running program's own (logical) pixels, which the interface size in effect divides.
#pragma once

#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <optional>
#include <vector>

#include "core/start_preferences.h"

class QScreen;
class QWindow;

namespace spotwright::workspace::window_fit {

// The interface sizes there are, in the View menu's order.
inline constexpr std::array<double, 6> UI_SCALES{0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
// The most the main window asks for at 100 %, in logical pixels: its top bar whole and three rows of
// each list (its own minimum is never more; the window's test holds it to that). A start decides
// on it before the window exists.
inline constexpr QSize LEAST_WINDOW_SIZE{1280, 560};
// Kept free above the window for a title bar, in device-independent pixels.
inline constexpr int TITLE_BAR_ROOM = 32;
// The screen a 100 % interface is made for: a first start on a larger one takes the size in proportion.
inline constexpr QSize REFERENCE_SCREEN{1920, 1050};
// The first window's size at the most (on a smaller screen it takes the screen's free area, less a
// margin where there is room for one).
inline constexpr QSize FIRST_WINDOW_SIZE{1600, 900};

// Whether a window of `least` logical pixels fits at `scale` on a screen whose available area is
// `available_at_1`, the title bar's room above it included.
bool fits(QSizeF available_at_1, QSizeF least, double scale);

// The smallest interface size the renderer draws whole on a screen of `screen_ratio` device pixels
// per device-independent pixel. Qt Quick's software backend paints through QPainter, which never
// scales below one device pixel per logical pixel: under it a window is laid out for its size at the
// interface size but drawn unscaled from its top left corner, the rest outside the window, so only
// sizes whose device pixel ratio is 1 or more are drawn whole. The GPU backends scale to any ratio
// (0). Never above 100 %: the screen's own scale is the least there is to draw at.
double least_drawn_ui_scale(bool software_renderer, double screen_ratio);

// The sizes to offer on that screen: every size up to 100 % the renderer draws whole (at least
// `least_drawn`), and each larger one that fits.
std::vector<double> offered_ui_scales(QSizeF available_at_1, QSizeF least, double least_drawn = 0.0);

struct ScaleAtStart {
    double scale = 1.0;
    // The stored size did not fit and `scale` is smaller.
    bool reduced = false;
    // The stored size is below what the renderer draws whole and `scale` is larger.
    bool raised = false;
};

// The size a start runs at: the stored one (none: never chosen) where it fits, else the largest
// that does (never below 100 % for this reason: a smaller screen than even 100 % needs keeps it);
// with none stored, the largest that fits in proportion to REFERENCE_SCREEN, at least 100 %. A stored
// size below `least_drawn` is raised to the smallest size at or above it.
ScaleAtStart ui_scale_at_start(std::optional<double> stored, QSizeF available_at_1,
                               QSizeF least = LEAST_WINDOW_SIZE, double least_drawn = 0.0);

// Where the main window opens, in logical pixels at the interface size in effect (`scale_now`), on
// a screen of `available` (logical) area: the stored place, converted from the size it was stored
// at and moved and shrunk into the area, or, with none stored or one that lies off this screen, a
// window of at most FIRST_WINDOW_SIZE in its middle. Never smaller than `least`; the top keeps the
// title bar's room where the area has it.
core::start_preferences::WindowGeometry place_main_window(
    const std::optional<core::start_preferences::WindowGeometry>& saved, const QRect& available, QSize least,
    double scale_now);

// The screen a stored place lies on (its middle), else the primary screen; null without any.
QScreen* screen_for(const std::optional<core::start_preferences::WindowGeometry>& saved, double scale_now);

// The running program's answers for the main window `window` (null: the primary screen) whose
// least size is `least` now: the sizes offered on its screen, as numbers (those its renderer draws
// whole: a Qt Quick window drawn in software is drawn whole at a device pixel ratio of 1 or more),
// and where it opens ({"x", "y", "width", "height", "maximized"}).
QVariantList offered_ui_scales_for(const QWindow* window, QSize least, double scale_now);
QVariantMap placement_for(const std::optional<core::start_preferences::WindowGeometry>& saved, QSize least,
                          double scale_now);

}  // namespace spotwright::workspace::window_fit
