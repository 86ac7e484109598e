/*
 * Turns a value of any shape into the fixed external-mappings record, so code that reads the
 * section finds both parts and their fields present. Lookups yield null for a missing key or a
 * value that is not a record, and each null then falls through to a default. The controller's
 * constructor and its setter store the section through this same path.
 */
#include "ui/qml_shell/standin/mappings_controller.h"

#include <string>
#include <utility>

namespace spotwright::ui::qml_shell {

using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

const Json* member(const Json& record, std::string_view key) {
    return record.is_object() ? record.as_object().find(key) : nullptr;
}

// Only a real JSON true counts: 1 or "true" reads as false.
bool truthy_bool(const Json* value) {
    return value != nullptr && value->is_bool() && value->as_bool();
}

// One binding per target (its "target" record as text), the later one winning, in first-seen order.
JsonArray normalize_bindings(const Json* bindings) {
    JsonArray out;
    std::vector<std::string> keys;
    if (bindings == nullptr || !bindings->is_array()) return out;
    for (const Json& binding : bindings->as_array()) {
        if (!binding.is_object()) continue;
        const Json* target = member(binding, "target");
        if (target == nullptr || !target->is_object()) continue;
        const std::string key = core::dump_json(*target);
        bool replaced = false;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) {
                // keys and out grow together, so i fits both. Targets A, B, A give the second A at
                // index 0 and B at index 1.
                out[i] = binding;
                replaced = true;
            }
        }
        if (!replaced) {
            keys.push_back(key);
            out.push_back(binding);
        }
    }
    return out;
}

}  // namespace

Json normalize_external_mappings_section(const Json& section) {
    const Json* midi = member(section, "midi");
    const Json* dmx_in = member(section, "dmx_in");
    const Json* device = midi ? member(*midi, "device_name") : nullptr;
    return JsonObject{
        {"midi",
         JsonObject{{"enabled", truthy_bool(midi ? member(*midi, "enabled") : nullptr)},
                    {"device_name", device && device->is_string() ? device->as_string() : std::string()},
                    {"bindings", normalize_bindings(midi ? member(*midi, "bindings") : nullptr)}}},
        {"dmx_in",
         JsonObject{{"enabled", truthy_bool(dmx_in ? member(*dmx_in, "enabled") : nullptr)},
                    {"bindings", normalize_bindings(dmx_in ? member(*dmx_in, "bindings") : nullptr)}}},
    };
}

// Normalising a null value gives runtime_section() its full default shape before the first
// set_runtime_section().
ExternalMappingsController::ExternalMappingsController(home::HomePage* home, QObject* parent)
    : QObject(parent), _home(home), _section(normalize_external_mappings_section(Json())) {}

}  // namespace spotwright::ui::qml_shell
