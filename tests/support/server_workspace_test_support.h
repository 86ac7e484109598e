// A server workspace on test services: scripted file dialogs, a fixed interface list and MIDI port
// list, no update manifest, the stand-in remote server, and a DMX engine without transports whose
// catalog is the program's (built-in, user folder, session overlay). A test peer opens the
// workspace's internals.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/app_paths.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/json.h"
#include "dmx/engine/dmx_engine.h"
#include "standin_remote_server.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/pages/home_hosts.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

class ServerQmlWorkspaceTestPeer {
public:
    explicit ServerQmlWorkspaceTestPeer(ServerQmlWorkspace& workspace) : w(workspace) {}

    bool& syncing() { return w._sync->_syncing; }
    bool& release_control() { return w._dmx->_release_control; }
    core::Json& show_mode_cfg() { return w._dmx->_show_mode; }
    core::Json& remote_cfg() { return w._remote->_config; }
    void sync_home(bool force) { w._sync->sync_home_from_project(force); }
    void sync_ui(bool force) { w._sync->sync_ui_from_project(force); }
    QStringList validate() const { return w._sync->load_checks(); }
    std::vector<ServerQmlWorkspace::ShutdownStep> shutdown_steps() { return w._shutdown_steps(); }
    static void run_shutdown_steps(const std::vector<ServerQmlWorkspace::ShutdownStep>& steps) {
        ServerQmlWorkspace::_run_shutdown_steps(steps);
    }
    core::NicWatcher* nic_watcher() const { return w._nic_watcher; }
    RemoteServerLink* remote_server() const { return w._remote->server(); }
    QTimer* stream_timer() const { return w._remote->stream_timer(); }
    video::VideoFeedManager* feed_manager() const { return w._feed_manager; }
    ui::qml_shell::HomeCanvasBridge* canvas_bridge() const {
        for (const auto& [name, object] : w.home->qml_context_properties()) {
            if (name == QLatin1String("homeCanvasBridge"))
                return qobject_cast<ui::qml_shell::HomeCanvasBridge*>(object);
        }
        return nullptr;
    }
    QmlIntensityMasksHost* masks_host() const { return w._masks_dlg_qml.get(); }
    QmlAboutHost* about_host() const { return w._about_qml; }
    QmlUpdateCenterHost* update_center_host() const { return w._update_center_qml; }
    core::UpdateManager* update_manager() const { return w._update_manager; }

    // The runtime side: the switches, the settings pages shown, the remote runtime and its capture.
    std::set<QString>& initialized_setup_pages() { return w._settings->_shown_pages; }
    DiscoveryLink* discovery() const { return w._remote->_discovery.get(); }
    std::pair<QString, QString> discovery_target() const { return w._remote->_discovery_target; }
    QQuickItem* canvas_item() const { return w._remote->_canvas_item.data(); }
    void on_interfaces_changed() { w._remote->follow_interface_change(); }
    void sync_remote_runtime() { w._remote->sync(); }
    void on_remote_video_preset_preview(const QString& name) { w._remote->preview_video_preset(name); }
    core::Json remote_diagnostics() const { return w._remote->diagnostics(); }
    void push_remote_runtime_state() { w._remote->push_state(); }
    // Every push of the remote runtime, and those that gathered the whole state.
    std::uint64_t remote_pushes() const { return w._remote->_pushes; }
    std::uint64_t remote_state_builds() const { return w._remote->_state_builds; }
    bool capture() { return w._remote->capture_canvas_frame(); }
    void broadcast_canvas_frame() { w._remote->broadcast_canvas_frame(); }

    ServerQmlWorkspace& w;
};

}  // namespace spotwright::workspace

namespace spotwright::test::workspace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using spotwright::workspace::ServerQmlWorkspace;
using spotwright::workspace::ServerQmlWorkspaceTestPeer;
using spotwright::workspace::ServerWorkspaceServices;

// The file dialogs answer from queues (empty when nothing is left: a cancel) and note what they
// were asked.
struct ScriptedDialogs {
    std::deque<QString> open_answers;
    std::deque<QString> save_answers;
    std::vector<QStringList> asked;  // caption, start location, filter

    spotwright::workspace::FileDialogs dialogs() {
        const auto answer = [this](std::deque<QString>& queue) {
            return [this, &queue](const QString& caption, const QString& dir, const QString& filter) {
                asked.push_back({caption, dir, filter});
                if (queue.empty()) return QString();
                QString next = queue.front();
                queue.pop_front();
                return next;
            };
        };
        return {.get_open_file_name = answer(open_answers), .get_save_file_name = answer(save_answers)};
    }
};

// Whether the test runs in the private network namespace of scripts/netns.
inline bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

inline QString qstr(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A fixture type with a dimmer on its first channel.
inline Json dimmer_type(const std::string& id) {
    return core::parse_json(R"({"fixture_type_id": ")" + id + R"(", "modes": [{"name": "Default",
        "attributes": [{"attr": "dimmer", "coarse": 1}]}]})");
}

inline Json patch_of(const std::vector<std::string>& type_ids) {
    JsonArray rows;
    int n = 0;
    for (const std::string& id : type_ids) {
        ++n;
        rows.push_back(JsonObject{{"fixture_id", std::to_string(n)},
                                  {"fixture_type_id", id},
                                  {"mode_name", "Default"},
                                  {"patch_universe", 1},
                                  {"patch_channel", n}});
    }
    return JsonObject{{"fixtures", rows}};
}

class WorkspaceRig {
public:
    WorkspaceRig() {
        core::fixture_catalog::clear_session_fixtures();
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, services());
        peer = std::make_unique<ServerQmlWorkspaceTestPeer>(*workspace);
    }
    ~WorkspaceRig() {
        workspace->shutdown();
        peer.reset();
        workspace.reset();
        core::fixture_catalog::clear_session_fixtures();
    }

    ServerWorkspaceServices services() {
        ServerWorkspaceServices s;
        s.dmx.load_catalog = [] { return core::fixture_catalog::build_fixture_catalog().records(); };
        s.home = ui::qml_shell::program_home_page_services();
        s.dialogs = dialogs.dialogs();
        s.ipv4_nics = [this] { return nics; };
        s.midi_input_ports = [this] {
            if (midi_fails) throw std::runtime_error("no MIDI here");
            return midi_ports;
        };
        s.release_config = {};
        s.make_remote_server = [](spotwright::workspace::RemoteServerLink::TrackerSupplier supplier,
                                  QObject* parent) {
            return new spotwright::workspace::StandinRemoteServer(std::move(supplier), parent);
        };
        s.quit = [this] { ++quits; };
        return s;
    }

    // The workspace built again in the same home, as the next start of the program builds it.
    void restart() {
        workspace->shutdown();
        peer.reset();
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, services());
        peer = std::make_unique<ServerQmlWorkspaceTestPeer>(*workspace);
    }

    // A user fixture file holding `types`.
    void add_user_fixtures(const std::string& file, const JsonArray& types) {
        write_file(core::app_paths::get_user_fixtures_dir() / file,
                   core::dump_json(Json(JsonObject{{"fixtures", types}})));
    }

    ServerQmlWorkspace& w() { return *workspace; }
    ServerQmlWorkspaceTestPeer& p() { return *peer; }

    TempHome home;
    ScriptedDialogs dialogs;
    std::vector<ui::qml_shell::NicInfo> nics{{"lo", "127.0.0.1", "255.0.0.0", "127.255.255.255"},
                                             {"eth0", "10.0.0.5", "255.255.255.0", "10.0.0.255"}};
    QStringList midi_ports{QStringLiteral("Desk In")};
    bool midi_fails = false;
    int quits = 0;  // the times the workspace ended the event loop
    std::unique_ptr<ServerQmlWorkspace> workspace;
    std::unique_ptr<ServerQmlWorkspaceTestPeer> peer;
};

}  // namespace spotwright::test::workspace
