#include "core/log_config.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/app_paths.h"
#include "core/log/log.h"
#include "core/log/log_sinks.h"
#include "core/log/session_log_file.h"

namespace spotwright::core::log_config {

namespace {

// The installed handler: logs "Unhandled exception" at CRITICAL on "spotwright.crash" with the error
// report, then calls the previously installed handler, if any.
void crash_hook(std::exception_ptr error);

void configure_module_levels();

}  // namespace

namespace fs = std::filesystem;
using core::log::Level;

namespace {

// Written by setup_logging; the log folder and file change again only when the session log moves
// (from the thread that logged), so they are read under g_state_mutex.
bool _configured = false;
std::mutex g_state_mutex;  // guards _log_dir, _log_file, _marker
std::optional<fs::path> _log_dir;
std::optional<fs::path> _log_file;
// The marker this session wrote (a file it created), until it is removed.
std::optional<fs::path> _marker;
// The two places a session log goes: the data folder's "logs" (when it could be resolved) and the
// temporary folder's; set once by setup_logging.
std::vector<fs::path> g_log_places;
// The markers an earlier session left, in either place, as session_crashed found them.
std::vector<fs::path> g_crashed_markers;
// The console sink, and the level the session file writes at: the console takes that level once no
// file can be written.
std::weak_ptr<spdlog::sinks::sink> g_console;
Level g_file_level = Level::Info;

std::mutex g_notice_mutex;  // guards g_notice_handler, g_pending_notices
LogNoticeHandler g_notice_handler;
std::vector<std::string> g_pending_notices;

std::mutex g_hook_mutex;  // guards g_installed_hook, _orig_excepthook
ExceptHook g_installed_hook;
ExceptHook _orig_excepthook;
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<bool> g_terminating{false};

std::string format_local(std::time_t seconds, const char* pattern) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), pattern, &local);
    return buffer;
}

void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    Level level = Level::Debug;
    switch (type) {
        case QtDebugMsg:
            level = Level::Debug;
            break;
        case QtInfoMsg:
            level = Level::Info;
            break;
        case QtWarningMsg:
            level = Level::Warning;
            break;
        case QtCriticalMsg:
            level = Level::Error;
            break;
        case QtFatalMsg:
            level = Level::Critical;
            break;
    }
    const char* category = context.category != nullptr ? context.category : "default";
    const std::string name = std::string_view(category) == "default" ? "qt" : category;
    core::log::get_logger(name).log_with_error(level, message.toStdString(), nullptr);
    if (type == QtFatalMsg) std::abort();
}

// Runs under the session file's lock (SessionLogFile::Fallback): says once on the console and to
// whoever set a notice handler where the session log went, without logging.
void on_session_log_moved(const SessionLogMove& move) {
    const std::string notice = session_log_move_notice(move);
    {
        std::lock_guard lock(g_state_mutex);
        _log_file = move.to;
        if (move.to) _log_dir = move.to->parent_path();
    }
    if (const auto console = g_console.lock()) {
        spdlog::details::log_msg line("core.log_config", spdlog::level::warn, spdlog::string_view_t(notice));
        try {
            console->log(line);
            console->flush();
        } catch (...) {
            // No console either: the notice still reaches the handler.
        }
        if (!move.to) console->set_level(core::log::to_spdlog_level(g_file_level));
    }
    LogNoticeHandler handler;
    {
        std::lock_guard lock(g_notice_mutex);
        if (g_notice_handler) {
            handler = g_notice_handler;
        } else {
            g_pending_notices.push_back(notice);
        }
    }
    if (handler) handler(notice);
}

void terminate_handler() {
    if (!g_terminating.exchange(true)) {
        if (std::exception_ptr error = std::current_exception()) report_unhandled_exception(error);
    }
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

}  // namespace

std::string detail::format_marker_time(std::chrono::system_clock::time_point when) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    long fraction = static_cast<long>(micros % 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out = buffer;
    if (fraction != 0) {
        char frac[16];
        std::snprintf(frac, sizeof(frac), ".%06ld", fraction);
        out += frac;
    }
    out += "+00:00";
    return out;
}

fs::path setup_logging(bool verbose) {
    if (_configured) return get_log_dir();

    // The first choice: "logs" in the per-user data folder (which falls back to the temporary folder
    // on its own). If even that cannot be resolved, the temporary fallback below is all there is.
    std::optional<fs::path> first_choice;
    try {
        first_choice = app_paths::get_user_data_dir() / LOG_DIR_NAME;
    } catch (const fs::filesystem_error&) {
        first_choice.reset();
    }
    const fs::path fallback = app_paths::temp_app_dir_path() / LOG_DIR_NAME;
    {
        std::lock_guard lock(g_state_mutex);
        _log_dir = first_choice.value_or(fallback);
        g_log_places.clear();
        if (first_choice && *first_choice != fallback) g_log_places.push_back(*first_choice);
        g_log_places.push_back(fallback);
    }

    auto& root = core::log::root_logger();
    core::log::detach_all_sinks();
    root.set_level(Level::Debug);

    const Level file_level = verbose ? Level::Debug : Level::Info;
    const std::string stamp = format_local(std::time(nullptr), "%Y%m%d-%H%M%S");

    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_formatter(core::log::make_console_formatter());
    console->set_level(core::log::to_spdlog_level(verbose ? Level::Debug : Level::Warning));
    core::log::attach_sink(console);
    g_console = console;
    g_file_level = file_level;

    {
        std::lock_guard lock(g_state_mutex);
        _log_file.reset();
    }
    std::vector<fs::path> candidates;
    if (first_choice) candidates.push_back(*first_choice);
    candidates.push_back(fallback);
    for (const auto& candidate : candidates) {
        try {
            // The temporary folder is every account's: this account's folder there is checked first.
            if (candidate == fallback) app_paths::temp_app_dir();
            fs::create_directories(candidate);
            const fs::path file = candidate / ("spotwright-" + stamp + ".log");
            // A disk that lets the file be made but takes none of its lines (a full one) is found
            // at the first line: the session then goes on in the fallback.
            SessionLogFile::Fallback moves{candidate == fallback ? fs::path() : fallback,
                                           on_session_log_moved, [](const fs::path& folder) {
                                               app_paths::temp_app_dir();
                                               fs::create_directories(folder);
                                           }};
            auto sink = std::make_shared<SessionLogFile>(
                file, SessionLogFile::Limits{MAX_LOG_FILE_BYTES, MAX_SESSION_PARTS},
                [] { detail::cleanup_old_sessions(get_log_dir()); }, std::move(moves));
            sink->set_formatter(core::log::make_file_formatter());
            sink->set_level(core::log::to_spdlog_level(file_level));
            core::log::attach_sink(sink);
            std::lock_guard lock(g_state_mutex);
            _log_dir = candidate;
            _log_file = file;
            break;
        } catch (const fs::filesystem_error&) {
            continue;
        } catch (const spdlog::spdlog_ex&) {
            continue;  // the file could not be opened there
        }
    }
    if (!get_log_file()) {
        root.warning("Could not open a log file; logging to console only.");
        // The window tells it too: whoever sits at the show machine reads no console.
        std::lock_guard lock(g_notice_mutex);
        g_pending_notices.push_back(
            "No session log file could be opened in " +
            (first_choice ? first_choice->string() + " nor in " : std::string()) + fallback.string() +
            "; this session logs to the console only, and Export Logs will not hold it.");
    }

    qInstallMessageHandler(qt_message_handler);
    configure_module_levels();
    detail::cleanup_old_sessions(get_log_dir());
    _configured = true;
    return get_log_dir();
}

void set_log_notice_handler(LogNoticeHandler handler) {
    std::vector<std::string> pending;
    {
        std::lock_guard lock(g_notice_mutex);
        g_notice_handler = handler;
        if (handler) pending.swap(g_pending_notices);
    }
    for (const std::string& notice : pending) handler(notice);
}

void detail::reset_for_tests() {
    _configured = false;
    {
        std::lock_guard lock(g_state_mutex);
        _log_dir.reset();
        _log_file.reset();
        _marker.reset();
        g_log_places.clear();
        g_crashed_markers.clear();
    }
    {
        std::lock_guard lock(g_notice_mutex);
        g_notice_handler = nullptr;
        g_pending_notices.clear();
    }
    g_console.reset();
    core::log::detach_all_sinks();
}

namespace {

void configure_module_levels() {
    // Outside libraries whose chatter stays out of the log even when verbose: Qt's image readers and
    // its network stack. Nothing here plays the COM or asynchronous-I/O roles.
    for (const char* name : {"qt.gui.imageio", "qt.network"}) {
        core::log::get_logger(name).set_level(Level::Warning);
    }
}

}  // namespace

void detail::cleanup_old_sessions(const fs::path& log_dir) {
    struct Entry {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(log_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (fnmatch("spotwright-*.log", name.c_str(), 0) != 0) continue;
        std::error_code time_ec;
        const auto modified = fs::last_write_time(it->path(), time_ec);
        if (time_ec) continue;  // gone between the listing and now
        entries.push_back({it->path(), modified});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    std::size_t surplus = entries.size() > static_cast<std::size_t>(MAX_KEPT_SESSIONS)
                              ? entries.size() - static_cast<std::size_t>(MAX_KEPT_SESSIONS)
                              : 0;
    for (std::size_t i = 0; i < surplus; ++i) {
        std::error_code remove_ec;
        fs::remove(entries[i].path, remove_ec);
        if (remove_ec) return;  // the first failure ends the pruning quietly
    }
}

namespace {

std::optional<fs::path> current_log_dir() {
    std::lock_guard lock(g_state_mutex);
    return _log_dir;
}

}  // namespace

fs::path get_log_dir() {
    const std::optional<fs::path> dir = current_log_dir();
    if (!dir) throw std::runtime_error("setup_logging() has not been called yet");
    return *dir;
}

std::optional<fs::path> get_log_file() {
    std::lock_guard lock(g_state_mutex);
    return _log_file;
}

namespace {

// Whether a marker an earlier session of this user left is at `path`: a regular file of this user's,
// looked at without following a link (the temporary folder is everyone's).
bool is_marker(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

// The marker's text, read without following a link or waiting on a FIFO; none for anything but a
// regular file or when it cannot be read.
std::optional<std::string> read_marker(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    while (ok && text.size() < 64 * 1024) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace

bool session_crashed() {
    std::lock_guard lock(g_state_mutex);
    if (!_log_dir) return false;
    // A session whose data disk was full kept its marker in the temporary folder: both places count.
    g_crashed_markers.clear();
    for (const fs::path& place : g_log_places)
        if (is_marker(place / SESSION_MARKER)) g_crashed_markers.push_back(place / SESSION_MARKER);
    return !g_crashed_markers.empty();
}

void clear_crashed_session_markers() {
    std::vector<fs::path> markers;
    std::optional<fs::path> own;
    {
        std::lock_guard lock(g_state_mutex);
        markers.swap(g_crashed_markers);
        own = _marker;
    }
    for (const fs::path& marker : markers) {
        if (own && marker == *own) continue;  // replaced by this session's own
        std::error_code ignored;              // one that cannot go (a read-only disk) is asked about again
        if (is_marker(marker)) fs::remove(marker, ignored);
    }
}

std::vector<fs::path> log_places() {
    std::lock_guard lock(g_state_mutex);
    return g_log_places;
}

std::optional<fs::path> get_crashed_session_log() {
    std::vector<fs::path> markers;
    {
        std::lock_guard lock(g_state_mutex);
        if (!_log_dir) return std::nullopt;
        for (const fs::path& place : g_log_places) markers.push_back(place / SESSION_MARKER);
    }
    for (const fs::path& marker : markers) {
        if (!is_marker(marker)) continue;
        const std::optional<std::string> text = read_marker(marker);
        if (!text) return std::nullopt;
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("logfile=", 0) != 0) continue;
            std::string name = line.substr(8);
            const auto not_space = [](unsigned char c) { return !std::isspace(c); };
            name.erase(name.begin(), std::find_if(name.begin(), name.end(), not_space));
            name.erase(std::find_if(name.rbegin(), name.rend(), not_space).base(), name.end());
            // Empty would name the log folder itself; a path would lead out of it.
            if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
            const fs::path path = marker.parent_path() / name;
            std::error_code ec;
            if (fs::is_regular_file(fs::symlink_status(path, ec))) return path;
            return std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void write_session_marker() {
    const std::optional<fs::path> dir = current_log_dir();
    if (!dir) return;
    std::string text = "pid=" + std::to_string(::getpid()) + "\n";
    text += "started=" + detail::format_marker_time(std::chrono::system_clock::now()) + "\n";
    if (const std::optional<fs::path> file = get_log_file())
        text += "logfile=" + file->filename().string() + "\n";
    const fs::path marker = *dir / SESSION_MARKER;
    // Whatever stands at the name goes first (an old marker, or a FIFO or a link someone put there,
    // which opening would wait on or write through); the marker is then made anew, never opened.
    if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;  // a failure to write is of no consequence beyond a missed recovery offer
    {
        // Made, even where a full disk takes none of its bytes: it is this session's to remove.
        std::lock_guard lock(g_state_mutex);
        _marker = marker;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

void remove_session_marker() {
    std::optional<fs::path> marker;
    {
        std::lock_guard lock(g_state_mutex);
        marker = _marker;
    }
    // A marker this session never made (a read-only disk took none) is nothing to remove; asking
    // such a disk to remove it would fail even though nothing is there.
    if (!marker) return;
    std::error_code ec;
    fs::remove(*marker, ec);
    if (ec) {
        std::error_code ignored;
        if (fs::exists(*marker, ignored)) throw fs::filesystem_error("cannot remove", *marker, ec);
    }
    std::lock_guard lock(g_state_mutex);
    _marker.reset();
}

void install_excepthook() {
    {
        std::lock_guard lock(g_hook_mutex);
        _orig_excepthook = g_installed_hook;
        g_installed_hook = crash_hook;
    }
    g_previous_terminate = std::set_terminate(terminate_handler);
}

namespace {

void crash_hook(std::exception_ptr error) {
    core::log::get_logger("spotwright.crash").log_with_error(Level::Critical, "Unhandled exception", error);
    ExceptHook original;
    {
        std::lock_guard lock(g_hook_mutex);
        original = _orig_excepthook;
    }
    if (original) original(error);
}

}  // namespace

void report_unhandled_exception(std::exception_ptr error) {
    if (!error) return;
    ExceptHook handler;
    {
        std::lock_guard lock(g_hook_mutex);
        handler = g_installed_hook;
    }
    if (handler) {
        handler(error);
    } else {
        core::log::get_logger("spotwright.crash")
            .log_with_error(Level::Critical, "Unhandled exception", error);
    }
}

void detail::set_orig_excepthook_for_tests(ExceptHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_installed_hook = std::move(hook);
}

}  // namespace spotwright::core::log_config
