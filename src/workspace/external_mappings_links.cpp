/*
 * Connects the external mappings to the rest of the workspace. Mapped values go to the home page
 * inside an input write, control frames and input status come from the engine converted to the
 * mappings' own types, and the stored section is normalized, with an empty one as the fallback.
 */
#include "workspace/external_mappings_links.h"

#include "core/log/log.h"
#include "dmx/engine/dmx_engine.h"
#include "tracking/home_page.h"
#include "workspace/project_undo.h"

namespace spotwright::workspace {

namespace {
auto& LOG = core::log::get_logger("external.mappings");
}

void HomeMappingTargetSink::apply_external_mapping_target(const core::Json& target, int value_0_127,
                                                          bool trigger) {
    // Without a home page the value is dropped before any project write begins.
    if (!_home) return;
    _undo.write_as_input([&] { _home->apply_external_mapping_target(target, value_0_127, trigger); });
}

std::optional<external::DmxControlSource::Frame> EngineDmxControlSource::get_control_frame() {
    const auto frame = _engine->get_control_frame();
    if (!frame) return std::nullopt;
    Frame out{};
    // Copies no more than both frames can hold: a longer engine frame is cut, and after a shorter
    // one the remaining slots keep their initial zeros.
    std::copy_n(frame->begin(), std::min(out.size(), frame->size()), out.begin());
    return out;
}

core::Json EngineDmxControlSource::get_control_receiver_info() {
    return _engine->get_control_receiver_info();
}

external::DmxControlSource::ControlInput EngineDmxControlSource::get_control_input() {
    using Engine = dmx::engine::ControlInputStatus::State;
    using State = ControlInput::State;
    const dmx::engine::ControlInputStatus status = _engine->get_control_input();
    ControlInput input;
    switch (status.state) {
        case Engine::NotRunning:
            input.state = State::NotRunning;
            break;
        case Engine::Waiting:
            input.state = State::Waiting;
            break;
        case Engine::Receiving:
            input.state = State::Receiving;
            break;
        case Engine::Lost:
            input.state = State::Lost;
            break;
    }
    // With no channels received the frame keeps its initial value, so readers should check
    // `channels` before using it.
    if (status.channels > 0) input.frame = status.frame;
    input.channels = status.channels;
    input.source = status.source;
    input.protocol = status.protocol;
    input.universe = status.universe;
    // Fractions survive the conversion: an age of 1500 ms becomes 1.5.
    input.silent_s = std::chrono::duration<double>(status.age).count();
    return input;
}

tracking::ConsoleHolds console_holds_of(const std::vector<external::DmxHold>& holds) {
    tracking::ConsoleHolds out;
    for (const external::DmxHold& hold : holds)
        out.emplace(std::pair{hold.fixture_id, hold.key}, hold.channel);
    return out;
}

core::Json stored_external_mappings_section(const core::Json& stored) {
    try {
        return normalize_external_mappings_section(stored);
    } catch (const external::MappingsSectionError& e) {
        LOG.log_once(
            core::log::Level::Warning, "stored external_mappings refused",
            std::string("The project's external_mappings is not a record; it counts as empty: ") + e.what());
        // The fallback goes through the same normalizer, so callers get the canonical form either
        // way.
        return normalize_external_mappings_section(core::Json());
    }
}

}  // namespace spotwright::workspace
