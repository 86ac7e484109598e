#include "app/screens/bounds_check.h"

#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/screens/drawn_items.h"

namespace spotwright::screens {

namespace {

using namespace drawn;

// The edges of `inner` that pass `outer`, as "12 px past the right" phrases.
QStringList passed_edges(const QRectF& inner, const QRectF& outer) {
    QStringList out;
    const auto edge = [&](double by, const char* side) {
        if (by > OVERFLOW_TOLERANCE_PX) out << QStringLiteral("%1 px past the %2").arg(qRound(by)).arg(side);
    };
    edge(outer.left() - inner.left(), "left");
    edge(inner.right() - outer.right(), "right");
    edge(outer.top() - inner.top(), "top");
    edge(inner.bottom() - outer.bottom(), "bottom");
    return out;
}

// Something drawn, in the coordinates of the item measuring it, with the item that drew it (an edge
// stands for all it holds).
struct Piece {
    QRectF rect;
    const QQuickItem* item;
};

// The item a fault is reported at: the nearest control (a button, not its background and its
// label), else the nearest named item, else the item that drew.
const QQuickItem* culprit(const QQuickItem& drew, const QQuickItem& edge) {
    const QQuickItem* named = nullptr;
    for (const QQuickItem* at = &drew; at && at != &edge; at = at->parentItem()) {
        if (at->inherits("QQuickControl")) return at;
        if (!named && !at->objectName().isEmpty()) named = at;
    }
    return named ? named : &drew;
}

class BoundsCheck {
public:
    explicit BoundsCheck(QList<const QQuickItem*> free) : _free(std::move(free)) {}

    QStringList problems;

    // What `item` and its subtree draw, in the item's own coordinates. An item that shows an edge
    // (it paints, clips, is a Flickable's content or the root) measures what its subtree draws
    // against that edge, reports what passes it and hands on one piece, cut to the edge; any other
    // item hands on its children's pieces as they are, to be measured by the next edge above.
    std::vector<Piece> drawn(QQuickItem& item, bool root = false) {
        std::vector<Piece> pieces;
        const bool own_paint = paints(item);
        // A text's box is not seen, its glyphs are: they are what must stay inside.
        QRectF glyphs;
        if (own_paint && is_text(item)) {
            glyphs = painted_text(item);
            _report(item, glyphs, QRectF(0, 0, item.width(), item.height()), QStringLiteral("its own box"));
        }
        QQuickItem* content = is_flickable(item) ? flickable_content(item) : nullptr;
        bool content_drawn = false;
        for (QQuickItem* child : item.childItems()) {
            if (!shown(*child)) continue;
            if (child == content) {
                content_drawn = !drawn(*child).empty();
                _check_scroll_bars(item);
                continue;
            }
            const bool free = overhangs(*child) || _free.contains(child);
            for (const Piece& piece : drawn(*child)) {
                if (free) continue;
                pieces.push_back({child->mapRectToItem(&item, piece.rect), piece.item});
            }
        }
        const bool edge = root || own_paint || item.clip() || content != nullptr || _is_content(item);
        if (!edge) return pieces;

        const QRectF bounds = _bounds(item);
        QRectF extent = !glyphs.isNull()             ? glyphs
                        : own_paint || content_drawn ? QRectF(0, 0, item.width(), item.height())
                                                     : QRectF();
        QList<const QQuickItem*> named;
        for (const Piece& piece : pieces) {
            const QQuickItem* who = culprit(*piece.item, item);
            if (!named.contains(who) && _report(*who, piece.rect, bounds, describe(item))) named << who;
            const QRectF kept = piece.rect.intersected(bounds);
            if (!kept.isEmpty()) extent = extent.isEmpty() ? kept : extent.united(kept);
        }
        if (extent.isEmpty()) return {};
        return {{extent, &item}};
    }

private:
    static bool _is_content(const QQuickItem& item) {
        const QQuickItem* parent = item.parentItem();
        return parent && is_flickable(*parent) && flickable_content(*parent) == &item;
    }

    // The rectangle what an edge holds must keep within: a Flickable content's own size (the content
    // is moved under the view), else the item's box.
    static QRectF _bounds(const QQuickItem& item) {
        if (_is_content(item)) {
            const QQuickItem& flickable = *item.parentItem();
            return {num(flickable, "originX"), num(flickable, "originY"), std::max(item.width(), 0.0),
                    std::max(item.height(), 0.0)};
        }
        return {0, 0, item.width(), item.height()};
    }

    // Whether `rect` passes `bounds`; reports the edges it passes if so.
    bool _report(const QQuickItem& item, const QRectF& rect, const QRectF& bounds, const QString& of) {
        const QStringList edges = passed_edges(rect, bounds);
        if (edges.isEmpty()) return false;
        problems << QStringLiteral("%1%2 runs %3 of %4")
                        .arg(describe(item), place(item), edges.join(QStringLiteral(", ")), of);
        return true;
    }

    static bool _bar_shows(const QQuickItem& bar, Qt::Orientation orientation) {
        if (!bar.inherits("QQuickScrollBar") || !shown(bar)) return false;
        if (bar.property("orientation").toInt() != orientation) return false;
        const auto* handle = bar.property("contentItem").value<QQuickItem*>();
        return handle && shown(*handle) && bar.width() > 0 && bar.height() > 0;
    }

    static bool _has_bar(const QQuickItem& flickable, Qt::Orientation orientation) {
        // A ScrollView keeps its bars beside the Flickable it scrolls, a ListView among its children.
        for (const QQuickItem* holder :
             {&flickable, static_cast<const QQuickItem*>(flickable.parentItem())}) {
            if (!holder) continue;
            for (const QQuickItem* child : holder->childItems())
                if (_bar_shows(*child, orientation)) return true;
        }
        return false;
    }

    void _check_scroll_bars(const QQuickItem& flickable) {
        const auto need = [&](const char* size, double view, Qt::Orientation o, const char* way) {
            if (num(flickable, size) > view + OVERFLOW_TOLERANCE_PX && !_has_bar(flickable, o))
                problems << QStringLiteral(
                                "%1%2 scrolls %3 (%4 px of content in %5) with no scroll bar shown")
                                .arg(describe(flickable), place(flickable), QLatin1String(way))
                                .arg(qRound(num(flickable, size)))
                                .arg(qRound(view));
        };
        need("contentWidth", flickable.width(), Qt::Horizontal, "sideways");
        need("contentHeight", flickable.height(), Qt::Vertical, "up and down");
    }

    // Items laid out outside their parent by design: an application window's header and footer.
    QList<const QQuickItem*> _free;
};

}  // namespace

QStringList find_overflows(QQuickItem& root) {
    // An application window lays its header, menu bar and footer round its content item.
    QList<const QQuickItem*> free;
    if (const QQuickWindow* window = root.window(); window && window->inherits("QQuickApplicationWindow"))
        for (const char* name : {"header", "footer", "menuBar"})
            if (const auto* item = window->property(name).value<QQuickItem*>()) free << item;
    BoundsCheck check(std::move(free));
    if (shown(root)) (void)check.drawn(root, true);
    return check.problems;
}

QStringList find_overflows(QQuickWindow& window) {
    return find_overflows(*window.contentItem());
}

}  // namespace spotwright::screens
