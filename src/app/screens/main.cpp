// sw_screens [--out FOLDER] [--size WxH] [--scale N]: renders every window and page offscreen into
// FOLDER (default "screens" in the working folder), the main window at WxH (default 1600x900) and
// everything at the interface scale N (default 1), and prints the files written. Fails when a page does not
// load, renders nothing, says anything through QML or breaks a rule of the renderer's checks (something
// cut off, a list too short, a text elided with room). Runs under a temporary home, so no per-user file of
// the person running it is read or written.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/screens/screens.h"
#include "core/app_paths.h"
#include "video/feeds/program_workers.h"

namespace {

bool point_home_into(const QTemporaryDir& dir) {
    if (!dir.isValid()) return false;
    const std::string root = dir.path().toStdString();
    for (const auto& [name, sub] : {std::pair{"HOME", ""},
                                    {"XDG_DATA_HOME", "/data"},
                                    {"XDG_CONFIG_HOME", "/config"},
                                    {"XDG_CACHE_HOME", "/cache"},
                                    {"XDG_RUNTIME_DIR", "/runtime"},
                                    {"TMPDIR", "/tmp"}}) {
        const std::string path = root + sub;
        if (!QDir().mkpath(QString::fromStdString(path))) return false;
        ::setenv(name, path.c_str(), 1);
    }
    QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The video receivers of the pages' zones run as workers of this same executable.
    if (spotwright::video::worker::is_worker_start(argc, argv))
        return spotwright::video::worker::run_worker_child(argc, argv,
                                                           spotwright::video::program_worker_entries());
    QString out_dir = QStringLiteral("screens");
    QSize main_size;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out_dir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%dx%d", &main_size.rwidth(), &main_size.rheight()) == 2 &&
                   main_size.width() >= 640 && main_size.height() >= 480) {
            ++i;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%lf", &scale) == 1 && scale >= 1.0 && scale <= 4.0) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s [--out FOLDER] [--size WxH] [--scale N]\n", argv[0]);
            return 2;
        }
    }
    // The screen's own scale, as a high-density screen gives it; read when the application starts.
    if (scale != 1.0) ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    spotwright::screens::set_main_window_size(main_size);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_QUICK_BACKEND", "software", 1);

    QTemporaryDir home;
    if (!point_home_into(home)) {
        std::fprintf(stderr, "sw_screens: no temporary home could be made\n");
        return 1;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(spotwright::core::app_paths::APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(spotwright::core::app_paths::APP_NAME));
    spotwright::screens::prepare_application();

    int failures = 0;
    for (const auto& result :
         spotwright::screens::render_screens(spotwright::screens::screen_entries(), out_dir)) {
        if (!result.file.isEmpty()) std::printf("%s\n", qPrintable(result.file));
        if (result.problems.isEmpty()) continue;
        ++failures;
        std::fprintf(stderr, "%s failed:\n", qPrintable(result.name));
        for (const QString& problem : result.problems) std::fprintf(stderr, "  %s\n", qPrintable(problem));
    }
    std::fflush(stdout);
    return failures == 0 ? 0 : 1;
}
