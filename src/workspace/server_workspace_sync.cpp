// The project pushed into the settings pages, the home page, the DMX engine and the top bar, and the
// handlers that write the home page's and the settings pages' changes back into the project.
#include <QFileInfo>

#include "ui/home/home_page.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/remote_settings_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/feeds/feed_manager.h"
#include "workspace/external_mappings_links.h"
#include "workspace/live_state.h"
#include "workspace/project_undo.h"
#include "workspace/section_records.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

using ui::qml_shell::AppStateBridge;
using ui::qml_shell::RemoteSettingsBridge;
using ui::qml_shell::VIEW_SETUP;

using core::Json;
using core::JsonObject;

namespace {

// Holds the project guard for one push; it is cleared again however the push ends.
class SyncingProjectGuard {
public:
    explicit SyncingProjectGuard(bool& flag) : _flag(flag) { _flag = true; }
    ~SyncingProjectGuard() { _flag = false; }
    SyncingProjectGuard(const SyncingProjectGuard&) = delete;
    SyncingProjectGuard& operator=(const SyncingProjectGuard&) = delete;

private:
    bool& _flag;
};

}  // namespace

void ServerQmlWorkspace::_sync_ui_from_project(bool force_reload_video_bridge) {
    {
        SyncingProjectGuard guard(_syncing_project);
        for (const char* page : {"network", "patch", "remote", "midi"})
            _refresh_shell_page(QString::fromLatin1(page));
        _sync_home_from_project(force_reload_video_bridge);
    }
    _push_dmx_network();
    _push_dmx_patch();
    _push_dmx_show_mode();
    _remote->sync();
    dmx_engine->set_release_control(false);
    _update_app_state();
    // The show's own mappings drive inputs from now on; the last show's bindings never do.
    external_mappings_controller->set_runtime_section(
        stored_external_mappings_section(project.get_section("external_mappings")));
}

void ServerQmlWorkspace::_sync_home_from_project(bool force_reload_video_bridge) {
    const Json zones = records::list_or_empty(project.get_section("zones"));
    const bool reload_video_page =
        force_reload_video_bridge || _workspace_bridge->currentView() != QString::fromLatin1(VIEW_SETUP);
    {
        SyncingProjectGuard guard(_syncing_project);
        // The page's edit session would hold its zone on the record it began with (another
        // project's, after an open), and the feed manager hands an attach during a session the
        // session's receiver: it ends before the zones load, as the page's reload would end it.
        if (reload_video_page) video_feed->release_preview();
        const Json stored_zones = project.get_section("zones");
        const Json stored_tracking = project.get_section("tracking");
        const Json stored_canvas = project.get_section("home_canvas");
        home->set_project_sections(project.get_section("patch"), stored_tracking, zones,
                                   records::record_or_empty(stored_canvas));
        // A zone already running under the same id (the last project's, or before a section was
        // saved) takes the record just loaded: a changed source gets its own receiver.
        if (_feed_manager) _feed_manager->update_running_zones(zones);
        const Json masks_section = records::record_or_empty(project.get_section("intensity_masks"));
        const Json* masks = masks_section.find("masks");
        const std::vector<core::IntensityMask> mask_list =
            core::masks_from_json(masks != nullptr ? records::list_or_empty(*masks) : Json::array());
        home->set_intensity_masks(mask_list);
        home->canvas_surface()->set_intensity_masks(mask_list);
        // What a flush gives for the sections just loaded: the page's own defaults and clean-ups.
        _loaded_home_sections.clear();
        _loaded_home_sections.emplace("zones",
                                      LoadedHomeSection{stored_zones, home->flush_zones_to_project()});
        _loaded_home_sections.emplace("tracking",
                                      LoadedHomeSection{stored_tracking, home->export_tracking_section()});
        _loaded_home_sections.emplace("home_canvas",
                                      LoadedHomeSection{stored_canvas, home->export_home_canvas_section()});
        if (reload_video_page) video_feed->set_zones(zones);
    }
    _remote->push_state();
    _runtime_bridge->refresh();
    emit menuStateChanged();
}

void ServerQmlWorkspace::_update_app_state() {
    AppStateBridge* app_state = shell->app_state_bridge();
    app_state->set_project_name(project.path() ? QString::fromStdString(project.path()->filename().string())
                                               : QString());
    app_state->set_project_dirty(project.dirty());
    const Json* enabled = _show_mode_cfg.find("enabled");
    QString mode;
    if (enabled != nullptr && enabled->is_bool() && enabled->as_bool()) {
        const Json* stored = _show_mode_cfg.find("mode");
        mode = stored != nullptr && stored->is_string() ? QString::fromStdString(stored->as_string())
                                                        : QStringLiteral("standalone");
    }
    app_state->set_show_mode(mode);
    _update_window_title();
}

void ServerQmlWorkspace::_flush_home_sections(bool for_file) {
    _store_home_section("zones", home->flush_zones_to_project(), for_file);
    _store_home_section("tracking", home->export_tracking_section(), for_file);
    _store_home_section("home_canvas", home->export_home_canvas_section(), for_file);
}

std::optional<Json> ServerQmlWorkspace::_home_section_as_loaded(std::string_view key) const {
    const auto loaded = _loaded_home_sections.find(key);
    if (loaded == _loaded_home_sections.end() || !(loaded->second.stored == project.get_section(key)))
        return std::nullopt;
    return loaded->second.exported;
}

void ServerQmlWorkspace::_store_home_section(std::string_view key, Json exported, bool for_file) {
    std::optional<Json> as_loaded = _home_section_as_loaded(key);
    // Live state aside (tracker positions the page copies into its calibration records): moving a
    // tracker changes nothing the page would not give for the section as loaded.
    const bool page_form = as_loaded && same_apart_from_live(key, &*as_loaded, &exported);
    if (!page_form) {
        _undo->write(key, std::move(exported), std::move(as_loaded));
    } else if (for_file) {
        _undo->write_equivalent(key, std::move(exported));
    }
}

void ServerQmlWorkspace::_store_page_section(std::string_view key, Json saved,
                                             const std::function<Json(const Json&)>& normalise) {
    std::optional<Json> as_read;
    try {
        as_read = normalise(project.get_section(key));
    } catch (const std::exception&) {  // a stored section the page cannot read: the save changes it
    }
    if (as_read && *as_read == saved) {
        _undo->write_equivalent(key, std::move(saved));
    } else {
        _undo->write(key, std::move(saved), std::move(as_read));
    }
}

void ServerQmlWorkspace::_on_home_zones_changed(const Json& zones) {
    if (_syncing_project) return;
    _undo->write("zones", records::list_or_empty(zones), _home_section_as_loaded("zones"));
    _remote->push_state();
    _update_app_state();
}

void ServerQmlWorkspace::_on_home_canvas_layout_mode_changed(const QString& mode) {
    if (_syncing_project) return;
    const QString text = mode.isEmpty() ? QStringLiteral("auto") : mode;
    _undo->write("home_canvas", JsonObject{{"layout_mode", text.toStdString()}});
    _update_app_state();
}

void ServerQmlWorkspace::_on_patch_saved(const Json& sec) {
    _flush_home_sections();
    _undo->write("patch", sec);
    dmx_engine->set_patch(dmx::engine::PatchPlan::from_json(sec));
    dmx_engine->reload_catalog();
    _sync_home_from_project();  // also pushes the remote runtime state and refreshes the runtime bridge
    _update_app_state();
}

void ServerQmlWorkspace::_on_remote_settings_saved(const Json& cfg) {
    _remote->set_config(records::record_or_empty(cfg));
    // A visit that changes nothing stores the page's own form of the stored record without a change.
    _store_page_section("remote", _remote->config(), [](const Json& stored) {
        return RemoteSettingsBridge::saved_form(stored, ui::shared::ipv4_nics());
    });
    _remote->sync();
    _update_app_state();
    _runtime_bridge->refresh();
}

void ServerQmlWorkspace::_on_external_mappings_saved(const Json& sec) {
    const Json normalized = normalize_external_mappings_section(sec);
    _store_page_section("external_mappings", normalized, normalize_external_mappings_section);
    external_mappings_controller->set_runtime_section(normalized);
    _update_app_state();
    _runtime_bridge->refresh();
}

void ServerQmlWorkspace::_on_zones_saved(const Json& zones) {
    _undo->write("zones", records::list_or_empty(zones));
    _store_home_section("tracking", home->export_tracking_section());
    _store_home_section("home_canvas", home->export_home_canvas_section());
    _sync_home_from_project();  // also pushes the remote runtime state and refreshes the runtime bridge
    _update_app_state();
}

void ServerQmlWorkspace::_on_masks_accepted() {
    const std::vector<core::IntensityMask> masks = _masks_dlg_qml->result_masks();
    _undo->write("intensity_masks", JsonObject{{"masks", core::masks_to_json(masks)}});
    home->set_intensity_masks(masks);
    home->canvas_surface()->set_intensity_masks(masks);
    _update_app_state();
}

void ServerQmlWorkspace::_on_masks_rejected() {
    if (_masks_backup) home->canvas_surface()->set_intensity_masks(*_masks_backup);
}

}  // namespace spotwright::workspace
