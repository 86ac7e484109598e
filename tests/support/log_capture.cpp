#include "log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include "core/log/log_sinks.h"

namespace spotwright::test {

struct LogCapture::Impl : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;  // guards lines
    std::vector<std::string> lines;
    std::optional<core::log::Level> previous_root;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string line(core::log::level_name(core::log::from_spdlog_level(msg.level)));
        line += ' ';
        line.append(msg.logger_name.data(), msg.logger_name.size());
        line += ": ";
        line.append(msg.payload.data(), msg.payload.size());
        std::lock_guard lock(lines_mutex);
        lines.push_back(std::move(line));
    }
    void flush_() override {}
};

LogCapture::LogCapture(core::log::Level level) : _impl(std::make_shared<Impl>()) {
    _impl->set_level(core::log::to_spdlog_level(level));
    auto& root = core::log::root_logger();
    _impl->previous_root = root.level();
    if (!root.level()) root.set_level(core::log::Level::Debug);
    core::log::attach_sink(_impl);
}

LogCapture::~LogCapture() {
    core::log::detach_sink(_impl);
    core::log::root_logger().set_level(_impl->previous_root);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(_impl->lines_mutex);
    return _impl->lines;
}

int LogCapture::count(const std::string& text) const {
    std::lock_guard lock(_impl->lines_mutex);
    int n = 0;
    for (const auto& line : _impl->lines) {
        if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(_impl->lines_mutex);
    _impl->lines.clear();
}

}  // namespace spotwright::test
