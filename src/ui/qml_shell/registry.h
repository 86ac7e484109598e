// The common footing of every QML engine: the import path of the program's QML folder, the item types
// of the QML module "Spotwright" 1.0, the interface fonts loaded once per process, and the one
// typography object that tells the QML which font families to use. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

class QQmlEngine;

namespace spotwright::ui::qml_shell::registry {

inline constexpr const char* DEFAULT_FAMILY_UI = "Inter Variable";
inline constexpr const char* DEFAULT_FAMILY_MONO = "JetBrains Mono";

// Font files below the fonts folder, in loading order.
inline constexpr const char* FONT_FILES[] = {
    "Inter/InterVariable.ttf",
    "Inter/InterVariable-Italic.ttf",
    "JetBrainsMono/JetBrainsMonoVariable.ttf",
};

// The family names the QML reads through the context property "uiTypography". Holds no state: the
// properties read the registry's current family names.
class TypographyBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString familyUI READ familyUI NOTIFY familyChanged)
    Q_PROPERTY(QString familyMono READ familyMono NOTIFY familyChanged)
public:
    using QObject::QObject;
    QString familyUI() const;
    QString familyMono() const;

signals:
    void familyChanged();
};

// "assets/qml" in the folder of the executable, absolute.
QString assets_qml_dir();
// "fonts" in assets_qml_dir().
QString fonts_dir();

// The current families (defaults until a font of that role loads).
QString family_ui();
QString family_mono();

// Loads the font files of fonts_dir() into the application font database (needs the application
// object). A missing or refused file is logged and skipped; ends with one familyChanged.
void setup();
namespace detail {
// The loading step of setup, from a given fonts folder.
void load_fonts(const QString& fonts_folder);
// Whether a family name is the monospace role: it contains "JetBrains", or "mono" in any case.
bool is_mono_family(const QString& family);
}  // namespace detail

// QML module and version of the registered item types.
inline constexpr const char* QML_MODULE = "Spotwright";
inline constexpr int QML_MODULE_MAJOR = 1;
inline constexpr int QML_MODULE_MINOR = 0;

// Adds the import path to an engine and, on the first call of the process, registers the item types
// VideoPreviewItem and HomeVideoTile. Every engine goes through it before its first QML file. An
// error of the registration reaches the caller, and the next call registers again.
void configure_engine(QQmlEngine& engine);
namespace detail {
bool types_registered();
}  // namespace detail

// The process's one typography object; the same object on every call, owned by the registry.
TypographyBridge* typography_bridge();

}  // namespace spotwright::ui::qml_shell::registry
