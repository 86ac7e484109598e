// The program installed as a desktop program: `cmake --install` of this build into a temporary
// prefix puts the program, its QML, fonts, built-in fixtures, icons, desktop entry and MIME type in
// place, and the installed program, started from another folder through its desktop entry's command
// line with a project, opens it (offscreen). The .deb that cpack makes from the same rules holds the
// same files under /usr and depends on every package the program's libraries come from.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/server_process.h"
#include "project_io/project.h"

namespace spotwright::test {
namespace {

namespace fs = std::filesystem;

struct Run {
    int code = -1;
    std::string out;
};

// Runs a tool to its end (at most `timeout_ms`) and returns its exit code and standard output.
Run run(const QString& program, const QStringList& args, int timeout_ms = 300000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << program.toStdString()
                      << " did not finish: " << process.readAllStandardError().toStdString();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    if (result.code != 0)
        ADD_FAILURE() << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return result;
}

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The value of `key` in a desktop entry's main group.
std::string desktop_value(const fs::path& entry, const std::string& key) {
    std::istringstream lines(read_file(entry));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return {};
}

// The files the program needs beside itself, relative to its program folder.
const char* const PROGRAM_FILES[] = {
    "spotwright",
    "libspotwright_stream.so",
    "assets/spotwright_icon.png",
    "assets/qml/spotwright/qmldir",
    "assets/qml/spotwright/pages/ServerWindow.qml",
    "assets/qml/spotwright/components/SwMenuItem.qml",
    "assets/qml/fonts/Inter/InterVariable.ttf",
    "assets/qml/fonts/Inter/InterVariable-Italic.ttf",
    "assets/qml/fonts/JetBrainsMono/JetBrainsMonoVariable.ttf",
    "assets/fixtures_builtin/generic_spot_16_bit.json",
    "../resources/icons/check.svg",
    "../resources/icons/chevron-down.svg",
};

const char* const DESKTOP_FILES[] = {
    "share/applications/spotwright.desktop",
    "share/mime/packages/spotwright.xml",
    "share/icons/hicolor/256x256/apps/spotwright.png",
    "share/icons/hicolor/256x256/mimetypes/application-x-spotwright-project.png",
};

TEST(Installed, TheProgramRunsFromAnyFolderWithTheProjectItsDesktopEntryIsGiven) {
    ServerHome server_home;
    const fs::path prefix = server_home.home.root() / "prefix";
    run(QStringLiteral(SW_CMAKE_COMMAND),
        {QStringLiteral("--install"), q(build_dir()), QStringLiteral("--prefix"), q(prefix)});

    const fs::path program_dir = prefix / "lib" / "spotwright" / "bin";
    for (const char* file : PROGRAM_FILES) EXPECT_TRUE(fs::is_regular_file(program_dir / file)) << file;
    for (const char* file : DESKTOP_FILES) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    // Only what the program loads: nothing of the build's or the sources' own.
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name != "CMakeFiles" && name != "cmake_install.cmake" && name != "CMakeLists.txt")
            << entry.path();
    }
    ASSERT_TRUE(fs::is_symlink(prefix / "bin" / "spotwright"));
    EXPECT_EQ(fs::canonical(prefix / "bin" / "spotwright"), fs::canonical(program_dir / "spotwright"));

    // The desktop entry opens .spw files, which the MIME package names by extension and by magic.
    const fs::path entry = prefix / "share" / "applications" / "spotwright.desktop";
    EXPECT_EQ(desktop_value(entry, "Type"), "Application");
    EXPECT_EQ(desktop_value(entry, "Icon"), "spotwright");
    EXPECT_EQ(desktop_value(entry, "MimeType"), "application/x-spotwright-project;");
    const std::string mime = read_file(prefix / "share" / "mime" / "packages" / "spotwright.xml");
    EXPECT_NE(mime.find(R"(<mime-type type="application/x-spotwright-project">)"), std::string::npos);
    EXPECT_NE(mime.find(R"(<glob pattern="*.spw"/>)"), std::string::npos);
    const std::string exec = desktop_value(entry, "Exec");
    ASSERT_EQ(exec, (prefix / "bin" / "spotwright").string() + " %f");

    // A double-click on a show file: the entry's command with the file for %f, from the root folder.
    const fs::path show = server_home.home.root() / "shows" / "Twelfth Night.spw";
    fs::create_directories(show.parent_path());
    project_io::Project::new_empty().save(show);
    auto server = server_home.start({q(show)}, prefix / "bin" / "spotwright", "/");
    ASSERT_TRUE(server_home.wait_for_log("Project loaded: " + show.string())) << server_home.all_logs();
    // The show is open before the window loads.
    ASSERT_TRUE(server_home.wait_for_log(WINDOW_LOADED)) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs(WINDOW_LOADED), 1);
    EXPECT_EQ(server_home.count_in_logs("Font missing"), 0) << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs("Font load failed"), 0);
    EXPECT_TRUE(fs::exists(server_home.home.app_data() / "fixtures" / "generic_spot_16_bit.json"));
    EXPECT_EQ(quit(*server), 0);
}

// The shared libraries a file asks for by name, each with the file it resolves to here.
std::map<std::string, fs::path> needed_libraries(const fs::path& file) {
    std::map<std::string, fs::path> resolved;
    std::istringstream ldd(run(QStringLiteral("ldd"), {q(file)}).out);
    for (std::string line; std::getline(ldd, line);) {
        const auto arrow = line.find(" => ");
        if (arrow == std::string::npos) {
            // The dynamic loader stands by its path alone.
            const fs::path path =
                QString::fromStdString(line).trimmed().section(QLatin1Char(' '), 0, 0).toStdString();
            if (path.is_absolute()) resolved[path.filename().string()] = path;
            continue;
        }
        const std::string name = QString::fromStdString(line.substr(0, arrow)).trimmed().toStdString();
        const std::string rest = line.substr(arrow + 4);
        resolved[name] = rest.substr(0, rest.find(' '));
    }
    std::map<std::string, fs::path> needed;
    std::istringstream elf(run(QStringLiteral("readelf"), {QStringLiteral("-d"), q(file)}).out);
    static const QRegularExpression NEEDED(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
    for (std::string line; std::getline(elf, line);) {
        const auto match = NEEDED.match(QString::fromStdString(line));
        if (!match.hasMatch()) continue;
        const std::string name = match.captured(1).toStdString();
        needed[name] = resolved.count(name) ? resolved[name] : fs::path();
    }
    return needed;
}

// The Debian package that holds `library` (dpkg records some files under /lib, some under /usr/lib).
std::string package_of(const fs::path& library) {
    for (const fs::path& candidate : {library, fs::canonical(library)}) {
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), q(candidate)});
        dpkg.waitForFinished(30000);
        if (dpkg.exitCode() != 0) continue;
        const std::string out = dpkg.readAllStandardOutput().toStdString();
        const std::string package = out.substr(0, out.find(':'));
        if (!package.empty()) return package;
    }
    return {};
}

TEST(Installed, TheDebHoldsTheSameFilesAndDependsOnEveryLibrarysPackage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer build links the sanitizer runtimes and links Qt's libraries as it was told, not
    // as the release build does: its libraries say nothing about what the package must depend on.
    GTEST_SKIP() << "the package is checked against a release build";
#endif
    TempHome home;
    const fs::path out = home.root() / "package";
    run(QStringLiteral(SW_CPACK_COMMAND),
        {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
         q(build_dir() / "CPackConfig.cmake"), QStringLiteral("-B"), q(out)},
        600000);
    fs::path deb;
    for (const auto& file : fs::directory_iterator(out)) {
        if (file.path().extension() == ".deb") deb = file.path();
    }
    ASSERT_FALSE(deb.empty()) << "no .deb in " << out;
    EXPECT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), q(deb), QStringLiteral("Package")}).out,
              "spotwright\n");

    const fs::path root = home.root() / "extracted";
    run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), q(deb), q(root)});
    const fs::path program_dir = root / "usr" / "lib" / "spotwright" / "bin";
    for (const char* file : PROGRAM_FILES) EXPECT_TRUE(fs::is_regular_file(program_dir / file)) << file;
    for (const char* file : DESKTOP_FILES) EXPECT_TRUE(fs::is_regular_file(root / "usr" / file)) << file;
    EXPECT_EQ(fs::read_symlink(root / "usr" / "bin" / "spotwright"), "../lib/spotwright/bin/spotwright");
    EXPECT_EQ(desktop_value(root / "usr" / "share" / "applications" / "spotwright.desktop", "Exec"),
              "/usr/bin/spotwright %f");

    std::set<std::string> depends;
    const QString field = QString::fromStdString(
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), q(deb), QStringLiteral("Depends")}).out);
    for (const QString& item : field.split(QLatin1Char(','), Qt::SkipEmptyParts))
        depends.insert(item.trimmed().section(QLatin1Char(' '), 0, 0).toStdString());
    for (const char* qml :
         {"qml6-module-qtquick", "qml6-module-qtquick-controls", "qml6-module-qtquick-layouts",
          "qml6-module-qtquick-window", "qml6-module-qtquick-dialogs", "qt6-qpa-plugins"})
        EXPECT_TRUE(depends.count(qml)) << qml;
    for (const fs::path& file : {program_dir / "spotwright", program_dir / "libspotwright_stream.so"}) {
        for (const auto& [name, library] : needed_libraries(file)) {
            ASSERT_FALSE(library.empty())
                << file.filename() << " needs " << name << ", which is not found here";
            const std::string package = package_of(library);
            EXPECT_TRUE(depends.count(package))
                << file.filename() << " needs " << name << " from " << package << ", which Depends lacks";
        }
    }
}

}  // namespace
}  // namespace spotwright::test
