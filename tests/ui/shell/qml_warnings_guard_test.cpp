// The guard every QML test runs under: what it turns into a test failure.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "support/qml_warnings.h"
#include "support/temp_home.h"

namespace spotwright::test {
namespace {

const char* const UNDEFINED_NAME = "import QtQuick\nItem { property int size: noSuchThing }\n";
// Each size is the other plus one, so the two bindings can never settle and the engine reports a
// loop.
const char* const BINDING_LOOP = "import QtQuick\nItem { width: height + 1; height: width + 1 }\n";
const char* const CONSOLE_OUTPUT =
    "import QtQuick\nItem { Component.onCompleted: console.warn('careful') }\n";
const char* const CLEAN = "import QtQuick\nItem { width: 10; height: width }\n";

std::unique_ptr<QObject> create(QQmlEngine& engine, const char* qml) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("page.qml")));
    return std::unique_ptr<QObject>(component.create());
}

// The guard is declared last and so destroyed first, before the function returns. Its failure is
// thus raised inside the call, where EXPECT_NONFATAL_FAILURE can catch it.
void create_under_guard(const char* qml) {
    TempHome home;
    QQmlEngine engine;
    QmlWarningGuard guard(engine);
    create(engine, qml);
}

TEST(QmlWarningGuard, FailsTheTestOnAnyQmlComplaint) {
    EXPECT_NONFATAL_FAILURE(create_under_guard(UNDEFINED_NAME), "noSuchThing is not defined");
    EXPECT_NONFATAL_FAILURE(create_under_guard(BINDING_LOOP), "Binding loop detected");
    EXPECT_NONFATAL_FAILURE(create_under_guard(CONSOLE_OUTPUT), "careful");
    // Called without a wrapper: a failure raised here would count as a real failure of this test.
    create_under_guard(CLEAN);
}

TEST(QmlWarningGuard, WarningsTakenByTheTestAreForgiven) {
    TempHome home;
    QQmlEngine engine;
    QmlWarningGuard guard(engine);
    const auto object = create(engine, UNDEFINED_NAME);
    // The same text fails the test above. Here take() hands the warning over and empties the
    // guard, so nothing is left to report when it is destroyed.
    const QStringList taken = guard.take();
    ASSERT_EQ(taken.size(), 1);
    EXPECT_TRUE(taken.front().contains(QStringLiteral("noSuchThing")));
}

}  // namespace
}  // namespace spotwright::test
