/*
 * Runs the MIDI half of external control and sets up what the DMX half shares with it: the
 * section, the sink, the clock and the poll timer. A message comes from the MIDI service, passes a
 * catch-all and then goes either to an armed learn, which uses it up, or to the bindings whose
 * kind, channel and number match it. The learn target doubles as the mode flag: while it is not
 * null the runtime device is not applied. Whatever ends a learn must therefore clear the target
 * first and apply the runtime device afterwards.
 */
#include "external/mappings/mappings_controller.h"

#include <chrono>

#include "core/log_config.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "external/mappings/mappings_section.h"

namespace spotwright::external {

using core::Json;
using core::JsonObject;

namespace {

// A learn target as given: null or an empty record reads as an empty record.
Json target_copy(const Json& target) {
    return core::truthy(target) ? target : Json::object();
}

// The fallback serves an absent member only; one that is present goes through core::to_int
// whatever its type.
std::int64_t int_or(const Json& record, std::string_view key, std::int64_t fallback) {
    const Json* value = mapping_member(record, key);
    return value == nullptr ? fallback : core::to_int(*value);
}

// The kind comes from the MIDI service ("cc" or "note"), so ASCII is enough here.
std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

MonotonicClock steady_clock_seconds() {
    // The epoch of the steady clock is arbitrary, so only the difference of two readings has a
    // meaning. Setting the system time does not disturb it.
    return [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
}

ExternalMappingsController::ExternalMappingsController(MappingTargetSink* home, MidiBackend& backend,
                                                       MonotonicClock clock, QObject* parent)
    : QObject(parent),
      _home(home),
      _clock(std::move(clock)),
      _section(normalize_external_mappings_section(Json::object())),
      _midi(new MidiInputService(backend, this)),
      _dmx_timer(new QTimer(this)) {
    // Direct, so the handler has finished with the message before the service's emit returns.
    connect(_midi, &MidiInputService::message_received, this, &ExternalMappingsController::_on_midi_message,
            Qt::DirectConnection);
    connect(_midi, &MidiInputService::error, this, &ExternalMappingsController::_on_midi_error,
            Qt::DirectConnection);
    // About 30 polls a second. The timer is not started here; _start_dmx_poll() decides when it
    // runs.
    _dmx_timer->setInterval(33);
    connect(_dmx_timer, &QTimer::timeout, this, &ExternalMappingsController::_poll_dmx_input);
}

void ExternalMappingsController::set_runtime_section(const Json& sec) {
    // _last_input_values is kept across sections, so a control that already stands above 0 does
    // not count as risen under the new bindings.
    _section = normalize_external_mappings_section(sec);
    _set_dmx_held({});  // they count bindings of the section replaced
    _apply_runtime_input_device();
    _start_dmx_poll();
}

Json ExternalMappingsController::runtime_section() const {
    return normalize_external_mappings_section(_section);
}

void ExternalMappingsController::_apply_runtime_input_device() {
    // A learn keeps its own device open. The code that ends the learn calls this again once the
    // target is null.
    if (!_learn_target.is_null()) return;
    const Json& midi = record_or_empty_member(_section, "midi");
    const Json* enabled = mapping_member(midi, "enabled");
    const std::string device = mapping_text(mapping_member(midi, "device_name"));
    if (enabled != nullptr && core::truthy(*enabled) && !device.empty()) {
        _midi->open(device);
    } else {
        _midi->close();
    }
}

bool ExternalMappingsController::set_learning_device(const std::string& device_name) {
    return _midi->open(core::strip_text(device_name));
}

bool ExternalMappingsController::start_learn(const Json& target, const std::string& device_name) {
    Json copy = target_copy(target);
    if (mapping_target_id(copy).empty()) {
        emit midi_status("Invalid learn target.");
        return false;
    }
    if (!set_learning_device(device_name)) {
        // The failed open closed the service; give the runtime device back at once.
        _apply_runtime_input_device();
        return false;
    }
    // Stored only after the device has opened, so a failed open leaves no new learn armed.
    _learn_target = copy;
    emit learn_started(copy);
    emit midi_status("Learning... move a MIDI control now.");
    return true;
}

void ExternalMappingsController::cancel_learn() {
    // Must come before the call below, which returns at once while a target is set.
    _learn_target = Json();
    emit learn_cancelled();
    emit midi_status("Learn cancelled.");
    _apply_runtime_input_device();
}

void ExternalMappingsController::_on_midi_error(const QString& msg) {
    emit midi_status(msg);
}

void ExternalMappingsController::_on_midi_message(const Json& msg) {
    // Qt does not support exceptions that leave a slot, so they end here.
    try {
        _handle_midi_message(msg);
    } catch (...) {
        core::log_config::report_unhandled_exception(std::current_exception());
    }
}

void ExternalMappingsController::_handle_midi_message(const Json& msg) {
    emit midi_message(msg);
    const std::string kind = mapping_text(mapping_member(msg, "kind"), true);
    const std::int64_t channel = int_or(msg, "channel", 1);
    const std::int64_t number = int_or(msg, "number", 0);
    const Json input = JsonObject{{"kind", kind}, {"channel", channel}, {"number", number}};
    if (!_learn_target.is_null()) {
        // A copy, so the target given to the signal stays valid even if a slot cancels the learn.
        const Json target = _learn_target;
        emit learn_captured(target, input);
        _learn_target = Json();
        emit midi_status(QString::fromStdString("Learned " + ascii_upper(kind) + " ch" +
                                                std::to_string(channel) + " #" + std::to_string(number) +
                                                "."));
        _apply_runtime_input_device();
        // The captured message stops here: it reaches no binding and is not recorded as the
        // control's last value.
        return;
    }
    // Read in place: this runs once per received message, so the bindings are never copied.
    const Json& midi = record_or_empty_member(_section, "midi");
    const Json* enabled = mapping_member(midi, "enabled");
    if (enabled == nullptr || !core::truthy(*enabled)) return;
    const Json* value_field = mapping_member(msg, "value");
    const int value = detail::clamp_midi(value_field ? *value_field : Json(0));
    const std::string source = detail::input_id(input);
    const auto previous = _last_input_values.find(source);
    const int before = previous == _last_input_values.end() ? 0 : previous->second;
    _last_input_values[source] = value;
    // The values 0, 40, 90, 0, 5 trigger at 40 and at 5 only. The new value is stored before the
    // loop, but `before` was read first, so all bindings of this message get the same answer.
    const bool trigger = before <= 0 && value > 0;
    const Json& bindings = record_or_empty_member(midi, "bindings");
    if (!bindings.is_array()) return;
    for (const Json& binding : bindings.as_array()) {
        if (!binding.is_object()) continue;
        const Json& binding_input = record_or_empty_member(binding, "input");
        if (!binding_input.is_object()) continue;
        // The defaults are those used for the message above, channel 1 and number 0, so a binding
        // without these members matches the same input as a message without them.
        if (mapping_text(mapping_member(binding_input, "kind"), true) != kind ||
            int_or(binding_input, "channel", 1) != channel || int_or(binding_input, "number", 0) != number) {
            continue;
        }
        const Json& target = record_or_empty_member(binding, "target");
        if (!target.is_object()) continue;
        if (_home) _home->apply_external_mapping_target(target, value, trigger);
    }
}

}  // namespace spotwright::external
