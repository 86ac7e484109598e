// The sinks attached to the root logger. Only the session set-up (log_config) and tests attach and
// detach them; every record that passes its logger's threshold goes to each attached sink, and each
// sink drops what is below its own level.
#pragma once

#include <spdlog/sinks/sink.h>

#include <memory>
#include <vector>

#include "core/log/log.h"

namespace spotwright::core::log {

void attach_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void detach_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
void detach_all_sinks();
std::vector<std::shared_ptr<spdlog::sinks::sink>> attached_sinks();

// spdlog's level for one of ours (used to give a sink its threshold).
spdlog::level::level_enum to_spdlog_level(Level level);
Level from_spdlog_level(spdlog::level::level_enum level);

// The layout of session file lines: "2026-01-02 03:04:05 WARNING  [dmx.engine] message".
std::unique_ptr<spdlog::formatter> make_file_formatter();
// The layout of console lines: "WARNING  dmx.engine: message".
std::unique_ptr<spdlog::formatter> make_console_formatter();

}  // namespace spotwright::core::log
