// What a rendered page shows too little of, though nothing on it is cut off: a list with room for
// fewer than three of its rows, a text elided while its row has room beside it, and rows of a list
// whose names, elided, read the same. GUI thread only.
#pragma once

#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace spotwright::screens {

// The rows a list shows at least, so the operator sees where the current row sits among the others.
inline constexpr int LEAST_LIST_ROWS = 3;
// Free room in a row beyond which an elided text in it counts: about three characters of the body
// type (a table's number column narrower than its heading keeps less than that).
inline constexpr double ELIDED_ROOM_PX = 24.0;

// One line per fault under `root`, empty when there is none. Only what is shown is measured (an
// item hidden, fully transparent or under such an item is never). The rules:
// - A vertical ListView with at least one row has room for LEAST_LIST_ROWS of its first row's height
//   (with the spacing between them) besides its header and footer. A list in a popup (a menu, a combo
//   box's list) sizes itself to its rows and counts only when it scrolls.
// - A text that wraps is elided only at the most lines it may have (its maximumLineCount): short of
//   that it is given less height than its lines take.
// - A text that is elided (its `truncated` is true with an elide mode set) has no more than
//   ELIDED_ROOM_PX of free room in any row that holds it: a Row, a RowLayout or a Flow among its
//   ancestors. A row's free room is its widest stretch on the text's line, at its ends or between
//   its children, on which none of them draws anything (an empty filler, a box wider than the text
//   it holds), less the row's own spacing between two children; or, when more, the width a wrapping
//   text among its children could give up by wrapping at its longest word. A text in no row has no
//   more than that beside it: climbing from it through what holds it up to the first item that paints
//   or clips, the stretch between each holder and the next thing drawn to its right on its line, or
//   the holder's right edge. An entry of a menu is elided with room while the menu could grow by
//   more than ELIDED_ROOM_PX before the window's edge.
// - Texts elided in one column of a list (at one x in the list's rows) never read the same while
//   their whole texts differ: rows the reader cannot tell apart. What a text reads is its lines as
//   laid out in its width, as many as it shows, the last of them elided.
QStringList find_illegible(QQuickItem& root);
QStringList find_illegible(QQuickWindow& window);

}  // namespace spotwright::screens
