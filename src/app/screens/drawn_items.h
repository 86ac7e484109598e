// What the renderer's checks ask of an item on a rendered page: whether it is shown, whether it
// paints anything of its own, where a text paints its glyphs, and how a fault report names it.
// GUI thread only.
#pragma once

#include <QRectF>
#include <QString>

class QObject;
class QQuickItem;

namespace spotwright::screens::drawn {

// An item's QML type as a page names it: "SwButton" for "SwButton_QMLTYPE_12", "Text" for "QQuickText".
QString type_name(const QObject& object);
// The item as a reader finds it on the page: its type, its name and its text when it has them.
QString describe(const QQuickItem& item);
// Where the item sits: " in " and the nearest named ancestors, outermost first; empty without any.
QString place(const QQuickItem& item);

// Visible and not fully transparent.
bool shown(const QQuickItem& item);
// Its `overhang` property is true: drawn past its parent's edges by design (a focus ring).
bool overhangs(const QQuickItem& item);
bool is_flickable(const QQuickItem& item);
QQuickItem* flickable_content(const QQuickItem& flickable);
bool is_text(const QQuickItem& item);
// A number property of `object`, 0 without it.
double num(const QObject& object, const char* name);

// The rectangle a text paints its glyphs in, in its own coordinates: its laid-out content placed by
// its padding and alignment.
QRectF painted_text(const QQuickItem& text);
// Whether the item paints anything of its own: a text with a text, a rectangle only with a colour or a
// border that shows, any other item that has contents and a size.
bool paints(const QQuickItem& item);

}  // namespace spotwright::screens::drawn
