// bench-links: sw_workspace sw_ui sw_dmx sw_core sw_project_io sw_test_support
// Opening a project of n intensity masks in the workspace with its main window loaded: the file read,
// the masks handed to the tracker drive and the canvas, and the canvas's QML drawing every one of them.
// The time grows linearly with n (1,000, 3,000 and 10,000 masks).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "../tests/support/server_workspace_test_support.h"
#include "project_io/project.h"
#include "qt_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::workspace;

// A project of `count` small masks spread over the stage, saved at `path`.
void write_masks_project(const std::filesystem::path& path, int count) {
    core::JsonArray masks;
    for (int i = 0; i < count; ++i) {
        masks.push_back(core::JsonObject{{"id", "m" + std::to_string(i)},
                                         {"name", "Mask " + std::to_string(i + 1)},
                                         {"cx", (i % 100) / 100.0},
                                         {"cy", (i / 100 % 100) / 100.0},
                                         {"width", 0.01},
                                         {"height", 0.01},
                                         {"rotation", 0.0},
                                         {"feather", 0.3}});
    }
    project_io::Project project = project_io::Project::new_empty();
    project.set_section("intensity_masks", core::JsonObject{{"masks", masks}});
    project.save(path);
}

void BM_OpenProjectWithMasks(benchmark::State& state) {
    WorkspaceRig rig;
    if (rig.w().build_engine() == nullptr) {
        state.SkipWithError("the main window did not load");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    const std::filesystem::path path = rig.home.root() / "masks.spw";
    write_masks_project(path, count);
    for (auto _ : state) {
        if (!rig.w().open_project_file(path)) {
            state.SkipWithError("the project did not open");
            return;
        }
    }
    state.SetComplexityN(count);
    state.counters["masks"] = count;
}
BENCHMARK(BM_OpenProjectWithMasks)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity();

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QApplication>(argc, argv);
}
