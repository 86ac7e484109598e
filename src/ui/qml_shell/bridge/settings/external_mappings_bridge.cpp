/*
 * Turns a stored mappings section into the bridge's working copy, and the offered targets plus
 * that copy into the rows of the list model. The constructor fills the switches, the device name
 * and the two binding maps, builds the models, takes the snapshot that hasChanges compares with,
 * and then follows the controller's signals. The rows are derived data: _rebuild_targets_model
 * makes them anew from _targets, both binding maps and both learning ids. Code that changes one of
 * these has to run it afterwards, or the page shows old rows and hasChanges is not announced.
 */
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"

#include <utility>
#include <vector>

#include "core/loose_values.h"
#include "external/mappings/mappings_controller.h"
#include "external/mappings/mappings_section.h"

namespace spotwright::ui::qml_shell {

namespace {

// "Presets", "Fixture <id>" or "Fixtures" by the target's type; empty for any other type.
QString default_group_label(const core::Json& target);

}  // namespace

using core::Json;
using external::mapping_member;
using external::mapping_target_id;
using external::mapping_text;
using external::record_or_empty_member;

namespace {

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// The integer value of a member, `fallback` when absent; a value without one also gives `fallback`.
std::int64_t int_or(const Json& record, std::string_view key, std::int64_t fallback) {
    const Json* value = mapping_member(record, key);
    if (value == nullptr) return fallback;
    return core::loose_int(*value).value_or(fallback);
}

}  // namespace

// A missing channel reads as 1 and a missing number as 0, so {"kind": "note"} gives "NOTE ch1 #0".
// The null value that stands for "no binding" is not an object and gives "-".
QString detail::midi_input_label(const Json& inp) {
    if (!inp.is_object()) return QStringLiteral("-");
    const std::string kind = mapping_text(mapping_member(inp, "kind"), true);
    const QString tail =
        QStringLiteral("%1 #%2").arg(int_or(inp, "channel", 1)).arg(int_or(inp, "number", 0));
    if (kind == "cc") return QStringLiteral("CC ch") + tail;
    if (kind == "note") return QStringLiteral("NOTE ch") + tail;
    return QStringLiteral("-");
}

QString detail::dmx_input_label(const Json& inp) {
    if (!inp.is_object() || mapping_text(mapping_member(inp, "kind"), true) != "dmx")
        return QStringLiteral("-");
    return QStringLiteral("DMX ch %1").arg(int_or(inp, "channel", 1));
}

namespace {

// Used for targets that bring no group_label of their own. A fixture_attr target with fixture_id
// "12" gives "Fixture 12", and one without a fixture_id gives "Fixtures".
QString default_group_label(const Json& target) {
    const std::string type = mapping_text(mapping_member(target, "type"), true);
    if (type == "preset") return QStringLiteral("Presets");
    if (type != "fixture_attr" && type != "fixture_offset") return {};
    const std::string fixture_id = mapping_text(mapping_member(target, "fixture_id"));
    return fixture_id.empty() ? QStringLiteral("Fixtures") : QStringLiteral("Fixture ") + qtext(fixture_id);
}

// One binding per target id, the later winning; bindings whose target has no id are skipped.
std::map<std::string, Json> bindings_of(const Json& side) {
    std::map<std::string, Json> out;
    const Json* bindings = mapping_member(side, "bindings");
    if (bindings == nullptr || !bindings->is_array()) return out;
    for (const Json& b : bindings->as_array()) {
        const Json target = record_or_empty_member(b, "target");
        const std::string tid = mapping_target_id(target);
        if (tid.empty()) continue;
        // The binding is rebuilt from these two members, so anything else it carried is absent
        // from the working copy and from the section saved later.
        out[tid] = core::JsonObject{{"target", target}, {"input", record_or_empty_member(b, "input")}};
    }
    return out;
}

}  // namespace

bool ExternalMappingsBridge::midiAvailable() const {
    return _controller != nullptr && _controller->midi_available();
}

QString ExternalMappingsBridge::midiUnavailableText() const {
    return midiAvailable() ? QString()
                           : QStringLiteral(
                                 "MIDI input is not available: this computer has no MIDI system that "
                                 "Spotwright can use. Connect the MIDI device (with its driver "
                                 "installed), then restart Spotwright.");
}

// Fields are set directly instead of through the setters. The order matters further down: models
// before rows, rows and fields before the snapshot, and the early return for a null controller
// last, because the parts above it are needed without one too.
ExternalMappingsBridge::ExternalMappingsBridge(const Json& section, ExternalMappingsController* controller,
                                               QObject* parent)
    : QObject(parent), _controller(controller) {
    const Json sec =
        external::normalize_external_mappings_section(section.is_null() ? Json::object() : section);
    const Json& midi = record_or_empty_member(sec, "midi");
    const Json& dmx_in = record_or_empty_member(sec, "dmx_in");
    const Json* enabled = mapping_member(midi, "enabled");
    _midi_enabled = enabled != nullptr && core::truthy(*enabled);
    const Json* device = mapping_member(midi, "device_name");
    // An absent or falsy device becomes an empty name, which startLearn answers with a request to
    // select one.
    _device_name =
        device != nullptr && core::truthy(*device) ? qtext(core::display_text(*device)) : QString();
    _midi_status = _controller != nullptr && _controller->midi_available()
                       ? QStringLiteral("Click Refresh to scan MIDI input devices.")
                       : QStringLiteral("MIDI backend unavailable.");
    _midi_bindings = bindings_of(midi);
    const Json* dmx_enabled = mapping_member(dmx_in, "enabled");
    _dmx_enabled = dmx_enabled != nullptr && core::truthy(*dmx_enabled);
    _dmx_bindings = bindings_of(dmx_in);
    // Both models are children of the bridge, so Qt deletes them with it. They must exist before
    // the rebuild below, which writes to _targets_model; _targets is still empty there, so the
    // list starts without rows.
    _device_model = new QStringListModel(this);
    _targets_model = new MappingsModel(this);
    _rebuild_targets_model();
    // The snapshot comes from _collect_section and not from the section passed in, so both sides
    // of the hasChanges comparison are built the same way and an unedited bridge reports no
    // changes.
    _stored_section = _collect_section();
    // hasChanges is computed when read, so its signal is forwarded from the fields it depends on.
    // Binding edits arrive as _targetsModelChanged, which is also emitted when a learn mark or the
    // target list changes; the signal therefore means "read again", not "the answer changed".
    for (const auto edited :
         {&ExternalMappingsBridge::_midiEnabledChanged, &ExternalMappingsBridge::_deviceNameChanged,
          &ExternalMappingsBridge::_dmxEnabledChanged, &ExternalMappingsBridge::_targetsModelChanged})
        connect(this, edited, this, &ExternalMappingsBridge::_hasChangesChanged);
    if (_controller == nullptr) return;
    using C = ExternalMappingsController;
    connect(_controller, &C::midi_status, this, &ExternalMappingsBridge::_set_midi_status);
    connect(_controller, &C::learn_started, this, &ExternalMappingsBridge::_on_learn_started);
    connect(_controller, &C::learn_captured, this, &ExternalMappingsBridge::_on_learn_captured);
    // The cancel slots just call the controller; the mark on the row goes when this signal
    // arrives. Setting an empty id also rebuilds the rows.
    connect(_controller, &C::learn_cancelled, this, [this] { _set_learning_target(QString()); });
    connect(_controller, &C::dmx_status, this, &ExternalMappingsBridge::_set_dmx_status);
    connect(_controller, &C::dmx_learn_started, this, &ExternalMappingsBridge::_on_dmx_learn_started);
    connect(_controller, &C::dmx_learn_captured, this, &ExternalMappingsBridge::_on_dmx_learn_captured);
    connect(_controller, &C::dmx_learn_cancelled, this, [this] { _set_dmx_learning_target(QString()); });
    // The bridge keeps no copy of the input state. This signal makes QML read dmxInputState and
    // dmxInputText again, and both ask the controller.
    connect(_controller, &C::dmx_input_changed, this, &ExternalMappingsBridge::_dmxInputChanged);
}

QString ExternalMappingsBridge::dmxInputState() const {
    const auto state = _controller != nullptr ? _controller->dmx_input_state()
                                              : ExternalMappingsController::DmxInputState::Off;
    return QString::fromLatin1(ExternalMappingsController::dmx_input_state_name(state));
}

QString ExternalMappingsBridge::dmxInputText() const {
    return _controller != nullptr ? _controller->dmx_input_text() : QString();
}

// A value that is not an array empties the list. Bindings are left alone: one whose target is no
// longer offered loses its row but stays in its map and is still saved.
void ExternalMappingsBridge::set_targets(const Json& targets) {
    core::JsonArray kept;
    if (targets.is_array()) {
        for (const Json& t : targets.as_array())
            if (t.is_object()) kept.push_back(t);
    }
    _targets = std::move(kept);
    _rebuild_targets_model();
}

// The protocol is replaced even when the argument is left out, which stores an empty text. For
// example, universe 3 with " ArtNet " stores 3 and "artnet".
void ExternalMappingsBridge::set_mapping_universe(const Json& universe, const QString& protocol) {
    const std::optional<std::int64_t> number = core::loose_int(universe);
    if (!number) return;
    const QString proto = protocol.trimmed().toLower();
    if (static_cast<int>(*number) != _dmx_mapping_universe) {
        _dmx_mapping_universe = static_cast<int>(*number);
        // Emitted before the protocol is stored, so a handler that reads both still sees the
        // previous protocol.
        emit _dmxMappingUniverseChanged();
    }
    if (proto != _dmx_mapping_protocol) {
        _dmx_mapping_protocol = proto;
        emit _dmxMappingProtocolChanged();
    }
}

Json ExternalMappingsBridge::_target_by_id(const QString& tid) const {
    // Without this check an empty id could match a target that has no id.
    if (tid.isEmpty()) return Json();
    const std::string wanted = tid.toStdString();
    for (const Json& t : _targets.as_array()) {
        const Json& target = record_or_empty_member(t, "target");
        if (mapping_target_id(target) == wanted) return target;
    }
    return Json();
}

// Group headers follow the order of the targets, without sorting. Groups A, A, B give a header A,
// two rows, a header B and one row; A, B, A give three headers. A target without a group gets no
// header and does not end the current group.
void ExternalMappingsBridge::_rebuild_targets_model() {
    std::vector<MappingRow> rows;
    QString current_group;
    for (const Json& t : _targets.as_array()) {
        const Json& target = record_or_empty_member(t, "target");
        const std::string tid = mapping_target_id(target);
        // Bindings and learns are keyed by id, so a target without one gets no row. Skipping it
        // before the group is handled also avoids a header with nothing under it.
        if (tid.empty()) continue;
        QString group = qtext(mapping_text(mapping_member(t, "group_label")));
        if (group.isEmpty()) group = default_group_label(target);
        if (!group.isEmpty() && group != current_group) {
            rows.push_back(MappingRow::group(group));
            current_group = group;
        }
        MappingRow row;
        row.id = qtext(tid);
        const Json* label = mapping_member(t, "label");
        row.label = label != nullptr ? qtext(core::display_text(*label)) : row.id;
        const Json* mode = mapping_member(t, "mode");
        // Any mode other than "button", a missing one included, is shown as "Range".
        row.mode = (mode != nullptr ? mapping_text(mode, true) : std::string("range")) == "button"
                       ? QStringLiteral("Button")
                       : QStringLiteral("Range");
        row.group_label = group;
        // Gives null when the target has no binding on that side, which the label functions turn
        // into "-".
        const auto input_of = [&tid](const Bindings& bindings) {
            const auto it = bindings.find(tid);
            const Json* input = it == bindings.end() ? nullptr : mapping_member(it->second, "input");
            return input != nullptr ? *input : Json();
        };
        row.midi_input = detail::midi_input_label(input_of(_midi_bindings));
        row.dmx_input = detail::dmx_input_label(input_of(_dmx_bindings));
        // Rows have non-empty ids, so an empty learning id, meaning no learn, marks none of them.
        row.learning = row.id == _learning_target_id;
        row.dmx_learning = row.id == _dmx_learning_target_id;
        rows.push_back(std::move(row));
    }
    _targets_model->reset(std::move(rows));
    emit _targetsModelChanged();
}

}  // namespace spotwright::ui::qml_shell
