// fuzz-links: sw_project_io
// Project loading from any file content: every refusal is an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz_support.h"
#include "project_io/project.h"

using namespace spotwright;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratch_folder() / "input.spw";
    fuzz::write_file(file, fuzz::text_of(data, size));
    try {
        project_io::Project::load(file);
    } catch (const std::exception&) {
    }
    return 0;
}
