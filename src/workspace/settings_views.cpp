/*
 * Moves settings between the project and the setup view's pages, one visit of the view at a time.
 * Entering the view empties the set of shown pages and reads the current page; a page turned to
 * later is read once and joins the set. The close saves the pages in that set in a fixed order,
 * leaving out a network or patch page that holds conflicts. The show mode travels inside the
 * network config on its way to the page, and on_network_saved splits it off again into a section
 * of its own.
 */
#include "workspace/settings_views.h"

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "dmx/engine/engine_inputs.h"
#include "dmx/engine/network_section.h"
#include "project_io/project.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "workspace/dmx_switches.h"
#include "workspace/external_mappings_links.h"
#include "workspace/project_sync.h"
#include "workspace/remote_runtime.h"
#include "workspace/section_records.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

using ui::qml_shell::ExternalMappingsBridge;
using ui::qml_shell::NetworkBridge;
using ui::qml_shell::PatchBridge;
using ui::qml_shell::VIEW_SETUP;

using core::Json;
using core::JsonObject;
using records::list_or_empty;
using records::record_or_empty;

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

// The pages the clean save writes, in the order it writes them.
inline constexpr const char* SAVE_ORDER[] = {"patch", "network", "midi", "dmx", "remote", "video"};

// The stored network section as the network page saves it when nothing was edited: read the way
// the page reads it and written back with the page's row fields, defaults and control universe. The
// page names the interface of the bind address itself, so a stored section without an interface
// name takes `saved_nic`.
Json network_as_saved(const Json& stored, const Json& saved_nic) {
    ui::qml_shell::NetworkPageSection read = ui::qml_shell::read_network_section(stored);
    ui::qml_shell::NetworkSave out;
    out.bind_ip = read.bind_ip;
    out.control_protocol = read.control_protocol;
    out.control_universe = read.control_universe;
    out.universes = std::move(read.universes);
    // A name that is present but falsy counts as no name. A stored name wins over saved_nic: with
    // "eth0" stored and "wlan0" just saved, the result keeps "eth0", so the change of interface
    // remains visible as a difference.
    const Json* stored_nic = read.original.find("nic_name");
    const bool named = stored_nic != nullptr && core::truthy(*stored_nic);
    const Json nic = named ? *stored_nic : saved_nic;
    Json section = ui::qml_shell::build_saved_section(read.original, out);
    // on_network_saved strips the same key from the section it stores. Left in here, it would make
    // the two forms differ although nothing was edited.
    section.as_object().erase("show_mode");
    section.as_object().set("nic_name", nic);
    return section;
}

// The stored show-mode section as the network page's save gives it back: the mode and allowed
// attributes as the page reads them (canonical order), the enabled flag as the engine reads it.
Json show_mode_as_saved(const Json& stored) {
    // The page's reader expects the show mode nested in a network section, so the stored section
    // is wrapped in one that holds nothing else.
    const ui::qml_shell::NetworkPageSection read =
        ui::qml_shell::read_network_section(JsonObject{{"show_mode", stored}});
    return JsonObject{
        {"enabled", dmx::engine::ShowModeInput::from_json(stored).enabled},
        {"mode", read.show_mode},
        {"allowed_attrs", core::JsonArray(read.allowed_attrs.begin(), read.allowed_attrs.end())},
    };
}

}  // namespace

SettingsViews::SettingsViews(SettingsViewsParts parts, SettingsViewsHooks hooks, QObject* parent)
    : QObject(parent), _parts(parts), _hooks(std::move(hooks)) {}

// Hands the page the project's values again, so the caller decides when that may happen:
// on_setup_page_changed calls it only for a page not yet shown in the visit. A key that matches no
// branch loads nothing but still runs the two steps at the end.
void SettingsViews::refresh_page(const QString& key) {
    const project_io::Project& project = _parts.project;
    ui::qml_shell::QmlShellHost& shell = _parts.shell;
    if (key == QLatin1String("network")) {
        Json cfg = record_or_empty(project.get_section("network"));
        // The show mode comes from the DMX switches, not from the project's section, and replaces
        // any such key in the stored network record.
        cfg.as_object().set("show_mode", _parts.dmx.show_mode());
        shell.set_network_config(cfg);
    } else if (key == QLatin1String("patch")) {
        shell.set_patch_config(record_or_empty(project.get_section("patch")));
    } else if (key == QLatin1String("video")) {
        _parts.video_feed.set_zones(list_or_empty(project.get_section("zones")));
        _parts.video_feed.auto_refresh_ndi();
        _parts.video_feed.bridge()->resume_preview();
    } else if (key == QLatin1String("remote")) {
        RemoteRuntime& remote = _parts.remote;
        // The callback refers to the RemoteRuntime itself, which outlives the views, and asks for
        // fresh diagnostics at each call.
        shell.set_remote_config(remote.config(), [&remote] { return remote.diagnostics(); });
    } else if (key == QLatin1String("midi") || key == QLatin1String("dmx")) {
        // The MIDI and DMX pages are two views of this one section, which is why save_clean_pages
        // saves them together.
        const Json sec = stored_external_mappings_section(project.get_section("external_mappings"));
        const Json targets = _parts.home.external_mapping_targets();
        if (key == QLatin1String("dmx")) {
            // The control input as the engine's receiver listens to it.
            const dmx::engine::NetworkSection network =
                dmx::engine::NetworkSection::from_json(project.get_section("network"));
            // With no control universe listened to, the page is given 0.
            shell.set_external_config(sec, &_parts.mappings, targets,
                                      network.listened_control_universe().value_or(0),
                                      QString::fromStdString(network.control_protocol));
        } else {
            shell.set_external_config(sec, &_parts.mappings, targets);
        }
    }
    _hooks.publish_context_properties();
    _parts.runtime_bridge.refresh();
}

void SettingsViews::save_clean_pages() {
    std::vector<std::string> ordered;
    for (const char* page : SAVE_ORDER) {
        // Filters the fixed order by the shown pages, so the order of visiting has no effect: a
        // visit that went video, network, patch is saved as patch, network, video.
        if (_shown_pages.contains(QString::fromLatin1(page))) ordered.emplace_back(page);
    }
    LOG.debug("_save_clean_settings_pages: saving {}", core::format_name_list(ordered));
    ui::qml_shell::QmlShellHost& shell = _parts.shell;
    bool ext_saved = false;
    for (const std::string& page : ordered) {
        // The try sits inside the loop so that a page that throws is logged and the next one still
        // gets its turn.
        try {
            if (page == "network") {
                if (NetworkBridge* bridge = shell.network_bridge(); !bridge->hasConflicts()) bridge->save();
            } else if (page == "patch") {
                if (PatchBridge* bridge = shell.patch_bridge(); !bridge->hasConflicts()) bridge->save();
            } else if (page == "remote") {
                shell.remote_bridge()->save();
            } else if (page == "midi" || page == "dmx") {
                // Both keys lead to the same bridge, so one save covers them. The flag is set only
                // after saveMidi returns: if it throws for "midi", a shown "dmx" page tries again.
                if (!ext_saved) {
                    shell.ext_bridge()->saveMidi();
                    ext_saved = true;
                }
            } else if (page == "video") {
                _parts.video_feed.save_on_close();
            }
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "_save_clean_settings_pages: failed on {}", page);
        }
    }
}

void SettingsViews::on_network_saved(const Json& cfg) {
    ProjectSync& sync = _parts.sync;
    // Comes before anything is stored because sync_home_from_project below goes the other way,
    // from the project to the home page.
    sync.flush_home_sections();

    const Json* stored_mode = cfg.is_object() ? cfg.find("show_mode") : nullptr;
    const Json sm_from_cfg = stored_mode != nullptr ? record_or_empty(*stored_mode) : Json::object();
    JsonObject net_only;
    // A config that is not an object leaves both the network part and the show mode empty.
    if (cfg.is_object()) {
        for (const auto& [key, value] : cfg.as_object()) {
            if (key != "show_mode") net_only.set(key, value);
        }
    }
    const Json* saved_nic = net_only.find("nic_name");
    // A copy, because saved_nic points into net_only, which is moved away in the next statement.
    const Json nic = saved_nic != nullptr ? *saved_nic : Json("");
    // The function passed along gives the stored section the form this save would have produced
    // without edits. It holds nic by reference, so it may be used only until this method returns.
    sync.store_page_section("network", Json(std::move(net_only)),
                            [&nic](const Json& stored) { return network_as_saved(stored, nic); });
    sync.store_page_section("show_mode", _parts.dmx.take_page_show_mode(sm_from_cfg), show_mode_as_saved);

    // The pushes and syncs follow both stores, so that what they pass on includes the new network
    // section and the new show mode.
    _parts.dmx.push_network();
    _parts.dmx.push_show_mode();
    sync.sync_home_from_project();
    _parts.remote.sync();
    _hooks.update_app_state();
    _parts.runtime_bridge.refresh();
}

// Leaving the setup view releases the video feed's runtime and warm pool; it saves nothing here,
// as close() does that before it goes home.
void SettingsViews::on_view_changed(const QString&, const QString& current) {
    ui::qml_shell::QmlVideoFeedHost& video_feed = _parts.video_feed;
    if (current != QLatin1String(VIEW_SETUP)) {
        video_feed.bridge()->release_runtime();
        video_feed.bridge()->release_warm_pool();
    }
    if (current == QLatin1String(VIEW_SETUP)) {
        _parts.sync.flush_home_sections();
        // Starts a new visit: pages shown last time are read from the project again instead of
        // keeping what they held.
        _shown_pages.clear();
        // The zones are set whichever page is current, not just when the video page is the one
        // being refreshed.
        video_feed.set_zones(list_or_empty(_parts.project.get_section("zones")));
        const QString page = _parts.workspace_bridge.currentSetupPage();
        refresh_page(page);
        _shown_pages.insert(page);
    } else if (current == QLatin1String("fixture_builder")) {
        _parts.fixture_builder.reset();
    }
    _hooks.publish_context_properties();
}

void SettingsViews::on_setup_page_changed(const QString&, const QString& current) {
    // A page change under another view needs no work, since entering the setup view reads
    // whichever page is current then.
    if (_parts.workspace_bridge.currentView() != QLatin1String(VIEW_SETUP)) return;
    // A second read would replace edits made earlier in the visit: going network, patch, network
    // reads the network page once.
    if (_shown_pages.contains(current)) return;
    refresh_page(current);
    _shown_pages.insert(current);
}

QStringList SettingsViews::conflict_pages() const {
    // Only edits are lost by closing: a page that shows the stored section's own conflicts, untouched,
    // has nothing to discard and is not asked about.
    const ui::qml_shell::QmlShellHost& shell = _parts.shell;
    const NetworkBridge* network = shell.network_bridge();
    const PatchBridge* patch = shell.patch_bridge();
    QStringList pages;
    // Both tests are needed: conflicts without edits lose nothing, and edits without conflicts are
    // saved by save_clean_pages.
    if (network && network->hasConflicts() && network->has_edits()) pages << QStringLiteral("Network");
    if (patch && patch->hasConflicts() && patch->has_edits()) pages << QStringLiteral("Patch");
    return pages;
}

void SettingsViews::request_close() {
    const QStringList pages = conflict_pages();
    if (pages.isEmpty()) {
        close();
        return;
    }
    // One page gives "Patch has conflicts that were not saved.", two give "Network and Patch have
    // conflicts that were not saved."
    const QString body = pages.join(QStringLiteral(" and ")) +
                         (pages.size() == 1 ? QStringLiteral(" has") : QStringLiteral(" have")) +
                         QStringLiteral(
                             " conflicts that were not saved.\n\n"
                             "Discard changes and close anyway, or stay to resolve them.");
    // The view closes only through on_accept. Accepting still saves the other shown pages, because
    // close() runs the clean save, which skips the pages in conflict.
    _parts.runtime_bridge.request_confirm(QStringLiteral("Unresolved Conflicts"), body,
                                          // It drops the pages' edits: drawn red.
                                          {.confirm_label = QStringLiteral("Discard and Close"),
                                           .severity = QStringLiteral("danger"),
                                           .on_accept = [this] { close(); }});
}

void SettingsViews::close() {
    // Saving comes before prepare_close and goHome, while the pages are still in use.
    save_clean_pages();
    // A failure here is logged and swallowed so that the view still goes home.
    try {
        if (ExternalMappingsBridge* ext = _parts.shell.ext_bridge()) ext->prepare_close();
    } catch (...) {
        LOG.log_caught(core::log::Level::Debug, "ExternalMappings prepare_close failed");
    }
    _parts.workspace_bridge.goHome();
}

}  // namespace spotwright::workspace
