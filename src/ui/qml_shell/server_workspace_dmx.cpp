// The DMX engine's side of the workspace: the project's network, patch and show-mode pushes, then
// the show-mode and release switches, the configured tests, the engine's errors and the interface
// changes.
#include "ui/qml_shell/server_workspace.h"
#include "ui/qml_shell/server_workspace_records.h"

namespace spotwright::ui::qml_shell {

using core::Json;
using core::JsonObject;

namespace {

Json tracking_entry(const Json& tracking, std::string_view key) {
    const Json* entry = tracking.find(key);
    return entry != nullptr && entry->is_object() ? *entry : Json::object();
}

}  // namespace

void ServerQmlWorkspace::_push_dmx_network() {
    JsonObject cfg = records::record_or_empty(project.get_section("network")).as_object();
    cfg.erase("show_mode");
    dmx_engine->set_network_cfg(Json(std::move(cfg)));
}

void ServerQmlWorkspace::_push_dmx_patch() {
    dmx_engine->set_patch(project.get_section("patch"));
    const Json tracking = records::record_or_empty(project.get_section("tracking"));
    dmx_engine->set_fixture_controls(tracking_entry(tracking, "fixture_controls"));
    dmx_engine->set_mask_attenuation(tracking_entry(tracking, "mask_attenuation"));
}

void ServerQmlWorkspace::_push_dmx_show_mode() {
    dmx_engine->set_show_mode(_show_mode_cfg);
}

// --- switches, configured tests, engine errors and interface changes

bool ServerQmlWorkspace::_has_dmx_input_configured() const {
    return false;
}

bool ServerQmlWorkspace::_has_dmx_output_configured() const {
    return false;
}

void ServerQmlWorkspace::_set_show_mode_enabled(bool) {}

void ServerQmlWorkspace::_set_release_control_enabled(bool) {}

void ServerQmlWorkspace::_on_dmx_engine_error(const QString&) {}

void ServerQmlWorkspace::_on_interfaces_changed(const QStringList&, const QStringList&, const QStringList&,
                                                const QStringList&) {}

}  // namespace spotwright::ui::qml_shell
