// fuzz-links: sw_core
// GDTF import from any file content: every refusal is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/fixtures/gdtf.h"
#include "fuzz_support.h"

using namespace spotwright;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratch_folder() / "input.gdtf";
    fuzz::write_file(file, fuzz::text_of(data, size));
    try {
        core::fixture_builder::parse_gdtf_fixture(file);
    } catch (const std::exception&) {
    }
    return 0;
}
