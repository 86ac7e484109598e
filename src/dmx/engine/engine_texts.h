// What the engine's output and input sides share: a piece of the user-facing error texts, and the
// guarded close of a transport object.
#pragma once

#include <exception>
#include <string>

#include "core/log/log.h"

namespace spotwright::dmx::engine {

// U+2013 between single spaces: the separator of every user-facing error text.
inline constexpr const char* EN_DASH = " \u2013 ";

// The error's message ("unknown error" for one not derived from std::exception).
std::string message_of(const std::exception_ptr& error);

// Closes a sender, poller or receiver (nothing for null); a failure is logged at debug with the given
// text and never stops a stop or a restart.
template <typename Closable>
void close_logging_failure(Closable* object, const char* failure_text) {
    if (object == nullptr) return;
    try {
        object->close();
    } catch (...) {
        core::log::get_logger("dmx.engine").log_caught(core::log::Level::Debug, "{}", failure_text);
    }
}

}  // namespace spotwright::dmx::engine
