// The working copy's switches, device and clears; the device scan; save, cancel and close.
#include <vector>

#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge_log.h"

namespace spotwright::ui::qml_shell {

using core::Json;
using core::JsonArray;
using core::JsonObject;

// The value is stored before the signal goes out. The signal is forwarded to _hasChangesChanged,
// so a reader of hasChanges already gets the answer for the new value.
void ExternalMappingsBridge::setMidiEnabled(bool enabled) {
    if (enabled == _midi_enabled) return;
    _midi_enabled = enabled;
    emit _midiEnabledChanged();
}

void ExternalMappingsBridge::setDmxEnabled(bool enabled) {
    if (enabled == _dmx_enabled) return;
    _dmx_enabled = enabled;
    emit _dmxEnabledChanged();
}

// Trimming comes before the comparison, so " Pad 1 " after "Pad 1" is no change. The name is not
// checked against the scanned list, so a device that is not connected can stay selected.
void ExternalMappingsBridge::setDevice(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed == _device_name) return;
    _device_name = trimmed;
    emit _deviceNameChanged();
}

void ExternalMappingsBridge::refreshDevices() {
    _refresh_device_model();
}

void ExternalMappingsBridge::_refresh_device_model() {
    QStringList names;
    try {
        // Thrown so that a missing controller takes the same path as a failed scan: logged, then
        // an empty list.
        if (_controller == nullptr) throw std::runtime_error("no mappings controller");
        for (const std::string& name : _controller->list_midi_inputs())
            names.push_back(QString::fromStdString(name));
    } catch (...) {
        external_mappings_bridge_log().log_caught(core::log::Level::Debug, "list_midi_inputs failed");
        // The scan may fail after some names were added; clearing them keeps a partial list off
        // the page.
        names.clear();
    }
    // An unchanged list leaves the model alone, so views on it are not reset. The selected device
    // name is not touched by a scan.
    if (names == _device_model->stringList()) return;
    _device_model->setStringList(names);
    emit _deviceListChanged();
}

// The id is trimmed as the learn slots do it. When there was no binding to remove, the rows stay
// as they are and no signal goes out.
void ExternalMappingsBridge::_clear_binding(Bindings& bindings, const QString& target_id) {
    if (bindings.erase(target_id.trimmed().toStdString()) == 0) return;
    _rebuild_targets_model();
}

void ExternalMappingsBridge::clearBinding(const QString& target_id) {
    _clear_binding(_midi_bindings, target_id);
}

void ExternalMappingsBridge::clearDmxBinding(const QString& target_id) {
    _clear_binding(_dmx_bindings, target_id);
}

// Covers just what is stored: switches, device and bindings. Status texts, learning ids and the
// target list stay out, so they do not count as changes.
Json ExternalMappingsBridge::_collect_section() const {
    // std::map keeps the target ids in ascending byte order, which for UTF-8 is code point order.
    const auto listed = [](const Bindings& bindings) {
        JsonArray out;
        for (const auto& [tid, binding] : bindings) out.push_back(binding);
        return out;
    };
    const Json section = JsonObject{
        {"midi", JsonObject{{"enabled", _midi_enabled},
                            {"device_name", _device_name.toStdString()},
                            {"bindings", listed(_midi_bindings)}}},
        {"dmx_in", JsonObject{{"enabled", _dmx_enabled}, {"bindings", listed(_dmx_bindings)}}},
    };
    return external::normalize_external_mappings_section(section);
}

void ExternalMappingsBridge::saveMidi() {
    // The snapshot is taken before `saved` is emitted, so a handler that reads hasChanges during
    // the save already gets false.
    _stored_section = _collect_section();
    emit saved(_stored_section);
    emit _hasChangesChanged();
}

void ExternalMappingsBridge::saveDmx() {
    // Either save emits the whole section, so the DMX page reuses the MIDI one and adds its status
    // line.
    saveMidi();
    // What Apply did, in the page's status line.
    const std::size_t bound = _dmx_bindings.size();
    // The switch is tested before the count: with three bindings and the input off, the line says
    // that no channel drives a target. The count covers the whole map, including bindings whose
    // target is not in the current list.
    if (!_dmx_enabled) {
        _set_dmx_status(QStringLiteral("Applied. DMX input is off: no channel drives a target."));
    } else if (bound == 0) {
        _set_dmx_status(QStringLiteral("Applied. DMX input is on, but no channel is bound yet."));
    } else {
        _set_dmx_status(bound == 1
                            ? QStringLiteral("Applied. DMX input drives 1 bound target.")
                            : QStringLiteral("Applied. DMX input drives %1 bound targets.").arg(bound));
    }
}

namespace {

// Runs one controller call; a failure (or no controller) is logged at debug level and passed over.
template <typename Call>
void try_controller(ExternalMappingsController* controller, const char* failure, Call call) {
    try {
        if (controller == nullptr) throw std::runtime_error("no mappings controller");
        call(*controller);
    } catch (...) {
        external_mappings_bridge_log().log_caught(core::log::Level::Debug, "{}", failure);
    }
}

}  // namespace

// A failed controller call is swallowed by try_controller, so `cancelled` goes out in that case
// too.
void ExternalMappingsBridge::cancelMidi() {
    try_controller(_controller, "cancel_learn failed",
                   [](ExternalMappingsController& c) { c.cancel_learn(); });
    emit cancelled();
}

void ExternalMappingsBridge::cancelDmx() {
    try_controller(_controller, "cancel_dmx_learn failed",
                   [](ExternalMappingsController& c) { c.cancel_dmx_learn(); });
    emit cancelled();
}

void ExternalMappingsBridge::cancel() {
    // The learns end before `discarded`, because its handler may build the page again.
    prepare_close();
    emit discarded();
}

// Two separate calls, so a failure to end the MIDI learn does not keep the DMX learn from being
// ended.
void ExternalMappingsBridge::prepare_close() {
    try_controller(_controller, "prepare_close: cancel_learn failed",
                   [](ExternalMappingsController& c) { c.cancel_learn(); });
    try_controller(_controller, "prepare_close: cancel_dmx_learn failed",
                   [](ExternalMappingsController& c) { c.cancel_dmx_learn(); });
}

}  // namespace spotwright::ui::qml_shell
