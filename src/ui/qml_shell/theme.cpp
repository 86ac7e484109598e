/*
 * Builds the dark look of the Qt widgets from two stylesheet texts and a palette. The application
 * sheet is a template: app_stylesheet() copies it and puts the icon paths from icon_dir() in place
 * of the placeholders, and apply_dark_theme() installs the result after the palette. The icon
 * paths come from the executable's location, so the application object has to exist first. Colours
 * are written out separately in both sheets and in the palette, so a change of shade has to be
 * made in each place that uses it.
 */
#include "ui/qml_shell/theme.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>

namespace spotwright::ui::qml_shell::theme {

// Rule order matters: of two rules with equal specificity Qt takes the later one. A field both
// hovered and focused gets the #3b82f6 border because :focus follows :hover, and lists regain the
// border that the earlier QFrame rule removes. A state outranks plain type names, so *:disabled
// greys text even where a later type rule sets a colour. In the checked radio button the gradient
// stops 0.35 and 0.36 lie so close that they draw a sharp-edged light dot on blue, not a fade.
const char* const APP_QSS = R"QSS(
/* Base */
QWidget { background-color: #0f1115; color: #e5e7eb; font-size: 13px; }
QLabel { background: transparent; }
*:disabled { color: #6b7280; }
QMainWindow::separator { background: #232833; }

/* Menus */
QMenuBar { background: #0f1115; color: #e5e7eb; }
QMenuBar::item { padding: 6px 10px; }
QMenuBar::item:selected { background: #1e2530; }
QMenu { background: #11151b; color: #e5e7eb; border: 1px solid #2a2f3a; padding: 4px; }
QMenu::item { padding: 6px 18px; }
QMenu::item:selected { background: #1e2530; }

/* Inputs */
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background-color: #151a22; color: #e5e7eb; border: 1px solid #2a2f3a; border-radius: 3px;
    padding: 5px 8px; selection-background-color: #1e2530;
}
QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover, QSpinBox:hover, QDoubleSpinBox:hover,
QComboBox:hover { border: 1px solid #3a4252; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QComboBox:focus { border: 1px solid #3b82f6; }
QComboBox { padding-right: 30px; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: top right; width: 26px;
    border-left: 1px solid #2a2f3a; background-color: #151a22;
}
QComboBox::down-arrow { image: url("__CHEVRON_PATH__"); width: 10px; height: 10px; }
QComboBox:on { background-color: #151a22; }
QComboBox QAbstractItemView {
    background: #11151b; border: 1px solid #2a2f3a; selection-background-color: #1e2530; outline: 0;
}
QComboBox QAbstractItemView::item { background: transparent; }

/* Check boxes and radio buttons */
QCheckBox { color: #e5e7eb; spacing: 6px; background: transparent; }
QCheckBox::indicator {
    width: 14px; height: 14px; border: 1px solid #4a5568; border-radius: 3px; background: #1c222d;
}
QCheckBox::indicator:hover { border: 1px solid #6b7280; }
QCheckBox::indicator:checked {
    background: #3b82f6; border: 1px solid #3b82f6; image: url("__CHECK_PATH__");
}
QCheckBox::indicator:checked:hover {
    background: #4f8ff7; border: 1px solid #4f8ff7; image: url("__CHECK_PATH__");
}
QRadioButton { color: #e5e7eb; spacing: 6px; background: transparent; }
QRadioButton::indicator {
    width: 14px; height: 14px; border: 1px solid #4a5568; border-radius: 7px; background: #1c222d;
}
QRadioButton::indicator:hover { border: 1px solid #6b7280; }
QRadioButton::indicator:checked {
    border: 1px solid #3b82f6;
    background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
                                stop: 0 #f8fafc, stop: 0.35 #f8fafc, stop: 0.36 #3b82f6, stop: 1 #3b82f6);
}

/* Buttons */
QPushButton {
    background: #1c222d; color: #e5e7eb; border: 1px solid #2a2f3a; border-radius: 3px; padding: 6px 12px;
}
QPushButton:hover { background: #242c3a; border: 1px solid #3a4252; }
QPushButton:pressed { background: #141923; }
QPushButton:default { border: 1px solid #3b82f6; }
QPushButton:disabled { background: #141923; border: 1px solid #202534; }

/* Frames and group boxes */
QFrame { border: none; background: transparent; }
QFrame#homePanel { background: #0f131a; border: 1px solid #1b202a; border-radius: 0px; }
QFrame#homePanel > QWidget { background: transparent; }
QLabel#panelTitle { font-weight: 700; font-size: 13px; color: #f8fafc; }
QGroupBox {
    background: #11151b; border: 1px solid #2a2f3a; border-radius: 4px; margin-top: 14px; padding: 10px;
}
QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 6px; color: #cbd5e1; font-weight: 600; }

/* Lists and tables */
QListWidget, QTreeWidget, QTableWidget, QTableView, QListView {
    background: #11151b; alternate-background-color: #0f131a; color: #e5e7eb; border: 1px solid #2a2f3a;
    border-radius: 4px; gridline-color: #1f2530;
}
QAbstractScrollArea::viewport { background: #11151b; }
QAbstractItemView {
    background: #11151b; color: #e5e7eb; selection-background-color: #1e2530; selection-color: #ffffff;
    outline: 0;
}
QAbstractItemView::item:focus { outline: 0; }
QAbstractItemView::item { padding: 4px; }
QAbstractItemView::item:selected { background: #1e2530; color: #ffffff; }
QFocusFrame { border: 1px solid #3b82f6; }
QHeaderView::section {
    background: #151a22; color: #e5e7eb; border: 1px solid #2a2f3a; padding: 6px 8px; font-weight: 600;
}

/* Combo-box pop-ups */
QComboBoxPrivateContainer { background: #11151b; border: 1px solid #2a2f3a; }
QComboBoxPrivateContainer QListView, QComboBoxPrivateContainer QAbstractItemView {
    background: #11151b; border: none; outline: 0; selection-background-color: #1e2530;
    selection-color: #ffffff;
}
QComboBoxPrivateContainer QListView::item, QComboBoxPrivateContainer QAbstractItemView::item {
    padding: 6px 10px; background: transparent; color: #e5e7eb;
}
QComboBoxPrivateContainer QWidget#qt_scrollarea_viewport { background: #11151b; color: #e5e7eb; }
QComboBoxPrivateContainer QListView::item:selected,
QComboBoxPrivateContainer QAbstractItemView::item:selected { background: #1e2530; color: #ffffff; }
QListView#comboPopupView {
    background: #11151b; color: #e5e7eb; border: none; outline: 0; selection-background-color: #1e2530;
    selection-color: #ffffff;
}
QListView#comboPopupView::item { padding: 6px 10px; color: #e5e7eb; }

/* Home panels and named labels */
QListWidget#homePresetsList, QListWidget#homeTrackersList, QTableWidget#homeTopologyTable {
    border-radius: 0px; border: 1px solid #1b202a; background: #0f131a; gridline-color: #1b202a;
}
QFrame#homePanel QLabel { color: #dbe2ea; }
QFrame#homePanel QLabel#panelTitle { color: #f8fafc; }
QTableWidget#homeTopologyTable QHeaderView::section { border: 1px solid #1b202a; background: #111722; }
QTableWidget#homeTopologyTable::item { border: none; }
QComboBox#topologyTrackerCombo, QComboBox#topologyTrackerCombo:hover, QComboBox#topologyTrackerCombo:focus,
QComboBox#topologyTrackerCombo:on {
    background: #151a22; color: #e5e7eb; border: 1px solid #2a2f3a; border-radius: 0px;
}
QComboBox#topologyTrackerCombo::drop-down { border-left: 1px solid #2a2f3a; background: #151a22; }
QTableWidget#homeTopologyTable, QTableView#homeTopologyTable { outline: 0; }
QLabel#videoFeedLabel { font-size: 36px; font-weight: 800; color: #dcdcdc; }
QLabel#errorLabel { color: #b00020; }
QLabel#semiBoldLabel { font-weight: 600; }

/* Splitters */
QSplitter::handle { background: #0f1115; }
QSplitter::handle:hover { background: #1e2530; }
QSplitter::handle:pressed { background: #2a2f3a; }
QSplitter::handle:horizontal { width: 6px; }
QSplitter::handle:vertical { height: 6px; }

/* Scroll bars */
QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
QScrollBar::handle:vertical { background: #2a2f3a; border-radius: 6px; min-height: 24px; }
QScrollBar::handle:vertical:hover { background: #3a4252; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
QScrollBar::handle:horizontal { background: #2a2f3a; border-radius: 6px; min-width: 24px; }
QScrollBar::handle:horizontal:hover { background: #3a4252; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }

/* Tool tips */
QToolTip { background: #11151b; color: #e5e7eb; border: 1px solid #2a2f3a; padding: 4px 6px; }

/* Dialogs */
QDialog, QMessageBox { background: #0f1115; color: #e5e7eb; }
QMessageBox QFrame, QMessageBox QLabel { background: transparent; border: none; }
QMessageBox QLabel { color: #e5e7eb; }
)QSS";

// Repeats the application sheet's three QMenu rules and adds the separator, so a change to menu
// colours or padding belongs in both texts. It holds no placeholders and can be used as it stands.
const char* const MENU_QSS = R"QSS(
QMenu { background: #11151b; color: #e5e7eb; border: 1px solid #2a2f3a; padding: 4px; }
QMenu::item { padding: 6px 18px; }
QMenu::item:selected { background: #1e2530; }
QMenu::separator { height: 1px; background: #2a2f3a; margin: 4px 8px; }
)QSS";

// An executable in /opt/app/bin gives /opt/app/resources/icons. The working directory plays no
// part, so the result is the same however the program is started.
QString icon_dir() {
    // The program folder holds the executable; the icons lie beside it, not inside it.
    QDir dir(QCoreApplication::applicationDirPath());
    // cleanPath folds the ".." by text alone: /opt/app/bin/.. becomes /opt/app without a look at
    // the disk, and symbolic links are not resolved.
    const QString parent = QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("..")));
    // The path ends up inside a stylesheet url(), where a backslash would start an escape, hence
    // the forward slashes.
    return QDir::fromNativeSeparators(QDir(parent).absoluteFilePath(QStringLiteral("resources/icons")));
}

// Covers what widgets draw from their palette and not from the stylesheet. Roles missing from the
// tables keep what a default-constructed QPalette gives them.
QPalette dark_palette() {
    // Colours stay as text so that both tables can be constants; QColor parses them when the
    // palette is built.
    struct Entry {
        QPalette::ColorRole role;
        const char* colour;
    };
    // The shades repeat those of the stylesheet: Window is the QWidget background, Base the list
    // background and Button the push-button background.
    static constexpr Entry ALL_GROUPS[] = {
        {QPalette::Window, "#0f1115"},
        {QPalette::WindowText, "#e5e7eb"},
        {QPalette::Base, "#11151b"},
        {QPalette::AlternateBase, "#0f131a"},
        {QPalette::ToolTipBase, "#11151b"},
        {QPalette::ToolTipText, "#e5e7eb"},
        {QPalette::Text, "#e5e7eb"},
        {QPalette::Button, "#1c222d"},
        {QPalette::ButtonText, "#e5e7eb"},
        {QPalette::BrightText, "#ffffff"},
        {QPalette::Highlight, "#1e2530"},
        {QPalette::HighlightedText, "#ffffff"},
        {QPalette::PlaceholderText, "#9ca3af"},
    };
    // Only text is greyed. The other listed roles, such as Highlight at #1e2530, look the same in
    // a disabled widget as in an enabled one.
    static constexpr Entry DISABLED[] = {
        {QPalette::Text, "#6b7280"},
        {QPalette::ButtonText, "#6b7280"},
        {QPalette::WindowText, "#6b7280"},
    };
    QPalette palette;
    // Without a group argument setColor writes the Active, Inactive and Disabled groups alike.
    for (const auto& e : ALL_GROUPS) palette.setColor(e.role, QColor(QString::fromLatin1(e.colour)));
    // Has to come second: the loop above has just set Disabled Text to #e5e7eb, and this one turns
    // it into #6b7280. In the other order the grey would be overwritten.
    for (const auto& e : DISABLED) {
        palette.setColor(QPalette::Disabled, e.role, QColor(QString::fromLatin1(e.colour)));
    }
    return palette;
}

QString app_stylesheet() {
    const QString icons = icon_dir();
    // Works on a fresh copy, so APP_QSS keeps its placeholders and each call can fill them again.
    QString qss = QString::fromUtf8(APP_QSS);
    // The placeholder is spelled both in the sheet and in the header constant. If the two differ,
    // nothing is replaced and the arrow's url() names no real file.
    qss.replace(QLatin1String(CHEVRON_PLACEHOLDER), icons + QStringLiteral("/chevron-down.svg"));
    // replace() changes every occurrence, which is needed here: the checked rule and its hover
    // rule both name the check mark. Neither placeholder contains the other, so the order of the
    // two calls is free.
    qss.replace(QLatin1String(CHECK_PLACEHOLDER), icons + QStringLiteral("/check.svg"));
    return qss;
}

// Both calls replace what was set before, so an application stylesheet installed earlier is lost,
// not extended. With windows already open, Qt would have to restyle each widget; calling this
// before they exist avoids that work.
void apply_dark_theme(QApplication& app) {
    app.setPalette(dark_palette());
    app.setStyleSheet(app_stylesheet());
}

// Replaces any stylesheet the menu had of its own. Qt passes a widget's sheet on to its children,
// so submenus owned by this menu take the same look.
void style_menu(QMenu& menu) {
    menu.setStyleSheet(QString::fromUtf8(MENU_QSS));
}

}  // namespace spotwright::ui::qml_shell::theme
