/*
 * Passes failures of threads to one process-wide handler that can be exchanged at run time.
 * make_thread_failure_report() turns a caught exception into a report, and report_thread_failure()
 * gives it to the handler then installed. The handler is shared between threads, so it is read and
 * replaced under one mutex.
 */
#include "core/thread_failure.h"

#include <mutex>
#include <typeinfo>

#include "core/log/cxx_abi.h"
#include "core/log_config.h"

namespace spotwright::core::log_config {

namespace {

void default_handler(const ThreadFailureReport& report) {
    if (report.error) core::log_config::report_unhandled_exception(report.error);
}

std::mutex& handler_mutex() {  // guards the installed handler
    // A function-local static is built on first use, by one thread only, so it is ready even for
    // calls made during static initialisation.
    static std::mutex mutex;
    return mutex;
}

ThreadFailureHandler& installed_handler() {  // requires handler_mutex()
    static ThreadFailureHandler handler = default_handler;
    return handler;
}

}  // namespace

ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler) {
    std::lock_guard lock(handler_mutex());
    ThreadFailureHandler previous = std::move(installed_handler());
    // An empty handler restores the default, so the installed one is never empty.
    installed_handler() = handler ? std::move(handler) : ThreadFailureHandler(default_handler);
    return previous;
}

void report_thread_failure(const ThreadFailureReport& report) {
    ThreadFailureHandler handler;
    {
        std::lock_guard lock(handler_mutex());
        // Copied under the lock and called after it is released, so a handler may install another
        // or report again without deadlocking on this non-recursive mutex.
        handler = installed_handler();
    }
    try {
        handler(report);
    } catch (...) {
        // A failing handler must not take the reporting thread down with it.
    }
}

ThreadFailureReport make_thread_failure_report(std::optional<std::string> thread_name,
                                               std::exception_ptr error) {
    ThreadFailureReport report;
    report.thread_name = std::move(thread_name);
    report.error = error;
    // std::rethrow_exception must not be given a null pointer.
    if (!error) return report;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on the reference names the thrown class, std::runtime_error for example, not
        // std::exception.
        report.error_type = readable_type_name(typeid(e));
        report.error_value = e.what();
    } catch (...) {
        report.error_value = "unknown error";
    }
    return report;
}

}  // namespace spotwright::core::log_config
