// fuzz-links: sw_core
// The JSON reader on any text; what it accepts must write and read back to the same text, in both
// layouts and with and without escapes.
#include <cstddef>
#include <cstdint>

#include "core/json.h"
#include "fuzz_support.h"

using namespace spotwright;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    core::Json value;
    try {
        value = core::parse_json(text);
    } catch (const core::JsonParseError&) {
        return 0;
    }
    for (const bool ensure_ascii : {true, false}) {
        for (const int indent : {-1, 2}) {
            core::JsonWriteOptions options;
            options.indent = indent;
            options.ensure_ascii = ensure_ascii;
            const std::string written = core::dump_json(value, options);
            std::string again;
            try {
                again = core::dump_json(core::parse_json(written), options);
            } catch (const core::JsonParseError& e) {
                fuzz::finding("the reader refuses what the writer wrote", e.what());
            }
            if (again != written) fuzz::finding("a write-read round trip changed the document", written);
        }
    }
    return 0;
}
