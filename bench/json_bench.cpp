// bench-links: sw_core
// Reading and writing a project-sized JSON document (a patch of 512 fixtures).
#include <benchmark/benchmark.h>

#include "core/json.h"

namespace {

// Builds the patch row by row from the index, so the same count gives the same document. Each
// universe takes 32 fixtures spaced 16 channels apart: fixture 33 gets universe 33 / 32 = 1 and
// start channel (33 % 32) * 16 + 1 = 17, and the last of a universe starts at 497.
spotwright::core::Json make_patch(int fixtures) {
    using spotwright::core::Json;
    Json rows = Json::array();
    for (int i = 0; i < fixtures; ++i) {
        Json row;
        row["fixture_id"] = "fx-" + std::to_string(i);
        row["name"] = "Spot " + std::to_string(i + 1);
        row["fixture_type_id"] = "generic-spot-16bit";
        row["mode"] = "Standard";
        row["universe"] = i / 32;
        row["start_channel"] = (i % 32) * 16 + 1;
        // Multiples of 1/8 are exact in binary, so the numbers written stay short, such as 4.125
        // for fixture 33.
        row["pan_offset"] = 0.125 * i;
        rows.push_back(std::move(row));
    }
    Json root;
    root["patch"] = std::move(rows);
    return root;
}

void BM_DumpPretty(benchmark::State& state) {
    const auto doc = make_patch(512);
    // The document is built before the loop, so only the writing is timed; DoNotOptimize keeps the
    // unused result from being dropped.
    for (auto _ : state) benchmark::DoNotOptimize(spotwright::core::dump_json_pretty(doc));
}
BENCHMARK(BM_DumpPretty);

void BM_Parse(benchmark::State& state) {
    const std::string text = spotwright::core::dump_json_pretty(make_patch(512));
    for (auto _ : state) benchmark::DoNotOptimize(spotwright::core::parse_json(text));
    // Total bytes over all iterations, from which the library reports a throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Parse);

// A hostile file: one object of 160,000 distinct keys (reading must stay linear in the key count).
void BM_ParseWideObject(benchmark::State& state) {
    std::string text = "{";
    for (int i = 0; i < 160000; ++i) {
        // The comma goes before every entry but the first, as JSON allows none after the last.
        if (i > 0) text += ", ";
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i);
    }
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(spotwright::core::parse_json(text));
    state.SetLabel(std::to_string(text.size()) + " bytes");
}
BENCHMARK(BM_ParseWideObject)->Unit(benchmark::kMillisecond);

// Comparing two such objects, their keys in opposite orders, by content (as storing a project
// section does).
void BM_CompareWideObjects(benchmark::State& state) {
    const auto wide = [](bool reversed) {
        std::string text = "{";
        for (int n = 0; n < 160000; ++n) {
            // Reversed, n = 0 gives key k159999 and the last n gives k0, so both texts hold the
            // same pairs.
            const int i = reversed ? 159999 - n : n;
            if (n > 0) text += ", ";
            text += "\"k" + std::to_string(i) + "\": " + std::to_string(i);
        }
        return spotwright::core::parse_json(text + "}");
    };
    const spotwright::core::Json forward = wide(false);
    const spotwright::core::Json backward = wide(true);
    for (auto _ : state) benchmark::DoNotOptimize(forward == backward);
}
BENCHMARK(BM_CompareWideObjects)->Unit(benchmark::kMillisecond);

}  // namespace
