// sw_screens [--out FOLDER] [--size WxH] [--scale N] [--ui-scale S | --every-ui-scale | --list-ui-scales]:
// renders every window and page offscreen into FOLDER (default "screens" in the working folder), on a screen
// of WxH device-independent pixels (default 1600x900) whose own scale is N (default 1), and prints the files
// written. The main window fills the screen. With --ui-scale, everything is drawn at the interface size S on
// top of the screen's scale, as the program draws it (the main window then has WxH / S logical pixels); with
// --every-ui-scale, at each interface size the program offers on that screen with the software renderer, each
// in a run of its own (Qt takes the scale as the process starts): 100 % into FOLDER, any other into
// FOLDER-<percent>; --list-ui-scales only prints those sizes, one a line, for a caller that renders them side
// by side. Fails when a page does not load, renders nothing, says anything through QML or breaks a rule of
// the renderer's checks (something cut off, a list too short, a text elided with room, a window not drawn at
// its scale). Runs under a temporary home, so no per-user file of the person running it is read or written.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/screens/screens.h"
#include "core/app_paths.h"
#include "video/feeds/program_workers.h"
#include "workspace/window_fit.h"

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

// The interface sizes the program offers on a screen of `screen` device-independent pixels whose own
// scale is `scale`, drawing in software.
std::vector<double> offered_here(QSize screen, double scale) {
    namespace fit = spotwright::workspace::window_fit;
    return fit::offered_ui_scales(QSizeF(screen), QSizeF(fit::LEAST_WINDOW_SIZE),
                                  fit::least_drawn_ui_scale(true, scale));
}

// Each of those sizes rendered by a run of this program of its own; fails when one of them fails or
// cannot be run.
int render_every_ui_scale(const QString& out_dir, QSize screen, double scale) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string size = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    int failures = 0;
    for (const double ui_scale : offered_here(screen, scale)) {
        const long percent = std::lround(ui_scale * 100);
        const std::string out =
            out_dir.toStdString() + (percent == 100 ? std::string() : "-" + std::to_string(percent));
        const std::vector<std::string> args{self,
                                            "--out",
                                            out,
                                            "--size",
                                            size,
                                            "--scale",
                                            std::to_string(scale),
                                            "--ui-scale",
                                            std::to_string(ui_scale)};
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::fflush(stdout);
        pid_t child = -1;
        int status = 0;
        if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "sw_screens: the pictures at %ld %% failed\n", percent);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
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
    double ui_scale = 1.0;
    bool every_ui_scale = false;
    bool list_ui_scales = false;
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
        } else if (std::strcmp(argv[i], "--ui-scale") == 0 && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%lf", &ui_scale) == 1 && ui_scale >= 0.5 && ui_scale <= 4.0) {
            ++i;
        } else if (std::strcmp(argv[i], "--every-ui-scale") == 0) {
            every_ui_scale = true;
        } else if (std::strcmp(argv[i], "--list-ui-scales") == 0) {
            list_ui_scales = true;
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--out FOLDER] [--size WxH] [--scale N] [--ui-scale S | --every-ui-scale | "
                "--list-ui-scales]\n",
                argv[0]);
            return 2;
        }
    }
    const QSize screen = main_size.isValid() ? main_size : spotwright::screens::MAIN_WINDOW_SIZE;
    if (list_ui_scales) {
        for (const double ui_scale : offered_here(screen, scale)) std::printf("%g\n", ui_scale);
        return 0;
    }
    if (every_ui_scale) return render_every_ui_scale(out_dir, screen, scale);
    // The screen's own scale, as a high-density screen gives it, times the interface size, as the
    // program sets it; read when the application starts.
    if (scale * ui_scale != 1.0) ::setenv("QT_SCALE_FACTOR", std::to_string(scale * ui_scale).c_str(), 1);
    spotwright::screens::set_main_window_size(
        QSize(qRound(screen.width() / ui_scale), qRound(screen.height() / ui_scale)));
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
