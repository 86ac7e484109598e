#include "app/screens/cover_check.h"

#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/screens/drawn_items.h"

namespace spotwright::screens {

namespace {

using namespace drawn;

int sight_rank(const QQuickItem& item) {
    return item.property("sightRank").toInt();
}

QString sight_group(const QQuickItem& item) {
    return item.property("sightGroup").toString();
}

// The width of a rectangle's border, 0 without one; its pen exists only once the page set it.
double border_width(const QQuickItem& rectangle) {
    for (const QObject* child : rectangle.children())
        if (child->inherits("QQuickPen") && child->property("color").value<QColor>().alpha() > 0)
            return child->property("width").toDouble();
    return 0;
}

// What `item` paints of its own, in its own coordinates: a text's glyphs, a rectangle's fill or, with
// no fill, the four strips of its border, any other item's box.
std::vector<QRectF> own_pieces(const QQuickItem& item) {
    if (is_text(item)) return {painted_text(item)};
    const double w = item.width();
    const double h = item.height();
    if (item.inherits("QQuickRectangle") && item.property("color").value<QColor>().alpha() == 0) {
        const double b = std::min({border_width(item), w / 2, h / 2});
        if (b <= 0) return {};
        return {{0, 0, w, b}, {0, h - b, w, b}, {0, b, b, h - 2 * b}, {w - b, b, b, h - 2 * b}};
    }
    return {{0, 0, w, h}};
}

// One piece drawn, in the scene, in paint order.
struct Piece {
    QRectF rect;
    const QQuickItem* item;
    // The item kept in sight that holds it (null for none), its rank, and whether the piece may cover
    // nothing (a popup's, a focus ring's).
    const QQuickItem* kept;
    int rank;
    bool free;
    // The group of what holds it: its kept item's, else that of the nearest item above it that names
    // one; empty for none.
    QString group;
};

// The item a fault names: the nearest named item from `item` up, else the item itself.
const QQuickItem& named(const QQuickItem& item) {
    for (const QQuickItem* at = &item; at; at = at->parentItem())
        if (!at->objectName().isEmpty()) return *at;
    return item;
}

bool holds(const QQuickItem& ancestor, const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at == &ancestor) return true;
    return false;
}

class CoverCheck {
public:
    QStringList problems;

    void walk(const QQuickItem& item, const QRectF& clip, const QQuickItem* kept, int rank, bool free,
              QString group) {
        if (!shown(item)) return;
        const QRectF box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
        const QRectF inside = item.clip() ? clip.intersected(box) : clip;
        if (const int own = sight_rank(item); own > 0) {
            kept = &item;
            rank = own;
            group = sight_group(item);
        } else if (const QString own_group = sight_group(item); !own_group.isEmpty()) {
            group = own_group;
        }
        // A popup and the veil a modal one lays over the window (in the window's overlay) are there
        // for a moment, by the operator's own doing.
        free = free || overhangs(item) || item.inherits("QQuickPopupItem") || item.inherits("QQuickOverlay");
        // Qt Quick paints siblings by z, those of equal z in their order, and the children of a
        // negative z before their parent.
        QList<QQuickItem*> children = item.childItems();
        std::stable_sort(children.begin(), children.end(),
                         [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (const QQuickItem* child : children)
            if (child->z() < 0) walk(*child, inside, kept, rank, free, group);
        if (paints(item)) {
            for (const QRectF& own : own_pieces(item)) {
                const QRectF at = item.mapRectToScene(own).intersected(inside);
                if (!at.isEmpty()) _pieces.push_back({at, &item, kept, rank, free, group});
            }
        }
        for (const QQuickItem* child : children)
            if (child->z() >= 0) walk(*child, inside, kept, rank, free, group);
    }

    void report() {
        QSet<QPair<const QQuickItem*, const QQuickItem*>> told;
        for (std::size_t i = 0; i < _pieces.size(); ++i) {
            const Piece& seen = _pieces[i];
            if (!seen.kept) continue;
            for (std::size_t j = i + 1; j < _pieces.size(); ++j) {
                const Piece& over = _pieces[j];
                if (over.free || over.rank > seen.rank || holds(*seen.kept, over.item) ||
                    (!seen.group.isEmpty() && seen.group == over.group))
                    continue;
                const QRectF shared = seen.rect.intersected(over.rect);
                if (shared.width() <= COVER_TOLERANCE_PX || shared.height() <= COVER_TOLERANCE_PX) continue;
                const QQuickItem& culprit = named(*over.item);
                const QPair<const QQuickItem*, const QQuickItem*> pair(seen.kept, &culprit);
                if (told.contains(pair)) continue;
                told.insert(pair);
                problems << QStringLiteral("%1%2 is covered by %3%4 (%5 x %6 px)")
                                .arg(describe(named(*seen.item)), place(named(*seen.item)), describe(culprit),
                                     place(culprit))
                                .arg(qRound(shared.width()))
                                .arg(qRound(shared.height()));
            }
        }
    }

private:
    std::vector<Piece> _pieces;
};

}  // namespace

QStringList find_covered(QQuickItem& root) {
    CoverCheck check;
    const QRectF everywhere(-1e7, -1e7, 2e7, 2e7);
    check.walk(root, everywhere, nullptr, 0, false, QString());
    check.report();
    return check.problems;
}

QStringList find_covered(QQuickWindow& window) {
    return find_covered(*window.contentItem());
}

}  // namespace spotwright::screens
