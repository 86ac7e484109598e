// A small page for the renderer's checks: the children given, in a 400x300 window, rendered
// offscreen and handed to the check. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>
#include <memory>

#include "support/quick_window_support.h"

namespace spotwright::test {

// Renders `body` (the children of a 400x300 window, with QtQuick, the basic controls and the
// layouts imported) and returns what `check` finds on the window; a page that does not load fails
// the test and finds nothing.
template <typename Check>
QStringList check_probe_page(const QByteArray& body, Check check) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\n"
        "Window { width: 400; height: 300; visible: true\n" +
            body + "\n}\n",
        QUrl(QStringLiteral("file:///probe_page.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        ADD_FAILURE() << component.errorString().toStdString();
        return {};
    }
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    quick::settle(window);
    return check(*window);
}

// What a probe page's check found is one fault starting with `starts`, or nothing when `starts` is
// empty.
inline void expect_fault(const QStringList& found, const char* starts) {
    if (*starts) {
        ASSERT_EQ(found.size(), 1) << found.join(u'\n').toStdString();
        EXPECT_TRUE(found.front().startsWith(QLatin1String(starts))) << found.front().toStdString();
    } else {
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    }
}

}  // namespace spotwright::test
