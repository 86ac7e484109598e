// What a rendered page hides under something else: an item that must stay in sight (a tracker on the
// stage, the badge that says a camera is down) covered by something drawn above it. GUI thread only.
#pragma once

#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace spotwright::screens {

// How much of a kept item another may cover before it counts, in each direction: the antialiased
// edge two neighbours share.
inline constexpr double COVER_TOLERANCE_PX = 2.0;

// One line per fault under `root`, naming what is covered and what covers it; empty when nothing is.
// The rules:
// - An item whose `sightRank` property is above 0 is kept in sight, with all it holds: what it draws
//   (a text by its glyphs, a rectangle by its fill, or by its border alone when it has no fill, any
//   other item by its box, each cut to the items that clip it) must not be covered by more than
//   COVER_TOLERANCE_PX in both directions by anything drawn after it in Qt Quick's paint order (by
//   `z` among siblings, children of a negative `z` before their parent).
// - Only what is drawn covers, and not all of it: an item kept in sight of a higher rank may cover
//   one of a lower rank (a tracker over the plate that says its camera is down), kept items of one
//   `sightGroup` may cover each other (two trackers where two performers stand close), and so may
//   what an item that names the group holds and nothing kept of another group does (the web of a
//   mesh over its zone's badge); what overhangs by design (a focus ring) and what a popup shows (a
//   menu, a question, the veil of a modal one) never count.
QStringList find_covered(QQuickItem& root);
QStringList find_covered(QQuickWindow& window);

}  // namespace spotwright::screens
