// A DMX control input for the mappings controller that tells its state as the engine's does: a
// console that has sent some channels, drives the universe, or has gone.
#pragma once

#include <initializer_list>
#include <optional>
#include <utility>

#include "core/json.h"
#include "external/mappings/mappings_controller.h"

namespace spotwright::test {

struct FakeControlInput : external::DmxControlSource {
    using State = ControlInput::State;
    ControlInput input;

    FakeControlInput() {
        input.state = State::Waiting;
        input.protocol = "artnet";
    }

    std::optional<Frame> get_control_frame() override { return input.frame; }
    core::Json get_control_receiver_info() override {
        return core::JsonObject{{"active", true}, {"universe", input.universe}, {"protocol", input.protocol}};
    }
    ControlInput get_control_input() override { return input; }

    // The console at 10.0.0.2 has sent `channels` channels so far, channel 1 first, with these values.
    void receive(std::initializer_list<std::pair<int, int>> values, int channels = 512) {
        if (!input.frame) input.frame = Frame{};
        for (auto [channel, value] : values) (*input.frame)[channel - 1] = static_cast<std::uint8_t>(value);
        input.state = State::Receiving;
        input.channels = channels;
        input.source = "10.0.0.2";
    }
    // It has sent nothing for `silent_s` seconds.
    void lose(double silent_s) {
        input.state = State::Lost;
        input.silent_s = silent_s;
    }
};

}  // namespace spotwright::test
