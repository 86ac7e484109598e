// The shared controls every page is built on: they load without a QML complaint, every one of them
// takes the keyboard focus in Tab order, the type families fall back to an installed one, and a text
// field too narrow for its text shows the text's beginning while it has no focus.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <memory>

#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

// What the pages read of the typography object, with family names of the test's choosing.
class FakeTypography : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString familyUI MEMBER family_ui CONSTANT)
    Q_PROPERTY(QString familyMono MEMBER family_mono CONSTANT)
public:
    // Both properties are CONSTANT and have no change signal, so the names must be set before a
    // binding reads them.
    QString family_ui;
    QString family_mono;
};

QString gallery_path() {
    return QDir(registry::assets_qml_dir())
        .filePath(QStringLiteral("spotwright/gallery/ComponentGallery.qml"));
}

TEST(QmlComponents, GalleryLoadsCleanAndTabReachesEveryControl) {
    test::TempHome home;
    registry::setup();
    QmlAppEngine app;
    // The guard is made before the page loads, so it is in place for complaints raised during
    // loading too.
    test::QmlWarningGuard guard(*app.engine());
    ASSERT_TRUE(app.load_path(gallery_path()));
    // The engine owns its root objects, so this pointer is borrowed and must not be deleted here.
    auto* window = qobject_cast<QQuickWindow*>(app.engine()->rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    window->show();
    // Key focus belongs to the active window, and the loop below reads the window's active focus
    // item after each Tab.
    window->requestActivate();
    (void)window->grabWindow();

    // These are objectNames set in the gallery page. Other names are ignored by the loop, so a
    // control added to the gallery is covered only once it is listed here.
    const QSet<QString> controls{u"galleryButton"_qs,      u"galleryToggle"_qs,    u"gallerySpinBox"_qs,
                                 u"gallerySlider"_qs,      u"galleryTextField"_qs, u"galleryComboBox"_qs,
                                 u"galleryListDelegate"_qs};
    QSet<QString> reached;
    // Stops as soon as all seven names are reached. The limit of 40 presses leaves room for other
    // stops on the way and ends the loop when a control can't be reached by Tab.
    for (int i = 0; i < 40 && reached != controls; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        // A text field inside a spin box takes the focus for its spin box.
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (controls.contains(item->objectName())) {
                reached.insert(item->objectName());
                // The nearest listed ancestor wins, so one press counts for one control at most.
                break;
            }
        }
    }
    EXPECT_EQ(reached, controls);
}

TEST(QmlComponents, TypeFamiliesFallBackToAnInstalledFamily) {
    const QStringList installed = QFontDatabase::families();
    // constFirst needs a list that is not empty.
    ASSERT_FALSE(installed.isEmpty());
    const QString present = installed.constFirst();
    struct Case {
        QString ui;
        QString mono;
        // Whether Fonts must hand back the requested name unchanged, given for each family
        // separately.
        bool ui_kept;
        bool mono_kept;
    };
    // The last case mixes an empty name with an installed one, so the two families must be
    // resolved independently. With ui_kept false, an empty request has to come back as a real
    // family: an empty result would equal the request and fail. For "No Such Family" an empty
    // result, the default, is accepted.
    const Case cases[] = {
        {present, present, true, true},
        {u"No Such Family"_qs, u"No Such Mono"_qs, false, false},
        {QString(), present, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui.toStdString() + " / " + c.mono.toStdString());
        test::TempHome home;
        // An engine for each case, so nothing it resolved for one pair of names carries over to
        // the next.
        QQmlEngine engine;
        registry::configure_engine(engine);
        test::QmlWarningGuard guard(engine);
        FakeTypography typography;
        typography.family_ui = c.ui;
        typography.family_mono = c.mono;
        // Set before the component is created, because the probe's bindings read it then. The
        // context keeps just a pointer; `typography` is declared before the component and the
        // probe, so it outlives both.
        engine.rootContext()->setContextProperty(u"uiTypography"_qs, &typography);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport spotwright.components 1.0\n"
            "QtObject { property string ui: Fonts.ui; property string mono: Fonts.mono }\n",
            QUrl(u"probe.qml"_qs));
        std::unique_ptr<QObject> probe(component.create());
        ASSERT_NE(probe, nullptr) << component.errorString().toStdString();
        const QString ui = probe->property("ui").toString();
        const QString mono = probe->property("mono").toString();
        EXPECT_EQ(ui == c.ui, c.ui_kept) << ui.toStdString();
        EXPECT_EQ(mono == c.mono, c.mono_kept) << mono.toStdString();
        // Whatever was asked for, the family used is one the font database has, or the default.
        EXPECT_TRUE(ui.isEmpty() || installed.contains(ui)) << ui.toStdString();
        EXPECT_TRUE(mono.isEmpty() || installed.contains(mono)) << mono.toStdString();
    }
}

TEST(QmlComponents, ATextFieldTooNarrowForItsTextShowsItsBeginningWithoutTheFocus) {
    test::TempHome home;
    QQmlEngine engine;
    registry::configure_engine(engine);
    test::QmlWarningGuard guard(engine);
    QQmlComponent component(&engine);
    // firstShown asks for the character position 2 px inside the left padding, so 0 means the text
    // is drawn from its start. The second field exists to take the focus away later.
    component.setData("import QtQuick\nimport spotwright.components 1.0\n"
                      "Window { width: 300; height: 100; visible: true\n"
                      "  property string name: 'Spot 6, downstage centre on the back truss'\n"
                      "  function firstShown() { return narrowField.positionAt(narrowField.leftPadding + 2, 10) }\n"
                      "  Row { SwTextField { id: narrowField; objectName: 'narrow'; width: 90; text: name }\n"
                      "        SwTextField { objectName: 'other'; width: 90 } } }\n",
                      QUrl(u"probe.qml"_qs));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    auto* narrow = root->findChild<QQuickItem*>(u"narrow"_qs);
    auto* other = root->findChild<QQuickItem*>(u"other"_qs);
    ASSERT_TRUE(narrow && other);
    (void)window->grabWindow();
    // The character drawn at the field's left edge.
    const auto first_shown = [&] {
        // A QML function without type annotations returns a QVariant, so the return argument must
        // have that type. If the call gives no value the result is -1, which fails the checks for
        // 0 and the check for more than 0 alike.
        QVariant position;
        QMetaObject::invokeMethod(root.get(), "firstShown", Q_RETURN_ARG(QVariant, position));
        return position.isValid() ? position.toInt() : -1;
    };
    EXPECT_EQ(first_shown(), 0) << "as loaded";

    // Goes through the window's property because the field's text is bound to it; setting the text
    // on the field itself would break that binding.
    root->setProperty("name", u"Wash 12, cyclorama bottom row, house left"_qs);
    EXPECT_EQ(first_shown(), 0) << "after the name changed";

    narrow->forceActiveFocus();
    const QString text = narrow->property("text").toString();
    // The position after the last character, which a 90 px field can show only by scrolling the
    // beginning out of view.
    narrow->setProperty("cursorPosition", text.size());
    // Proves that the field did scroll. Without it, the last check would also pass on a field that
    // had never moved.
    ASSERT_GT(first_shown(), 0) << "the field scrolls to its cursor while it has the focus";
    other->forceActiveFocus();
    EXPECT_EQ(first_shown(), 0) << "after the focus left";
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

#include "qml_components_test.moc"
