/*
 * Drives the application's QML engine and its bridge registry with small pages written to a
 * temporary folder or given as text, then checks the log, the root objects and the values the
 * pages read back. Names are published into the root context first and pages are loaded after,
 * because bindings look the names up as soon as they are created. A warning guard is declared
 * after the engine it watches and objects that bindings read are declared before it, so teardown
 * runs guard, engine, objects. The typography bridge and the item types are shared across engines,
 * which the last two tests rely on.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <memory>

#include "support/log_capture.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"
#include "ui/qml_shell/registry.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {
namespace {

using test::LogCapture;
using test::QmlWarningGuard;

// Returns the full path so that the call can stand inside load_path(). The open is checked with
// EXPECT because a fatal ASSERT needs a function returning void. The local QFile closes on return,
// so the text is on disk before the engine reads it.
QString write_page(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// An object made from QML text in the engine's root context; the caller owns it.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml) {
    // The component ends with this function while the object lives on, still tied to the engine.
    // Callers therefore declare the result after the engine, so that it is destroyed first.
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("inline.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
}

// A Window root that stays hidden: it loads as one root object without putting anything on the
// screen.
const char* const WINDOW_PAGE = "import QtQuick\nimport QtQuick.Window\nWindow { visible: false }\n";

class QmlAppEngineTest : public ::testing::Test {
protected:
    // Fixture members are built before the test body and destroyed after it, so both folders
    // outlast the engines that the tests create.
    test::TempHome home;  // the QML disk cache goes there
    QTemporaryDir pages;
};

TEST_F(QmlAppEngineTest, LoadOutcomesAreLoggedAndAnswered) {
    // Declared outside the inner block, so one capture covers the failing engine and the fresh one
    // after it.
    LogCapture logs;
    {
        QmlAppEngine app;
        QmlWarningGuard guard(*app.engine());
        const QString missing = QDir(pages.path()).filePath(QStringLiteral("Nowhere.qml"));
        EXPECT_FALSE(app.load_path(missing));
        EXPECT_TRUE(logs.contains("ERROR ui.qml_shell.engine: QML root not found: " + missing.toStdString()));
        EXPECT_FALSE(app.load_page(QStringLiteral("NoSuchPage.qml")));
        EXPECT_TRUE(
            logs.contains("QML root not found: " +
                          QDir(pages_dir()).filePath(QStringLiteral("NoSuchPage.qml")).toStdString()));
        // Checked before the syntax error case: a file that is not found must leave no root object
        // behind.
        EXPECT_TRUE(app.engine()->rootObjects().isEmpty());

        // The Item is never closed, so the file exists but cannot be compiled. That takes the
        // other failure path, with its own log message.
        EXPECT_FALSE(
            app.load_path(write_page(pages, QStringLiteral("Broken.qml"), "import QtQuick\nItem {")));
        EXPECT_TRUE(
            logs.contains("ERROR ui.qml_shell.engine: QmlAppEngine: root failed to load (no root objects)"));
        // take() also empties the guard. Without it the expected syntax error would fail the test
        // when the guard is destroyed.
        EXPECT_FALSE(guard.take().isEmpty());  // the engine reported the syntax error itself
    }
    QmlAppEngine app;
    QmlWarningGuard guard(*app.engine());
    EXPECT_TRUE(app.load_path(write_page(pages, QStringLiteral("ServerWindow.qml"), WINDOW_PAGE)));
    // The message carries the bare file name, not the full path, and a count of 1 for the single
    // Window in the page.
    EXPECT_TRUE(logs.contains(
        "INFO ui.qml_shell.engine: QmlAppEngine: root loaded from ServerWindow.qml - 1 root object(s)"));
}

TEST_F(QmlAppEngineTest, RegistryAndTypographyComeBeforeAnyLoad) {
    QmlAppEngine app;
    // Nothing is loaded in this test, so both names must already be in the context when the
    // constructor returns.
    QQmlContext* root = app.engine()->rootContext();
    EXPECT_EQ(root->contextProperty(QStringLiteral("registry")).value<QObject*>(), app.registry());
    EXPECT_EQ(root->contextProperty(QStringLiteral("uiTypography")).value<QObject*>(),
              registry::typography_bridge());
    EXPECT_TRUE(app.engine()->rootObjects().isEmpty());
}

TEST_F(QmlAppEngineTest, RepublishedNamesAreFollowedByBindings) {
    QObject first;  // outlive the engine, whose bindings read them
    first.setObjectName(QStringLiteral("first"));
    QObject second;
    second.setObjectName(QStringLiteral("second"));
    QmlAppEngine app;
    QmlWarningGuard guard(*app.engine());
    // All three names are set before the load. The null pointer has to reach QML as null and not
    // as undefined, which the strict comparison in the page tells apart.
    app.set_context_properties({{QStringLiteral("probe"), context_object(&first)},
                                {QStringLiteral("label"), QStringLiteral("plain")},
                                {QStringLiteral("absent"), context_object(nullptr)}});
    ASSERT_TRUE(app.load_path(write_page(pages, QStringLiteral("Probe.qml"),
                                         "import QtQuick\nimport QtQuick.Window\nWindow {\n"
                                         "  property string seen: probe.objectName\n"
                                         "  property string text: label\n"
                                         "  property bool absentIsNull: absent === null\n}\n")));
    // The ASSERT above protects this line, since constFirst() on an empty list is undefined
    // behaviour.
    QObject* window = app.engine()->rootObjects().constFirst();
    EXPECT_EQ(window->property("seen").toString(), QStringLiteral("first"));
    EXPECT_EQ(window->property("text").toString(), QStringLiteral("plain"));
    EXPECT_TRUE(window->property("absentIsNull").toBool());

    // An empty map adds nothing and removes nothing: probe stays published and the binding keeps
    // its value.
    app.set_context_properties({});
    EXPECT_EQ(window->property("seen").toString(), QStringLiteral("first"));
    // The page is not reloaded. Setting the name again makes the binding run once more, so seen
    // goes from "first" to "second".
    app.set_context_properties({{QStringLiteral("probe"), context_object(&second)}});
    EXPECT_EQ(window->property("seen").toString(), QStringLiteral("second"));
}

TEST(BridgeRegistry, AnswersWhatWasRegisteredLastAndNullOtherwise) {
    LogCapture logs;
    BridgeRegistry registry;
    for (const char* key : {"", "home", "serverRuntimeBridge"}) {
        // Clearing before each lookup lets the comparison of the whole log prove exactly one
        // warning per miss. The key home is asked for here and registered below, so an earlier
        // miss must not stick.
        logs.clear();
        EXPECT_EQ(registry.objectFor(QString::fromLatin1(key)), nullptr) << key;
        EXPECT_EQ(logs.lines(),
                  std::vector<std::string>{std::string("WARNING ui.qml_shell.engine: BridgeRegistry: "
                                                       "no bridge for key '") +
                                           key + "'"});
    }
    QObject first;
    QObject second;
    registry.register_(QStringLiteral("home"), &first);
    registry.register_(QStringLiteral("home"), &second);
    EXPECT_TRUE(logs.contains("DEBUG ui.qml_shell.engine: BridgeRegistry: registered 'home' -> QObject"));
    EXPECT_EQ(registry.objectFor(QStringLiteral("home")), &second);

    // The registry does not own what it holds: the test deletes the object itself, and the entry
    // has to notice that and answer null.
    auto* gone = new QObject();
    registry.register_(QStringLiteral("gone"), gone);
    delete gone;
    EXPECT_EQ(registry.objectFor(QStringLiteral("gone")), nullptr);  // never a dangling pointer
}

TEST_F(QmlAppEngineTest, ObjectsFetchedByTheQmlStayTheirOwnersOwn) {
    QmlAppEngine app;
    QmlWarningGuard guard(*app.engine());
    // An object without a parent that an invokable method returns to QML would by default belong
    // to the JavaScript engine, which may then delete it. The QPointer shows whether that
    // happened.
    auto* parentless = new QObject();
    QPointer<QObject> watch(parentless);
    app.register_(QStringLiteral("bridge"), parentless);
    // The page fetches the bridge once and keeps only a boolean, so no script reference protects
    // the object from the collection below.
    const auto page = create(*app.engine(),
                             "import QtQml\nQtObject {\n"
                             "  function fetch() { return registry.objectFor('bridge') !== null }\n"
                             "  Component.onCompleted: fetch()\n}\n");
    ASSERT_TRUE(page);
    app.engine()->collectGarbage();
    // The collector may delete through deleteLater(), so the posted deletions are delivered here.
    // Otherwise the object could look alive merely because its deletion was still waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch.isNull());
    // The test is still the owner. If the check above failed, the pointer is null and the delete
    // does nothing.
    delete watch.data();
}

// A page importing the module makes both item types; later engines register nothing again.
TEST_F(QmlAppEngineTest, ItemTypesAreRegisteredOnceForEveryEngine) {
    QmlAppEngine app;
    QmlWarningGuard guard(*app.engine());
    ASSERT_TRUE(app.load_path(write_page(pages, QStringLiteral("Items.qml"),
                                         "import QtQuick\nimport QtQuick.Window\nimport Spotwright 1.0\n"
                                         "Window {\n  VideoPreviewItem { width: 8; height: 8 }\n"
                                         "  HomeVideoTile { width: 8; height: 8 }\n}\n")));
    QObject* window = app.engine()->rootObjects().constFirst();
    EXPECT_EQ(window->findChildren<video::VideoPreviewItem*>().size(), 1);
    EXPECT_EQ(window->findChildren<HomeVideoTile*>().size(), 1);
    EXPECT_TRUE(registry::detail::types_registered());

    // qmlTypeId() answers -1 for an unknown type, so an id of zero or more proves the
    // registration. The ids are kept to compare after two more engines exist.
    const int preview_id = qmlTypeId("Spotwright", 1, 0, "VideoPreviewItem");
    const int tile_id = qmlTypeId("Spotwright", 1, 0, "HomeVideoTile");
    ASSERT_GE(preview_id, 0);
    ASSERT_GE(tile_id, 0);
    // The capture starts after the first engine was made, so the expected count of 2 belongs to
    // the second and third engines.
    LogCapture logs;
    QmlAppEngine second;
    QmlAppEngine third;
    EXPECT_EQ(logs.count("QML import path added: " +
                         QDir::toNativeSeparators(registry::assets_qml_dir()).toStdString()),
              2);
    EXPECT_EQ(qmlTypeId("Spotwright", 1, 0, "VideoPreviewItem"), preview_id);
    EXPECT_EQ(qmlTypeId("Spotwright", 1, 0, "HomeVideoTile"), tile_id);
}

TEST_F(QmlAppEngineTest, MainAndWindowEnginesFollowOneTypographyChange) {
    QmlAppEngine app;
    QmlBeamCalibrationHost host;
    QmlWarningGuard guard(*app.engine());
    // One guard serves both engines, so a warning from either fails the test.
    guard.watch(*host.engine());
    // QtObject has no default property to hold children, so the Connections object sits in a
    // property of its own.
    const QByteArray counter =
        "import QtQml\nQtObject {\n  id: root\n  property int seen: 0\n"
        "  property string family: uiTypography.familyUI\n"
        "  property Connections watcher: Connections {\n    target: uiTypography\n"
        "    function onFamilyChanged() { root.seen++ }\n  }\n}\n";
    const auto in_main = create(*app.engine(), counter);
    const auto in_window = create(*host.engine(), counter);
    ASSERT_TRUE(in_main && in_window);
    EXPECT_EQ(in_window->property("family").toString(), registry::family_ui());

    // The signal is emitted by hand with no change of font. Each engine's counter must go from 0
    // to 1; a 2 would mean that the change was delivered twice.
    emit registry::typography_bridge()->familyChanged();
    EXPECT_EQ(in_main->property("seen").toInt(), 1);
    EXPECT_EQ(in_window->property("seen").toInt(), 1);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
