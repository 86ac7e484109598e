// Test support for the DMX engine: an engine subclass that records restart decisions and installs
// fake receivers and senders, and small builders for patches and catalogs.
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

// Shared record of what fakes were asked to do, in order.
using CallLog = std::shared_ptr<std::vector<std::string>>;

class FakeReceiver : public DmxReceiver {
public:
    FakeReceiver(UniverseFrames frames, CallLog log = nullptr, std::string name = "receiver")
        : frames(std::move(frames)), _log(std::move(log)), _name(std::move(name)) {}
    UniverseFrames get_frames() const override { return frames; }
    void close() override {
        if (_log) _log->push_back(_name);
        if (fail_close) throw std::runtime_error("close failed");
    }
    UniverseFrames frames;
    bool fail_close = false;

private:
    CallLog _log;
    std::string _name;
};

class FakeSender : public DmxSender {
public:
    explicit FakeSender(CallLog log) : _log(std::move(log)) {}
    void send_dmx(int, const DmxFrame&) override {}
    void close() override {
        _log->push_back("sender");
        if (fail_close) throw std::runtime_error("close failed");
    }
    bool fail_close = false;

private:
    CallLog _log;
};

class FakePoller : public ArtNetPollNode {
public:
    explicit FakePoller(CallLog log) : _log(std::move(log)) {}
    void close() override { _log->push_back("poller"); }

private:
    CallLog _log;
};

// Exposes the engine's state and records the three network restarts in call order.
class TestEngine : public DmxEngine {
public:
    using DmxEngine::_artnet_poller;
    using DmxEngine::_control_receiver;
    using DmxEngine::_fixture_local_universe_map;
    using DmxEngine::_fixture_local_universes_from_controls;
    using DmxEngine::_handoff_fade;
    using DmxEngine::_input_to_local_universe_map;
    using DmxEngine::_invalid_universe_warned;
    using DmxEngine::_last_logical_output;
    using DmxEngine::_merge_dirty_local_universes;
    using DmxEngine::_merge_fade_timer;
    using DmxEngine::_merge_flush_scheduled;
    using DmxEngine::_merge_idle_timer;
    using DmxEngine::_notify_receiver_frame;
    using DmxEngine::_output_local_universes;
    using DmxEngine::_receiver_groups;
    using DmxEngine::_sender_groups;
    using DmxEngine::_unknown_fixture_warned;
    using DmxEngine::DmxEngine;

    std::vector<std::string> restarts;

    // Console frames as a merge receiver would deliver them: protocol universe u feeds local u.
    FakeReceiver& install_console(const UniverseFrames& frames, std::vector<int> universes = {}) {
        if (universes.empty()) {
            for (const auto& item : frames) universes.push_back(item.first);
        }
        ReceiverGroup group;
        auto receiver = std::make_unique<FakeReceiver>(frames);
        FakeReceiver& handle = *receiver;
        group.receiver = std::move(receiver);
        group.protocol = "artnet";
        for (int u : universes) {
            group.rows.push_back(J(R"({"local_universe": )" + std::to_string(u) +
                                   R"(, "protocol_universe": )" + std::to_string(u) + "}"));
        }
        _receiver_groups.push_back(std::move(group));
        return handle;
    }

    void install_sender(CallLog log, std::set<int> output_universes = {1}) {
        SenderGroup group;
        group.sender = std::make_unique<FakeSender>(std::move(log));
        group.protocol = "artnet";
        _sender_groups.push_back(std::move(group));
        _output_local_universes = std::move(output_universes);
    }

protected:
    void _restart_senders() override {
        restarts.push_back("senders");
        DmxEngine::_restart_senders();
    }
    void _restart_receivers() override {
        restarts.push_back("receivers");
        DmxEngine::_restart_receivers();
    }
    void _restart_control_receiver() override {
        restarts.push_back("control");
        DmxEngine::_restart_control_receiver();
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
