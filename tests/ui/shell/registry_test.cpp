/*
 * Checks how font files are turned into the UI and monospace family names, and how engines are
 * given the QML import path. Each font test runs load_fonts() on a folder and then compares three
 * views of the result: the family functions, the typography bridge's signal and the log. Family
 * names and bridge belong to the whole process and stay changed after a test, so a test that
 * expects no change reads the old names first. Log captures and signal spies are created just
 * before the call they measure.
 */
#include "ui/qml_shell/registry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/log_capture.h"

namespace spotwright::ui::qml_shell::registry {
namespace {

using test::LogCapture;

// The fonts the build put beside the executable (the test programs are built into the same folder).
QString built_fonts_dir() {
    // The environment variable takes precedence, so the tests can also run from a folder other
    // than the build output.
    QString build = qEnvironmentVariable("SPOTWRIGHT_BUILD_DIR");
    if (build.isEmpty()) build = QCoreApplication::applicationDirPath();
    return QDir(build).absoluteFilePath(QStringLiteral("assets/qml/fonts"));
}

TEST(QmlFonts, LoadsTheBundledFontsIntoTheirRoles) {
    const QString fonts = built_fonts_dir();
    // Checked first, so that a font missing from the build shows up as a named file and not as a
    // wrong family name later.
    for (const char* file : FONT_FILES)
        ASSERT_TRUE(QFile::exists(QDir(fonts).filePath(QString::fromLatin1(file)))) << file;
    LogCapture logs;
    QSignalSpy changed(typography_bridge(), &TypographyBridge::familyChanged);

    detail::load_fonts(fonts);

    EXPECT_EQ(family_ui(), QStringLiteral("Inter"));
    EXPECT_EQ(family_mono(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(typography_bridge()->property("familyUI").toString(), family_ui());
    EXPECT_EQ(typography_bridge()->property("familyMono").toString(), family_mono());
    // Three files are loaded, but listeners hear of it once, after which both names can be read.
    EXPECT_EQ(changed.count(), 1);
    // Only the lines about loaded fonts are kept, so other messages do not matter. Their order
    // does: both Inter files come before the monospace one.
    std::vector<std::string> loaded;
    for (const auto& line : logs.lines()) {
        if (line.find("Font loaded: ") != std::string::npos) loaded.push_back(line);
    }
    EXPECT_EQ(loaded,
              (std::vector<std::string>{
                  "DEBUG ui.qml_shell.registry: Font loaded: InterVariable.ttf -> Inter",
                  "DEBUG ui.qml_shell.registry: Font loaded: InterVariable-Italic.ttf -> Inter",
                  "DEBUG ui.qml_shell.registry: Font loaded: JetBrainsMonoVariable.ttf -> JetBrains Mono",
              }));
}

TEST(QmlFonts, MissingAndRefusedFilesCostOnlyThemselves) {
    QTemporaryDir fonts;
    // Creates only the Inter folder. One file there has the right name but unusable content and
    // the other two are absent, so both kinds of failure occur in one run.
    QDir(fonts.path()).mkpath(QStringLiteral("Inter"));
    QFile junk(QDir(fonts.path()).filePath(QStringLiteral("Inter/InterVariable.ttf")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a font");
    // Closing puts the text on disk; until then load_fonts() might find an empty file.
    junk.close();
    // The names are process-wide: another test may have loaded fonts already.
    const QString ui_before = family_ui();
    const QString mono_before = family_mono();
    LogCapture logs;
    QSignalSpy changed(typography_bridge(), &TypographyBridge::familyChanged);

    detail::load_fonts(fonts.path());

    const QDir dir(fonts.path());
    const auto warning = [](const char* text, const QString& path) {
        return std::string("WARNING ui.qml_shell.registry: ") + text + path.toStdString();
    };
    // The full log is compared: one warning per file, in loading order, which also shows that a
    // refused file does not stop the rest.
    EXPECT_EQ(logs.lines(),
              (std::vector<std::string>{
                  warning("Font load failed: ", dir.filePath(QStringLiteral("Inter/InterVariable.ttf"))),
                  warning("Font missing: ", dir.filePath(QStringLiteral("Inter/InterVariable-Italic.ttf"))),
                  warning("Font missing: ",
                          dir.filePath(QStringLiteral("JetBrainsMono/JetBrainsMonoVariable.ttf"))),
              }));
    EXPECT_EQ(family_ui(), ui_before);
    EXPECT_EQ(family_mono(), mono_before);
    // The signal comes once per load even when no name has changed.
    EXPECT_EQ(changed.count(), 1);
}

TEST(QmlFonts, MonospaceRoleByName) {
    struct Case {
        const char* family;
        bool mono;
    };
    // "mono" matches in any case, as "Fira MONO" shows, while "JetBrains" matches only as spelled:
    // "JetBrains Sans" counts as monospace and "jetbrains sans" does not.
    for (const Case& c :
         {Case{"JetBrains Mono", true}, Case{"JetBrains Sans", true}, Case{"Fira MONO", true},
          Case{"Noto Sans Mono", true}, Case{"jetbrains sans", false}, Case{"Inter", false}}) {
        EXPECT_EQ(detail::is_mono_family(QString::fromLatin1(c.family)), c.mono) << c.family;
    }
}

TEST(QmlEngines, EachEngineGetsTheImportPath) {
    LogCapture logs;
    QQmlEngine first;
    QQmlEngine second;
    configure_engine(first);
    configure_engine(second);
    // Both the engine's path list and the log hold the path with native separators, so the
    // expected text is converted in the same way.
    const QString path = QDir::toNativeSeparators(assets_qml_dir());
    EXPECT_TRUE(first.importPathList().contains(path));
    EXPECT_TRUE(second.importPathList().contains(path));
    // One line per engine: the path belongs to each engine and is not set once for the process.
    EXPECT_EQ(logs.count("QML import path added: " + path.toStdString()), 2);
    EXPECT_TRUE(assets_qml_dir().endsWith(QStringLiteral("/assets/qml")));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell::registry
