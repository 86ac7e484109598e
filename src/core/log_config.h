// The session log: one file per run in the per-user log folder (with a fallback in the temporary
// folder, then the console alone), cut into parts of at most MAX_LOG_FILE_BYTES of which a session
// keeps its first and newest (session_log_file.h), the console sink, pruning to the newest 20 session
// files (parts count as files), the ".session_active" crash marker, and the hook that writes
// unhandled errors to "spotwright.crash".
//
// All functions run on the GUI thread during start-up and shutdown; the state they keep is written
// only by setup_logging.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace spotwright::core::log_config {

inline constexpr const char* LOG_DIR_NAME = "logs";
inline constexpr const char* LOG_FILE_FMT = "spotwright-%Y%m%d-%H%M%S.log";
inline constexpr int MAX_KEPT_SESSIONS = 20;
// One part of a session file; the log folder thus holds at most 20 of them.
inline constexpr std::size_t MAX_LOG_FILE_BYTES = 10 * 1024 * 1024;
// The parts one session keeps: its first and its newest, so a long or noisy session cannot push
// every earlier session's log out of the folder.
inline constexpr int MAX_SESSION_PARTS = 5;
inline constexpr const char* SESSION_MARKER = ".session_active";
inline constexpr const char* DATEFMT = "%Y-%m-%d %H:%M:%S";

// Configures the logging for this session and returns the log folder. Later calls return the same
// folder and change nothing (their `verbose` is ignored). A session file whose disk takes no more of
// it (a full one) goes on in the temporary fallback folder, or where that fails too, the console
// takes every line the file would have; each such move is said once on the console and to the
// notice handler.
std::filesystem::path setup_logging(bool verbose = false);

// The log folder; throws std::runtime_error("setup_logging() has not been called yet") before set-up.
// After a move of the session log, the folder it went to.
std::filesystem::path get_log_dir();
// The session file; none before set-up, when no file could be opened, or once none can be written.
std::optional<std::filesystem::path> get_log_file();

// Receives the notice of each move of the session log, in words for the user ("The session log
// cannot be written to ... (No space left on device); it goes on in ..."). Any thread may call it.
using LogNoticeHandler = std::function<void(const std::string& notice)>;
// Hands `handler` the notices of the moves so far at once, on this thread, then each later one on
// the thread that logged, inside the log's lock: the handler must not log (post the notice on). An
// empty handler keeps later notices for the next one.
void set_log_notice_handler(LogNoticeHandler handler);

// The places a session log may lie in: the data folder's "logs" (when it could be resolved), then the
// temporary folder's; none before set-up.
std::vector<std::filesystem::path> log_places();

// Whether an earlier session of this user left a marker in either log place (a regular file of this
// user's, links not followed); false before set-up. Remembers the markers it found.
bool session_crashed();
// Removes the markers session_crashed found, once the crash has been asked about, except the one this
// session has written in their place; one that cannot be removed stays.
void clear_crashed_session_markers();
// The log file named by the first "logfile=" line of an earlier session's marker, in that marker's
// folder, when it still exists. Never follows a link or waits on a FIFO at the marker.
std::optional<std::filesystem::path> get_crashed_session_log();
// Writes the marker (pid, start time, log file) anew: whatever stands at its name (an old marker, a
// FIFO, a link) is removed first, never opened or followed. Does nothing before set-up; ignores file
// errors.
void write_session_marker();
// Deletes the marker this session wrote; a missing marker, and one this session could not make, are
// fine; other failures throw filesystem_error. Does nothing before set-up.
void remove_session_marker();

// A handler for unhandled errors: receives the error (never null).
using ExceptHook = std::function<void(std::exception_ptr)>;

// Installs crash_hook as the process-wide handler (std::set_terminate and the handler that the
// application's event dispatch and the worker threads call), remembering the previous one.
void install_excepthook();
// What event dispatch and thread entry points call with an error that escaped them: the installed
// handler (or crash_hook's logging when none was installed).
void report_unhandled_exception(std::exception_ptr error);
namespace detail {
// Replaces the handler that install_excepthook will remember as the previous one (for tests).
void set_orig_excepthook_for_tests(ExceptHook hook);

// Forgets the session set-up and detaches every sink, so a test can set up again.
void reset_for_tests();
}  // namespace detail

namespace detail {
void cleanup_old_sessions(const std::filesystem::path& log_dir);

// The marker's "started=" form for a time: YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00 (UTC).
std::string format_marker_time(std::chrono::system_clock::time_point when);
}  // namespace detail

}  // namespace spotwright::core::log_config
