// Captures what reaches the root logger's sinks while it lives: each record as
// "LEVEL logger: message" (the console layout without padding), in order.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log/log.h"

namespace spotwright::test {

class LogCapture {
public:
    // Records at or above `level` are kept. The loggers' own thresholds still apply: the root is set
    // to DEBUG while the capture lives, unless it had a level of its own.
    explicit LogCapture(core::log::Level level = core::log::Level::Debug);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // How many records contain `text`.
    int count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear();

    struct Impl;

private:
    std::shared_ptr<Impl> _impl;
};

}  // namespace spotwright::test
