// The DMX half of the mappings controller: the 33 ms poll of the control universe, the DMX learn
// (snapshot the first frame, capture the channel that moved 30 steps or more) and the apply.
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/log_config.h"
#include "core/loose_values.h"
#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"

namespace spotwright::external {

using core::Json;
using core::JsonObject;

namespace {

constexpr double LEARN_GIVE_UP_SECONDS = 5.0;
constexpr int LEARN_MIN_CHANGE = 30;

}  // namespace

void ExternalMappingsController::set_dmx_engine(DmxControlSource* engine) {
    _dmx_engine = engine;
    _start_dmx_poll();
}

void ExternalMappingsController::_start_dmx_poll() {
    const Json& dmx_in = record_or_empty_member(_section, "dmx_in");
    const Json* enabled = mapping_member(dmx_in, "enabled");
    const bool needed = (enabled != nullptr && core::truthy(*enabled)) || !_dmx_learn_target.is_null();
    if (needed && _dmx_engine != nullptr) {
        if (!_dmx_timer->isActive()) _dmx_timer->start();
    } else if (!needed) {
        _dmx_timer->stop();
    }
}

std::optional<DmxControlSource::Frame> ExternalMappingsController::_get_mapping_universe_frame() {
    if (_dmx_engine == nullptr) return std::nullopt;
    return _dmx_engine->get_control_frame();
}

bool ExternalMappingsController::start_dmx_learn(const Json& target) {
    Json copy = core::truthy(target) ? target : Json::object();
    if (mapping_target_id(copy).empty()) {
        emit dmx_status("Invalid learn target.");
        return false;
    }
    if (_dmx_engine == nullptr) {
        emit dmx_status("DMX Input is not configured.");
        return false;
    }
    const Json info = _dmx_engine->get_control_receiver_info();
    const Json* active = mapping_member(info, "active");
    if (active == nullptr || !core::truthy(*active)) {
        emit dmx_status(
            "DMX receiver not running. Open Network settings → select a Control Protocol and Universe, then "
            "save.");
        return false;
    }
    _dmx_learn_snapshot.reset();
    _dmx_learn_target = copy;
    _dmx_learn_started_at = _clock();
    _dmx_frames_received = 0;
    emit dmx_frames_count(0);
    _start_dmx_poll();
    emit dmx_learn_started(copy);
    const Json* protocol = mapping_member(info, "protocol");
    const Json* universe = mapping_member(info, "universe");
    std::string protocol_text = protocol ? core::display_text(*protocol) : std::string();
    for (char& c : protocol_text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    emit dmx_status(QString::fromStdString("Waiting for DMX input on " + protocol_text + " universe " +
                                           (universe ? core::display_text(*universe) : std::string("0")) +
                                           "… move a fader."));
    return true;
}

void ExternalMappingsController::_clear_dmx_learn() {
    _dmx_learn_target = Json();
    _dmx_learn_snapshot.reset();
    _dmx_learn_started_at.reset();
}

void ExternalMappingsController::cancel_dmx_learn() {
    _clear_dmx_learn();
    _start_dmx_poll();
    emit dmx_learn_cancelled();
    emit dmx_status("Learn cancelled.");
}

void ExternalMappingsController::_poll_dmx_input() {
    try {
        _poll_dmx(_get_mapping_universe_frame());
    } catch (...) {
        core::log_config::report_unhandled_exception(std::current_exception());
    }
}

void ExternalMappingsController::_poll_dmx(const std::optional<DmxControlSource::Frame>& frame) {
    if (frame) {
        ++_dmx_frames_received;
        if (_dmx_frames_received % 30 == 1) emit dmx_frames_count(_dmx_frames_received);
    }
    if (!_dmx_learn_target.is_null() && !_dmx_learn_snapshot) {
        if (frame) {
            _dmx_learn_snapshot = *frame;
            emit dmx_status("Learning… move a DMX fader now.");
        } else if (_dmx_learn_started_at && _clock() - *_dmx_learn_started_at >= LEARN_GIVE_UP_SECONDS) {
            _dmx_learn_target = Json();
            _dmx_learn_started_at.reset();
            _start_dmx_poll();
            emit dmx_learn_cancelled();
            emit dmx_status(
                "No DMX frames received on control universe — receiver is running but no source detected. "
                "Check Network settings → Control Protocol, Universe and NIC address.");
        }
        return;
    }
    if (!frame) return;
    if (!_dmx_learn_target.is_null()) {
        int best_index = -1;
        int best_change = 0;
        for (int i = 0; i < 512; ++i) {
            const int change = std::abs(int((*frame)[i]) - int((*_dmx_learn_snapshot)[i]));
            if (change > best_change) {
                best_change = change;
                best_index = i;
            }
        }
        if (best_index < 0 || best_change < LEARN_MIN_CHANGE) return;
        const int channel = best_index + 1;
        const Json target = _dmx_learn_target;
        emit dmx_learn_captured(target, JsonObject{{"kind", "dmx"}, {"channel", channel}});
        emit dmx_status(QString::fromStdString("Learned DMX channel " + std::to_string(channel) + "."));
        _clear_dmx_learn();
        _start_dmx_poll();
        return;
    }
    // Read in place: this runs 30 times a second over every binding, so nothing is copied.
    const Json* dmx_in = mapping_member(_section, "dmx_in");
    if (dmx_in == nullptr || !dmx_in->is_object()) return;
    const Json* enabled = mapping_member(*dmx_in, "enabled");
    if (enabled == nullptr || !core::truthy(*enabled)) return;
    const Json* bindings = mapping_member(*dmx_in, "bindings");
    if (bindings == nullptr || !bindings->is_array()) return;
    // The rising edge is decided once per channel and poll, so every binding of a channel sees it:
    // -1 undecided, else 0 or 1.
    std::array<signed char, 513> triggers;
    triggers.fill(-1);
    for (const Json& binding : bindings->as_array()) {
        if (!binding.is_object()) continue;
        const Json& input = record_or_empty_member(binding, "input");
        if (!input.is_object()) continue;
        // The section is kept in canonical form, where the kind is stored exactly as "dmx".
        const Json* kind = mapping_member(input, "kind");
        if (kind == nullptr || !kind->is_string() || kind->as_string() != "dmx") continue;
        const Json* channel_field = mapping_member(input, "channel");
        const std::int64_t channel = channel_field ? core::to_int(*channel_field) : 1;
        if (channel < 1 || channel > 512) continue;
        const int byte = (*frame)[static_cast<std::size_t>(channel - 1)];
        const int scaled = static_cast<int>(std::lround(byte * 127.0 / 255.0));
        signed char& edge = triggers[static_cast<std::size_t>(channel)];
        if (edge < 0) {
            int& stored = _dmx_last_input_values[static_cast<std::size_t>(channel)];
            const int previous = stored;
            stored = scaled;
            edge = previous <= 0 && scaled > 0 ? 1 : 0;
        }
        const Json& target = record_or_empty_member(binding, "target");
        if (!target.is_object()) continue;
        if (_home) _home->apply_external_mapping_target(target, scaled, edge == 1);
    }
}

}  // namespace spotwright::external
