#include "app/screens/legibility_check.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/screens/bounds_check.h"
#include "app/screens/drawn_items.h"

namespace spotwright::screens {

namespace {

using namespace drawn;

// A stretch along the x axis, in the coordinates of the row that measures it.
struct Span {
    double from = 0;
    double to = 0;
    bool empty = true;

    void add(double a, double b) {
        if (b <= a) return;
        from = empty ? a : std::min(from, a);
        to = empty ? b : std::max(to, b);
        empty = false;
    }
    void add(const Span& other) {
        if (!other.empty) add(other.from, other.to);
    }
};

// Where `item` and what it holds draw, across `row`: a text by its glyphs, anything else that paints
// by its box, cut to any clipping item on the way.
Span drawn_span(const QQuickItem& item, const QQuickItem& row) {
    Span span;
    if (!shown(item) || overhangs(item)) return span;
    if (paints(item)) {
        const QRectF own = is_text(item) ? painted_text(item) : QRectF(0, 0, item.width(), item.height());
        const QRectF at = item.mapRectToItem(&row, own);
        span.add(at.left(), at.right());
    }
    for (const QQuickItem* child : item.childItems()) span.add(drawn_span(*child, row));
    if (item.clip() && !span.empty) {
        const QRectF box = item.mapRectToItem(&row, QRectF(0, 0, item.width(), item.height()));
        Span cut;
        cut.add(std::max(span.from, box.left()), std::min(span.to, box.right()));
        return cut;
    }
    return span;
}

// The width `item`, a text that wraps, could give up by wrapping at its longest word; 0 for any other
// item and for `except` (the elided text itself).
double wrap_room(const QQuickItem& item, const QQuickItem& except) {
    if (&item == &except || !shown(item) || !is_text(item) || item.property("wrapMode").toInt() == 0)
        return 0;
    const QFontMetricsF metrics(item.property("font").value<QFont>());
    double longest = 0;
    for (const QString& word : item.property("text").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longest = std::max(longest, metrics.horizontalAdvance(word));
    return item.width() - longest;
}

bool is_row(const QQuickItem& item) {
    return item.inherits("QQuickRowLayout") || item.inherits("QQuickRow") || item.inherits("QQuickFlow");
}

// Whether `item`'s box, in the coordinates of `row`, shares a line with `line` there.
bool on_line(const QQuickItem& item, const QQuickItem& row, const QRectF& line) {
    const QRectF box = item.mapRectToItem(&row, QRectF(0, 0, item.width(), item.height()));
    return box.bottom() > line.top() + OVERFLOW_TOLERANCE_PX &&
           box.top() < line.bottom() - OVERFLOW_TOLERANCE_PX;
}

// The widest stretch of `row` on which none of its children on the elided text's line draws (a Flow
// has lines of its own), less the row's spacing where the stretch lies between two of them, or the
// width a wrapping text among them could give up, whichever is more; `elided` is the text that would
// take the room.
double free_room(const QQuickItem& row, const QQuickItem& elided) {
    std::vector<Span> spans;
    double wrapping = 0;
    const QRectF line = elided.mapRectToItem(&row, QRectF(0, 0, elided.width(), elided.height()));
    for (const QQuickItem* child : row.childItems()) {
        if (!on_line(*child, row, line)) continue;
        if (Span span = drawn_span(*child, row); !span.empty) spans.push_back(span);
        wrapping = std::max(wrapping, wrap_room(*child, elided));
    }
    if (spans.empty()) return wrapping;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    const double spacing = num(row, "spacing");
    double room = std::max(spans.front().from, 0.0);
    double reach = spans.front().to;
    for (std::size_t i = 1; i < spans.size(); ++i) {
        room = std::max(room, spans[i].from - reach - spacing);
        reach = std::max(reach, spans[i].to);
    }
    return std::max({room, row.width() - reach, wrapping});
}

// The room beside an elided text that lies in no row: from the text up through the items that hold
// it, as far as the first that shows an edge (it paints or clips), at each the stretch between what
// holds the text and the next thing drawn to its right on its line, or the holder's right edge.
double room_beside(const QQuickItem& text) {
    double most = 0;
    const QQuickItem* held = &text;
    for (const QQuickItem* at = text.parentItem(); at; held = at, at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem")) break;
        const QRectF own = held->mapRectToItem(at, QRectF(0, 0, held->width(), held->height()));
        double edge = at->width();
        for (const QQuickItem* other : at->childItems()) {
            if (other == held || !on_line(*other, *at, own)) continue;
            const Span span = drawn_span(*other, *at);
            if (!span.empty && span.from >= own.right() - OVERFLOW_TOLERANCE_PX)
                edge = std::min(edge, span.from);
        }
        most = std::max(most, edge - own.right());
        if (paints(*at) || at->clip() || is_flickable(*at)) break;
    }
    return most;
}

// The item of the popup `item` lies in, if any.
const QQuickItem* popup_of(const QQuickItem& item) {
    for (const QQuickItem* at = item.parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem")) return at;
    return nullptr;
}

bool in_popup(const QQuickItem& item) {
    return popup_of(item) != nullptr;
}

// The room a menu has to grow to the right before the window's edge; 0 outside a menu. A menu is as
// wide as it is made, whatever its entries hold, so an entry elided in it has room while the window has.
double menu_room(const QQuickItem& text) {
    const QQuickItem* popup = popup_of(text);
    if (!popup || !popup->parent() || !popup->parent()->inherits("QQuickMenu") || !text.window()) return 0;
    const QRectF box = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
    return text.window()->width() - box.right();
}

// What an elided text reads: its lines as laid out in its width, as many as it shows, the last elided.
QString elided_reading(const QQuickItem& text) {
    const QString whole = text.property("text").toString();
    const QFont font = text.property("font").value<QFont>();
    const double width = text.width() - num(text, "leftPadding") - num(text, "rightPadding");
    const auto mode = static_cast<Qt::TextElideMode>(text.property("elide").toInt());
    const QFontMetricsF metrics(font);
    const int wrap = text.property("wrapMode").toInt();
    const int shown = text.property("lineCount").toInt();
    if (wrap == 0 || shown <= 1) return metrics.elidedText(whole, mode, width);
    QTextLayout layout(whole, font);
    QTextOption option;
    option.setWrapMode(static_cast<QTextOption::WrapMode>(wrap));
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == shown) {
            lines << metrics.elidedText(whole.mid(line.textStart()).trimmed(), mode, width);
            break;
        }
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The texts elided somewhere under `item`, shown ones only.
void elided_texts(const QQuickItem& item, std::vector<const QQuickItem*>& out) {
    if (!shown(item)) return;
    if (is_text(item) && item.property("truncated").toBool() &&
        item.property("elide").toInt() != Qt::ElideNone)
        out.push_back(&item);
    for (const QQuickItem* child : item.childItems()) elided_texts(*child, out);
}

double item_height(const QObject& object, const char* property) {
    const auto* item = object.property(property).value<QQuickItem*>();
    return item && item->isVisible() ? item->height() : 0.0;
}

class LegibilityCheck {
public:
    QStringList problems;

    void walk(QQuickItem& item) {
        if (!shown(item)) return;
        if (item.inherits("QQuickListView")) {
            _check_list(item);
            _check_alike(item);
        }
        if (is_text(item)) _check_elision(item);
        for (QQuickItem* child : item.childItems()) walk(*child);
    }

private:
    void _check_list(QQuickItem& list) {
        if (list.property("orientation").toInt() != Qt::Vertical || list.property("count").toInt() < 1)
            return;
        QQuickItem* first = nullptr;
        QMetaObject::invokeMethod(&list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        if (!first || first->height() <= 0) return;
        const double view = list.height() - item_height(list, "headerItem") - item_height(list, "footerItem");
        if (in_popup(list) && num(list, "contentHeight") <= view + OVERFLOW_TOLERANCE_PX) return;
        const double spacing = num(list, "spacing");
        const double needed = LEAST_LIST_ROWS * first->height() + (LEAST_LIST_ROWS - 1) * spacing;
        if (view + OVERFLOW_TOLERANCE_PX >= needed) return;
        problems << QStringLiteral("%1%2 shows %3 rows (%4 px; %5 rows of %6 px take %7)")
                        .arg(describe(list), place(list))
                        .arg((view + spacing) / (first->height() + spacing), 0, 'f', 1)
                        .arg(qRound(view))
                        .arg(LEAST_LIST_ROWS)
                        .arg(qRound(first->height()))
                        .arg(qRound(needed));
    }

    // Texts elided in one column of the list's rows that read the same while they say different things.
    void _check_alike(const QQuickItem& list) {
        const auto* content = list.property("contentItem").value<QQuickItem*>();
        if (!content) return;
        std::vector<const QQuickItem*> texts;
        for (const QQuickItem* row : content->childItems()) elided_texts(*row, texts);
        // Column (x in the list) -> what reads there -> the first text that reads so.
        std::map<int, std::map<QString, const QQuickItem*>> read;
        for (const QQuickItem* text : texts) {
            const int column = qRound(text->mapToItem(content, QPointF(0, 0)).x());
            const QString reading = elided_reading(*text);
            auto [at, fresh] = read[column].emplace(reading, text);
            if (fresh || at->second->property("text").toString() == text->property("text").toString())
                continue;
            problems << QStringLiteral("%1 and %2%3 both read \"%4\"")
                            .arg(describe(*at->second), describe(*text), place(*text),
                                 QString(reading).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
    }

    void _check_elision(const QQuickItem& text) {
        if (!text.property("truncated").toBool() || text.property("elide").toInt() == Qt::ElideNone) return;
        // A text that wraps has room below: it is cut short only at the lines it is allowed.
        if (text.property("wrapMode").toInt() != 0 &&
            text.property("lineCount").toInt() < text.property("maximumLineCount").toInt()) {
            problems << QStringLiteral("%1%2 is elided though it wraps (%3 of its lines shown)")
                            .arg(describe(text), place(text))
                            .arg(text.property("lineCount").toInt());
            return;
        }
        if (const double room = menu_room(text); room > ELIDED_ROOM_PX) {
            problems << QStringLiteral("%1%2 is elided in a menu with %3 px to the window's edge")
                            .arg(describe(text), place(text))
                            .arg(qRound(room));
            return;
        }
        bool in_row = false;
        for (const QQuickItem* at = text.parentItem(); at; at = at->parentItem()) {
            if (!is_row(*at)) continue;
            in_row = true;
            const double room = free_room(*at, text);
            if (room <= ELIDED_ROOM_PX) continue;
            problems << QStringLiteral("%1%2 is elided with %3 px free in its row (%4%5)")
                            .arg(describe(text), place(text))
                            .arg(qRound(room))
                            .arg(describe(*at), place(*at));
            return;
        }
        if (in_row || in_popup(text)) return;
        if (const double room = room_beside(text); room > ELIDED_ROOM_PX)
            problems << QStringLiteral("%1%2 is elided with %3 px free beside it")
                            .arg(describe(text), place(text))
                            .arg(qRound(room));
    }
};

}  // namespace

QStringList find_illegible(QQuickItem& root) {
    LegibilityCheck check;
    check.walk(root);
    return check.problems;
}

QStringList find_illegible(QQuickWindow& window) {
    return find_illegible(*window.contentItem());
}

}  // namespace spotwright::screens
