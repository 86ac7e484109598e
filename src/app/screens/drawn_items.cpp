/*
 * Answers questions about a live Qt Quick item through its meta-object, class names and dynamic
 * properties, so no private Qt Quick header is needed. The cover check walks the item tree with
 * these functions: it drops items that are not shown, asks which of the rest paint, takes the
 * glyph rectangle of a text, and words its faults with the type, name and place of an item.
 * Nothing is cached, so each answer reflects the item at the moment of the call.
 */
#include "app/screens/drawn_items.h"

#include <QColor>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>

namespace spotwright::screens::drawn {

QString type_name(const QObject& object) {
    QString name = QString::fromLatin1(object.metaObject()->className());
    for (const char* cut : {"_QMLTYPE_", "_QML_"}) {
        const qsizetype at = name.indexOf(QLatin1String(cut));
        // A marker at index 0 is left alone, so the cut can't empty the name.
        if (at > 0) name.truncate(at);
    }
    if (name.startsWith(QLatin1String("QQuick"))) name.remove(0, 6);
    return name;
}

QString describe(const QQuickItem& item) {
    QString out = type_name(item);
    if (!item.objectName().isEmpty()) out += QStringLiteral(" #%1").arg(item.objectName());
    const QVariant text = item.property("text");
    // An item without a `text` property yields an invalid variant, which fails the type test.
    if (text.typeId() == QMetaType::QString && !text.toString().isEmpty()) {
        QString shown = text.toString().simplified();
        // The result is at most 40 characters: 41 become 39 and an ellipsis, while exactly 40 stay
        // whole.
        if (shown.size() > 40) shown = shown.left(39) + QChar(0x2026);
        out += QStringLiteral(" \"%1\"").arg(shown);
    }
    return out;
}

QString place(const QQuickItem& item) {
    QStringList names;
    for (const QQuickItem* at = item.parentItem(); at && names.size() < 3; at = at->parentItem())
        if (!at->objectName().isEmpty()) names.prepend(at->objectName());
    return names.isEmpty() ? QString() : QStringLiteral(" in %1").arg(names.join(QStringLiteral(" > ")));
}

bool shown(const QQuickItem& item) {
    // `opacity()` is the item's own, not multiplied by its ancestors', so a tree walk must stop at
    // a transparent parent.
    return item.isVisible() && item.opacity() > 0.0;
}

bool overhangs(const QQuickItem& item) {
    return item.property("overhang").toBool();
}

bool is_flickable(const QQuickItem& item) {
    return item.inherits("QQuickFlickable");
}

QQuickItem* flickable_content(const QQuickItem& flickable) {
    return flickable.property("contentItem").value<QQuickItem*>();
}

double num(const QObject& object, const char* name) {
    return object.property(name).toDouble();
}

QRectF painted_text(const QQuickItem& text) {
    const double left = num(text, "leftPadding");
    const double top = num(text, "topPadding");
    const double room_w = text.width() - left - num(text, "rightPadding");
    const double room_h = text.height() - top - num(text, "bottomPadding");
    const double w = num(text, "contentWidth");
    const double h = num(text, "contentHeight");
    const int h_align = text.property("effectiveHorizontalAlignment").toInt();
    const int v_align = text.property("verticalAlignment").toInt();
    // With width 100, side paddings of 10 and content 40 wide, the room is 80: right alignment
    // gives x = 50, centre 30. Content wider than the room makes the offset negative.
    const double x = left + ((h_align & Qt::AlignRight)     ? room_w - w
                             : (h_align & Qt::AlignHCenter) ? (room_w - w) / 2
                                                            : 0.0);
    const double y = top + ((v_align & Qt::AlignBottom)    ? room_h - h
                            : (v_align & Qt::AlignVCenter) ? (room_h - h) / 2
                                                           : 0.0);
    return {x, y, w, h};
}

bool is_text(const QQuickItem& item) {
    return item.inherits("QQuickText");
}

bool paints(const QQuickItem& item) {
    if (!(item.flags() & QQuickItem::ItemHasContents)) return false;
    // Decided before the size test, since glyphs can show outside a text of zero width.
    if (is_text(item)) return !item.property("text").toString().isEmpty();
    if (item.width() <= 0 || item.height() <= 0) return false;
    if (item.inherits("QQuickRectangle")) {
        if (item.property("color").value<QColor>().alpha() > 0) return true;
        // The border's pen exists only once the page set it; reading `border` would make one.
        for (const QObject* child : item.children())
            if (child->inherits("QQuickPen"))
                return child->property("width").toDouble() > 0 &&
                       child->property("color").value<QColor>().alpha() > 0;
        return false;
    }
    return true;
}

}  // namespace spotwright::screens::drawn
