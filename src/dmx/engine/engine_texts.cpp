/*
 * Gets an exception's text by rethrowing and catching it, so the pointer passed in must not be
 * null.
 */
#include "dmx/engine/engine_texts.h"

namespace spotwright::dmx::engine {

std::string message_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace spotwright::dmx::engine
