// The settings pages: refresh from the project, the clean save on close, the network section save
// and the view switching.
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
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
#include "workspace/external_mappings_links.h"
#include "workspace/section_records.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

using ui::qml_shell::NetworkBridge;
using ui::qml_shell::PatchBridge;
using ui::qml_shell::VIEW_SETUP;

using core::Json;
using core::JsonObject;
using records::list_or_empty;
using records::record_or_empty;

namespace {

// Moves settings between the project and the setup pages in both directions. Entering the setup
// view, or opening a page for the first time in that visit, fills the page from the project and
// records it in _initialized_setup_pages, the set that later decides which pages the clean save
// writes. A network save comes back here, is split into the network and show_mode sections, and is
// then pushed to the DMX engine, home page and remote runtime. The two helpers rebuild a stored
// section in the form a page would save, so that a save without edits can be told from a real
// change.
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
    // A missing name and one that is present but not truthy count the same: both take the
    // fallback.
    const Json* stored_nic = read.original.find("nic_name");
    const bool named = stored_nic != nullptr && core::truthy(*stored_nic);
    const Json nic = named ? *stored_nic : saved_nic;
    Json section = ui::qml_shell::build_saved_section(read.original, out);
    // The network save stores show_mode as its own section, so it must not appear here, or the
    // comparison with the saved section would fail.
    section.as_object().erase("show_mode");
    section.as_object().set("nic_name", nic);
    return section;
}

// The stored show-mode section as the network page's save gives it back: the mode and allowed
// attributes as the page reads them (canonical order), the enabled flag as a boolean.
Json show_mode_as_saved(const Json& stored) {
    // The page's reader looks for the mode inside a network section, so the stored record is
    // wrapped under that key first.
    const ui::qml_shell::NetworkPageSection read =
        ui::qml_shell::read_network_section(JsonObject{{"show_mode", stored}});
    const Json* enabled = stored.is_object() ? stored.find("enabled") : nullptr;
    return JsonObject{
        {"enabled", enabled != nullptr && core::truthy(*enabled)},
        {"mode", read.show_mode},
        {"allowed_attrs", core::JsonArray(read.allowed_attrs.begin(), read.allowed_attrs.end())},
    };
}

}  // namespace

// Refills one page from the project without marking it as initialized; that is left to the
// callers. An unknown key refills nothing, but the context properties and the runtime bridge are
// still refreshed.
void ServerQmlWorkspace::_refresh_shell_page(const QString& key) {
    if (key == QLatin1String("network")) {
        Json cfg = record_or_empty(project.get_section("network"));
        // The page shows both sections as one, so the workspace's current show mode is merged into
        // a local copy and the project's network section stays untouched.
        cfg.as_object().set("show_mode", _show_mode_cfg);
        shell->set_network_config(cfg);
    } else if (key == QLatin1String("patch")) {
        shell->set_patch_config(record_or_empty(project.get_section("patch")));
    } else if (key == QLatin1String("video")) {
        video_feed->set_zones(list_or_empty(project.get_section("zones")));
        video_feed->auto_refresh_ndi();
        video_feed->bridge()->resume_preview();
    } else if (key == QLatin1String("remote")) {
        shell->set_remote_config(_remote->config(), [this] { return _remote->diagnostics(); });
    } else if (key == QLatin1String("midi") || key == QLatin1String("dmx")) {
        const Json sec = stored_external_mappings_section(project.get_section("external_mappings"));
        const Json targets = home->external_mapping_targets();
        if (key == QLatin1String("dmx")) {
            const Json network = record_or_empty(project.get_section("network"));
            const Json* universe = network.find("control_universe");
            const Json* protocol = network.find("control_protocol");
            const QString protocol_text = protocol != nullptr && !protocol->is_null()
                                              ? QString::fromStdString(core::display_text(*protocol))
                                              : QString();
            // A missing or unreadable universe becomes 0. With "sacn" that 0 is raised to 1 below;
            // with another protocol it stays 0.
            int number = universe != nullptr ? static_cast<int>(core::loose_int(*universe).value_or(0)) : 0;
            // The universe the receiver listens to: sACN's range starts at 1.
            if (protocol_text == QLatin1String("sacn") && number < 1) number = 1;
            shell->set_external_config(sec, external_mappings_controller, targets, number, protocol_text);
        } else {
            shell->set_external_config(sec, external_mappings_controller, targets);
        }
    }
    _publish_context_properties();
    _runtime_bridge->refresh();
}

// Writes the pages opened during the setup visit, in the fixed order and not in the order of
// opening: with dmx opened before patch, patch is still saved first.
void ServerQmlWorkspace::_save_clean_settings_pages() {
    std::vector<std::string> ordered;
    for (const char* page : SAVE_ORDER) {
        if (_initialized_setup_pages.contains(QString::fromLatin1(page))) ordered.emplace_back(page);
    }
    LOG.debug("_save_clean_settings_pages: saving {}", core::format_name_list(ordered));
    bool ext_saved = false;
    for (const std::string& page : ordered) {
        try {
            if (page == "network") {
                // A page with conflicts is skipped, so its section in the project stays as it was.
                if (NetworkBridge* bridge = shell->network_bridge(); !bridge->hasConflicts()) bridge->save();
            } else if (page == "patch") {
                if (PatchBridge* bridge = shell->patch_bridge(); !bridge->hasConflicts()) bridge->save();
            } else if (page == "remote") {
                shell->remote_bridge()->save();
            } else if (page == "midi" || page == "dmx") {
                // Both pages share one bridge, so one save covers them. The flag is set only after
                // the save returns: if it throws for midi, dmx tries again.
                if (!ext_saved) {
                    shell->ext_bridge()->saveMidi();
                    ext_saved = true;
                }
            } else if (page == "video") {
                video_feed->save_on_close();
            }
        } catch (...) {
            // The catch sits inside the loop, so a page that fails does not keep the later ones
            // from being saved.
            LOG.log_caught(core::log::Level::Debug, "_save_clean_settings_pages: failed on {}", page);
        }
    }
}

void ServerQmlWorkspace::_on_network_saved(const Json& cfg) {
    // The home page is reloaded from the project further down; edits it still holds must be in the
    // project before that, or the reload would replace them.
    _sync->flush_home_sections();

    const Json* stored_mode = cfg.is_object() ? cfg.find("show_mode") : nullptr;
    const Json sm_from_cfg = stored_mode != nullptr ? record_or_empty(*stored_mode) : Json::object();
    JsonObject net_only;
    if (cfg.is_object()) {
        for (const auto& [key, value] : cfg.as_object()) {
            if (key != "show_mode") net_only.set(key, value);
        }
    }
    const Json* saved_nic = net_only.find("nic_name");
    // Copied by value because net_only is moved away in the next statement, which would leave
    // saved_nic pointing into a moved-from object.
    const Json nic = saved_nic != nullptr ? *saved_nic : Json("");
    // If the stored section has no interface name and the page adds "eth0", the stored form gets
    // "eth0" too, so that addition alone does not count as an edit.
    _sync->store_page_section("network", Json(std::move(net_only)),
                              [&nic](const Json& stored) { return network_as_saved(stored, nic); });

    // The enabled flag comes from the running state and not from the page: saving network settings
    // can change the mode and attributes but never switches the show mode on or off.
    const Json* enabled = _show_mode_cfg.is_object() ? _show_mode_cfg.find("enabled") : nullptr;
    const Json* mode = sm_from_cfg.find("mode");
    const Json* attrs = sm_from_cfg.find("allowed_attrs");
    // The new object is complete before the assignment, so the enabled pointer into the old value
    // is read while it is still valid.
    _show_mode_cfg = JsonObject{
        {"enabled", enabled != nullptr && core::truthy(*enabled)},
        {"mode", mode != nullptr ? *mode : Json("standalone")},
        {"allowed_attrs", attrs != nullptr && attrs->is_array() ? *attrs : Json::array()},
    };
    _sync->store_page_section("show_mode", _show_mode_cfg, show_mode_as_saved);

    _push_dmx_network();
    _push_dmx_show_mode();
    _sync->sync_home_from_project();
    _remote->sync();
    _update_app_state();
    _runtime_bridge->refresh();
}

void ServerQmlWorkspace::_on_view_changed(const QString&, const QString& current) {
    // Runs for every view other than setup, whichever view was left.
    if (current != QLatin1String(VIEW_SETUP)) {
        video_feed->bridge()->release_runtime();
        video_feed->bridge()->release_warm_pool();
    }
    if (current == QLatin1String(VIEW_SETUP)) {
        // Home edits go into the project first, since the zones read below come from there.
        _sync->flush_home_sections();
        // Each visit starts with an empty set, so pages are filled afresh and the clean save
        // covers only this visit's pages.
        _initialized_setup_pages.clear();
        video_feed->set_zones(list_or_empty(project.get_section("zones")));
        const QString page = _workspace_bridge->currentSetupPage();
        _refresh_shell_page(page);
        _initialized_setup_pages.insert(page);
    } else if (current == QLatin1String("fixture_builder")) {
        fixture_builder->reset();
    }
    _publish_context_properties();
}

void ServerQmlWorkspace::_on_setup_page_changed(const QString&, const QString& current) {
    if (_workspace_bridge->currentView() != QLatin1String(VIEW_SETUP)) return;
    // Going back to a page already filled in this visit leaves it alone; another refresh would
    // push the project's values over what the page holds.
    if (_initialized_setup_pages.contains(current)) return;
    _refresh_shell_page(current);
    _initialized_setup_pages.insert(current);
}

}  // namespace spotwright::workspace
