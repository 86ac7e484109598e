// Finding and clicking the items of a loaded QML window in the offscreen tests.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

namespace spotwright::test::quick {

// Runs one frame now (layouts, list delegates), so positions are current.
inline void settle(QQuickWindow* window) {
    (void)window->grabWindow();
}

inline QQuickItem* item(QQuickWindow* window, const QString& name) {
    auto* found = window->findChild<QQuickItem*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

inline QString text(QQuickWindow* window, const QString& name) {
    QQuickItem* found = item(window, name);
    return found ? found->property("text").toString() : QString();
}

// Clicks the item's centre in the window that shows it.
inline void click_item(QQuickItem* found) {
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->isVisible()) << found->objectName().toStdString();
    ASSERT_TRUE(found->isEnabled()) << found->objectName().toStdString();
    const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    QTest::mouseClick(found->window(), Qt::LeftButton, {}, centre.toPoint());
}

// A list view's delegate item (delegates have no object parent to be found by).
inline QQuickItem* list_row(QQuickWindow* window, const QString& list_name, int index) {
    settle(window);
    QQuickItem* found = nullptr;
    if (QQuickItem* list = item(window, list_name))
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
    EXPECT_NE(found, nullptr) << list_name.toStdString() << " row " << index;
    return found;
}

// The item of that name in the visual tree below `root`, list delegates included; null if none.
inline QQuickItem* find_visual_item(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find_visual_item(child, name)) return found;
    }
    return nullptr;
}

// The items below `root` in the order the scene graph paints them: an item before its children,
// siblings by z and then in the order they were made, a child of negative z before its parent. Hidden
// and fully transparent items, and what they hold, are left out.
inline void paint_order(QQuickItem* root, std::vector<QQuickItem*>& out) {
    if (!root->isVisible() || root->opacity() <= 0) return;
    QList<QQuickItem*> children = root->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : children)
        if (child->z() < 0) paint_order(child, out);
    out.push_back(root);
    for (QQuickItem* child : children)
        if (child->z() >= 0) paint_order(child, out);
}

// What the window paints over `item` after it: the visible items that have contents (a text, a
// picture, a rectangle with a colour or an edge) and overlap it, by object name or type. Its own
// children are part of it.
inline QStringList drawn_over(QQuickItem* item) {
    std::vector<QQuickItem*> order;
    paint_order(item->window()->contentItem(), order);
    const auto at = std::find(order.begin(), order.end(), item);
    if (at == order.end()) return {QStringLiteral("(the item is not painted)")};
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QStringList over;
    for (auto it = at + 1; it != order.end(); ++it) {
        QQuickItem* other = *it;
        if (item->isAncestorOf(other) || !(other->flags() & QQuickItem::ItemHasContents)) continue;
        if (other->inherits("QQuickRectangle")) {
            const QObject* pen = other->property("border").value<QObject*>();
            const bool edge = pen && pen->property("width").toDouble() > 0 &&
                              pen->property("color").value<QColor>().alpha() > 0;
            if (other->property("color").value<QColor>().alpha() == 0 && !edge) continue;
        }
        const QRectF box = other->mapRectToScene(QRectF(0, 0, other->width(), other->height()));
        if (!box.intersects(area) || box.width() <= 0 || box.height() <= 0) continue;
        over << (other->objectName().isEmpty() ? QString::fromLatin1(other->metaObject()->className())
                                               : other->objectName());
    }
    return over;
}

// Replaces the field's text by typing it (Latin-1 keys), then presses Return.
inline void type_into(QQuickItem* field, const QString& typed) {
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    for (const QChar c : typed) QTest::keyClick(field->window(), c.toLatin1());
    QTest::keyClick(field->window(), Qt::Key_Return);
}

// Closes a hosted window one way an operator does: "escape" (the key, in the window made active),
// "close" (its "closeButton"), "frame" (the window system's close of its frame), else "hide" (a hide
// that passes no close of its host).
inline void close_by(QQuickWindow* window, const std::string& way) {
    if (way == "escape") {
        // As the operator gives the window the keys: a click on its margin.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::keyClick(window, Qt::Key_Escape);
    } else if (way == "close") {
        settle(window);
        click_item(item(window, QStringLiteral("closeButton")));
    } else if (way == "frame") {
        window->close();
    } else {
        window->hide();
    }
    settle(window);
}

}  // namespace spotwright::test::quick
