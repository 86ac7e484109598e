/*
 * Holds the process-wide state behind the QML engines: two font family names, the flag for the
 * registered item types and the typography object. setup() loads the fonts and overwrites the
 * default family names, then signals the change; configure_engine() prepares one engine at a time.
 * The two do not depend on each other's order, because the QML reads the families through
 * notifying properties and picks up a later change.
 */
#include "ui/qml_shell/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QQmlEngine>

#include "core/log/log.h"
#include "ui/qml_shell/bridge/canvas/video_tile.h"
#include "ui/qml_shell/bridge/video_feed/ptz_key_hold.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell::registry {

namespace {

// Registers the item types unless that has been done; types_registered() says whether it has.
void register_qml_types();

auto& LOG = core::log::get_logger("ui.qml_shell.registry");

// These start as the defaults and change only in load_fonts(), so a role whose files are missing
// or refused keeps its name.
QString g_family_ui = QString::fromLatin1(DEFAULT_FAMILY_UI);
QString g_family_mono = QString::fromLatin1(DEFAULT_FAMILY_MONO);
bool g_video_preview_registered = false;

}  // namespace

QString TypographyBridge::familyUI() const {
    return g_family_ui;
}
QString TypographyBridge::familyMono() const {
    return g_family_mono;
}

QString assets_qml_dir() {
    // Needs the application object, since applicationDirPath() gives no folder without one.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("assets/qml"));
}

QString fonts_dir() {
    return QDir(assets_qml_dir()).absoluteFilePath(QStringLiteral("fonts"));
}

QString family_ui() {
    return g_family_ui;
}
QString family_mono() {
    return g_family_mono;
}

bool detail::is_mono_family(const QString& family) {
    // "JetBrains" must match in case, "mono" need not: "DejaVu Sans Mono" counts as monospace,
    // "Inter Variable" does not and so names the interface family.
    return family.contains(QLatin1String("JetBrains"), Qt::CaseSensitive) ||
           family.toLower().contains(QLatin1String("mono"));
}

void detail::load_fonts(const QString& fonts_folder) {
    const QDir dir(fonts_folder);
    for (const char* relative : FONT_FILES) {
        const QString path = dir.absoluteFilePath(QString::fromLatin1(relative));
        if (!QFileInfo::exists(path)) {
            LOG.warning("Font missing: {}", path.toStdString());
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        // Qt returns -1 for a file it cannot load as a font.
        if (id == -1) {
            LOG.warning("Font load failed: {}", path.toStdString());
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) continue;
        // The family name comes from the font file itself, not from its path, so the QML asks for
        // a name the font database knows.
        const QString& family = families.first();
        // A later file of the same role wins: with both Inter files the italic one names the family.
        if (detail::is_mono_family(family)) {
            g_family_mono = family;
        } else {
            g_family_ui = family;
        }
        LOG.debug("Font loaded: {} -> {}", QFileInfo(path).fileName().toStdString(), family.toStdString());
    }
    // Sent once after the loop, so bindings update once with both names final. It is sent even
    // when no file was loaded.
    emit typography_bridge()->familyChanged();
}

void setup() {
    detail::load_fonts(fonts_dir());
}

namespace {

void register_qml_types() {
    // Type registration is global to the process, while the import path below belongs to one
    // engine; so each engine gets the path but the types are registered once.
    if (g_video_preview_registered) return;
    qmlRegisterType<video::VideoPreviewItem>(QML_MODULE, QML_MODULE_MAJOR, QML_MODULE_MINOR,
                                             "VideoPreviewItem");
    qmlRegisterType<HomeVideoTile>(QML_MODULE, QML_MODULE_MAJOR, QML_MODULE_MINOR, "HomeVideoTile");
    qmlRegisterType<PtzKeyHold>(QML_MODULE, QML_MODULE_MAJOR, QML_MODULE_MINOR, "PtzKeyHold");
    // Set last, so the flag is true only after all three registrations have returned.
    g_video_preview_registered = true;
}

}  // namespace

bool detail::types_registered() {
    return g_video_preview_registered;
}

void configure_engine(QQmlEngine& engine) {
    const QString path = QDir::toNativeSeparators(assets_qml_dir());
    engine.addImportPath(path);
    register_qml_types();
    LOG.debug("QML import path added: {}", path.toStdString());
}

TypographyBridge* typography_bridge() {
    // Never destroyed: engines may still read it while the process winds down.
    static auto* bridge = new TypographyBridge();
    return bridge;
}

}  // namespace spotwright::ui::qml_shell::registry
