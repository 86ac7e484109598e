// The universe validation the network page runs after every edit: a typical set of rows, and rows
// whose amount is far beyond what the engine carries (each walk stops at 63999 universes).
// bench-links: sw_ui
#include <benchmark/benchmark.h>

#include "ui/qml_shell/models/universe_list_model.h"

namespace {

using spotwright::ui::qml_shell::NetworkRow;

NetworkRow row(const char* protocol, std::int64_t universe, std::int64_t amount, std::int64_t local) {
    NetworkRow r;
    r.protocol = protocol;
    r.protocol_universe = universe;
    r.amount = amount;
    r.local_universe = local;
    return r;
}

void BM_TypicalRows(benchmark::State& state) {
    std::vector<NetworkRow> rows;
    for (int i = 0; i < 16; ++i) rows.push_back(row(i % 2 ? "sacn" : "artnet", 1 + i * 4, 4, 1 + i * 4));
    for (auto _ : state) benchmark::DoNotOptimize(spotwright::ui::qml_shell::detail::compute_conflicts(rows));
}
BENCHMARK(BM_TypicalRows)->Unit(benchmark::kMicrosecond);

void BM_HugeAmount(benchmark::State& state) {
    const std::int64_t amount = std::int64_t(1) << state.range(0);
    const std::vector<NetworkRow> rows = {row("sacn", 1, amount, 1), row("artnet", 0, amount, 1)};
    for (auto _ : state) benchmark::DoNotOptimize(spotwright::ui::qml_shell::detail::compute_conflicts(rows));
}
BENCHMARK(BM_HugeAmount)->Arg(16)->Arg(40)->Arg(62)->Unit(benchmark::kMillisecond);

}  // namespace
