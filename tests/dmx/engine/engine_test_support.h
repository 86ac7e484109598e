// Test support for the DMX engine: the engine with its parts in reach and fake console input, and
// small builders for patches and catalogs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "dmx/engine/dmx_engine.h"

namespace spotwright::dmx::engine::testing {

inline core::Json J(std::string_view text) {
    return core::parse_json(text);
}

// Reaches the parts the engine is made of, so tests can use their public surfaces.
class DmxEngineTestPeer {
public:
    static PatchPlanner& planner(DmxEngine& engine) { return engine._planner; }
    static HandoffFades& fades(DmxEngine& engine) { return engine._fades; }
    static ConsoleInput& console(DmxEngine& engine) { return engine._console; }
    static OutputRows& outputs(DmxEngine& engine) { return engine._outputs; }
    static MergeScheduler& scheduler(DmxEngine& engine) { return *engine._scheduler; }
};

// A console receiver whose frames the test sets.
class FakeReceiver : public DmxReceiver {
public:
    explicit FakeReceiver(UniverseFrames frames) : frames(std::move(frames)) {}
    UniverseFrames get_frames() const override { return frames; }
    void close() override {}
    UniverseFrames frames;
};

// The engine with its parts in reach.
class TestEngine : public DmxEngine {
public:
    using DmxEngine::DmxEngine;

    PatchPlanner& planner() { return DmxEngineTestPeer::planner(*this); }
    HandoffFades& fades() { return DmxEngineTestPeer::fades(*this); }
    ConsoleInput& console() { return DmxEngineTestPeer::console(*this); }
    OutputRows& outputs() { return DmxEngineTestPeer::outputs(*this); }
    MergeScheduler& scheduler() { return DmxEngineTestPeer::scheduler(*this); }

    // Console frames as a merge receiver would deliver them: protocol universe u feeds local u.
    FakeReceiver& install_console(const UniverseFrames& frames, std::vector<int> universes = {}) {
        if (universes.empty()) {
            for (const auto& item : frames) universes.push_back(item.first);
        }
        auto receiver = std::make_unique<FakeReceiver>(frames);
        FakeReceiver& handle = *receiver;
        std::vector<NetworkRow> rows;
        for (int u : universes) {
            NetworkRow& row = rows.emplace_back();
            row.local_universe = u;
            row.protocol_universe = u;
        }
        console().add_group(std::move(receiver), "artnet", std::move(rows));
        return handle;
    }
};

// One fixture type "spot" whose Default mode has the given attribute records (a JSON list).
inline FixtureCatalog catalog_with_mode(std::string_view attributes_json) {
    FixtureCatalog catalog;
    catalog["spot"] = J(R"({"fixture_type_id": "spot", "manufacturer": "Test", "model": "Spot", "modes": [
        {"name": "Default", "channels": 16, "attributes": )" +
                        std::string(attributes_json) + "}]}");
    return catalog;
}

// The usual test type: 16-bit pan (1, 2) and tilt (3, 4), 8-bit intensity (5) and zoom (6).
inline const char* SPOT_ATTRIBUTES = R"([
    {"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
    {"attr": "intensity", "coarse": 5}, {"attr": "zoom", "coarse": 6}])";

inline DmxEngineServices services_with(FixtureCatalog catalog, std::function<double()> clock = {}) {
    DmxEngineServices services;
    services.load_catalog = [catalog = std::move(catalog)] { return catalog; };
    services.monotonic_clock = std::move(clock);
    return services;
}

// A patch record of type "spot".
inline std::string patched(const std::string& id, int universe, int channel,
                           const std::string& type = "spot") {
    return R"({"fixture_id": ")" + id + R"(", "fixture_type_id": ")" + type +
           R"(", "mode_name": "Default", )" + R"("patch_universe": )" + std::to_string(universe) +
           R"(, "patch_channel": )" + std::to_string(channel) + "}";
}

inline core::Json patch_of(const std::vector<std::string>& records) {
    std::string text = R"({"fixtures": [)";
    for (std::size_t i = 0; i < records.size(); ++i) text += (i ? ", " : "") + records[i];
    return J(text + "]}");
}

// Frame bytes as (index, value) for every non-zero byte.
inline std::vector<std::pair<int, int>> nonzero(const DmxFrame& frame) {
    std::vector<std::pair<int, int>> bytes;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i]) bytes.emplace_back(static_cast<int>(i), frame[i]);
    }
    return bytes;
}

inline DmxFrame frame_with(std::initializer_list<std::pair<int, int>> bytes) {
    DmxFrame frame{};
    for (const auto& [index, value] : bytes) frame[index] = static_cast<std::uint8_t>(value);
    return frame;
}

}  // namespace spotwright::dmx::engine::testing
