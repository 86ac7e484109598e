#include "dmx/engine/engine_texts.h"

#include "core/loose_values.h"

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

std::string joined_row_names(const std::vector<core::Json>& rows) {
    std::string names;
    for (const core::Json& row : rows) {
        if (!names.empty()) names += ", ";
        names += record_text(row, "name", "?");
    }
    return names;
}

}  // namespace spotwright::dmx::engine
