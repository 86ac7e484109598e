// The project pushed into the settings pages, the home page, the DMX engine and the top bar, and the
// handlers that write the home page's and the settings pages' changes back into the project.
#include "workspace/project_sync.h"

#include <QTimer>

#include "core/log/log.h"
#include "dmx/engine/dmx_engine.h"
#include "external/mappings/mappings_controller.h"
#include "tracking/canvas/model.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/feeds/feed_manager.h"
#include "workspace/external_mappings_links.h"
#include "workspace/live_state.h"
#include "workspace/project_undo.h"
#include "workspace/remote_runtime.h"
#include "workspace/section_records.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

using ui::qml_shell::RemoteSettingsBridge;
using ui::qml_shell::VIEW_SETUP;

using core::Json;
using core::JsonObject;

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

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

ProjectSync::ProjectSync(ProjectSyncParts parts, ProjectSyncHooks hooks, ProjectFileServices files,
                         QObject* parent)
    : QObject(parent), _parts(parts), _hooks(std::move(hooks)), _files(std::move(files)) {}

void ProjectSync::sync_ui_from_project(bool reload_video_page, tracking::ProjectLoad load) {
    {
        SyncingProjectGuard guard(_syncing);
        for (const char* page : {"network", "patch", "remote", "midi"})
            _hooks.refresh_settings_page(QString::fromLatin1(page));
        sync_home_from_project(reload_video_page, load);
    }
    _hooks.push_dmx_sections();
    _parts.remote.sync();
    _parts.dmx_engine.set_release_control(false);
    _hooks.update_app_state();
    // The show's own mappings drive inputs from now on; the last show's bindings never do.
    _parts.mappings.set_runtime_section(
        stored_external_mappings_section(_parts.project.get_section("external_mappings")));
}

void ProjectSync::sync_home_from_project(bool reload_video_page, tracking::ProjectLoad load) {
    const project_io::Project& project = _parts.project;
    tracking::HomePage& home = _parts.home;
    const Json zones = records::list_or_empty(project.get_section("zones"));
    const bool reload_video =
        reload_video_page || _parts.workspace_bridge.currentView() != QString::fromLatin1(VIEW_SETUP);
    {
        SyncingProjectGuard guard(_syncing);
        // The page's edit session would hold its zone on the record it began with (another
        // project's, after an open), and the feed manager hands an attach during a session the
        // session's receiver: it ends before the zones load, as the page's reload would end it.
        if (reload_video) _parts.video_feed.release_preview();
        const Json stored_zones = project.get_section("zones");
        const Json stored_tracking = project.get_section("tracking");
        const Json stored_canvas = project.get_section("home_canvas");
        home.set_project_sections(project.get_section("patch"), stored_tracking, zones,
                                  records::record_or_empty(stored_canvas), load);
        // A zone already running under the same id (the last project's, or before a section was
        // saved) takes the record just loaded: a changed source gets its own receiver.
        if (_parts.feed_manager) _parts.feed_manager->update_running_zones(zones);
        // Only now does every zone run its own camera: the canvas takes their frames afresh, so no
        // picture or aspect of the replaced project's zone of the same id stays.
        if (load == tracking::ProjectLoad::OtherProject) home.restart_canvas_video();
        const Json masks_section = records::record_or_empty(project.get_section("intensity_masks"));
        const Json* masks = masks_section.find("masks");
        const std::vector<core::IntensityMask> mask_list =
            core::masks_from_json(masks != nullptr ? records::list_or_empty(*masks) : Json::array());
        home.set_intensity_masks(mask_list);
        home.canvas_surface()->set_intensity_masks(mask_list);
        // What a flush gives for the sections just loaded: the page's own defaults and clean-ups.
        _loaded_home_sections.clear();
        _loaded_home_sections.emplace("zones",
                                      LoadedHomeSection{stored_zones, home.flush_zones_to_project()});
        _loaded_home_sections.emplace("tracking",
                                      LoadedHomeSection{stored_tracking, home.export_tracking_section()});
        _loaded_home_sections.emplace("home_canvas",
                                      LoadedHomeSection{stored_canvas, home.export_home_canvas_section()});
        _tracking_past_load = false;
        if (reload_video) _parts.video_feed.set_zones(zones);
    }
    _parts.remote.push_state();
    _parts.runtime_bridge.refresh();
    _hooks.menu_state_changed();
}

void ProjectSync::flush_home_sections(bool for_file) {
    store_home_section("zones", _parts.home.flush_zones_to_project(), for_file);
    store_home_section("tracking", _parts.home.export_tracking_section(), for_file);
    store_home_section("home_canvas", _parts.home.export_home_canvas_section(), for_file);
}

bool ProjectSync::home_section_is_as_loaded(std::string_view key) const {
    const auto loaded = _loaded_home_sections.find(key);
    if (loaded == _loaded_home_sections.end()) return false;
    const Json* stored = _parts.project.data().find(key);
    return stored != nullptr ? loaded->second.stored == *stored : loaded->second.stored.is_null();
}

std::optional<Json> ProjectSync::home_section_as_loaded(std::string_view key) const {
    if (!home_section_is_as_loaded(key)) return std::nullopt;
    return _loaded_home_sections.find(key)->second.exported;
}

// Runs for every input message that writes: it copies no section to compare.
bool ProjectSync::store_home_input(std::string_view key, const Json& exported) {
    if (!_parts.undo.writing_input()) return false;
    const bool was_loaded = home_section_is_as_loaded(key);
    _parts.undo.write_equivalent(key, exported);
    if (was_loaded) {
        LoadedHomeSection& loaded = _loaded_home_sections.find(key)->second;
        loaded.stored = _parts.project.get_section(key);
        loaded.exported = exported;
    }
    if (key == "tracking") _tracking_past_load = !home_section_is_as_loaded(key);
    return true;
}

void ProjectSync::store_home_section(std::string_view key, Json exported, bool for_file) {
    if (!for_file && store_home_input(key, exported)) return;
    std::optional<Json> as_loaded = home_section_as_loaded(key);
    // Live state aside (tracker positions the page copies into its calibration records): moving a
    // tracker changes nothing the page would not give for the section as loaded.
    const bool page_form = as_loaded && same_apart_from_live(key, &*as_loaded, &exported);
    if (!page_form) {
        _parts.undo.write(key, std::move(exported), std::move(as_loaded));
    } else if (for_file) {
        _parts.undo.write_equivalent(key, std::move(exported));
    } else if (key == "tracking") {
        // The live values go in all the same, or a reload from the project (a settings page saved, an
        // undo) would take the trackers and their lights back to where the file had them. Only they
        // change, and the section still counts as the one loaded.
        const Json stored = _parts.project.get_section(key);
        Json with_live = with_live_parts(key, stored, &exported);
        if (!(with_live == stored)) {
            _loaded_home_sections.find(key)->second.stored = with_live;
            _parts.undo.write_equivalent(key, std::move(with_live));
        }
    }
    if (key == "tracking") _tracking_past_load = !home_section_is_as_loaded(key);
}

void ProjectSync::store_live_tracking() {
    store_home_section("tracking", _parts.home.export_tracking_section());
}

void ProjectSync::store_page_section(std::string_view key, Json saved,
                                     const std::function<Json(const Json&)>& normalise) {
    std::optional<Json> as_read;
    try {
        as_read = normalise(_parts.project.get_section(key));
    } catch (const std::exception&) {  // a stored section the page cannot read: the save changes it
    }
    if (as_read && *as_read == saved) {
        _parts.undo.write_equivalent(key, std::move(saved));
    } else {
        _parts.undo.write(key, std::move(saved), std::move(as_read));
    }
}

void ProjectSync::on_tracking_changed(const tracking::TrackingSection& tracking,
                                      tracking::TrackingChange change) {
    // The home page handed the same controls and attenuation to the engine through its engine link
    // just before telling; here the section goes to the project, as a fresh copy the page can no
    // longer change.
    if (_syncing) return;
    if (change == tracking::TrackingChange::LiveValues) {
        // Many a second while trackers move: nothing is exported here. The remote clients hear of a
        // move from the move itself; the values reach the project when it is next read or saved.
        if (_tracking_past_load && !_parts.project.dirty()) {
            store_live_tracking();
            _hooks.update_app_state();
        }
        return;
    }
    store_home_section("tracking", tracking.to_json());
    _parts.remote.push_state();
    _hooks.update_app_state();
}

void ProjectSync::on_home_zones_changed(const Json& zones) {
    if (_syncing) return;
    // As every home section: the page's own form of the zones it was loaded from is no edit (the
    // first calibration save after an open fills in the defaults of the zones' records).
    store_home_section("zones", records::list_or_empty(zones));
    _parts.remote.push_state();
    _hooks.update_app_state();
}

void ProjectSync::on_zone_aspects_learnt() {
    if (_syncing) {
        QTimer::singleShot(0, this, &ProjectSync::on_zone_aspects_learnt);
        return;
    }
    std::vector<LearntAspect> learnt;
    Json zones = with_zone_aspects(_parts.project.get_section("zones"), _parts.home.live_zones(), learnt);
    if (learnt.empty()) return;
    const bool was_loaded = home_section_is_as_loaded("zones");
    // Live state, so no undo step; but the file lacks it, so the show is changed.
    _parts.undo.write("zones", std::move(zones));
    if (was_loaded) _loaded_home_sections.find("zones")->second.stored = _parts.project.get_section("zones");
    for (const LearntAspect& zone : learnt)
        LOG.info("Zone '{}' learnt its picture's aspect ({}): the show is changed, for Save to keep it",
                 zone.zone, tracking::canvas::aspect_text(zone.aspect).toStdString());
    _hooks.update_app_state();
}

void ProjectSync::on_home_canvas_layout_mode_changed(const QString& mode) {
    if (_syncing) return;
    const QString text = mode.isEmpty() ? QStringLiteral("auto") : mode;
    _parts.undo.write("home_canvas", JsonObject{{"layout_mode", text.toStdString()}});
    _hooks.update_app_state();
}

void ProjectSync::on_patch_saved(const Json& section) {
    flush_home_sections();
    _parts.undo.write("patch", section);
    _parts.dmx_engine.set_patch(dmx::engine::PatchPlan::from_json(section));
    _parts.dmx_engine.reload_catalog();
    sync_home_from_project();  // also pushes the remote runtime state and refreshes the runtime bridge
    _hooks.update_app_state();
}

void ProjectSync::on_remote_settings_saved(const Json& config) {
    _parts.remote.set_config(records::record_or_empty(config));
    // A visit that changes nothing stores the page's own form of the stored record without a change.
    store_page_section("remote", _parts.remote.config(), [](const Json& stored) {
        return RemoteSettingsBridge::saved_form(stored, ui::qml_shell::ipv4_nics());
    });
    _parts.remote.sync();
    _hooks.update_app_state();
    _parts.runtime_bridge.refresh();
}

void ProjectSync::on_external_mappings_saved(const Json& section) {
    const Json normalized = normalize_external_mappings_section(section);
    store_page_section("external_mappings", normalized, normalize_external_mappings_section);
    _parts.mappings.set_runtime_section(normalized);
    _hooks.update_app_state();
    _parts.runtime_bridge.refresh();
}

void ProjectSync::on_zones_saved(const Json& zones) {
    _parts.undo.write("zones", records::list_or_empty(zones));
    store_home_section("tracking", _parts.home.export_tracking_section());
    store_home_section("home_canvas", _parts.home.export_home_canvas_section());
    sync_home_from_project();  // also pushes the remote runtime state and refreshes the runtime bridge
    _hooks.update_app_state();
}

void ProjectSync::on_masks_accepted(const std::vector<core::IntensityMask>& masks) {
    _parts.undo.write("intensity_masks", JsonObject{{"masks", core::masks_to_json(masks)}});
    _parts.home.set_intensity_masks(masks);
    _parts.home.canvas_surface()->set_intensity_masks(masks);
    _hooks.update_app_state();
}

}  // namespace spotwright::workspace
