// MIDI and DMX learn: arming from the page, and the marks, captures and status lines that follow the
// controller's learn signals.
#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"

namespace spotwright::ui::qml_shell {

using core::Json;

namespace {
// Shared by both learns, and shown also when the bridge has no controller.
const QString INVALID_TARGET = QStringLiteral("Invalid learn target.");
}

// Checks the target and the controller first, then the device, so the status line names one
// obstacle at a time. The controller gets the full target record, not just its id.
void ExternalMappingsBridge::startLearn(const QString& target_id) {
    const QString tid = target_id.trimmed();
    const Json target = _target_by_id(tid);
    if (target.is_null() || _controller == nullptr) return _set_midi_status(INVALID_TARGET);
    if (_device_name.isEmpty()) return _set_midi_status(QStringLiteral("Select a MIDI input device first."));
    // The controller's learn_started signal may already have set this mark; setting the same id
    // again returns early and does not rebuild the rows a second time. When the call gives false,
    // no mark is set here.
    if (_controller->start_learn(target, _device_name.toStdString())) _set_learning_target(tid);
}

// Needs no device check, since a DMX learn is started with the target alone.
void ExternalMappingsBridge::startDmxLearn(const QString& target_id) {
    const QString tid = target_id.trimmed();
    const Json target = _target_by_id(tid);
    if (target.is_null() || _controller == nullptr) return _set_dmx_status(INVALID_TARGET);
    if (_controller->start_dmx_learn(target)) _set_dmx_learning_target(tid);
}

// A null target is replaced by an empty record before its id is asked for. Callers take an empty
// id as nothing to mark or store.
QString ExternalMappingsBridge::_started_id(const Json& target) {
    return QString::fromStdString(external::mapping_target_id(target.is_null() ? Json::object() : target));
}

// Follows the signal as well as startLearn's result, so a learn started elsewhere on the same
// controller is marked too.
void ExternalMappingsBridge::_on_learn_started(const Json& target) {
    const QString tid = _started_id(target);
    if (!tid.isEmpty()) _set_learning_target(tid);
}

void ExternalMappingsBridge::_on_dmx_learn_started(const Json& target) {
    const QString tid = _started_id(target);
    if (!tid.isEmpty()) _set_dmx_learning_target(tid);
}

// The key comes from the captured target and not from the learning id, so the binding lands on the
// target the controller reports even if another row is marked. An earlier binding of that target
// is replaced.
bool ExternalMappingsBridge::_store_capture(Bindings& bindings, const Json& target, const Json& inp) {
    const QString tid = _started_id(target);
    if (tid.isEmpty()) return false;
    // Same shape as bindings_of produces, so the row labels and _collect_section read loaded and
    // learned bindings alike.
    bindings[tid.toStdString()] = core::JsonObject{{"target", target}, {"input", inp}};
    return true;
}

void ExternalMappingsBridge::_on_learn_captured(const Json& target, const Json& inp) {
    if (!_store_capture(_midi_bindings, target, inp)) return;
    // Clearing a mark rebuilds the rows itself; without one, the new binding still needs them rebuilt.
    if (_learning_target_id.isEmpty())
        _rebuild_targets_model();
    else
        _set_learning_target(QString());
}

void ExternalMappingsBridge::_on_dmx_learn_captured(const Json& target, const Json& inp) {
    if (!_store_capture(_dmx_bindings, target, inp)) return;
    // Clearing a mark rebuilds the rows itself; without one, the new binding still needs them rebuilt.
    if (_dmx_learning_target_id.isEmpty())
        _rebuild_targets_model();
    else
        _set_dmx_learning_target(QString());
}

// The id has to be stored before the rebuild, which compares it with the row ids to set the
// learning mark. An empty id removes the mark.
void ExternalMappingsBridge::_set_learning_target(const QString& tid) {
    if (tid == _learning_target_id) return;
    _learning_target_id = tid;
    emit _learningTargetIdChanged();
    _rebuild_targets_model();
}

void ExternalMappingsBridge::_set_dmx_learning_target(const QString& tid) {
    if (tid == _dmx_learning_target_id) return;
    _dmx_learning_target_id = tid;
    emit _dmxLearningTargetIdChanged();
    _rebuild_targets_model();
}

// Messages of the bridge and of the controller's midi_status signal both pass here; the latest one
// replaces the line, and a repeated text does not signal again.
void ExternalMappingsBridge::_set_midi_status(const QString& msg) {
    if (msg == _midi_status) return;
    _midi_status = msg;
    emit _midiStatusChanged();
}

void ExternalMappingsBridge::_set_dmx_status(const QString& msg) {
    if (msg == _dmx_status) return;
    _dmx_status = msg;
    emit _dmxStatusChanged();
}

}  // namespace spotwright::ui::qml_shell
