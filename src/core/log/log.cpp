#include "core/log/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/formatter.h>

#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <typeinfo>

#include "core/log/cxx_abi.h"
#include "core/log/log_sinks.h"

namespace spotwright::core::log {

namespace {

constexpr const char* ROOT_NAME = "root";

// Bumped whenever any threshold changes, so loggers recompute their cached effective level.
std::atomic<unsigned> g_level_generation{1};

struct Registry {
    std::mutex mutex;  // guards loggers
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: loggers outlive static teardown
    return *instance;
}

struct SinkList {
    std::mutex mutex;  // guards sinks
    std::shared_ptr<const std::vector<std::shared_ptr<spdlog::sinks::sink>>> sinks =
        std::make_shared<std::vector<std::shared_ptr<spdlog::sinks::sink>>>();
};

SinkList& sink_list() {
    static SinkList* instance = new SinkList();
    return *instance;
}

std::shared_ptr<const std::vector<std::shared_ptr<spdlog::sinks::sink>>> current_sinks() {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    return list.sinks;
}

void describe_into(std::string& out, std::exception_ptr error, int depth) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        out += readable_type_name(typeid(e)) + ": " + e.what();
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            if (depth < 8) {
                out += "\nThe above error was raised while handling:\n";
                describe_into(out, std::current_exception(), depth + 1);
            }
        }
    } catch (...) {
        out += "unknown error (not derived from std::exception)";
    }
}

std::string_view level_label(spdlog::level::level_enum level) {
    return level_name(from_spdlog_level(level));
}

void append_padded_level(spdlog::memory_buf_t& dest, spdlog::level::level_enum level) {
    fmt::format_to(std::back_inserter(dest), "{:<8}", level_label(level));
}

class FileFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(msg.time);
        const std::tm local = spdlog::details::os::localtime(seconds);  // the platform's thread-safe form
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
        dest.append(std::string_view(stamp));
        dest.push_back(' ');
        append_padded_level(dest, msg.level);
        dest.append(std::string_view(" ["));
        dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
        dest.append(std::string_view("] "));
        dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
        dest.append(std::string_view(spdlog::details::os::default_eol));
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FileFormatter>(); }
};

class ConsoleFormatter final : public spdlog::formatter {
public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        append_padded_level(dest, msg.level);
        dest.push_back(' ');
        dest.append(msg.logger_name.data(), msg.logger_name.data() + msg.logger_name.size());
        dest.append(std::string_view(": "));
        dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
        dest.append(std::string_view(spdlog::details::os::default_eol));
    }
    std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<ConsoleFormatter>(); }
};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug:
            return "DEBUG";
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
        case Level::Critical:
            return "CRITICAL";
    }
    return "NOTSET";
}

std::string describe_exception(std::exception_ptr error) {
    if (!error) return {};
    std::string out;
    describe_into(out, error, 0);
    return out;
}

spdlog::level::level_enum to_spdlog_level(Level level) {
    switch (level) {
        case Level::Debug:
            return spdlog::level::debug;
        case Level::Info:
            return spdlog::level::info;
        case Level::Warning:
            return spdlog::level::warn;
        case Level::Error:
            return spdlog::level::err;
        case Level::Critical:
            return spdlog::level::critical;
    }
    return spdlog::level::debug;
}

Level from_spdlog_level(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug:
            return Level::Debug;
        case spdlog::level::info:
            return Level::Info;
        case spdlog::level::warn:
            return Level::Warning;
        case spdlog::level::err:
            return Level::Error;
        default:
            return Level::Critical;
    }
}

std::unique_ptr<spdlog::formatter> make_file_formatter() {
    return std::make_unique<FileFormatter>();
}
std::unique_ptr<spdlog::formatter> make_console_formatter() {
    return std::make_unique<ConsoleFormatter>();
}

void attach_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    auto next = std::make_shared<std::vector<std::shared_ptr<spdlog::sinks::sink>>>(*list.sinks);
    next->push_back(std::move(sink));
    list.sinks = std::move(next);
}

void detach_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    auto next = std::make_shared<std::vector<std::shared_ptr<spdlog::sinks::sink>>>(*list.sinks);
    std::erase(*next, sink);
    list.sinks = std::move(next);
}

void detach_all_sinks() {
    auto& list = sink_list();
    std::lock_guard lock(list.mutex);
    list.sinks = std::make_shared<std::vector<std::shared_ptr<spdlog::sinks::sink>>>();
}

std::vector<std::shared_ptr<spdlog::sinks::sink>> attached_sinks() {
    return *current_sinks();
}

// ---------------------------------------------------------------------------------------------------
// Logger

struct Logger::Once {
    std::mutex mutex;  // guards keys
    std::set<std::string, std::less<>> keys;
};

Logger::Logger(std::string name) : _name(std::move(name)), _once(std::make_unique<Once>()) {}

void Logger::set_level(std::optional<Level> level) {
    _own_level.store(level ? static_cast<int>(*level) : 0);
    g_level_generation.fetch_add(1);
}

std::optional<Level> Logger::level() const {
    const int own = _own_level.load();
    if (own == 0) return std::nullopt;
    return static_cast<Level>(own);
}

Level Logger::effective_level() const {
    const unsigned generation = g_level_generation.load(std::memory_order_acquire);
    if (_cache_generation.load(std::memory_order_acquire) == generation) {
        return static_cast<Level>(_cached_effective.load(std::memory_order_relaxed));
    }
    int effective = _own_level.load();
    if (effective == 0 && _name != ROOT_NAME) {
        // Nearest ancestor by dotted name with a threshold of its own, finally the root.
        std::string_view name = _name;
        auto& reg = registry();
        std::lock_guard lock(reg.mutex);
        while (effective == 0) {
            const std::size_t dot = name.rfind('.');
            if (dot == std::string_view::npos) break;
            name = name.substr(0, dot);
            auto it = reg.loggers.find(name);
            if (it != reg.loggers.end()) effective = it->second->_own_level.load();
        }
        if (effective == 0) {
            auto it = reg.loggers.find(std::string_view(ROOT_NAME));
            if (it != reg.loggers.end()) effective = it->second->_own_level.load();
        }
    }
    if (effective == 0) effective = static_cast<int>(Level::Warning);  // the root's threshold before set-up
    _cached_effective.store(effective, std::memory_order_relaxed);
    _cache_generation.store(generation, std::memory_order_release);
    return static_cast<Level>(effective);
}

void Logger::log_with_error(Level level, std::string message, std::exception_ptr error) {
    if (!is_enabled_for(level)) return;
    _emit(level, std::move(message), error);
}

bool Logger::log_once(Level level, std::string_view key, std::string message) {
    {
        std::lock_guard lock(_once->mutex);
        if (!_once->keys.emplace(key).second) return false;
    }
    log_with_error(level, std::move(message), nullptr);
    return true;
}

void Logger::forget_once(std::string_view key) {
    std::lock_guard lock(_once->mutex);
    auto it = _once->keys.find(key);
    if (it != _once->keys.end()) _once->keys.erase(it);
}

void Logger::_emit(Level level, std::string message, std::exception_ptr error) {
    if (error) {
        message += spdlog::details::os::default_eol;
        message += describe_exception(error);
    }
    const auto sinks = current_sinks();
    if (sinks->empty()) return;
    const auto spd_level = to_spdlog_level(level);
    spdlog::details::log_msg msg(spdlog::string_view_t(_name), spd_level, spdlog::string_view_t(message));
    for (const auto& sink : *sinks) {
        if (!sink->should_log(spd_level)) continue;
        try {
            sink->log(msg);
            sink->flush();
        } catch (...) {
            // A sink that cannot write (a full disk) must not take the caller down with it.
        }
    }
}

Logger& get_logger(std::string_view name) {
    if (name.empty()) name = ROOT_NAME;
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.loggers.find(name);
    if (it != reg.loggers.end()) return *it->second;
    auto logger = std::make_unique<Logger>(std::string(name));
    Logger& ref = *logger;
    reg.loggers.emplace(std::string(name), std::move(logger));
    return ref;
}

Logger& root_logger() {
    return get_logger(ROOT_NAME);
}

}  // namespace spotwright::core::log
