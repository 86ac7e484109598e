/*
 * Builds the server's long-lived objects in one fixed chain of build steps, connects their
 * signals, then loads the main QML window on top of them. The project and its undo stack are made
 * first and shared by the objects that read or write the show. Callbacks between objects capture
 * the workspace and read its member pointers only when they run, so an object can refer to one
 * made later, provided nobody calls it before that one exists. The constructor has to finish
 * before build_engine, which publishes the context objects and loads the page. Opening another
 * show, quitting, undo and redo go through the home page's leave_calibration_session before they
 * do their work.
 */
#include "workspace/server_workspace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QWindow>
#include <algorithm>
#include <stdexcept>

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

using ui::qml_shell::context_object;
using ui::qml_shell::DEFAULT_SETUP_PAGE;
using ui::qml_shell::VIEW_HOME;

using core::Json;

namespace {

// Merges by name: an entry whose name is already there keeps its place and takes the new value,
// and a new name goes at the end. For example [a=1, b=2] merged with [b=3, c=4] gives [a=1, b=3,
// c=4].
void append(ContextProperties& into, const ContextProperties& from) {
    for (const auto& property : from) {
        auto it = std::find_if(into.begin(), into.end(),
                               [&](const auto& entry) { return entry.first == property.first; });
        if (it != into.end()) {
            it->second = property.second;
        } else {
            into.push_back(property);
        }
    }
}

}  // namespace

// Delegates, so both constructors run the same build steps and differ only in where the services
// come from.
ServerQmlWorkspace::ServerQmlWorkspace(QApplication* app, QObject* parent)
    : ServerQmlWorkspace(app, make_program_workspace_services(), parent) {}

ServerQmlWorkspace::ServerQmlWorkspace(QApplication* app, ServerWorkspaceServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _app(app) {
    // The project gets its empty content before the undo stack is made on it and before the build
    // steps hand it out.
    project = project_io::Project::new_empty();
    _undo = new ProjectUndo(project, {}, {}, this);
    // Relayed as the NOTIFY signal of canUndo, canRedo and their texts. Those getters go through
    // _undo_commands, which the last object-building step makes, so they must not be read while
    // the constructor is still running.
    connect(_undo, &ProjectUndo::changed, this, &ServerQmlWorkspace::undoStateChanged);
    _engine.reset();
    // Copied out before _build_updates_and_remote, which gives it to the update manager;
    // WindowCommands gets the same configuration later.
    _release_config = _services.release_config;

    // In this order: each part is made from the ones before it (and the Qt children go in it).
    _build_pages();
    _build_updates_and_remote();
    _build_mappings();
    // Has to follow _build_mappings, because it hands the engine to the mappings controller made
    // there.
    _build_dmx_engine();
    _watch_interfaces();
    _build_status();
    _build_start_sequence();
    _wire_status_bar();
    // Has to come before _build_views_and_commands, whose objects take the project sync by
    // reference.
    _build_project_sync();
    _build_views_and_commands();
    _connect_signals();

    // The first push runs last because the sync's callbacks reach _settings, _commands, _dmx and
    // _start, which are null until their own steps have run.
    _sync->sync_ui_from_project(false);
    // Reset after the push, so the undo stack starts from the state the push leaves behind.
    _undo->reset();
}

// The home page and the page hosts, on the one feed manager.
void ServerQmlWorkspace::_build_pages() {
    home = new tracking::HomePage(_services.home, this);
    shell = new QmlShellHost(this);
    video_feed = new QmlVideoFeedHost(this);
    fixture_builder = new QmlFixtureBuilderHost(this);
    // The shell shows the video page through this bridge, so the video host has to exist first.
    shell->set_video_bridge(video_feed->bridge());

    _feed_manager = new video::VideoFeedManager(this);
    // The canvas, the video page and the home page get the same manager, so they work on one set
    // of feeds.
    home->canvas->set_feed_manager(_feed_manager);
    video_feed->set_feed_manager(_feed_manager);
    home->set_video_manager(_feed_manager);

    // Starts with no masks and draws on the home canvas, so home must exist already. As a member
    // without a Qt parent it is destroyed before the home page, which goes later with the Qt
    // children.
    _masks_dlg_qml =
        std::make_unique<QmlIntensityMasksHost>(std::vector<core::IntensityMask>{}, home->canvas_surface());

    // Gets a function instead of a pointer because window() is null until build_engine has loaded
    // the page.
    _about_qml = new QmlAboutHost(this, [this] { return window(); });
}

// The update manager and its centre, with the remote runtime (the tracker server, its advert and the
// canvas relay) made between them.
void ServerQmlWorkspace::_build_updates_and_remote() {
    const auto window_getter = [this] { return window(); };
    // Made before the update centre, which takes the manager in its constructor.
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
}

// The external mappings controller, on the MIDI backend and applying to the home page.
void ServerQmlWorkspace::_build_mappings() {
    // A backend given by the services is kept. The default one is stored back into _services, so
    // it lives as long as the workspace, and the port list in _build_project_sync can dereference
    // the pointer without a test.
    if (!_services.midi_backend) _services.midi_backend = std::make_shared<external::RtMidiBackend>();
    _mapping_sink = std::make_unique<HomeMappingTargetSink>(home, *_undo);
    // The controller gets a raw pointer to the sink and a reference to the backend, both owned by
    // members. That is why the destructor deletes it by hand.
    external_mappings_controller = new ExternalMappingsController(
        _mapping_sink.get(), *_services.midi_backend, external::steady_clock_seconds(), this);
}

// The DMX engine, which the home page aims through, the mappings read and the page's ownership feeds.
void ServerQmlWorkspace::_build_dmx_engine() {
    dmx_engine = new dmx::engine::DmxEngine(_services.dmx, this);
    // The home page was built without an engine; ownership of this link passes to it here.
    home->set_dmx_engine(std::make_unique<tracking::DmxEngineLink>(*dmx_engine));
    _mapping_dmx = std::make_unique<EngineDmxControlSource>(dmx_engine);
    // Second half of setting up the controller: it was made before the engine, and the source it
    // reads DMX through stays owned by _mapping_dmx.
    external_mappings_controller->set_dmx_engine(_mapping_dmx.get());
    // The engine hears the page's ownership.
    connect(
        home, &tracking::HomePage::fixture_ownership_changed, dmx_engine,
        [engine = dmx_engine](const core::OrderedMap<std::string, tracking::FixtureOwnership>& ownership) {
            // The page's ownership map is converted to the engine's own input type. The engine is
            // also the connection's context object, so the connection ends with it and the
            // captured pointer is not used afterwards.
            engine->set_fixture_ownership(tracking::fixture_ownership_input(ownership));
        });
}

void ServerQmlWorkspace::_watch_interfaces() {
    // The engine restarts its endpoints before the remote runtime follows the same change.
    _nic_watcher = new core::NicWatcher(this);
    // Both connections are queued, so the work runs from the event loop and not inside the
    // watcher's emit. Queued calls within one thread are delivered in the order posted, which here
    // is the order connected; swapping the two connects would swap the restarts.
    connect(_nic_watcher, &core::NicWatcher::interfaces_changed, dmx_engine,
            &dmx::engine::DmxEngine::force_network_restart, Qt::QueuedConnection);
    connect(_nic_watcher, &core::NicWatcher::interfaces_changed, _remote,
            &RemoteRuntime::follow_interface_change, Qt::QueuedConnection);
    // Started after both receivers are connected, so that neither misses the first change
    // reported.
    _nic_watcher->start();
}

// The two bridges of the window's state and the status bar, and the show-mode and release switches
// that report through the runtime bridge.
void ServerQmlWorkspace::_build_status() {
    _workspace_bridge = new ServerWorkspaceBridge(QString::fromLatin1(VIEW_HOME),
                                                  QString::fromLatin1(DEFAULT_SETUP_PAGE), this);
    // The bridge reads the switches, made next with the bridge to report through.
    _runtime_bridge = new ServerRuntimeBridge(
        {.show_mode_getter = [this] { return _dmx->show_mode_enabled(); },
         .release_getter = [this] { return _dmx->release_control(); },
         .dmx_in_getter = [this] { return _dmx->has_input_configured(); },
         .dmx_out_getter = [this] { return _dmx->has_output_configured(); },
         .console_drives_idle_getter = [this] { return _dmx->console_drives_idle(); },
         .on_show_mode_toggled =
             [this](bool enabled, const QString& source) { _dmx->set_show_mode_enabled(enabled, source); },
         .on_release_toggled =
             [this](bool enabled, const QString& source) {
                 _dmx->set_release_control_enabled(enabled, source);
             },
         .dmx_out_problem_getter = [this] { return _dmx->output_problem_text(); },
         .dmx_outputs_getter = [this] { return _dmx->output_rows(); },
         .remote_open_getter = [this] { return _remote->is_open(); },
         .remote_clients_getter = [this] { return _remote->client_count(); },
         .remote_problem_getter = [this] { return _remote->listen_problem(); },
         .live_plan_getter = [this] { return _dmx->live_plan(); },
         .dmx_control_getter =
             [this] {
                 const ExternalMappingsController& mappings = *external_mappings_controller;
                 // The view is put together afresh at each call from the controller's current
                 // state, text and time of loss. _wire_status_bar refreshes the bridge when the
                 // input changes, so nothing is cached here.
                 return ui::qml_shell::DmxControlView{
                     QString::fromLatin1(
                         ExternalMappingsController::dmx_input_state_name(mappings.dmx_input_state())),
                     mappings.dmx_input_text(), mappings.dmx_input_lost_since()};
             }},
        this);
    // Closes a circle: the bridge's getters dereference _dmx, and the switches need the bridge.
    // Until this assignment _dmx is null, so nothing may ask the bridge for its state before it.
    // The update_app_state callback likewise needs _commands, which comes several steps later.
    _dmx = new DmxSwitches(
        {.project = project,
         .undo = *_undo,
         .home = *home,
         .engine = *dmx_engine,
         .runtime_bridge = *_runtime_bridge},
        [this] { _commands->update_app_state(); }, this);
    // The engine's send errors become alerts.
    connect(dmx_engine, &dmx::engine::DmxEngine::send_error, _dmx, &DmxSwitches::on_engine_error);
}

void ServerQmlWorkspace::_build_start_sequence() {
    // open_project_file and exportLogs both go through _commands, so the sequence may only use
    // these callbacks once the constructor is done. A project counts as open when it has a path: a
    // new show that was never saved does not.
    _start = new StartSequence(
        *_runtime_bridge,
        {.open_project_file = [this](const std::filesystem::path& path) { return open_project_file(path); },
         .export_logs = [this] { exportLogs(); },
         .project_open = [this] { return project.path().has_value(); }},
        this);
    // Signal to signal: the values live in StartSequence, but QML binds to the workspace's
    // properties and needs the workspace's own NOTIFY signals.
    connect(_start, &StartSequence::reopen_last_show_at_start_changed, this,
            &ServerQmlWorkspace::reopenLastShowAtStartChanged);
    connect(_start, &StartSequence::ui_scale_changed, this, &ServerQmlWorkspace::uiScaleChanged);
}

// What the status bar follows: the remote server, the console on the control input, the output rows.
void ServerQmlWorkspace::_wire_status_bar() {
    connect(_remote, &RemoteRuntime::state_changed, _runtime_bridge, &ServerRuntimeBridge::refresh);
    // The console on the control input: the status bar, and the controls it holds on the home page.
    connect(external_mappings_controller, &ExternalMappingsController::dmx_input_changed, _runtime_bridge,
            &ServerRuntimeBridge::refresh);
    // The holds are read from the controller when the signal arrives and replace what the page was
    // told before.
    connect(external_mappings_controller, &ExternalMappingsController::dmx_input_changed, home,
            [this] { home->set_console_holds(console_holds_of(external_mappings_controller->dmx_holds())); });
    connect(_remote, &RemoteRuntime::listen_failed, _runtime_bridge, [this](const QString& problem) {
        // arg() applies to the literal alone, before the two texts are joined, so a percent sign
        // and digit inside the problem text is left as it is. The interval is divided as whole
        // numbers: 5000 ms reads as 5 seconds, 2500 would read as 2.
        _runtime_bridge->show_alert(
            QStringLiteral("Remote server not listening"),
            problem + QStringLiteral(". Remote clients cannot connect until it listens; it tries again by "
                                     "itself every %1 seconds.")
                          .arg(REMOTE_LISTEN_RETRY_MS / 1000),
            QStringLiteral("warning"));
    });
    // A row that goes down or comes back shows in the status bar at once.
    connect(dmx_engine, &dmx::engine::DmxEngine::output_state_changed, _runtime_bridge,
            &ServerRuntimeBridge::refresh);
    connect(dmx_engine, &dmx::engine::DmxEngine::output_state_changed, _dmx,
            &DmxSwitches::refresh_output_rows);
}

void ServerQmlWorkspace::_build_project_sync() {
    // Takes the objects that exist by now as references and reaches the later ones through
    // callbacks. _settings and _commands cannot be references here, since both are built from
    // *_sync in the next step. It is held by the last-declared member, not by a Qt parent, which
    // makes it the first member destroyed.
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
        {.refresh_settings_page = [this](const QString& page) { _settings->refresh_page(page); },
         .push_dmx_sections = [this] { _dmx->push_sections(); },
         .update_app_state = [this] { _commands->update_app_state(); },
         .update_window_title = [this] { _commands->update_window_title(); },
         .menu_state_changed = [this] { emit menuStateChanged(); },
         .adopt_show_mode =
             [this](const Json& show_mode, const QString& leave_source) {
                 _dmx->adopt_show_mode(show_mode, leave_source);
             },
         .go_home = [this] { _commands->go_home(); },
         .start_preferences_not_saved =
             [this](const std::string& failure) { _start->report_write_failure(failure); }},
        {.dialogs = _services.dialogs, .ipv4_nics = _services.ipv4_nics, .midi_input_ports = [this] {
             // Asked anew at each call. A port list function in the services takes precedence;
             // without one the names come from the same backend the mappings controller uses.
             return _services.midi_input_ports ? _services.midi_input_ports()
                                               : midi_input_port_names(*_services.midi_backend);
         }}));
}

// The settings views, the window's commands, the quit question and the undo commands.
void ServerQmlWorkspace::_build_views_and_commands() {
    // The settings and the builder may reload the home sections: a calibration session is left
    // before the window leaves home.
    _workspace_bridge->set_leave_home_guard(
        [this](std::function<void()> go_on) { return home->leave_calibration_session(std::move(go_on)); });
    // Made before the commands and the undo commands; UndoCommands takes it by reference. Its
    // publish callback does nothing until an engine exists.
    _settings = new SettingsViews({.project = project,
                                   .home = *home,
                                   .shell = *shell,
                                   .video_feed = *video_feed,
                                   .fixture_builder = *fixture_builder,
                                   .remote = *_remote,
                                   .mappings = *external_mappings_controller,
                                   .workspace_bridge = *_workspace_bridge,
                                   .runtime_bridge = *_runtime_bridge,
                                   .sync = *_sync,
                                   .dmx = *_dmx},
                                  {.publish_context_properties = [this] { _publish_context_properties(); },
                                   .update_app_state = [this] { _commands->update_app_state(); }},
                                  this);
    _commands = new WindowCommands({.project = project,
                                    .home = *home,
                                    .shell = *shell,
                                    .workspace_bridge = *_workspace_bridge,
                                    .runtime_bridge = *_runtime_bridge,
                                    .sync = *_sync,
                                    .dmx = *_dmx,
                                    .masks = *_masks_dlg_qml,
                                    .about = *_about_qml,
                                    .update_center = *_update_center_qml,
                                    .update_manager = *_update_manager},
                                   {.dialogs = _services.dialogs,
                                    .release_config = _release_config,
                                    .window = [this] { return window(); },
                                    .ask_before_leaving =
                                        [this](const Leave& leave, std::function<void()> go_on) {
                                            // Routes New, Open and a handed-over project through
                                            // the calibration step before the quit question. The
                                            // result tells the command whether its continuation
                                            // has already run or may still come later.
                                            return _leave_show(leave, std::move(go_on));
                                        }},
                                   this);
    // Made after the commands although _leave_show uses it: the pointer is read when a command
    // asks, not when the callback is built.
    _quit = new QuitQuestion(*_runtime_bridge,
                             {.dirty = [this] { return project.dirty(); },
                              .save = [this] { return _sync->save(); },
                              .remote_operators = [this] { return _remote->operator_names(); },
                              .log_leave = [this](const QString& source) { _dmx->log_quit(source); },
                              .quit =
                                  [this] {
                                      // exit, not quit: Qt's quit would ask the windows to close
                                      // first, and the main window's close button is what asked here.
                                      if (_services.quit) {
                                          // A quit function in the services replaces the exit
                                          // completely.
                                          _services.quit();
                                      } else {
                                          // Ends the running event loop with code 0; it has no
                                          // effect when no loop is running.
                                          QCoreApplication::exit(0);
                                      }
                                  }},
                             this);
    // Made last of these objects, since it takes the sync, the switches, the remote runtime and
    // the settings views by reference.
    _undo_commands = new UndoCommands({.project = project,
                                       .undo = *_undo,
                                       .sync = *_sync,
                                       .dmx = *_dmx,
                                       .remote = *_remote,
                                       .settings = *_settings,
                                       .workspace_bridge = *_workspace_bridge},
                                      this);
}

// The workspace's own wiring between the pages, the home page, the remote server and the project. Two
// receivers of one signal run in the order connected, so the project hears a change before the menu does.
void ServerQmlWorkspace::_connect_signals() {
    // Connected after the constructor has made both ends, so view changes made during building do
    // not reach the settings views through this path.
    connect(_workspace_bridge, &ServerWorkspaceBridge::viewChanged, _settings,
            &SettingsViews::on_view_changed);
    connect(_workspace_bridge, &ServerWorkspaceBridge::setupPageChanged, _settings,
            &SettingsViews::on_setup_page_changed);
    // The sync is the receiver object of these connections, so Qt drops them when it is destroyed,
    // ahead of the pages that emit.
    connect(home, &tracking::HomePage::tracking_changed, _sync.get(), &ProjectSync::on_tracking_changed);
    connect(home, &tracking::HomePage::zones_changed, _sync.get(), &ProjectSync::on_home_zones_changed);
    connect(home, &tracking::HomePage::zone_aspects_learnt, _sync.get(),
            &ProjectSync::on_zone_aspects_learnt);
    connect(home, &tracking::HomePage::zones_changed, this, [this] { emit menuStateChanged(); });
    connect(home, &tracking::HomePage::canvasLayoutModeChanged, _sync.get(),
            &ProjectSync::on_home_canvas_layout_mode_changed);
    connect(shell, &QmlShellHost::networkSaved, _settings, &SettingsViews::on_network_saved);
    connect(shell, &QmlShellHost::patchSaved, _sync.get(), &ProjectSync::on_patch_saved);
    connect(shell, &QmlShellHost::remoteSaved, _sync.get(), &ProjectSync::on_remote_settings_saved);
    // A preview goes straight to the remote runtime, while remoteSaved above goes to the sync.
    connect(shell, &QmlShellHost::remoteVideoPresetPreview, _remote, &RemoteRuntime::preview_video_preset);
    connect(shell, &QmlShellHost::externalSaved, _sync.get(), &ProjectSync::on_external_mappings_saved);
    connect(video_feed, &QmlVideoFeedHost::zones_saved, _sync.get(), &ProjectSync::on_zones_saved);
    // A page's Cancel drops its edits: the page is read from the project again.
    const auto discard = [this](const char* page) {
        // The returned slot keeps only the pointer to the page name and runs long after this
        // function has returned, so pass string literals, never a temporary's characters.
        return [this, page] { _settings->refresh_page(QString::fromLatin1(page)); };
    };
    connect(shell, &QmlShellHost::networkCancelled, this, discard("network"));
    connect(shell, &QmlShellHost::patchCancelled, this, discard("patch"));
    connect(shell, &QmlShellHost::remoteCancelled, this, discard("remote"));
    connect(shell, &QmlShellHost::externalDiscarded, this, [this] {
        // The MIDI and DMX pages share one discard signal, so the page to read again is the
        // current one: "dmx" refreshes "dmx", and whatever else is current refreshes "midi".
        const QString page = _workspace_bridge->currentSetupPage();
        _settings->refresh_page(page == QLatin1String("dmx") ? page : QStringLiteral("midi"));
    });
    connect(video_feed, &QmlVideoFeedHost::cancelled, this, discard("video"));
    // Cancel here leaves for home and does not read a setup page again.
    connect(fixture_builder, &QmlFixtureBuilderHost::cancelled, _commands, &WindowCommands::go_home);
    connect(fixture_builder, &QmlFixtureBuilderHost::librarySaved, _sync.get(),
            &ProjectSync::reload_fixture_catalogs);
}

// Deleting the controller also takes it out of the workspace's child list, so it is not deleted
// twice. After this body the members go in reverse order of declaration: the sync first, later the
// QML engine, then the mapping source, sink and services. The remaining Qt children go last, so
// the engine's window is gone before the bridges it reads. shutdown() is not called from here.
ServerQmlWorkspace::~ServerQmlWorkspace() {
    // The controller closes its MIDI port through the backend and holds the sink and the DMX source,
    // all members that go before the Qt children do.
    delete external_mappings_controller;
}

QmlAppEngine* ServerQmlWorkspace::build_engine() {
    // The window's load holds the thread the engine builds on for most of a second: a show opened
    // before it goes on the wire first, and the senders repeat it meanwhile.
    dmx_engine->send_now();
    // The workspace keeps ownership; callers get a plain pointer. A second call would replace the
    // engine and destroy the earlier one with its window.
    _engine = std::make_unique<QmlAppEngine>();
    // Published before the load, because the page's bindings look these names up while it is being
    // created.
    _publish_context_properties();
    // On failure the engine stays in _engine and the steps below are skipped, so requests held for
    // the window remain held.
    if (!_engine->load_page(QString::fromLatin1(MAIN_WINDOW_PAGE)))
        throw std::runtime_error("Failed to load ServerWindow.qml");
    // From here on the window exists; the title and the held requests wait for that.
    _commands->update_window_title();
    // What was asked before the window existed (a show opened at start that had something to say).
    _runtime_bridge->release_held_requests();
    _commands->schedule_startup_update_check();
    // Connected here and not in the constructor, and unique, so that building the engine again
    // does not notify twice. It fires on each change of the focus window; QML then reads
    // toolWindowFocused again.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &ServerQmlWorkspace::toolWindowFocusedChanged, Qt::UniqueConnection);
    return _engine.get();
}

// Two questions may stand in the way, and either can put the continuation off. The flag is shared,
// not a local, because the callback may run after this function has returned.
bool ServerQmlWorkspace::_leave_show(const Leave& leave, std::function<void()> go_on) {
    auto went_on = std::make_shared<bool>(false);
    const bool at_once = home->leave_calibration_session(
        [this, leave, go_on = std::move(go_on), went_on] { *went_on = _quit->ask(leave, go_on); });
    // at_once covers only the calibration step; the flag holds what the quit question answered. If
    // the session is left at once but the question still waits for the user, this is true &&
    // false, so the caller hears that go_on has not run.
    return at_once && *went_on;
}

void ServerQmlWorkspace::requestQuit(const QString& source) {
    // The source is captured by value, since leaving the session may need an answer first and the
    // request then runs later.
    home->leave_calibration_session([this, source] { _quit->request(source); });
}

void ServerQmlWorkspace::undo() {
    // Tested before the session is left, so that an undo with nothing to undo does not end a
    // calibration for nothing.
    if (_undo_commands->can_undo()) home->leave_calibration_session([this] { _undo_commands->undo(); });
}

void ServerQmlWorkspace::redo() {
    // The same guard for redo: a running calibration is only disturbed when there is a step to put
    // forward again.
    if (_undo_commands->can_redo()) home->leave_calibration_session([this] { _undo_commands->redo(); });
}

bool ServerQmlWorkspace::toolWindowFocused() const {
    const QWindow* focus = QGuiApplication::focusWindow();
    const QWindow* main_window = window();
    // The window type is compared as a whole because Qt's types share bits: Dialog is 0x3 and Tool
    // is 0xb, so a plain bit test for Tool would match a dialog too. The transient parent must be
    // the main window itself; a tool window opened from another window does not count.
    return focus && main_window && focus != main_window &&
           (focus->flags() & Qt::WindowType_Mask) == Qt::Tool && focus->transientParent() == main_window;
}

QWindow* ServerQmlWorkspace::window() const {
    if (!_engine) return nullptr;
    const QList<QObject*> roots = _engine->engine()->rootObjects();
    // Only the first root object is looked at; the cast gives null when that is not a window.
    return roots.isEmpty() ? nullptr : qobject_cast<QWindow*>(roots.constFirst());
}

void ServerQmlWorkspace::_publish_context_properties() {
    // Lets the settings views ask for publishing before build_engine, which publishes the whole
    // set itself.
    if (!_engine) return;
    _engine->set_context_properties(context_properties());
}

ContextProperties ServerQmlWorkspace::context_properties() const {
    // The workspace is published under its non-const self although this method is const, because
    // QML calls its slots and writes its properties.
    ContextProperties props{
        {QStringLiteral("serverWorkspaceBridge"), context_object(_workspace_bridge)},
        {QStringLiteral("serverWorkspaceActions"), context_object(const_cast<ServerQmlWorkspace*>(this))},
        {QStringLiteral("serverRuntimeBridge"), context_object(_runtime_bridge)},
    };
    // The home page's six objects, in its order.
    for (const auto& [name, object] : home->qml_context_properties())
        props.emplace_back(name, context_object(object));
    // Merged and not just added: when a name occurs twice the later value wins, so the fixture
    // builder overrides the shell, and both override the entries above. Changing the order changes
    // which object QML sees.
    append(props, shell->context_properties());
    append(props, fixture_builder->context_properties());
    return props;
}

void ServerQmlWorkspace::registerRemoteCanvasItem(const QVariant& item) {
    // A value that holds no QObject, or one that is not a QQuickItem, casts to null and has the
    // same effect as unregistering.
    _remote->set_canvas_item(qobject_cast<QQuickItem*>(item.value<QObject*>()));
}

void ServerQmlWorkspace::unregisterRemoteCanvasItem() {
    _remote->set_canvas_item(nullptr);
}

}  // namespace spotwright::workspace
