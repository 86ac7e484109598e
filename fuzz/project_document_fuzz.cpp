// fuzz-links: sw_project_io
// Project loading of any document text inside a well-formed container, so the checks, migration
// and completion of the document are reached. A document that loads must save and load again to
// the same document.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "core/json.h"
#include "fuzz_support.h"
#include "project_io/container.h"
#include "project_io/project.h"

using namespace spotwright;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratch_folder() / "document.spw";
    fuzz::write_file(file, project_io::container::encode(fuzz::text_of(data, size)));
    project_io::Project project;
    try {
        project = project_io::Project::load(file);
    } catch (const std::exception&) {
        return 0;
    }
    // Saving stamps updated_at (and created_at when it is missing) into the project first.
    const std::filesystem::path saved = fuzz::scratch_folder() / "saved.spw";
    project.save(saved);
    const std::string expected = core::dump_json_pretty(core::Json(project.data()));
    const std::string again = core::dump_json_pretty(core::Json(project_io::Project::load(saved).data()));
    if (again != expected) fuzz::finding("a saved project loads as another document", expected);
    return 0;
}
