// The session log file, cut into parts of a bounded size: when a record would take the current part
// past `max_bytes`, the session goes on in a new part beside it. The first part is the session file
// ("spotwright-20240131-174502.log"); later parts add their number ("spotwright-20240131-174502_000002.log"),
// so that the parts of all sessions sort by name in the order they were written and each one still
// matches "spotwright-*.log" (the log folder's pruning and the log export take them as session files).
// The session keeps its first part (the start-up) and its newest `max_parts - 1`; the parts between are
// deleted as newer ones begin, and every new part runs `after_new_part` (the folder's pruning).
//
// Every record is flushed as it is written. When the file cannot take one (a full disk, a failing
// one), the session goes on in a file of the same name in the fallback folder, the record and a line
// that says so first; where that fails too, or with no fallback, it keeps no file any more. Either
// way `on_moved` is told once per move.
//
// A sink of the root logger: records arrive from any thread, one whole record at a time under the
// sink's lock, and `after_new_part` and `on_moved` run under it (they must not log).
#pragma once

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace spotwright::core::log_config {

// The name of part `number` (1 is the session file itself) of the session file `first`.
std::filesystem::path session_part_path(const std::filesystem::path& first, int number);

// A move of the session log: the file it could not write, the one it goes on in (none: no file at
// all) and why, in the system's words ("No space left on device").
struct SessionLogMove {
    std::filesystem::path from;
    std::optional<std::filesystem::path> to;
    std::string reason;
};

// What a move means, in one sentence for the log, the console and the window.
std::string session_log_move_notice(const SessionLogMove& move);

class SessionLogFile final : public spdlog::sinks::base_sink<std::mutex> {
public:
    struct Limits {
        std::size_t max_bytes = 0;  // per part; a record longer than this gets a part of its own
        int max_parts = 1;          // of one session, the first included; at least 2 to rotate
    };
    struct Fallback {
        std::filesystem::path folder;  // empty: none; created when the session moves there
        std::function<void(const SessionLogMove&)> on_moved;
        // Makes `folder` (throwing std::filesystem::filesystem_error when it cannot be used); none:
        // it is created as it is. Runs under the sink's lock: must not log.
        std::function<void(const std::filesystem::path&)> make_folder;
    };

    // Opens `first` for appending (created when missing). Throws spdlog::spdlog_ex when it cannot.
    SessionLogFile(std::filesystem::path first, Limits limits, std::function<void()> after_new_part = {},
                   Fallback fallback = {});
    ~SessionLogFile() override;

    // The part being written now; none once no file can be written.
    std::optional<std::filesystem::path> current_part();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // requires the sink's lock. Goes on in the next part; when it cannot be opened, stays in this
    // one and tries again only after another eighth of the limit.
    void _next_part();
    // requires the sink's lock. `_file` failed to take `record` for `reason`: goes on in the fallback
    // folder with the notice and `record`, or without a file.
    void _move(const spdlog::details::log_msg& msg, const spdlog::memory_buf_t& record, std::string reason);

    std::filesystem::path _first;
    const Limits _limits;
    const std::function<void()> _after_new_part;
    Fallback _fallback;
    std::unique_ptr<spdlog::details::file_helper> _file;
    std::size_t _size = 0;
    std::size_t _retry_at = 0;                  // after a failed new part: the size at which to try again
    int _number = 1;                            // of the current part
    std::vector<std::filesystem::path> _parts;  // of this session, oldest first
};

}  // namespace spotwright::core::log_config
