// bench-links: sw_ui sw_core
// Cost of the home page's read of the position calibration window's maps, which the tracker drive
// makes on every pointer move: 64 fixtures fitted over a 24-point mesh, read through the link (one
// shared record, made again only when the maps change), beside a copy of every record per read.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "calibration_bench_data.h"
#include "core/json.h"
#include "qt_bench_main.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/calibration_host_link.h"

namespace {

using namespace spotwright;
using core::JsonArray;
using core::JsonObject;

constexpr int FIXTURES = 64;
constexpr int COLUMNS = 6;
constexpr int ROWS = 4;  // 24 mesh points

std::unique_ptr<ui::qml_shell::CalibrationHostLink> calibrated_link() {
    auto link = std::make_unique<ui::qml_shell::CalibrationHostLink>(nullptr, nullptr);
    link->load_save_data(bench::calibration_save_data(FIXTURES, COLUMNS, ROWS));
    return link;
}

void BM_LinkReadsTheMaps(benchmark::State& state) {
    const auto link = calibrated_link();
    if (link->get_transforms()->size() != FIXTURES) state.SkipWithError("the maps were not fitted");
    for (auto _ : state) benchmark::DoNotOptimize(link->get_transforms());
}
BENCHMARK(BM_LinkReadsTheMaps)->Unit(benchmark::kMicrosecond);

// The read as it was: a new record of copies of every map on each call.
void BM_CopyOfEveryMapPerRead(benchmark::State& state) {
    const auto link = calibrated_link();
    for (auto _ : state) {
        auto transforms = std::make_shared<tracking::FixtureTransforms>();
        for (const auto& [fx_id, map] : link->host()->transforms()) {
            if (map) transforms->emplace(fx_id, *map);
        }
        benchmark::DoNotOptimize(transforms);
    }
}
BENCHMARK(BM_CopyOfEveryMapPerRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QApplication>(argc, argv);
}
