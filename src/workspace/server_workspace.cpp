#include "workspace/server_workspace.h"

#include <QApplication>
#include <QTimer>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/nic_watcher.h"
#include "core/start_preferences.h"
#include "core/update/update_manager.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"
#include "ui/qml_shell/pages/home_hosts.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/update_center_host.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/feeds/feed_manager.h"
#include "workspace/external_mappings_links.h"
#include "workspace/midi_ports.h"
#include "workspace/section_records.h"

namespace spotwright::workspace {

using ui::qml_shell::DEFAULT_SETUP_PAGE;
using ui::qml_shell::VIEW_HOME;

using core::Json;

ServerQmlWorkspace::ServerQmlWorkspace(QApplication* app, QObject* parent)
    : ServerQmlWorkspace(app, make_program_workspace_services(), parent) {}

ServerQmlWorkspace::ServerQmlWorkspace(QApplication* app, ServerWorkspaceServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _app(app) {
    project = project_io::Project::new_empty();
    _undo = new ProjectUndo(project, {}, {}, this);
    connect(_undo, &ProjectUndo::changed, this, &ServerQmlWorkspace::undoStateChanged);
    _show_mode_cfg = detail::default_show_mode_section();
    _release_control = false;
    _initialized_setup_pages.clear();
    {
        const core::start_preferences::StartPreferences prefs =
            core::start_preferences::load_start_preferences();
        _reopen_last_show_at_start = prefs.reopen_last_show_at_start;
        _ui_scale = prefs.ui_scale;
        _window_geometry = prefs.window_geometry;
        if (const auto& g = prefs.window_geometry) {
            _window_geometry_at_start = QVariantMap{{QStringLiteral("x"), g->x},
                                                    {QStringLiteral("y"), g->y},
                                                    {QStringLiteral("width"), g->width},
                                                    {QStringLiteral("height"), g->height},
                                                    {QStringLiteral("maximized"), g->maximized}};
        }
    }
    _engine.reset();
    _release_config = _services.release_config;

    home = new tracking::HomePage(_services.home, this);
    shell = new QmlShellHost(this);
    video_feed = new QmlVideoFeedHost(this);
    fixture_builder = new QmlFixtureBuilderHost(this);
    shell->set_video_bridge(video_feed->bridge());

    _feed_manager = new video::VideoFeedManager(this);
    home->canvas->set_feed_manager(_feed_manager);
    video_feed->set_feed_manager(_feed_manager);
    home->set_video_manager(_feed_manager);

    _masks_dlg_qml =
        std::make_unique<QmlIntensityMasksHost>(std::vector<core::IntensityMask>{}, home->canvas_surface());
    connect(_masks_dlg_qml.get(), &QmlIntensityMasksHost::rejected, this, [this] {
        if (_masks_backup) home->canvas_surface()->set_intensity_masks(*_masks_backup);
    });
    _masks_backup.reset();

    const auto window_getter = [this] { return window(); };
    _about_qml = new QmlAboutHost(this, window_getter);
    _update_manager =
        new core::UpdateManager(_release_config, QStringLiteral("server"), this, _services.update);
    _remote = new RemoteRuntime(*home,
                                {.make_remote_server = _services.make_remote_server,
                                 .make_discovery = _services.make_discovery,
                                 .ipv4_nics = _services.ipv4_nics,
                                 .latest_video_frames = _services.latest_video_frames,
                                 .composite_feed_views = _services.composite_feed_views},
                                detail::default_remote_section(), this);
    _update_center_qml = new QmlUpdateCenterHost(_update_manager, this, window_getter);
    if (!_services.midi_backend) _services.midi_backend = std::make_shared<external::RtMidiBackend>();
    _mapping_sink = std::make_unique<HomeMappingTargetSink>(home);
    external_mappings_controller = new ExternalMappingsController(
        _mapping_sink.get(), *_services.midi_backend, external::steady_clock_seconds(), this);

    dmx_engine = new dmx::engine::DmxEngine(_services.dmx, this);
    home->set_dmx_engine(std::make_unique<tracking::DmxEngineLink>(*dmx_engine));
    _mapping_dmx = std::make_unique<EngineDmxControlSource>(dmx_engine);
    external_mappings_controller->set_dmx_engine(_mapping_dmx.get());
    // The engine hears the page's ownership; its send errors become alerts.
    connect(
        home, &tracking::HomePage::fixture_ownership_changed, dmx_engine,
        [engine = dmx_engine](const core::OrderedMap<std::string, tracking::FixtureOwnership>& ownership) {
            engine->set_fixture_ownership(tracking::fixture_ownership_input(ownership));
        });
    connect(dmx_engine, &dmx::engine::DmxEngine::send_error, this, &ServerQmlWorkspace::_on_dmx_engine_error);

    // The engine restarts its endpoints before the remote runtime follows the same change.
    _nic_watcher = new core::NicWatcher(this);
    connect(_nic_watcher, &core::NicWatcher::interfaces_changed, dmx_engine,
            &dmx::engine::DmxEngine::force_network_restart, Qt::QueuedConnection);
    connect(_nic_watcher, &core::NicWatcher::interfaces_changed, _remote,
            &RemoteRuntime::follow_interface_change, Qt::QueuedConnection);
    _nic_watcher->start();

    _workspace_bridge = new ServerWorkspaceBridge(QString::fromLatin1(VIEW_HOME),
                                                  QString::fromLatin1(DEFAULT_SETUP_PAGE), this);
    _runtime_bridge = new ServerRuntimeBridge(
        {.show_mode_getter =
             [this] {
                 const Json* enabled = _show_mode_cfg.find("enabled");
                 return enabled != nullptr && enabled->is_bool() && enabled->as_bool();
             },
         .release_getter = [this] { return _release_control; },
         .dmx_in_getter = [this] { return _has_dmx_input_configured(); },
         .dmx_out_getter = [this] { return _has_dmx_output_configured(); },
         .on_show_mode_toggled = [this](bool enabled,
                                        const QString& source) { _set_show_mode_enabled(enabled, source); },
         .on_release_toggled =
             [this](bool enabled, const QString& source) { _set_release_control_enabled(enabled, source); },
         .dmx_out_problem_getter =
             [this] {
                 QStringList problems;
                 for (const std::string& problem : dmx_engine->output_problems())
                     problems.append(QString::fromStdString(problem));
                 return problems.join(QStringLiteral("; "));
             },
         .dmx_outputs_getter = [this] { return _output_rows; },
         .remote_open_getter = [this] { return _remote->is_open(); },
         .remote_clients_getter = [this] { return _remote->client_count(); },
         .live_plan_getter = [this] { return _live_plan(); },
         .dmx_control_getter =
             [this] {
                 const ExternalMappingsController& mappings = *external_mappings_controller;
                 return ui::qml_shell::DmxControlView{
                     QString::fromLatin1(
                         ExternalMappingsController::dmx_input_state_name(mappings.dmx_input_state())),
                     mappings.dmx_input_text(), mappings.dmx_input_lost_since()};
             }},
        this);
    connect(_remote, &RemoteRuntime::state_changed, _runtime_bridge, &ServerRuntimeBridge::refresh);
    // The console on the control input: the status bar, and the controls it holds on the home page.
    connect(external_mappings_controller, &ExternalMappingsController::dmx_input_changed, _runtime_bridge,
            &ServerRuntimeBridge::refresh);
    connect(external_mappings_controller, &ExternalMappingsController::dmx_input_changed, home,
            [this] { home->set_console_holds(console_holds_of(external_mappings_controller->dmx_holds())); });
    // A row that goes down or comes back shows in the status bar at once.
    connect(dmx_engine, &dmx::engine::DmxEngine::output_state_changed, _runtime_bridge,
            &ServerRuntimeBridge::refresh);
    connect(dmx_engine, &dmx::engine::DmxEngine::output_state_changed, this,
            &ServerQmlWorkspace::_refresh_output_rows);
    _sync.reset(new ProjectSync(
        {.project = project,
         .undo = *_undo,
         .home = *home,
         .shell = *shell,
         .video_feed = *video_feed,
         .feed_manager = _feed_manager,
         .remote = *_remote,
         .dmx_engine = *dmx_engine,
         .mappings = *external_mappings_controller,
         .runtime_bridge = *_runtime_bridge,
         .workspace_bridge = *_workspace_bridge},
        {.refresh_settings_page = [this](const QString& page) { _refresh_shell_page(page); },
         .push_dmx_sections =
             [this] {
                 _push_dmx_network();
                 _push_dmx_patch();
                 _push_dmx_show_mode();
             },
         .update_app_state = [this] { _update_app_state(); },
         .update_window_title = [this] { _update_window_title(); },
         .menu_state_changed = [this] { emit menuStateChanged(); },
         .adopt_show_mode =
             [this](const Json& show_mode) {
                 _log_live_change(_show_mode_cfg, show_mode, QStringLiteral("opened project"));
                 _show_mode_cfg = show_mode;
                 _release_control = false;
             },
         .go_home = [this] { _go_home(); },
         .start_preferences_not_saved =
             [this](const std::string& failure) { _report_start_preferences(failure); }},
        {.dialogs = _services.dialogs, .ipv4_nics = _services.ipv4_nics, .midi_input_ports = [this] {
             return _services.midi_input_ports ? _services.midi_input_ports()
                                               : midi_input_port_names(*_services.midi_backend);
         }}));
    connect(_masks_dlg_qml.get(), &QmlIntensityMasksHost::accepted, _sync.get(),
            [this] { _sync->on_masks_accepted(_masks_dlg_qml->result_masks()); });
    _output_rows_timer = new QTimer(this);
    _output_rows_timer->setInterval(OUTPUT_ROWS_INTERVAL_MS);
    connect(_output_rows_timer, &QTimer::timeout, this, &ServerQmlWorkspace::_refresh_output_rows);
    _output_rows_timer->start();

    _connect_signals();

    _sync->sync_ui_from_project(false);
    _undo->reset();
}

// The workspace's own wiring between the pages, the home page, the remote server and the project. Two
// receivers of one signal run in the order connected, so the project hears a change before the menu does.
void ServerQmlWorkspace::_connect_signals() {
    connect(_workspace_bridge, &ServerWorkspaceBridge::viewChanged, this,
            &ServerQmlWorkspace::_on_view_changed);
    connect(_workspace_bridge, &ServerWorkspaceBridge::setupPageChanged, this,
            &ServerQmlWorkspace::_on_setup_page_changed);
    connect(home, &tracking::HomePage::tracking_changed, _sync.get(), &ProjectSync::on_tracking_changed);
    connect(home, &tracking::HomePage::zones_changed, _sync.get(), &ProjectSync::on_home_zones_changed);
    connect(home, &tracking::HomePage::zones_changed, this, [this] { emit menuStateChanged(); });
    connect(home, &tracking::HomePage::canvasLayoutModeChanged, _sync.get(),
            &ProjectSync::on_home_canvas_layout_mode_changed);
    connect(shell, &QmlShellHost::networkSaved, this, &ServerQmlWorkspace::_on_network_saved);
    connect(shell, &QmlShellHost::patchSaved, _sync.get(), &ProjectSync::on_patch_saved);
    connect(shell, &QmlShellHost::remoteSaved, _sync.get(), &ProjectSync::on_remote_settings_saved);
    connect(shell, &QmlShellHost::remoteVideoPresetPreview, _remote, &RemoteRuntime::preview_video_preset);
    connect(shell, &QmlShellHost::externalSaved, _sync.get(), &ProjectSync::on_external_mappings_saved);
    connect(video_feed, &QmlVideoFeedHost::zones_saved, _sync.get(), &ProjectSync::on_zones_saved);
    // A page's Cancel drops its edits: the page is read from the project again.
    const auto discard = [this](const char* page) {
        return [this, page] { _refresh_shell_page(QString::fromLatin1(page)); };
    };
    connect(shell, &QmlShellHost::networkCancelled, this, discard("network"));
    connect(shell, &QmlShellHost::patchCancelled, this, discard("patch"));
    connect(shell, &QmlShellHost::remoteCancelled, this, discard("remote"));
    connect(shell, &QmlShellHost::externalDiscarded, this, [this] {
        const QString page = _workspace_bridge->currentSetupPage();
        _refresh_shell_page(page == QLatin1String("dmx") ? page : QStringLiteral("midi"));
    });
    connect(video_feed, &QmlVideoFeedHost::cancelled, this, discard("video"));
    connect(fixture_builder, &QmlFixtureBuilderHost::cancelled, this, &ServerQmlWorkspace::_go_home);
    connect(fixture_builder, &QmlFixtureBuilderHost::librarySaved, _sync.get(),
            &ProjectSync::reload_fixture_catalogs);
}

ServerQmlWorkspace::~ServerQmlWorkspace() {
    // The controller closes its MIDI port through the backend and holds the sink and the DMX source,
    // all members that go before the Qt children do.
    delete external_mappings_controller;
}

bool ServerQmlWorkspace::fileNew() {
    return _confirm_discard_if_dirty([this] { _sync->new_project(); });
}

bool ServerQmlWorkspace::fileOpen() {
    return _confirm_discard_if_dirty([this] { _sync->choose_and_open(); });
}

bool ServerQmlWorkspace::open_project_file(const QString& path) {
    return _confirm_discard_if_dirty([this, path] { _sync->open(path); });
}

bool ServerQmlWorkspace::fileSave() {
    return _sync->save();
}

bool ServerQmlWorkspace::fileSaveAs() {
    return _sync->save_as();
}

void ServerQmlWorkspace::importSessionFixtureToLibrary(const QString& fixture_type_id) {
    _sync->import_session_fixture(fixture_type_id);
}

void ServerQmlWorkspace::registerRemoteCanvasItem(const QVariant& item) {
    _remote->set_canvas_item(qobject_cast<QQuickItem*>(item.value<QObject*>()));
}

void ServerQmlWorkspace::unregisterRemoteCanvasItem() {
    _remote->set_canvas_item(nullptr);
}

}  // namespace spotwright::workspace
