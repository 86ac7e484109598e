// bench-links: sw_external sw_core
// One DMX input poll of the mappings controller applying 64 bindings (channels 1..64 of a moving
// console frame) to a sink that only counts: the controller's own share of the 33 ms poll.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>

#include "core/json.h"
#include "external/mappings/mappings_controller.h"
#include "external/mappings/midi_backend.h"
#include "qt_bench_main.h"

namespace {

using spotwright::core::Json;
using spotwright::core::JsonArray;
using spotwright::core::JsonObject;
namespace ext = spotwright::external;

struct CountingSink : ext::MappingTargetSink {
    long long applied = 0;
    void apply_external_mapping_target(const Json&, int, bool) override { ++applied; }
};

// A console whose 64 faders move a step on every frame read.
struct MovingConsole : ext::DmxControlSource {
    Frame frame{};
    std::optional<Frame> get_control_frame() override {
        for (int ch = 0; ch < 64; ++ch) frame[ch] = static_cast<std::uint8_t>(frame[ch] + 1 + ch);
        return frame;
    }
    Json get_control_receiver_info() override {
        return JsonObject{{"active", true}, {"universe", 9}, {"protocol", "artnet"}};
    }
};

struct NoMidi : ext::MidiBackend {
    bool available() const override { return false; }
    std::vector<std::string> list_inputs() override { return {}; }
    std::unique_ptr<ext::MidiPort> open(const std::string&, Callback) override {
        throw ext::MidiBackendError("no MIDI");
    }
    std::string unavailable_text() const override { return "no MIDI"; }
};

void BM_PollApplying64Bindings(benchmark::State& state) {
    CountingSink sink;
    MovingConsole console;
    NoMidi midi;
    ext::ExternalMappingsController controller(&sink, midi, [] { return 0.0; });
    controller.set_dmx_engine(&console);
    JsonArray bindings;
    for (int ch = 1; ch <= 64; ++ch) {
        // Presets, attributes and offsets in turn, as a real show's bindings mix them.
        Json target;
        if (ch % 3 == 0) {
            target = JsonObject{{"type", "preset"}, {"preset_id", "p" + std::to_string(ch)}, {"name", "P"}};
        } else if (ch % 3 == 1) {
            target = JsonObject{
                {"type", "fixture_attr"}, {"fixture_id", std::to_string(ch)}, {"attr", "intensity"}};
        } else {
            target = JsonObject{
                {"type", "fixture_offset"}, {"fixture_id", std::to_string(ch)}, {"offset", "pan_offset"}};
        }
        bindings.push_back(
            JsonObject{{"target", target}, {"input", JsonObject{{"kind", "dmx"}, {"channel", ch}}}});
    }
    controller.set_runtime_section(
        JsonObject{{"dmx_in", JsonObject{{"enabled", true}, {"bindings", bindings}}}});
    for (auto _ : state) controller._poll_dmx_input();
    state.counters["applied_per_poll"] =
        static_cast<double>(sink.applied) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PollApplying64Bindings)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QCoreApplication>(argc, argv);
}
