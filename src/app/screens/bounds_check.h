// What a rendered page shows cut off or spilled: a visible item that lies outside its parent item
// (a button run past its column, a text past its box, a row past the list), and a scrollable area
// whose content is larger than its view while no scroll bar shows it. GUI thread only.
#pragma once

#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace spotwright::screens {

// How far an edge may pass its parent's before it counts: the rounding of fractional layouts.
inline constexpr double OVERFLOW_TOLERANCE_PX = 1.0;

// One line per fault found under `root`, naming the item, where it sits, by how much it passes which
// edge and of what; empty when nothing does. The rules:
// - Only what is drawn counts: an item that is hidden, fully transparent, or that neither draws nor
//   holds anything drawn (a mouse area, a transparent rectangle, an empty spacer) is never measured.
// - What is drawn is measured against the nearest item above it that shows an edge: one that paints
//   (a panel, a row, a button's background), clips, or is a Flickable's content. A plain container (a
//   layout, a marker's point of no size) has no edge a reader could see; what it holds is measured
//   further up. A text's glyphs must also stay in the text's own box, or they run over what lies
//   beside it.
// - A Flickable's content moves and is measured against the content's own size, not the view; the
//   Flickable itself must show a scroll bar (visible, its handle not transparent) in each direction
//   its content is larger than its view.
// - An item whose `overhang` property is true (a focus ring drawn round its control), and an
//   application window's header, menu bar and footer, may pass their parent's edges by design.
// - A fault is reported once, at the nearest control (or else named item) that holds what passes; the
//   edge it passes then counts only its part inside, so one overflow does not repeat up the tree.
QStringList find_overflows(QQuickItem& root);
QStringList find_overflows(QQuickWindow& window);

}  // namespace spotwright::screens
