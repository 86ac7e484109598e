/*
 * Applies the dark theme to the running application and reads back what Qt then holds: the
 * application style sheet, the palette, the colours of real widgets and the style of one menu. The
 * fixture applies the theme before each test with a message handler in place, so a complaint from
 * Qt about the style sheet lands in a list that the widget test turns into failures. The handler,
 * the style sheet and the palette are process-wide, so the fixture undoes them after each test.
 */
#include "ui/qml_shell/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <mutex>

namespace spotwright::ui::qml_shell::theme {
namespace {

// Global because a Qt message handler is a plain function pointer and can't carry a fixture.
QStringList g_qt_warnings;

// Debug and info messages are dropped; warnings and anything graver are kept.
void collect_qt_warnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_qt_warnings.append(message);
}

class DarkTheme : public ::testing::Test {
protected:
    void SetUp() override {
        g_qt_warnings.clear();
        // Installed before the theme is applied, so that messages from applying it are collected
        // too.
        _previous = qInstallMessageHandler(collect_qt_warnings);
        apply_dark_theme(*qApp);
    }
    void TearDown() override {
        qInstallMessageHandler(_previous);
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }

private:
    QtMessageHandler _previous = nullptr;
};

TEST_F(DarkTheme, StylesheetPointsAtTheIconsBesideTheProgramFolder) {
    const QString qss = qApp->styleSheet();
    EXPECT_FALSE(qss.contains(QLatin1String(CHEVRON_PLACEHOLDER)));
    EXPECT_FALSE(qss.contains(QLatin1String(CHECK_PLACEHOLDER)));

    const QString program_dir = QDir::fromNativeSeparators(QCoreApplication::applicationDirPath());
    // cleanPath folds the "..": a program in /opt/x/bin gives /opt/x/resources/icons, beside the
    // program folder and not inside it.
    const QString icons = QDir::cleanPath(program_dir + QStringLiteral("/../resources/icons"));
    EXPECT_EQ(icon_dir(), icons);
    EXPECT_FALSE(icons.startsWith(program_dir + QLatin1Char('/')));
    EXPECT_FALSE(icons.contains(QLatin1Char('\\')));
    EXPECT_EQ(qss.count(QStringLiteral("image: url(\"%1/chevron-down.svg\")").arg(icons)), 1);
    // Both checked check-box rules carry the same mark.
    EXPECT_EQ(qss.count(QStringLiteral("image: url(\"%1/check.svg\")").arg(icons)), 2);
}

TEST_F(DarkTheme, StylesheetParsesAndReachesWidgets) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* combo = new QComboBox(&window);
    new QCheckBox(QStringLiteral("check"), &window);
    new QRadioButton(QStringLiteral("radio"), &window);
    auto* error = new QLabel(QStringLiteral("bad"), &window);
    error->setObjectName(QStringLiteral("errorLabel"));
    auto* disabled = new QLineEdit(&window);
    disabled->setEnabled(false);
    combo->addItem(QStringLiteral("one"));
    window.show();
    // A style sheet reaches a widget's palette when the widget is polished, so the colours below
    // may be read only after this.
    for (QWidget* w : window.findChildren<QWidget*>()) w->ensurePolished();

    for (const QString& warning : g_qt_warnings) ADD_FAILURE() << warning.toStdString();
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(u"#b00020"_qs));
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(u"#e5e7eb"_qs));
    EXPECT_EQ(disabled->palette().color(QPalette::Disabled, QPalette::Text), QColor(u"#6b7280"_qs));
}

// An entry without a disabled colour must show its one colour in all three groups: Window is
// #0f1115 throughout, while Text is #e5e7eb in Active and Inactive and #6b7280 in Disabled.
TEST_F(DarkTheme, PaletteSetsEveryGroupThenDisabledText) {
    struct Entry {
        QPalette::ColorRole role;
        const char* colour;
        const char* disabled;  // the Disabled group's own colour, when it differs
    };
    const Entry entries[] = {
        {QPalette::Window, "#0f1115", nullptr},
        {QPalette::WindowText, "#e5e7eb", "#6b7280"},
        {QPalette::Base, "#11151b", nullptr},
        {QPalette::AlternateBase, "#0f131a", nullptr},
        {QPalette::ToolTipBase, "#11151b", nullptr},
        {QPalette::ToolTipText, "#e5e7eb", nullptr},
        {QPalette::Text, "#e5e7eb", "#6b7280"},
        {QPalette::Button, "#1c222d", nullptr},
        {QPalette::ButtonText, "#e5e7eb", "#6b7280"},
        {QPalette::BrightText, "#ffffff", nullptr},
        {QPalette::Highlight, "#1e2530", nullptr},
        {QPalette::HighlightedText, "#ffffff", nullptr},
        {QPalette::PlaceholderText, "#9ca3af", nullptr},
    };
    const QPalette palette = qApp->palette();
    for (const auto& e : entries) {
        const QColor colour(QString::fromLatin1(e.colour));
        EXPECT_EQ(palette.color(QPalette::Active, e.role), colour) << e.colour;
        EXPECT_EQ(palette.color(QPalette::Inactive, e.role), colour) << e.colour;
        EXPECT_EQ(palette.color(QPalette::Disabled, e.role),
                  QColor(QString::fromLatin1(e.disabled ? e.disabled : e.colour)))
            << e.colour;
    }
}

TEST_F(DarkTheme, MenuStyleCarriesTheSeparatorRule) {
    QMenu menu;
    style_menu(menu);
    EXPECT_TRUE(menu.styleSheet().contains(QLatin1String("QMenu::separator")));
    EXPECT_TRUE(menu.styleSheet().contains(QLatin1String("margin: 4px 8px")));
    // The separator rule reaches a menu only through style_menu; the application's sheet doesn't
    // hold it.
    EXPECT_FALSE(qApp->styleSheet().contains(QLatin1String("QMenu::separator")));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell::theme
