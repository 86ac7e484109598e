#include "dmx/sacn/sacn.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>
#include <utility>

namespace spotwright::dmx::sacn {

namespace {

std::mutex g_options_mutex;  // guards g_options
SacnTransportOptions g_options;

std::mutex g_prev_hook_mutex;  // guards g_prev_thread_excepthook
core::log_config::ThreadFailureHandler g_prev_thread_excepthook;

}  // namespace

std::optional<std::string> SacnConfig::validate() const {
    if (priority < MIN_PRIORITY || priority > MAX_PRIORITY) {
        return fmt::format("sACN priority {} is outside {}..{}", priority, MIN_PRIORITY, MAX_PRIORITY);
    }
    return std::nullopt;
}

core::log::Logger& sacn_log() {
    static core::log::Logger& logger = core::log::get_logger("dmx.sacn");
    return logger;
}

void ensure_sacn_setup() {
    static std::once_flag once;
    std::call_once(once, [] {
        sacn_log();
        // Our E1.31 code writes no log records of its own, so there is nothing to silence: its
        // failures reach us as errors and thread-failure reports.
        // Held across the swap: a report that reaches our handler at once waits for the previous
        // handler to be stored instead of finding none and being lost.
        std::lock_guard lock(g_prev_hook_mutex);
        g_prev_thread_excepthook =
            core::log_config::set_thread_failure_handler(detail::sacn_thread_excepthook);
    });
}

void detail::sacn_thread_excepthook(const core::log_config::ThreadFailureReport& report) {
    if (report.thread_name && report.thread_name->find(THREAD_MARKER) != std::string::npos) {
        sacn_log().warning(
            "sACN library thread '{}' raised {}: {} — sender will be recreated by health check",
            *report.thread_name, report.error_type.value_or("Exception"), report.error_value);
        return;
    }
    core::log_config::ThreadFailureHandler previous;
    {
        std::lock_guard lock(g_prev_hook_mutex);
        previous = g_prev_thread_excepthook;
    }
    if (previous) previous(report);
}

core::log_config::ThreadFailureHandler detail::set_prev_thread_excepthook_for_tests(
    core::log_config::ThreadFailureHandler handler) {
    std::lock_guard lock(g_prev_hook_mutex);
    return std::exchange(g_prev_thread_excepthook, std::move(handler));
}

void set_sacn_transport_options(SacnTransportOptions options) {
    std::lock_guard lock(g_options_mutex);
    g_options = std::move(options);
}

SacnTransportOptions sacn_transport_options() {
    std::lock_guard lock(g_options_mutex);
    return g_options;
}

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace spotwright::dmx::sacn
