// The QML theme's state texts and controls' labels against the grounds they are drawn on, by the WCAG 2
// contrast ratio, read from the theme itself: a colour that is added or changed is held to the same
// measure.
#include <gtest/gtest.h>

#include <QColor>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <cmath>
#include <memory>

#include "support/temp_home.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

// The least a text may reach against its ground, as WCAG 2 asks of body text.
constexpr double LEAST_RATIO = 4.5;

double relative_luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ThemeContrast : public ::testing::Test {
protected:
    void SetUp() override {
        registry::configure_engine(engine);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport spotwright 1.0\nQtObject { readonly property QtObject theme: Theme }",
            QUrl(QStringLiteral("file:///theme_contrast_test.qml")));
        holder.reset(component.create());
        ASSERT_NE(holder, nullptr) << component.errorString().toStdString();
        theme = holder->property("theme").value<QObject*>();
        ASSERT_NE(theme, nullptr);
    }

    struct Pair {
        QString text;
        QString ground;
    };
    std::vector<Pair> pairs(const char* list) const {
        std::vector<Pair> out;
        for (const QVariant& pair : theme->property(list).toList()) {
            const QStringList both = pair.toStringList();
            EXPECT_EQ(both.size(), 2) << list;
            if (both.size() == 2) out.push_back({both[0], both[1]});
        }
        return out;
    }
    void expect_readable(const std::vector<Pair>& list) const {
        for (const Pair& pair : list) {
            const double ratio = contrast_ratio(colour(pair.text), colour(pair.ground));
            EXPECT_GE(ratio, LEAST_RATIO)
                << pair.text.toStdString() << " on " << pair.ground.toStdString() << ": " << ratio << ":1";
        }
    }
    QColor colour(const QString& name) const {
        const QVariant value = theme->property(name.toLatin1());
        EXPECT_EQ(value.typeId(), QMetaType::QColor) << "the theme has no colour " << name.toStdString();
        return value.value<QColor>();
    }
    QStringList names(const char* list) const { return theme->property(list).toStringList(); }

    test::TempHome home;
    QQmlEngine engine;
    std::unique_ptr<QObject> holder;
    QObject* theme = nullptr;
};

TEST_F(ThemeContrast, EveryStateTextReadsOnEveryGroundItIsDrawnOn) {
    // The measure itself, on pairs whose ratio is known.
    EXPECT_NEAR(contrast_ratio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(QColor(u"#ffffff"_qs), QColor(u"#ef4444"_qs)), 3.76, 0.01);

    std::vector<Pair> state = pairs("stateTextPairs");
    for (const QString& tone : names("stateTextTones"))
        for (const QString& ground : names("darkGrounds")) state.push_back({tone, ground});
    ASSERT_GT(state.size(), 40u);
    expect_readable(state);
}

// A control's label on every ground the control draws it on: white on the accent of a primary button
// or a checked toggle, at rest and under the pointer, the text of a grey button, of a menu's or a
// list's current entry.
TEST_F(ThemeContrast, EveryControlLabelReadsOnTheGroundItIsDrawnOn) {
    const std::vector<Pair> labels = pairs("controlTextPairs");
    ASSERT_GE(labels.size(), 8u);
    expect_readable(labels);
}

// The buttons as the pages make them, label against background: a primary button (Store, Recall,
// Apply, Done), a checked toggle (the stage's column switches), a danger button, at rest and held.
TEST_F(ThemeContrast, FilledButtonsDrawTheirLabelsReadably) {
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport spotwright.components 1.0\nItem {\n"
        "  SwButton { text: \"Store\"; tone: \"primary\" }\n"
        "  SwButton { text: \"Trackers\"; compact: true; checkable: true; checked: true }\n"
        "  SwButton { text: \"Delete\"; tone: \"danger\" }\n"
        "  SwButton { text: \"Apply\"; tone: \"primary\"; down: true } }",
        QUrl(QStringLiteral("file:///theme_contrast_buttons.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    const QList<QQuickItem*> buttons = qobject_cast<QQuickItem*>(root.get())->childItems();
    ASSERT_EQ(buttons.size(), 4);
    for (QQuickItem* button : buttons) {
        const QString what = button->property("text").toString();
        const auto* label = button->property("contentItem").value<QObject*>();
        const auto* ground = button->property("background").value<QObject*>();
        ASSERT_TRUE(label && ground) << what.toStdString();
        const double ratio = contrast_ratio(label->property("color").value<QColor>(),
                                            ground->property("color").value<QColor>());
        EXPECT_GE(ratio, LEAST_RATIO) << what.toStdString() << ": " << ratio << ":1";
    }
}

TEST_F(ThemeContrast, EveryColourOfTheThemeIsInAStateListOrAControlColour) {
    QSet<QString> placed;
    for (const char* list : {"stateTextPairs", "controlTextPairs"})
        for (const QVariant& pair : theme->property(list).toList())
            for (const QString& name : pair.toStringList()) placed.insert(name);
    for (const char* list : {"stateTextTones", "darkGrounds", "controlColors"})
        for (const QString& name : names(list)) placed.insert(name);
    const QMetaObject* meta = theme->metaObject();
    int colours = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() != QMetaType::QColor) continue;
        ++colours;
        EXPECT_TRUE(placed.contains(QString::fromLatin1(property.name())))
            << property.name() << " is in none of the theme's lists: say where it may carry a text";
    }
    EXPECT_GT(colours, 20);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
