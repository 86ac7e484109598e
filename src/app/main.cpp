// The executable's entry: the process-wide set-up, the worker-child dispatch, and the server's ordered
// start-up and quit.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/quit_signals.h"
#include "app/worker_entry.h"
#include "core/app_paths.h"
#include "core/file_names.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/log/log.h"
#include "core/log_config.h"
#include "core/macos_power.h"
#include "core/single_instance.h"
#include "core/start_preferences.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/registry.h"
#include "ui/qml_shell/scene_graph_backend.h"
#include "ui/qml_shell/theme.h"
#include "video/ptz/ptz_backends.h"
#include "workspace/server_workspace.h"
#include "workspace/window_fit.h"

namespace {

using namespace spotwright;
namespace log_config = core::log_config;

constexpr const char* QT_LOGGING_RULES_VAR = "QT_LOGGING_RULES";
constexpr const char* DEFAULT_QT_LOGGING_RULES = "qt.multimedia.ffmpeg=false;qt.multimedia.ffmpeg.*=false";
constexpr const char* INSTANCE_APP_ID = "server";
constexpr const char* APP_ICON_FILE = "spotwright_icon.png";
constexpr const char* POWER_ACTIVITY_PROPERTY = "_sw_power_activity";
constexpr const char* INSTANCE_LOCK_ALERT_TITLE = "Single-instance lock";
constexpr const char* SESSION_LOG_ALERT_TITLE = "Session log";

// Silences Qt Multimedia's FFmpeg back end unless the user set rules of their own (even empty ones).
// Runs before Qt reads the variable.
void apply_default_logging_rules() {
    if (!qEnvironmentVariableIsSet(QT_LOGGING_RULES_VAR))
        qputenv(QT_LOGGING_RULES_VAR, DEFAULT_QT_LOGGING_RULES);
}

// What a start needs to know of the screen the main window opens on before the real application
// object exists: its available area in device-independent pixels, its own device pixel ratio and how
// Qt Quick will draw there. Read by a short-lived application object of its own (Qt reads the
// interface size when its application starts, so the real one must wait for the answer). None
// without a screen.
struct ScreenAtStart {
    QSize area;
    double ratio = 1.0;
    ui::qml_shell::SceneGraphProbe scene_graph;
};

std::optional<ScreenAtStart> screen_at_start(
    int argc, char** argv, const std::optional<core::start_preferences::WindowGeometry>& saved) {
    // The application takes Qt's own options out of the list it is given; the program's stays whole.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    int count = argc;
    const QGuiApplication probe(count, args.data());
    const QScreen* screen = workspace::window_fit::screen_for(saved, 1.0);
    if (!screen) return std::nullopt;
    return ScreenAtStart{screen->availableGeometry().size(), screen->devicePixelRatio(),
                         ui::qml_shell::probe_scene_graph()};
}

// A stored interface size this start changed: one the main window no longer fits at on its screen,
// reduced, or one the software renderer does not draw whole there, raised.
struct ChangedInterfaceSize {
    double from = 1.0;
    double to = 1.0;
    QSize screen;
    double screen_ratio = 1.0;
    bool raised = false;
};

struct InterfaceScaleAtStart {
    std::optional<ChangedInterfaceSize> changed;
    // The scene graph probe made on the way, for the real application to pick by (none: not made).
    std::optional<ui::qml_shell::SceneGraphProbe> scene_graph;
};

// The interface size this user chose, on top of the screen's own scale (which Qt follows by
// itself), unless QT_SCALE_FACTOR is set already. A size above 100 % that the main window no longer
// fits at on its screen (the show machine moved to a smaller one) is reduced to the largest that
// fits, one below 100 % that the software renderer would draw unscaled and cut off (a machine
// without a GPU) is raised to the smallest it draws whole, and either is stored so; with none chosen
// yet, a large screen gets one in proportion to it. Runs before the application object exists,
// which reads the variable.
InterfaceScaleAtStart apply_interface_scale(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) return {};
    QCoreApplication::setApplicationName(QString::fromLatin1(core::app_paths::APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(core::app_paths::APP_NAME));
    const core::start_preferences::StartPreferences prefs = core::start_preferences::load_start_preferences();
    double scale = prefs.ui_scale;
    InterfaceScaleAtStart out;
    if (!prefs.ui_scale_stored || prefs.ui_scale != 1.0) {
        if (const std::optional<ScreenAtStart> screen = screen_at_start(argc, argv, prefs.window_geometry)) {
            namespace fit = workspace::window_fit;
            out.scene_graph = screen->scene_graph;
            const fit::ScaleAtStart at_start = fit::ui_scale_at_start(
                prefs.ui_scale_stored ? std::optional<double>(prefs.ui_scale) : std::nullopt,
                QSizeF(screen->area), QSizeF(fit::LEAST_WINDOW_SIZE),
                fit::least_drawn_ui_scale(screen->scene_graph.software, screen->ratio));
            scale = at_start.scale;
            if (at_start.reduced || at_start.raised) {
                out.changed =
                    ChangedInterfaceSize{prefs.ui_scale, scale, screen->area, screen->ratio, at_start.raised};
                (void)core::start_preferences::set_ui_scale(scale);
            }
        }
    }
    if (scale != 1.0) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale, 'g', 4));
    return out;
}

// What the operator is told of a changed interface size, once: the next start keeps the new one.
void tell_changed_interface_size(workspace::ServerQmlWorkspace& workspace, const ChangedInterfaceSize& size,
                                 core::log::Logger& log) {
    const auto percent = [](double scale) { return QString::number(qRound(scale * 100)); };
    if (size.raised) {
        log.info(
            "Interface size {} % is drawn cut off by the software renderer on a screen of device "
            "pixel ratio {}: {} % from now on",
            percent(size.from).toStdString(), size.screen_ratio, percent(size.to).toStdString());
        workspace.runtime_bridge()->show_alert(
            QStringLiteral("Interface size raised"),
            QStringLiteral("This computer draws the interface in software, which cannot draw it at %1 % "
                           "on this screen: only part of it would be in the window. Spotwright opens "
                           "at %2 % and keeps that size. View \u203a Interface size offers the sizes "
                           "drawn whole here.")
                .arg(percent(size.from))
                .arg(percent(size.to)),
            QStringLiteral("warning"));
        return;
    }
    log.info("Interface size {} % does not fit the screen's {} x {} free pixels: {} % from now on",
             percent(size.from).toStdString(), size.screen.width(), size.screen.height(),
             percent(size.to).toStdString());
    workspace.runtime_bridge()->show_alert(
        QStringLiteral("Interface size reduced"),
        QStringLiteral("At %1 % the window needs more room than this screen has free (%2 x %3), so "
                       "Spotwright opens at %4 % and keeps that size. View \u203a Interface size offers "
                       "the sizes that fit this screen.")
            .arg(percent(size.from))
            .arg(size.screen.width())
            .arg(size.screen.height())
            .arg(percent(size.to)),
        QStringLiteral("warning"));
}

// Only a whole argument counts, anywhere in the list.
bool verbose_requested(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--verbose" || arg == "-v") return true;
    }
    return false;
}

// The project named on the command line (spotwright [-v|--verbose] [PROJECT]): the first argument
// that is not an option ("--" ends the options; an unknown one has ended the start before), a file URL
// taken as its local file, made absolute against the folder the program was started in, so a
// running instance that is handed the path opens the same file. `args` are the arguments as the
// system gave them, once Qt has taken its own out: a name is its bytes, UTF-8 or not.
std::optional<std::filesystem::path> command_line_project(const std::vector<std::string>& args,
                                                          core::log::Logger& log) {
    std::optional<std::filesystem::path> project;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && arg.rfind('-', 0) == 0) continue;
        if (project) {
            log.warning("Ignoring a further project on the command line: {}",
                        core::file_names::shown_utf8(arg));
            continue;
        }
        std::filesystem::path path = arg;
        if (arg.rfind("file:", 0) == 0) {
            if (const std::optional<std::filesystem::path> local = core::file_names::path_of_file_url(arg))
                path = *local;
        }
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        project = (error ? path : absolute).lexically_normal();
    }
    return project;
}

// What --help prints: the command line the program reads (see command_line_project).
constexpr const char* USAGE =
    "Usage: spotwright [OPTION]... [PROJECT]\n"
    "Camera-based follow-spot control of stage moving lights over Art-Net and sACN.\n"
    "\n"
    "  PROJECT          a project file (.spw) to open at start; when the program runs\n"
    "                   already, it opens there instead\n"
    "  -v, --verbose    write debug lines to the session log and to the console\n"
    "  -h, --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "  --               what follows is a project, even when it begins with -\n";

// The first option before "--" that the program does not read (Qt has taken its own out of the list
// by now), or none. A lone "-" counts as an option too: no project is named so.
std::optional<QString> unknown_option(const QStringList& args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--")) return std::nullopt;
        if (!arg.startsWith(QLatin1Char('-'))) continue;
        if (arg == QLatin1String("--verbose") || arg == QLatin1String("-v")) continue;
        return arg;
    }
    return std::nullopt;
}

// The options Qt's application objects take for themselves (with one dash or two, a value after
// them or joined with "="). The program's own check runs before any of those objects exists, since
// making one needs a display; an option listed here is left to Qt, and one Qt does not take after
// all is refused by the check that runs once the application object has taken its own.
bool is_qt_option(std::string_view arg, bool& takes_value) {
    static constexpr std::string_view WITH_VALUE[] = {"platform",
                                                      "platformpluginpath",
                                                      "platformtheme",
                                                      "plugin",
                                                      "qwindowgeometry",
                                                      "geometry",
                                                      "qwindowicon",
                                                      "icon",
                                                      "qwindowtitle",
                                                      "title",
                                                      "display",
                                                      "session",
                                                      "name",
                                                      "style",
                                                      "stylesheet",
                                                      "qmljsdebugger",
                                                      "dialogs",
                                                      "fontengine",
                                                      "visual",
                                                      "ncols",
                                                      "cmap"};
    static constexpr std::string_view ALONE[] = {"reverse", "testability", "widgetcount",   "nograb",
                                                 "dograb",  "sync",        "nocrashhandler"};
    if (arg.size() < 2 || arg[0] != '-') return false;
    arg.remove_prefix(arg.rfind("--", 0) == 0 ? 2 : 1);
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    for (const std::string_view option : WITH_VALUE) {
        if (name == option) {
            takes_value = equals == std::string_view::npos;
            return true;
        }
    }
    takes_value = false;
    for (const std::string_view option : ALONE)
        if (arg == option) return true;
    return false;
}

// The first option before "--" that neither the program nor Qt takes, looked for in the arguments as
// the process was given them: the check that needs no display. None when every option is known.
std::optional<QString> unknown_option_before_qt(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") return std::nullopt;
        if (arg.empty() || arg[0] != '-') continue;
        if (arg == "--verbose" || arg == "-v") continue;
        bool takes_value = false;
        if (is_qt_option(arg, takes_value)) {
            if (takes_value) ++i;
            continue;
        }
        return QString::fromLocal8Bit(argv[i]);
    }
    return std::nullopt;
}

// What an unknown option prints on the standard error before the program ends with UNKNOWN_OPTION_EXIT.
std::string unknown_option_text(const QString& option) {
    return "spotwright: unknown option '" + option.toStdString() +
           "'\nTry 'spotwright --help' for the options it takes.\n";
}

// The exit status of a command line the program does not understand, as command-line tools give.
constexpr int UNKNOWN_OPTION_EXIT = 2;

// --help or --version among the options: printed on the standard output, the answer to give
// before anything of the program starts. Only whole arguments before "--" count; help wins.
std::optional<std::string> information_asked(int argc, char** argv) {
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return std::string(USAGE);
        if (arg == "--version") version = true;
    }
    if (!version) return std::nullopt;
    return std::string(core::app_paths::APP_NAME) + " " + core::app_paths::APP_VERSION + "\n";
}

// The marker goes at every quit. One that a disk gone read-only keeps is said, not reported as a
// crash: the next start then asks about a crash that did not happen.
void remove_marker_at_quit(core::log::Logger& log) {
    try {
        log_config::remove_session_marker();
    } catch (const std::filesystem::filesystem_error& error) {
        log.warning("The session marker {} cannot be removed ({}); the next start will ask about a crash",
                    error.path1().string(), error.code().message());
    }
}

// While the workspace lives, a moved session log is told in its window and a system's quit request
// goes through it; both are handed back before it goes.
class WorkspaceHooks {
public:
    explicit WorkspaceHooks(workspace::ServerQmlWorkspace& workspace) {
        ui::qml_shell::ServerRuntimeBridge* bridge = workspace.runtime_bridge();
        // Called inside the log's lock, maybe on another thread: the alert is posted to the bridge's
        // thread (and dropped with the bridge), never logged here.
        log_config::set_log_notice_handler([bridge](const std::string& notice) {
            QMetaObject::invokeMethod(
                bridge,
                [bridge, text = QString::fromStdString(notice)] {
                    bridge->show_alert(QString::fromLatin1(SESSION_LOG_ALERT_TITLE), text,
                                       QStringLiteral("warning"));
                },
                Qt::QueuedConnection);
        });
        spotwright::app::set_quit_request_handler(
            [&workspace](const QString& signal_name) { workspace.quit_without_asking(signal_name); });
    }
    ~WorkspaceHooks() {
        spotwright::app::set_quit_request_handler(nullptr);
        log_config::set_log_notice_handler(nullptr);
    }
    WorkspaceHooks(const WorkspaceHooks&) = delete;
    WorkspaceHooks& operator=(const WorkspaceHooks&) = delete;
};

// A start that found a running instance but could not hand over to it: ending quietly would leave
// whoever started it looking at nothing. It says why on the console and in a window of its own,
// which stays until it is closed (or the process is asked to quit), and ends with status 1.
int refuse_start(const QString& why, core::log::Logger& log) {
    log.error("This start does not run: {}", why.toStdString());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Spotwright is already running"), why,
                    QMessageBox::Close);
    // The box runs an event loop of its own, which a quit request ends.
    spotwright::app::install_quit_signal_handlers(qApp);
    spotwright::app::set_quit_request_handler([&box](const QString&) { box.reject(); });
    log.info("Alert shown: Spotwright is already running (danger)");
    box.exec();
    spotwright::app::set_quit_request_handler(nullptr);
    return 1;
}

QString assets_dir() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("assets"));
}

int run_server(int argc, char** argv) {
    bool hook_installed = false;
    try {
        // The argument list as given; the application object removes the options Qt understands.
        const std::vector<std::string> args(argv, argv + argc);
        // Before anything needs a display: the probe below and the application object each do.
        if (const std::optional<QString> option = unknown_option_before_qt(argc, argv)) {
            std::fputs(unknown_option_text(*option).c_str(), stderr);
            return UNKNOWN_OPTION_EXIT;
        }
        const InterfaceScaleAtStart interface_scale = apply_interface_scale(argc, argv);
        spotwright::app::SpotwrightApplication app(argc, argv);
        // A mistyped option ends the start before anything of the show does: no log, no lock, no
        // window that would take the show machine's place on the wire.
        if (const std::optional<QString> option = unknown_option(QCoreApplication::arguments())) {
            std::fputs(unknown_option_text(*option).c_str(), stderr);
            return UNKNOWN_OPTION_EXIT;
        }
        QCoreApplication::setApplicationName(QString::fromLatin1(core::app_paths::APP_NAME));
        QCoreApplication::setOrganizationName(QString::fromLatin1(core::app_paths::APP_NAME));
        QLocale::setDefault(QLocale(QLocale::English));

        log_config::setup_logging(verbose_requested(args));
        log_config::install_excepthook();
        hook_installed = true;
        auto& LOG = core::log::get_logger("spotwright.startup");
        LOG.info("Spotwright server starting (v{})", core::app_paths::APP_VERSION);
        // Before the first Qt Quick window exists.
        ui::qml_shell::pick_scene_graph_backend(
            interface_scale.scene_graph ? *interface_scale.scene_graph : ui::qml_shell::probe_scene_graph());

        const auto activity = core::macos_power::begin_process_activity();
        app.setProperty(POWER_ACTIVITY_PROPERTY,
                        activity ? QVariant::fromValue(reinterpret_cast<quintptr>(activity)) : QVariant());

        // Read before this run writes a marker of its own, so it sees only what an earlier run left.
        const bool crashed = log_config::session_crashed();
        // What Qt took for itself is gone from the application's list by now.
        const std::optional<std::filesystem::path> project_arg =
            command_line_project(std::vector<std::string>(argv, argv + argc), LOG);

        QFont font(QStringLiteral("Segoe UI"), 9);
        font.setHintingPreference(QFont::PreferFullHinting);
        QApplication::setFont(font);
        QApplication::setStyle(QStringLiteral("Fusion"));
        ui::qml_shell::theme::apply_dark_theme(app);
        QApplication::setWindowIcon(
            QIcon(QDir(assets_dir()).absoluteFilePath(QString::fromLatin1(APP_ICON_FILE))));

        auto* instance_guard = new core::SingleInstanceGuard(QString::fromLatin1(INSTANCE_APP_ID), &app);
        // A second start hands over to the running instance (with its project, when it names one)
        // and leaves its marker alone.
        if (!instance_guard->acquire_or_notify(project_arg)) {
            if (const std::optional<QString>& fault = instance_guard->handover_fault())
                return refuse_start(*fault, LOG);
            return 0;
        }
        // Installed before the window loads, so a quit request that comes once the window is up is
        // never lost; one that comes earlier waits for the event loop and then quits in order.
        spotwright::app::install_quit_signal_handlers(&app);

        log_config::write_session_marker();
        core::fixture_catalog::seed_builtin_fixtures();
        // Decided once, before any PTZ backend exists.
        video::ptz::init_onvif_client();
        ui::qml_shell::registry::setup();

        // This failure is reported here; the next start must not offer crash recovery for it.
        const auto workspace_step = [&LOG](const auto& step) {
            try {
                step();
            } catch (...) {
                LOG.exception("Failed to start single-engine QML workspace");
                remove_marker_at_quit(LOG);
                throw;
            }
        };
        // Declared after `app`, so it is destroyed before the application object.
        std::optional<workspace::ServerQmlWorkspace> built;
        workspace_step([&] { built.emplace(&app); });
        workspace::ServerQmlWorkspace& workspace = *built;
        // Declared after the workspace, so its hooks go before it does.
        const WorkspaceHooks hooks(workspace);
        // Until the window is up, what the start has to say waits for it.
        workspace.runtime_bridge()->hold_requests();
        // A data disk that is full or read-only: the show runs on, and whoever sits at it is told.
        if (const std::optional<QString>& warning = instance_guard->lock_warning())
            workspace.runtime_bridge()->show_alert(QString::fromLatin1(INSTANCE_LOCK_ALERT_TITLE), *warning,
                                                   QStringLiteral("warning"));
        if (interface_scale.changed) tell_changed_interface_size(workspace, *interface_scale.changed, LOG);
        // A show machine that restarts is back on the wire and listening for its remote clients
        // before its window loads, which takes most of the start.
        workspace.open_at_start(project_arg);
        workspace_step([&] { workspace.build_engine(); });
        // After the open, since it offers the last show only when nothing was opened here.
        if (crashed) {
            workspace.showCrashRecovery();
            // Asked once: a later start must not ask about this crash again.
            log_config::clear_crashed_session_markers();
        }

        QObject::connect(instance_guard, &core::SingleInstanceGuard::activationRequested, &workspace,
                         &workspace::ServerQmlWorkspace::raise_and_activate);
        // A later start's project opens here as File > Open would, after the question a live show or
        // unsaved changes call for.
        QObject::connect(instance_guard, &core::SingleInstanceGuard::openRequested, &workspace,
                         [&workspace, &LOG](const std::filesystem::path& path) {
                             LOG.info("Opening {} handed over by a later start",
                                      core::file_names::shown_utf8(path));
                             workspace.open_handed_over_project(path);
                         });
        // Qt calls these in the order of connection: subsystems first, then the marker, then the lock.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &workspace,
                         &workspace::ServerQmlWorkspace::shutdown);
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&LOG] { remove_marker_at_quit(LOG); });
        QObject::connect(&app, &QCoreApplication::aboutToQuit, instance_guard,
                         &core::SingleInstanceGuard::release);

        int exit_code = 0;
        try {
            exit_code = app.exec();
        } catch (...) {
            remove_marker_at_quit(LOG);
            throw;
        }
        remove_marker_at_quit(LOG);
        return exit_code;
    } catch (...) {
        if (hook_installed) {
            log_config::report_unhandled_exception(std::current_exception());
        } else {
            std::fprintf(stderr, "%s\n", core::log::describe_exception(std::current_exception()).c_str());
        }
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    apply_default_logging_rules();
    if (spotwright::app::is_worker_start(argc, argv)) return spotwright::app::run_worker_child(argc, argv);
    // No application object, log, instance guard or window: the answer and the end.
    if (const auto answer = information_asked(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return run_server(argc, argv);
}
