// fuzz-links: sw_core
// GDTF import of any description text inside a well-formed archive, so the XML reader and the
// import's walk of modes, channels and geometries are reached.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/fixtures/gdtf.h"
#include "fuzz_support.h"

using namespace spotwright;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratch_folder() / "description.gdtf";
    fuzz::write_zip(file, "description.xml", fuzz::text_of(data, size));
    try {
        core::fixture_builder::parse_gdtf_fixture(file);
    } catch (const std::exception&) {
    }
    return 0;
}
