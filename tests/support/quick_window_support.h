// Finding and clicking the items of a loaded QML window in the offscreen tests.
#pragma once

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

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

// Replaces the field's text by typing it (Latin-1 keys), then presses Return.
inline void type_into(QQuickItem* field, const QString& typed) {
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    QMetaObject::invokeMethod(field, "selectAll");
    for (const QChar c : typed) QTest::keyClick(field->window(), c.toLatin1());
    QTest::keyClick(field->window(), Qt::Key_Return);
}

}  // namespace spotwright::test::quick
