// Whether a rendered window is drawn at its own scale: every logical pixel of it where its device
// pixel ratio puts it in the picture, so the whole window is in the picture and nothing of it lies
// outside. Qt Quick's software backend draws a window of a ratio below 1 unscaled from its top left
// corner instead, its right and bottom parts past the picture's edges. GUI thread only.
#pragma once

#include <QStringList>

class QQuickWindow;

namespace spotwright::screens {

// The side of the marks the check draws into the window's corners, in logical pixels.
inline constexpr double SCALE_MARK_PX = 8.0;

// One line when the window's picture does not show its corners where they belong, empty when it
// does. The check puts a mark of a colour of its own into the window's top left and bottom right
// corners, above everything the window shows (its popups too), takes a picture, and looks for each
// mark's middle at its logical place times the window's device pixel ratio; the marks are gone
// again when it returns.
QStringList find_misscaled(QQuickWindow& window);

}  // namespace spotwright::screens
