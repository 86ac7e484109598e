// The dark look of every Qt widget of the application: one palette and one application stylesheet,
// installed once at start-up before any window exists. QML windows are not widgets and are styled by
// their own files. GUI thread only.
#pragma once

#include <QPalette>
#include <QString>

class QApplication;
class QMenu;

namespace spotwright::ui::qml_shell::theme {

inline constexpr const char* CHEVRON_PLACEHOLDER = "__CHEVRON_PATH__";
inline constexpr const char* CHECK_PLACEHOLDER = "__CHECK_PATH__";

// The application stylesheet with its two icon placeholders, and the stylesheet of style_menu.
extern const char* const APP_QSS;
extern const char* const MENU_QSS;

// The folder of the theme's icons: "resources/icons" beside the program folder (one level above the
// folder that holds the executable), absolute, with forward slashes. Nothing checks that it exists.
QString icon_dir();

// The dark palette: thirteen roles for every colour group, then three overrides of the Disabled group.
QPalette dark_palette();

// The application stylesheet with the icon paths filled in.
QString app_stylesheet();

// Installs the palette and the application stylesheet; calling it again installs the same again.
void apply_dark_theme(QApplication& app);

// Gives one menu the menu stylesheet as its own, so it looks right on its own (also on macOS).
void style_menu(QMenu& menu);

}  // namespace spotwright::ui::qml_shell::theme
