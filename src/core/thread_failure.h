// The process-wide handler for errors that escape a background thread's body: the one path the
// program's own threads report through (the bounded threads and loops of net/, the sACN threads, the
// network video receivers). The threads whose errors take another way (those that run Qt's event
// loop, whose slots' errors reach the crash hook through the application's event dispatch, and the
// few that catch everything themselves) are listed, with the reason, in docs/architecture.md.
//
// A thread entry point wraps its body with run_reporting_failures (or catches at its top and calls
// report_thread_failure itself); the report names the thread so a handler can tell whose failure it
// is. The handler is one replaceable function: whoever replaces it keeps the previous one and passes
// on the reports that are not its own. The initial handler hands the error to
// core::log_config::report_unhandled_exception.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace spotwright::core::log_config {

struct ThreadFailureReport {
    std::optional<std::string> thread_name;  // absent when the failing thread is not known
    std::optional<std::string> error_type;   // the error's type name, absent when it is not known
    std::string error_value;                 // the error's text
    std::exception_ptr error;                // the error itself (may be null)
};

using ThreadFailureHandler = std::function<void(const ThreadFailureReport&)>;

// Installs `handler` and returns the one it replaces (never empty).
ThreadFailureHandler set_thread_failure_handler(ThreadFailureHandler handler);
// Hands the report to the installed handler. Never throws.
void report_thread_failure(const ThreadFailureReport& report);
// A report for an error caught on a thread of that name: the type name is the demangled dynamic type
// of a std::exception, absent for anything else.
ThreadFailureReport make_thread_failure_report(std::optional<std::string> thread_name,
                                               std::exception_ptr error);

// Runs `body`; an error escaping it is reported as a failure of thread `thread_name`.
template <typename Body>
void run_reporting_failures(const std::string& thread_name, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        report_thread_failure(make_thread_failure_report(thread_name, std::current_exception()));
    }
}

}  // namespace spotwright::core::log_config
