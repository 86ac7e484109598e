// The logging facility every module logs through: loggers by dotted name in a tree below the root
// logger, thresholds inherited by name, and the sinks on the root logger (set up by log_config).
//
// Usage, one logger per module named after its module path:
//     static auto& LOG = spotwright::core::log::get_logger("dmx.engine");
//     LOG.warning("Universe {} has no sender", universe);
// Messages are fmt templates ("{}", "{:.3f}", "'{}'" where a quoted representation is wanted). A call
// below the logger's effective threshold returns before the template is filled.
//
// Thread-safety: get_logger and every logging call may be used from any thread; each sink writes a
// whole record at a time, so lines of different threads never interleave.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spotwright::core::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL".
std::string_view level_name(Level level);

// What an attached error report says: the error's kind, its message, and what is known of where it
// came from. Empty for a null pointer.
std::string describe_exception(std::exception_ptr error);

class Logger {
public:
    explicit Logger(std::string name);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The name written in log lines ("root" for the root logger).
    const std::string& name() const { return _name; }

    // A threshold of this logger's own, or none to inherit its nearest ancestor's.
    void set_level(std::optional<Level> level);
    std::optional<Level> level() const;
    Level effective_level() const;
    bool is_enabled_for(Level level) const {
        return static_cast<int>(level) >= static_cast<int>(effective_level());
    }

    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) {
        log(Level::Debug, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) {
        log(Level::Info, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warning(fmt::format_string<Args...> f, Args&&... args) {
        log(Level::Warning, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) {
        log(Level::Error, f, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void critical(fmt::format_string<Args...> f, Args&&... args) {
        log(Level::Critical, f, std::forward<Args>(args)...);
    }

    template <typename... Args>
    void log(Level level, fmt::format_string<Args...> f, Args&&... args) {
        if (!is_enabled_for(level)) return;
        _emit(level, fmt::format(f, std::forward<Args>(args)...), nullptr);
    }

    // Logs at `level` with the error currently being handled attached (call inside a catch block);
    // outside a catch block nothing is attached.
    template <typename... Args>
    void log_caught(Level level, fmt::format_string<Args...> f, Args&&... args) {
        if (!is_enabled_for(level)) return;
        _emit(level, fmt::format(f, std::forward<Args>(args)...), std::current_exception());
    }
    // ERROR with the error currently being handled attached.
    template <typename... Args>
    void exception(fmt::format_string<Args...> f, Args&&... args) {
        log_caught(Level::Error, f, std::forward<Args>(args)...);
    }

    // A record with a given error attached (for errors carried across threads).
    void log_with_error(Level level, std::string message, std::exception_ptr error);

    // Logs the message only the first time this logger sees `key` (for warnings that could repeat
    // every frame). Returns true when it was logged.
    bool log_once(Level level, std::string_view key, std::string message);
    // Forgets a key, so its next log_once logs again.
    void forget_once(std::string_view key);

    void _emit(Level level, std::string message, std::exception_ptr error);

private:
    std::string _name;
    std::atomic<int> _own_level{0};  // 0: none
    mutable std::atomic<unsigned> _cache_generation{0};
    mutable std::atomic<int> _cached_effective{0};
    struct Once;
    std::unique_ptr<Once> _once;
};

// The logger of that dotted name; the same object for the same name, created on first use. An empty
// name or "root" gives the root logger.
Logger& get_logger(std::string_view name);
Logger& root_logger();

}  // namespace spotwright::core::log
