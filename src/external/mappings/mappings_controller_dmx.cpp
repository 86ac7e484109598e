// The DMX half of the mappings controller: the 33 ms poll of the control universe, the DMX learn
// (snapshot the first frame, capture the channel that moved 30 steps or more) and the apply.
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/log/log.h"
#include "core/log_config.h"
#include "core/loose_values.h"
#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"

namespace spotwright::external {

using core::Json;
using core::JsonObject;

namespace {

// How long a learn waits for a live source before it ends itself.
constexpr double LEARN_GIVE_UP_SECONDS = 5.0;
// In raw DMX steps of 0 to 255: with a snapshot of 100, a fader at 129 is ignored and one at 130
// is captured.
constexpr int LEARN_MIN_CHANGE = 30;

auto& LOG = core::log::get_logger("external.mappings");

// The protocol as the pages write it.
std::string protocol_label(const std::string& protocol) {
    // A name that is neither of these is shown as it stands.
    if (protocol == "artnet") return "Art-Net";
    if (protocol == "sacn") return "sACN";
    return protocol;
}

std::string universe_label(const std::string& protocol, int universe) {
    return protocol_label(protocol) + " universe " + std::to_string(universe);
}

// The target kinds a console holds at its fader's value (a preset is only fired).
bool is_held_target(const Json& target) {
    const Json* type = mapping_member(target, "type");
    return type != nullptr && type->is_string() &&
           (type->as_string() == "fixture_attr" || type->as_string() == "fixture_offset");
}

}  // namespace

DmxControlSource::ControlInput DmxControlSource::get_control_input() {
    // Starts as NotRunning with 0 channels. This fallback never answers Lost and leaves `source`
    // empty, as it takes neither from the two calls it is built on.
    ControlInput input;
    input.frame = get_control_frame();
    const Json info = get_control_receiver_info();
    const Json* active = mapping_member(info, "active");
    // The frame may already be set here. The state stays NotRunning all the same, so callers must
    // judge by the state and not by the presence of a frame.
    if (active == nullptr || !core::truthy(*active)) return input;
    const Json* protocol = mapping_member(info, "protocol");
    const Json* universe = mapping_member(info, "universe");
    input.protocol = protocol ? core::display_text(*protocol) : std::string();
    // A universe that does not read as a number becomes 0.
    input.universe = universe ? static_cast<int>(core::loose_int(*universe).value_or(0)) : 0;
    input.state = input.frame ? ControlInput::State::Receiving : ControlInput::State::Waiting;
    input.channels = input.frame ? static_cast<int>(input.frame->size()) : 0;
    return input;
}

const char* ExternalMappingsController::dmx_input_state_name(DmxInputState state) {
    // Without a default label the compiler can warn when a new state has no name; the return after
    // the switch serves a value outside the enumeration.
    switch (state) {
        case DmxInputState::Off:
            return "off";
        case DmxInputState::NotRunning:
            return "not_running";
        case DmxInputState::Waiting:
            return "waiting";
        case DmxInputState::Receiving:
            return "receiving";
        case DmxInputState::Lost:
            return "lost";
    }
    return "off";
}

QString ExternalMappingsController::dmx_input_lost_since() const {
    if (_dmx_input.state != DmxInputState::Lost) return {};
    return _dmx_input.lost_since.toString(QStringLiteral("HH:mm:ss"));
}

QString ExternalMappingsController::dmx_input_text() const {
    const std::string where = universe_label(_dmx_input.protocol, _dmx_input.universe);
    switch (_dmx_input.state) {
        case DmxInputState::Off:
            return {};
        case DmxInputState::NotRunning:
            return QStringLiteral(
                "The DMX receiver is not running. Choose the control input under Setup "
                "› Network › Control input.");
        case DmxInputState::Waiting:
            return QString::fromStdString("No console sends on " + where + " yet.");
        case DmxInputState::Receiving: {
            const std::size_t held = _dmx_held.size();
            std::string text = "Receiving " + where + " from " + _dmx_input.source;
            if (held > 0)
                text += held == 1 ? ": the console holds 1 target."
                                  : ": the console holds " + std::to_string(held) + " targets.";
            else
                text += ".";
            return QString::fromStdString(text);
        }
        case DmxInputState::Lost:
            return QString::fromStdString("Source lost since " + dmx_input_lost_since().toStdString() + ": " +
                                          _dmx_input.source + " no longer sends on " + where +
                                          "; its bindings drive nothing until it does.");
    }
    return {};
}

std::vector<DmxHold> ExternalMappingsController::dmx_holds() const {
    std::vector<DmxHold> holds;
    const Json& dmx_in = record_or_empty_member(_section, "dmx_in");
    const Json* bindings = mapping_member(dmx_in, "bindings");
    if (bindings == nullptr || !bindings->is_array()) return holds;
    for (const auto& [index, channel] : _dmx_held) {
        // The indices come from the last poll, so they are checked against the list as it is now
        // before it is read.
        if (index >= bindings->size()) continue;
        const Json& target = record_or_empty_member(bindings->as_array()[index], "target");
        // _poll_dmx() records only fixture_attr and fixture_offset targets, so whatever is not an
        // attribute here is an offset and has its key under "offset".
        const bool attr = mapping_text(mapping_member(target, "type"), true) == "fixture_attr";
        holds.push_back({mapping_text(mapping_member(target, "fixture_id")),
                         mapping_text(mapping_member(target, attr ? "attr" : "offset"), true), channel});
    }
    return holds;
}

void ExternalMappingsController::_set_dmx_held(std::vector<std::pair<std::size_t, int>> held) {
    // Called on nearly every poll, about 30 times a second, so the signal goes out only on a real
    // change. The comparison includes the order of the bindings.
    if (held == _dmx_held) return;
    _dmx_held = std::move(held);
    emit dmx_input_changed();
}

void ExternalMappingsController::_follow_dmx_input(const DmxControlSource::ControlInput* input) {
    // Starts as Off with empty fields, which is what a null input leaves in place.
    DmxInputView next;
    if (input != nullptr) {
        next.state = input->state;
        next.source = input->source;
        next.protocol = input->protocol;
        next.universe = input->universe;
    }
    // The moment it went silent is fixed when the loss is first seen.
    if (next.state == DmxInputState::Lost) {
        // A silence of 2.5 s first seen at 21:04:15.5 gives 21:04:13, and later polls carry that
        // value on. Working it out anew each time would shift it by milliseconds, make the view
        // differ from the last one and signal a change on every poll. A different source name
        // counts as a new loss and gets its own time.
        next.lost_since = _dmx_input.state == DmxInputState::Lost && _dmx_input.source == next.source
                              ? _dmx_input.lost_since
                              : QDateTime::currentDateTime().addMSecs(
                                    -static_cast<qint64>(std::lround(input->silent_s * 1000.0)));
    }
    if (next == _dmx_input) return;
    const DmxInputView before = _dmx_input;
    // Stored before the log and the signal, because dmx_input_lost_since() and the slots read
    // _dmx_input.
    _dmx_input = std::move(next);
    const std::string where = universe_label(_dmx_input.protocol, _dmx_input.universe);
    // Another source taking over while the input stays Receiving is logged too; a loss is logged
    // only on entering Lost.
    if (_dmx_input.state == DmxInputState::Receiving &&
        (before.state != DmxInputState::Receiving || before.source != _dmx_input.source)) {
        LOG.info("DMX input: receiving {} from {}", where, _dmx_input.source);
    } else if (_dmx_input.state == DmxInputState::Lost && before.state != DmxInputState::Lost) {
        LOG.warning(
            "DMX input: {} no longer sends on {} (since {}); its bindings drive nothing until it does",
            _dmx_input.source, where, dmx_input_lost_since().toStdString());
    }
    emit dmx_input_changed();
}

void ExternalMappingsController::set_dmx_engine(DmxControlSource* engine) {
    _dmx_engine = engine;
    _start_dmx_poll();
}

void ExternalMappingsController::_start_dmx_poll() {
    const Json& dmx_in = record_or_empty_member(_section, "dmx_in");
    const Json* enabled = mapping_member(dmx_in, "enabled");
    // An armed learn needs the poll even when the section has DMX input switched off.
    const bool needed = (enabled != nullptr && core::truthy(*enabled)) || !_dmx_learn_target.is_null();
    // When a poll is needed but there is no engine, neither branch applies: a stopped timer stays
    // stopped, and a running one goes on and finds the input NotRunning.
    if (needed && _dmx_engine != nullptr) {
        // Starting an active QTimer again would restart its interval, so repeated calls could put
        // off the next poll.
        if (!_dmx_timer->isActive()) _dmx_timer->start();
    } else if (!needed) {
        _dmx_timer->stop();
    }
    // With the timer stopped no poll will refresh the view, so the holds and the state are reset
    // here.
    if (!_dmx_timer->isActive()) {
        _set_dmx_held({});
        _follow_dmx_input(nullptr);
    }
}

DmxControlSource::ControlInput ExternalMappingsController::_get_mapping_universe_input() {
    // A default ControlInput is NotRunning and has no frame.
    if (_dmx_engine == nullptr) return {};
    return _dmx_engine->get_control_input();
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
            "DMX receiver not running. Choose its protocol and universe under Setup › Network › Control "
            "input, then Apply.");
        return false;
    }
    // State changes only from here on, after all the checks. A learn that is already armed is
    // replaced, and its wait begins anew.
    _dmx_learn_snapshot.reset();
    _dmx_learn_target = copy;
    _dmx_learn_started_at = _clock();
    _dmx_frames_received = 0;
    emit dmx_frames_count(0);
    // Must follow the setting of the target, which alone keeps the timer going when DMX input is
    // disabled.
    _start_dmx_poll();
    emit dmx_learn_started(copy);
    const Json* protocol = mapping_member(info, "protocol");
    const Json* universe = mapping_member(info, "universe");
    const std::string protocol_text =
        protocol_label(protocol ? core::display_text(*protocol) : std::string());
    // Kept in a member because the poll shows it again when the source disappears in the middle of
    // the learn.
    _dmx_learn_waiting_text = QString::fromStdString(
        "Waiting for DMX input on " + protocol_text + " universe " +
        (universe ? core::display_text(*universe) : std::string("0")) + "… move a fader.");
    emit dmx_status(_dmx_learn_waiting_text);
    return true;
}

// The waiting text may stay behind: it is read only while a learn is armed, and arming one sets it
// again.
void ExternalMappingsController::_clear_dmx_learn() {
    _dmx_learn_target = Json();
    _dmx_learn_snapshot.reset();
    _dmx_learn_started_at.reset();
}

void ExternalMappingsController::cancel_dmx_learn() {
    // Cleared first, since _start_dmx_poll() keeps the timer running while a target is set. After
    // that the poll goes on only if the section enables DMX input.
    _clear_dmx_learn();
    _start_dmx_poll();
    emit dmx_learn_cancelled();
    emit dmx_status("Learn cancelled.");
}

void ExternalMappingsController::_poll_dmx_input() {
    // Covers reading the source as well as applying the bindings. The timer is left running, so
    // the next tick tries again.
    try {
        _poll_dmx(_get_mapping_universe_input());
    } catch (...) {
        core::log_config::report_unhandled_exception(std::current_exception());
    }
}

// One tick follows the input's state and then takes one of three paths: waiting for a learn's
// snapshot, comparing with that snapshot, or applying the bindings. Both learn paths return before
// the bindings, so the sink gets no call on a tick that began with a learn armed, not even on the
// one that ends it.
void ExternalMappingsController::_poll_dmx(const DmxControlSource::ControlInput& control) {
    const std::optional<DmxControlSource::Frame>& frame = control.frame;
    _follow_dmx_input(&control);
    if (frame) {
        ++_dmx_frames_received;
        // Signals at 1, 31, 61 and so on: at once for the first, then about once a second. The
        // count is of polls that found a frame, not of packets.
        if (_dmx_frames_received % 30 == 1) emit dmx_frames_count(_dmx_frames_received);
    }
    // Only a source that drives the universe now can be learnt from: the last frame of one that has
    // gone is no fader the operator can move.
    const bool live = frame && control.state == DmxControlSource::ControlInput::State::Receiving;
    // The old snapshot has to go, or the levels of the next source would be compared with it and
    // the difference could pass for a moved fader.
    if (!_dmx_learn_target.is_null() && _dmx_learn_snapshot && !live) {
        // The source went mid-learn: wait for one again, as long as a new learn would.
        _dmx_learn_snapshot.reset();
        _dmx_learn_started_at = _clock();
        emit dmx_status(_dmx_learn_waiting_text);
    }
    if (!_dmx_learn_target.is_null() && !_dmx_learn_snapshot) {
        if (live) {
            // The first live frame is only the baseline. This branch returns, so a capture comes
            // on the next poll at the earliest.
            _dmx_learn_snapshot = *frame;
            emit dmx_status("Learning… move a DMX fader now.");
        } else if (_dmx_learn_started_at && _clock() - *_dmx_learn_started_at >= LEARN_GIVE_UP_SECONDS) {
            _dmx_learn_target = Json();
            _dmx_learn_started_at.reset();
            // The target is already null here, so this can stop the timer if nothing else needs
            // it.
            _start_dmx_poll();
            emit dmx_learn_cancelled();
            emit dmx_status(
                "No DMX frames received on control universe — receiver is running but no source detected. "
                "Check Setup › Network: the control input's protocol and universe and the interface.");
        }
        _set_dmx_held({});
        return;
    }
    if (!frame) return;
    if (!_dmx_learn_target.is_null()) {
        _set_dmx_held({});
        int best_index = -1;
        int best_change = 0;
        for (int i = 0; i < 512; ++i) {
            // Measured from the snapshot and not from the previous poll, so a slow move adds up:
            // 0, 10, 20, 30 is captured at 30.
            const int change = std::abs(int((*frame)[i]) - int((*_dmx_learn_snapshot)[i]));
            // Strictly greater, so the lowest channel wins a tie: if channels 5 and 9 have both
            // moved by 40, channel 5 is learnt.
            if (change > best_change) {
                best_change = change;
                best_index = i;
            }
        }
        // Nothing has moved far enough yet. The learn stays armed, with no time limit while the
        // source remains live.
        if (best_index < 0 || best_change < LEARN_MIN_CHANGE) return;
        // Frame indices start at 0 and DMX channels at 1.
        const int channel = best_index + 1;
        const Json target = _dmx_learn_target;
        emit dmx_learn_captured(target, JsonObject{{"kind", "dmx"}, {"channel", channel}});
        emit dmx_status(QString::fromStdString("Learned DMX channel " + std::to_string(channel) + "."));
        _clear_dmx_learn();
        _start_dmx_poll();
        return;
    }
    // A source that has gone drives nothing: its last frame no longer overrides the operator.
    if (control.state != DmxControlSource::ControlInput::State::Receiving) {
        // The last values of the channels are left alone, so a fader that stands above 0 both
        // before the loss and after the return does not count as a rise.
        _set_dmx_held({});
        return;
    }
    std::vector<std::pair<std::size_t, int>> held;
    // Read in place: this runs 30 times a second over every binding, so nothing is copied.
    const Json* dmx_in = mapping_member(_section, "dmx_in");
    const Json* enabled =
        dmx_in != nullptr && dmx_in->is_object() ? mapping_member(*dmx_in, "enabled") : nullptr;
    // dmx_in is dereferenced only when `enabled` was found, which implies that it is there and is
    // an object.
    const Json* bindings =
        enabled != nullptr && core::truthy(*enabled) ? mapping_member(*dmx_in, "bindings") : nullptr;
    if (bindings == nullptr || !bindings->is_array()) {
        _set_dmx_held({});
        return;
    }
    // The rising edge is decided once per channel and poll, so every binding of a channel sees it:
    // -1 undecided, else 0 or 1.
    std::array<signed char, 513> triggers;
    // The array has 513 entries so that channels 1 to 512 serve as indices directly; entry 0 is
    // unused.
    triggers.fill(-1);
    const core::JsonArray& list = bindings->as_array();
    for (std::size_t index = 0; index < list.size(); ++index) {
        const Json& binding = list[index];
        if (!binding.is_object()) continue;
        const Json& input = record_or_empty_member(binding, "input");
        if (!input.is_object()) continue;
        // The section is kept in canonical form, where the kind is stored exactly as "dmx".
        const Json* kind = mapping_member(input, "kind");
        if (kind == nullptr || !kind->is_string() || kind->as_string() != "dmx") continue;
        const Json* channel_field = mapping_member(input, "channel");
        const std::int64_t channel = channel_field ? core::to_int(*channel_field) : 1;
        // Guards the array accesses below: channel 0 would become a huge index into the frame, and
        // 513 would lie past the end of both the frame and the per-channel arrays.
        if (channel < 1 || channel > 512) continue;
        // A channel the source has not sent has no value: it neither drives nor rises.
        if (channel > control.channels) continue;
        const int byte = (*frame)[static_cast<std::size_t>(channel - 1)];
        // Maps 0..255 to 0..127 with rounding: 255 gives 127, 128 gives 64 and 2 gives 1. A byte
        // of 1 gives 0, so it does not yet count as risen.
        const int scaled = static_cast<int>(std::lround(byte * 127.0 / 255.0));
        signed char& edge = triggers[static_cast<std::size_t>(channel)];
        // With two bindings on a channel that goes from 0 to 255, the first stores 127 and sets
        // the edge to 1, and the second reuses that 1. Deciding again would compare 127 with 127
        // and miss the rise.
        if (edge < 0) {
            int& stored = _dmx_last_input_values[static_cast<std::size_t>(channel)];
            const int previous = stored;
            stored = scaled;
            edge = previous <= 0 && scaled > 0 ? 1 : 0;
        }
        const Json& target = record_or_empty_member(binding, "target");
        if (!target.is_object()) continue;
        // The index counts the skipped entries too, because dmx_holds() uses it to look the
        // binding up in the full list.
        if (is_held_target(target)) held.emplace_back(index, static_cast<int>(channel));
        if (_home) _home->apply_external_mapping_target(target, scaled, edge == 1);
    }
    // Handed over once after the loop, so slots see the complete list and get at most one change
    // signal for it.
    _set_dmx_held(std::move(held));
}

}  // namespace spotwright::external
