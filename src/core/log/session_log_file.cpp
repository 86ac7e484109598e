#include "core/log/session_log_file.h"

#include <fmt/format.h>

#include <algorithm>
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

SessionLogFile::SessionLogFile(fs::path first, Limits limits, std::function<void()> after_new_part)
    : _first(std::move(first)),
      _limits(limits),
      _after_new_part(std::move(after_new_part)),
      _file(std::make_unique<spdlog::details::file_helper>()) {
    _file->open(_first.string(), false);
    _size = _file->size();  // two starts within one second share the file
    _parts.push_back(_first);
}

SessionLogFile::~SessionLogFile() = default;

fs::path SessionLogFile::current_part() {
    std::lock_guard lock(mutex_);
    return _parts.back();
}

void SessionLogFile::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (_limits.max_parts >= 2 && _size > 0 && _size + formatted.size() > _limits.max_bytes &&
        _size >= _retry_at) {
        _next_part();
    }
    _file->write(formatted);
    _size += formatted.size();
}

void SessionLogFile::flush_() {
    _file->flush();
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
