#include "core/log/session_log_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace spotwright::core::log_config {

namespace fs = std::filesystem;

fs::path session_part_path(const fs::path& first, int number) {
    if (number <= 1) return first;
    // "_" sorts after "." ("spotwright-STAMP.log" first) and before the next second's stamp; six
    // digits keep the numbers in order far past any session's life.
    return first.parent_path() /
           fmt::format("{}_{:06d}{}", first.stem().string(), number, first.extension().string());
}

std::string session_log_move_notice(const SessionLogMove& move) {
    std::string text =
        "The session log cannot be written to " + move.from.string() + " (" + move.reason + "); ";
    if (move.to) return text + "it goes on in " + move.to->string() + ".";
    return text + "the rest of this session is logged on the console only.";
}

namespace {

// The system's words for the error that made the last write or flush fail (errno, read before
// anything else can change it), or the library's own text.
std::string failure_reason(int error_number, const spdlog::spdlog_ex& failure) {
    if (error_number != 0) return std::generic_category().message(error_number);
    return failure.what();
}

}  // namespace

SessionLogFile::SessionLogFile(fs::path first, Limits limits, std::function<void()> after_new_part,
                               Fallback fallback)
    : _first(std::move(first)),
      _limits(limits),
      _after_new_part(std::move(after_new_part)),
      _fallback(std::move(fallback)),
      _file(std::make_unique<spdlog::details::file_helper>()) {
    _file->open(_first.string(), false);
    _size = _file->size();  // two starts within one second share the file
    _parts.push_back(_first);
}

SessionLogFile::~SessionLogFile() = default;

std::optional<fs::path> SessionLogFile::current_part() {
    std::lock_guard lock(mutex_);
    if (!_file) return std::nullopt;
    return _parts.back();
}

void SessionLogFile::sink_it_(const spdlog::details::log_msg& msg) {
    if (!_file) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (_limits.max_parts >= 2 && _size > 0 && _size + formatted.size() > _limits.max_bytes &&
        _size >= _retry_at) {
        _next_part();
    }
    // Flushed here, so a disk that takes the file's name but none of its bytes (a full one) is found
    // at the record that did not reach it, not never.
    try {
        _file->write(formatted);
        _file->flush();
    } catch (const spdlog::spdlog_ex& failure) {
        const int error_number = errno;
        _move(msg, formatted, failure_reason(error_number, failure));
        return;
    }
    _size += formatted.size();
}

void SessionLogFile::flush_() {
    if (_file) _file->flush();
}

void SessionLogFile::_move(const spdlog::details::log_msg& msg, const spdlog::memory_buf_t& record,
                           std::string reason) {
    SessionLogMove move{_parts.back(), std::nullopt, std::move(reason)};
    _file.reset();  // what the full disk kept of its buffer is lost with it
    // A file the disk took none of says nothing: it would only stand beside the real one (or in
    // place of any) in the folder and in every export.
    std::error_code unused;
    if (fs::is_regular_file(move.from, unused) && fs::file_size(move.from, unused) == 0)
        fs::remove(move.from, unused);
    const fs::path next = _fallback.folder.empty() ? fs::path() : _fallback.folder / _first.filename();
    if (!next.empty() && next != move.from) {
        try {
            if (_fallback.make_folder) {
                _fallback.make_folder(_fallback.folder);
            } else {
                std::error_code ignored;  // an open in a folder that is not there fails below
                fs::create_directories(_fallback.folder, ignored);
            }
            auto file = std::make_unique<spdlog::details::file_helper>();
            file->open(next.string(), false);
            move.to = next;
            spdlog::memory_buf_t notice;
            const std::string text = session_log_move_notice(move);
            spdlog::details::log_msg line(msg.time, spdlog::source_loc{}, "core.log_config",
                                          spdlog::level::warn, spdlog::string_view_t(text));
            formatter_->format(line, notice);
            file->write(notice);
            file->write(record);
            file->flush();
            _file = std::move(file);
            _size = _file->size();
        } catch (const std::exception&) {  // the file cannot be opened, or the folder not used
            _file.reset();
            move.to.reset();
        }
    }
    if (_file) {
        _first = next;
        _number = 1;
        _retry_at = 0;
        _parts = {next};
    }
    // The fallback is taken once: when it fails too, the session keeps no file.
    _fallback.folder.clear();
    if (_fallback.on_moved) _fallback.on_moved(move);
}

void SessionLogFile::_next_part() {
    const fs::path next = session_part_path(_first, _number + 1);
    auto file = std::make_unique<spdlog::details::file_helper>();
    try {
        file->open(next.string(), false);
    } catch (const spdlog::spdlog_ex&) {
        _retry_at = _size + std::max<std::size_t>(1, _limits.max_bytes / 8);
        return;
    }
    _file = std::move(file);
    _size = _file->size();
    _retry_at = 0;
    ++_number;
    _parts.push_back(next);
    // The first part and the newest ones stay; what lies between goes, oldest first.
    while (_parts.size() > static_cast<std::size_t>(_limits.max_parts)) {
        std::error_code ignored;  // a part that cannot go is left to the folder's pruning
        fs::remove(_parts[1], ignored);
        _parts.erase(_parts.begin() + 1);
    }
    if (_after_new_part) _after_new_part();
}

}  // namespace spotwright::core::log_config
