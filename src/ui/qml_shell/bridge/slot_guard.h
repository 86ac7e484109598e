// Keeps exceptions out of the QML engine, which cannot unwind them: every QML-facing slot and property
// read that calls out to an owner's code runs through guarded(). A throw is reported as an unhandled
// error ("Unhandled exception" on "spotwright.crash") and the slot answers its default.
#pragma once

#include <exception>
#include <utility>

#include "core/log_config.h"

namespace spotwright::ui::qml_shell {

// Runs `fn`; on a throw reports it and returns `fallback`.
template <typename Result, typename Fn>
Result guarded(Result fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        core::log_config::report_unhandled_exception(std::current_exception());
        return fallback;
    }
}

// Runs `fn`, which returns nothing; on a throw reports it.
template <typename Fn>
void guarded(Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
        core::log_config::report_unhandled_exception(std::current_exception());
    }
}

}  // namespace spotwright::ui::qml_shell
