// The windows and pages of the program with their demo state. An entry builds the page's real
// bridges and models; the update entries write the update state file of the current per-user data
// folder, so the renderer runs under a temporary home.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/screens/screens.h"
#include "core/app_paths.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/intensity_masks.h"
#include "core/update/update_manager.h"
#include "external/mappings/mappings_controller.h"
#include "project_io/project.h"
#include "remote/protocol.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas_controller.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"
#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"
#include "ui/qml_shell/pages/beam_calibration_view.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/dialog_controller.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"
#include "ui/qml_shell/pages/home_presets_host.h"
#include "ui/qml_shell/pages/home_selected_fixture_host.h"
#include "ui/qml_shell/pages/home_topology_host.h"
#include "ui/qml_shell/pages/home_trackers_host.h"
#include "ui/qml_shell/pages/home_tracking_settings_host.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/quick_window_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/update_center_host.h"
#include "workspace/server_workspace.h"

namespace spotwright::screens {

namespace {

using ui::qml_shell::context_object;
using ui::qml_shell::ContextProperties;

// A receiver that never runs: the demo hands the video page its frames and reports itself.
class DemoReceiver : public video::VideoReceiver {
    Q_OBJECT
public:
    using VideoReceiver::VideoReceiver;
    void set_config(const core::Json&) override {}

protected:
    void _stop(bool) override {}
    void run() override {}
};

// The feed manager as far as the video page sees it: every zone runs its own demo receiver.
class DemoFeedPort : public video::FeedManagerPort {
    Q_OBJECT
public:
    using FeedManagerPort::FeedManagerPort;
    video::VideoReceiver* attach(const QString& zone, const core::Json&, const QString&) override {
        return receiver(zone);
    }
    void detach(const QString&, const QString&) override {}
    void begin_edit(const QString&, const core::Json&, const QString&) override {}
    video::VideoReceiver* preview_draft(const QString& zone, const core::Json&, const QString&) override {
        return receiver(zone);
    }
    video::VideoReceiver* commit_edit(const QString& zone, const core::Json&, const QString&) override {
        return receiver(zone);
    }
    void cancel_edit(const QString&, const QString&) override {}
    void zone_removed(const QString&) override {}
    void reset_removed_zones() override {}
    void prune_zones(const QSet<QString>&) override {}

    DemoReceiver* receiver(const QString& zone) {
        auto*& r = _receivers[zone];
        if (!r) r = new DemoReceiver(this);
        return r;
    }

private:
    std::map<QString, DemoReceiver*> _receivers;
};

// A stage-like test picture: a dark blue gradient with a warm spot in it.
QImage demo_camera_frame() {
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor(10, 14, 30));
    sky.setColorAt(1, QColor(30, 36, 60));
    p.fillRect(image.rect(), sky);
    QRadialGradient spot(QPointF(760, 420), 180);
    spot.setColorAt(0, QColor(255, 236, 200));
    spot.setColorAt(1, QColor(255, 236, 200, 0));
    p.setBrush(spot);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(760, 420), 180, 180);
    p.fillRect(QRect(0, 600, 1280, 120), QColor(40, 30, 24));
    return image;
}

// A PTZ camera that answers at once and holds three presets.
class DemoPtzBackend : public video::ptz::PtzBackend {
public:
    void connect() override {}
    void disconnect() override {}
    void continuous_move(double, double, double) override {}
    void stop() override {}
    std::vector<video::ptz::PtzPreset> get_presets() override {
        return {{QStringLiteral("1"), QStringLiteral("Centre stage")},
                {QStringLiteral("2"), QStringLiteral("Lectern")},
                {QStringLiteral("3"), QStringLiteral("Wide shot")}};
    }
    void goto_preset(const QString&) override {}
};

// The video page with five zones: "Stage" on NDI with a PTZ camera, "Wide" on an RTSP camera that
// refuses the login, "Balcony" an SRT listener, "Lectern" a local camera, "Spare" on nothing yet.
// Two machines send NDI on the network (where `ndi_installed`) and the computer has two capture
// devices.
ContextProperties video_feed(QObject& owner, bool ndi_installed) {
    auto* port = new DemoFeedPort(&owner);
    ui::qml_shell::VideoFeedBridgeServices services;
    services.ptz_backend_factory = [](const QString&, int, const QString&, const QString&) {
        return std::make_unique<DemoPtzBackend>();
    };
    services.ndi_is_available = [ndi_installed] { return ndi_installed; };
    services.discover_ndi_sources = [](int, const std::function<bool()>&) {
        return std::vector<video::ndi::NDISourceInfo>{
            {"BOOTH-MAC (Follow Cam)", "BOOTH-MAC", "Follow Cam", "10.200.0.2:5963"},
            {"FOH-PC (Stage Cam)", "FOH-PC", "Stage Cam", "10.200.0.2:5961"},
            {"FOH-PC (Wide Cam)", "FOH-PC", "Wide Cam", "10.200.0.2:5962"}};
    };
    services.local_video_is_available = [] { return true; };
    services.list_local_video_devices = [] {
        return std::vector<video::LocalVideoDeviceInfo>{
            {QStringLiteral("5553422d31"), QStringLiteral("USB Capture HDMI"), true},
            {QStringLiteral("6c6f676931"), QStringLiteral("Logitech BRIO"), false}};
    };
    auto* bridge = new ui::qml_shell::VideoFeedBridge(&owner, std::move(services));
    bridge->set_manager(port);
    bridge->load_zones(core::parse_json(R"j([
        {"id": "zone_1a2b3c4d", "name": "Stage", "video_feed": {"protocol": "ndi",
            "ndi": {"source_name": "FOH-PC (Stage Cam)", "stream_name": "Stage Cam", "client_name": "FOH-PC"},
            "ptz": {"backend": "onvif", "speed": 0.6, "onvif": {"host": "10.200.0.2", "port": 8080,
                "username": "admin", "password": "ptz-secret"}}}},
        {"id": "zone_5e6f7a8b", "name": "Wide", "video_feed": {"protocol": "rtsp",
            "rtsp": {"host": "10.200.0.2", "port": "554", "username": "operator", "password": "wrong", "stream": "live"}}},
        {"id": "zone_9c0d1e2f", "name": "Balcony", "video_feed": {"protocol": "srt",
            "srt": {"mode": "listener", "port": "9000", "passphrase": "balcony-passphrase"}}},
        {"id": "zone_3a4b5c6d", "name": "Lectern", "video_feed": {"protocol": "camera",
            "camera": {"device_id": "6c6f676931", "name": "Logitech BRIO"}}},
        {"id": "zone_7e8f9a0b", "name": "Spare"}
    ])j"));
    // As the workspace does each time it shows the page.
    bridge->auto_refresh_ndi();
    return {{QStringLiteral("videoFeedBridge"), context_object(bridge)}};
}

// Runs the event loop until `done`, for at most a few seconds.
void run_until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

enum class VideoFeedScreen { Ndi, RtspError, Srt, Camera, Ptz };

// The page in one of its states: the NDI zone previewing its camera; the RTSP zone after the camera
// refused the login, tried again every minute (the error names the address tried, its password
// masked); the SRT listener
// waiting for its caller; the local camera zone; the NDI zone's PTZ camera connected with its
// presets. The NDI search and the first zone's PTZ connection are answered first, so every picture
// shows them settled.
void video_feed_state(QObject& owner, VideoFeedScreen screen) {
    auto* port = owner.findChild<DemoFeedPort*>();
    auto* bridge = owner.findChild<ui::qml_shell::VideoFeedBridge*>();
    run_until([&] {
        return bridge->ndiClients().toStringList().size() == 2 && !bridge->ndiSearching() &&
               bridge->ptzConnected() && bridge->ptzPresetNames().toStringList().size() == 3;
    });
    switch (screen) {
        case VideoFeedScreen::Ndi:
            emit port->receiver(QStringLiteral("zone_1a2b3c4d"))->frame_ready(1, demo_camera_frame());
            break;
        case VideoFeedScreen::Ptz:
            emit port->receiver(QStringLiteral("zone_1a2b3c4d"))->frame_ready(1, demo_camera_frame());
            bridge->openPtzSection();
            break;
        case VideoFeedScreen::RtspError:
            bridge->switchZone(1);
            emit port->receiver(QStringLiteral("zone_5e6f7a8b"))
                ->runtime_event(core::JsonObject{
                    {"kind", "startup_failed"},
                    {"message",
                     "RTSP authentication failed: wrong user name or password.\n\nDetails: Server returned "
                     "401 Unauthorized (authorization failed)\n\nTrying again every 60 s."},
                    {"retry_in_s", 60.0}});
            break;
        case VideoFeedScreen::Srt:
            bridge->switchZone(2);
            break;
        case VideoFeedScreen::Camera:
            bridge->switchZone(3);
            break;
    }
    QCoreApplication::processEvents();
}

// The server on without a password, two clients connected, one still logging in.
ContextProperties remote_settings(QObject& owner) {
    core::JsonObject cfg{
        {"enabled", true}, {"name", "FOH"}, {"video_preset", "high"}, {"bind_ip", "127.0.0.1"}};
    auto* bridge = new ui::qml_shell::RemoteSettingsBridge(
        core::Json(std::move(cfg)),
        [] {
            return core::parse_json(R"({"running": true, "client_count": 2, "bind_host": "0.0.0.0",
            "control_port": 43992, "video_fps": 19, "clients": [
                {"client_id": "ipad-stage-left", "tracker": "Lead vocal", "authenticated": true},
                {"client_id": "phone-foh", "tracker": "", "authenticated": false}]})");
        },
        &owner);
    return {{QStringLiteral("remoteSettingsBridge"), context_object(bridge)}};
}

// Two MIDI desks that open and stay silent, and a control universe 9 on Art-Net at rest: what the
// MIDI and DMX Remotes pictures learn from. Deleted with the owner, the controller first.
class MappingsDemo : public QObject {
public:
    class Desks : public external::MidiBackend {
        struct Port : external::MidiPort {
            void close() override {}
        };

    public:
        bool up = true;
        bool available() const override { return up; }
        std::vector<std::string> list_inputs() override { return {"Launch Control XL", "nanoKONTROL2"}; }
        std::unique_ptr<external::MidiPort> open(const std::string&, Callback) override {
            return std::make_unique<Port>();
        }
        std::string unavailable_text() const override { return {}; }
    };
    class Console : public external::DmxControlSource {
    public:
        std::optional<Frame> get_control_frame() override { return Frame{}; }
        core::Json get_control_receiver_info() override {
            return core::parse_json(R"({"active": true, "universe": 9, "protocol": "artnet"})");
        }
        ControlInput get_control_input() override {
            ControlInput input = DmxControlSource::get_control_input();
            input.source = "10.0.0.20";
            return input;
        }
    };

    explicit MappingsDemo(QObject* owner) : QObject(owner) {
        controller =
            new external::ExternalMappingsController(nullptr, desks, external::steady_clock_seconds());
        controller->set_dmx_engine(&console);
    }
    ~MappingsDemo() override { delete controller; }

    Desks desks;
    Console console;
    external::ExternalMappingsController* controller;
};

// The demo show's presets and its two spots, with a few inputs bound on each side; `midi` false: a
// computer without a MIDI system.
ContextProperties external_mappings_on(QObject& owner, bool midi) {
    auto* demo = new MappingsDemo(&owner);
    demo->desks.up = midi;
    auto* bridge = new ui::qml_shell::ExternalMappingsBridge(core::parse_json(R"({
      "midi": {"enabled": true, "device_name": "Launch Control XL", "bindings": [
        {"target": {"type": "preset", "preset_id": "a", "name": "Preshow walk-in"},
         "input": {"kind": "note", "channel": 10, "number": 36}},
        {"target": {"type": "preset", "preset_id": "b", "name": "Act 1 opening"},
         "input": {"kind": "note", "channel": 10, "number": 37}},
        {"target": {"type": "fixture_attr", "fixture_id": "1", "attr": "intensity"},
         "input": {"kind": "cc", "channel": 1, "number": 77}},
        {"target": {"type": "fixture_offset", "fixture_id": "1", "offset": "pan_offset"},
         "input": {"kind": "cc", "channel": 1, "number": 13}}]},
      "dmx_in": {"enabled": true, "bindings": [
        {"target": {"type": "fixture_offset", "fixture_id": "1", "offset": "pan_offset"},
         "input": {"kind": "dmx", "channel": 1}},
        {"target": {"type": "preset", "preset_id": "b", "name": "Act 1 opening"},
         "input": {"kind": "dmx", "channel": 2}}]}})"),
                                                             demo->controller, &owner);
    core::JsonArray targets;
    const auto add = [&targets](const char* target, std::string label, const char* group, const char* mode) {
        targets.push_back(core::JsonObject{
            {"target", core::parse_json(target)}, {"label", label}, {"group_label", group}, {"mode", mode}});
    };
    add(R"({"type": "preset", "preset_id": "a", "name": "Preshow walk-in"})", "Preset 01 Preshow walk-in",
        "Presets", "button");
    add(R"({"type": "preset", "preset_id": "b", "name": "Act 1 opening"})", "Preset 02 Act 1 opening",
        "Presets", "button");
    add(R"({"type": "preset", "preset_id": "c", "name": "Duet"})", "Preset 03 Duet", "Presets", "button");
    for (const char* fixture : {"1", "2"}) {
        const std::string name = std::string("Spot ") + fixture;
        const std::string id = std::string(R"("fixture_id": ")") + fixture + R"(")";
        for (const char* attr : {"intensity", "zoom", "focus"}) {
            std::string label = attr;
            label[0] = static_cast<char>(label[0] - 'a' + 'A');
            add(("{\"type\": \"fixture_attr\", " + id + ", \"attr\": \"" + attr + "\"}").c_str(),
                name + " - " + label, name.c_str(), "range");
        }
        add(("{\"type\": \"fixture_offset\", " + id + ", \"offset\": \"pan_offset\"}").c_str(),
            name + " - Pan Offset", name.c_str(), "range");
        add(("{\"type\": \"fixture_offset\", " + id + ", \"offset\": \"tilt_offset\"}").c_str(),
            name + " - Tilt Offset", name.c_str(), "range");
    }
    bridge->set_targets(core::Json(std::move(targets)));
    bridge->set_mapping_universe(9, QStringLiteral("artnet"));
    // The saved section runs: the console drives its bindings, as the page shows it.
    demo->controller->set_runtime_section(bridge->_collect_section());
    demo->controller->_poll_dmx_input();
    return {{QStringLiteral("externalMappingsBridge"), context_object(bridge)}};
}

ContextProperties external_mappings(QObject& owner) {
    return external_mappings_on(owner, true);
}

// What a window host publishes to its page besides its own objects.
ContextProperties window_host_objects(ui::qml_shell::QmlQuickWindowHost* host, ContextProperties own) {
    ContextProperties props{{QStringLiteral("dialogController"), context_object(host->dialog_controller())},
                            {QStringLiteral("quickDialogHost"), context_object(host)}};
    for (auto& prop : own) props.push_back(std::move(prop));
    return props;
}

// The demo show of tests/data, opened as the program opens a project file.
project_io::Project demo_show() {
    return project_io::Project::load(std::filesystem::path(SW_DEMO_PROJECT));
}

// The demo show's presets through the presets host, as a project load hands them over, with "Duet"
// highlighted and a new name in the field.
ContextProperties home_presets(QObject& owner) {
    auto* host = new ui::qml_shell::QmlHomePresetsHost(&owner);
    const core::Json tracking = demo_show().get_section("tracking");
    const core::Json* presets = tracking.is_object() ? tracking.find("presets") : nullptr;
    host->set_presets(presets ? *presets : core::Json::array());
    host->select_preset(QStringLiteral("Duet"));
    host->bridge()->setDraftName(QStringLiteral("Encore"));
    return {{QStringLiteral("homePresetsBridge"), context_object(host->bridge())}};
}

// The main window over the real workspace with the demo show opened in it, as an operator would:
// every object the window binds to is the workspace's own.
ContextProperties server_window(QObject& owner) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    workspace::ServerWorkspaceServices services = workspace::make_program_workspace_services();
    services.dialogs.get_open_file_name = [](const QString&, const QString&, const QString&) {
        return QString::fromStdString(std::string(SW_DEMO_PROJECT));
    };
    auto* workspace = new workspace::ServerQmlWorkspace(app, std::move(services), &owner);
    QObject::connect(&owner, &QObject::destroyed, workspace, &workspace::ServerQmlWorkspace::shutdown);
    workspace->fileOpen();
    return workspace->context_properties();
}

// A spot with one saved mode and a second one open in the editor, where the intensity row was put
// on the tilt's coarse channel.
void fill_demo_fixture(ui::qml_shell::FixtureBuilderBridge* bridge) {
    bridge->newFixture(QStringLiteral("Acme"), QStringLiteral("Spot 1"));
    const auto fill = [bridge](const std::vector<std::tuple<const char*, int, int, int>>& rows) {
        ui::qml_shell::AttrEditorModel* model = bridge->attr_model();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const auto& [name, coarse, fine, def] = rows[static_cast<std::size_t>(i)];
            if (i >= model->rowCount()) model->addAttr();
            if (!model->isRowRequired(i)) model->setAttrName(i, QString::fromLatin1(name));
            model->setCoarse(i, coarse);
            model->setFine(i, fine);
            model->setDefault(i, def);
        }
    };
    bridge->addMode(QStringLiteral("Basic"));
    fill({{"pan", 1, 2, 128}, {"tilt", 3, 4, 128}, {"intensity", 5, -1, 0}});
    bridge->saveModeEditor();
    bridge->addMode(QStringLiteral("Extended"));
    fill({{"pan", 1, 2, 128},
          {"tilt", 3, 4, 128},
          {"intensity", 3, -1, 0},
          {"zoom", 6, -1, 0},
          {"", -1, -1, -1}});
}

// A multi-geometry spot as a GDTF import gives it: long mode names that end in their channel counts,
// several dimmers per mode, a pixel block on a second DMX break left out, and a mode without pan and
// tilt.
void fill_imported_fixture(ui::qml_shell::FixtureBuilderBridge* bridge) {
    namespace fb = core::fixture_builder;
    const auto aim = [] {
        return std::vector<fb::AttrDef>{
            {"pan", 1, 2, 128}, {"tilt", 3, 4, 128}, {"zoom", 5, std::nullopt, 128}};
    };
    std::vector<fb::AttrDef> standard = aim();
    standard.push_back({"intensity_2", 24, std::nullopt, 0});
    standard.push_back({"intensity", 27, std::nullopt, 0});
    std::vector<fb::AttrDef> extended = aim();
    for (const fb::AttrDef& a :
         {fb::AttrDef{"intensity_2", 10, std::nullopt, 0}, fb::AttrDef{"intensity_3", 12, std::nullopt, 0},
          fb::AttrDef{"intensity_4", 27, std::nullopt, 0}, fb::AttrDef{"intensity", 46, 47, 0}})
        extended.push_back(a);
    fb::FixtureDef def{
        "acme_pixel_spot_900",
        "Acme",
        "Pixel Spot 900",
        {{"Mode 1 - Standard 16 bit (27 channels)", 27, standard},
         {"Mode 2 - Extended with pixel control (47 channels)", 47, extended},
         {"Mode 3 - Pixel ring only (57 channels)", 57, {{"intensity_px1", 1, std::nullopt, 0}}}}};
    const fb::GdtfDimmer effect{"intensity_2", 24, std::nullopt, "Effect", "Effect Dimmer", 1, 1};
    const fb::GdtfDimmer main{"intensity", 27, std::nullopt, "Main", "Master Dimmer", 19, 19};
    std::vector<fb::GdtfModeNotes> notes = {
        {{}, {effect, main}},
        {{"57 channels on DMX breaks other than break 1 left out; a patched fixture drives one break from "
          "its start address"},
         {{"intensity_2", 10, std::nullopt, "Effect", "Effect Dimmer", 1, 1},
          {"intensity_3", 12, std::nullopt, "Ring", "Ring Dimmer", 2, 2},
          {"intensity_4", 27, std::nullopt, "Main", "Main Dimmer", 19, 19},
          {"intensity", 46, 47, "Head", "Master Dimmer", 22, 0}}},
        {},
    };
    bridge->_apply_fixture(std::move(def), std::nullopt, std::move(notes));
}

// The main window on the fixture builder, filled by `fill`.
ScreenEntry fixture_builder_window(const char* name, void (*fill)(ui::qml_shell::FixtureBuilderBridge*)) {
    return {.name = QLatin1String(name),
            .qml = QStringLiteral("ServerWindow.qml"),
            .build = server_window,
            .setup =
                [fill](QQuickWindow&, QObject& owner) {
                    auto* workspace = owner.findChild<workspace::ServerQmlWorkspace*>();
                    workspace->openFixtureBuilder();
                    fill(workspace->fixture_builder->bridge());
                },
            .size = main_window_size()};
}

ContextProperties fixture_builder(QObject& owner);

// The builder over a fixture folder holding a file that does not parse.
ContextProperties fixture_builder_with_a_bad_file(QObject& owner) {
    const std::filesystem::path file = core::app_paths::get_user_fixtures_dir() / "wash_draft.json";
    std::ofstream(file) << R"({"fixtures": [{"fixture_type_id": "wash_draft", "modes": [)";
    core::fixture_catalog::build_fixture_catalog();
    ContextProperties props = fixture_builder(owner);
    owner.findChild<ui::qml_shell::FixtureBuilderBridge*>()->refresh_library_state();
    return props;
}

ContextProperties fixture_builder(QObject& owner) {
    auto* bridge = new ui::qml_shell::FixtureBuilderBridge(&owner);
    fill_demo_fixture(bridge);
    return {{QStringLiteral("fixtureBridge"), context_object(bridge)}};
}

// The main window's setup view on `page`.
// Listens on the remote control port as another program would, until `owner` goes.
void hold_control_port(QObject& owner) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(remote::CONTROL_PORT);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return;
    }
    QObject::connect(new QObject(&owner), &QObject::destroyed, [fd] { ::close(fd); });
}

ScreenEntry setup_page(const char* page) {
    return {.name = QStringLiteral("server_window_setup_") + QLatin1String(page),
            .qml = QStringLiteral("ServerWindow.qml"),
            .build = server_window,
            .setup =
                [page](QQuickWindow& window, QObject& owner) {
                    auto* workspace = owner.findChild<workspace::ServerQmlWorkspace*>();
                    workspace->workspace_bridge()->openSetup(QString::fromLatin1(page));
                    // Opening a page may build its bridge anew; the workspace publishes it on the
                    // program's engine, and the picture's engine hears it the same way.
                    if (QQmlEngine* engine = qmlEngine(&window)) {
                        for (const auto& [name, value] : workspace->context_properties())
                            engine->rootContext()->setContextProperty(name, value);
                    }
                },
            .size = main_window_size()};
}

// The main window's setup view on `page` with `edit` made on the bridge the page shows, published
// as `bridge_name`.
template <typename Bridge>
ScreenEntry edited_setup_page(const char* page, const char* state, const char* bridge_name,
                              std::function<void(Bridge&)> edit) {
    ScreenEntry entry = setup_page(page);
    entry.name += QLatin1Char('_') + QLatin1String(state);
    entry.setup = [open = entry.setup, bridge_name, edit = std::move(edit)](QQuickWindow& window,
                                                                            QObject& owner) {
        open(window, owner);
        QQmlEngine* engine = qmlEngine(&window);
        const QVariant shown =
            engine ? engine->rootContext()->contextProperty(QLatin1String(bridge_name)) : QVariant();
        if (auto* bridge = qobject_cast<Bridge*>(shown.value<QObject*>())) edit(*bridge);
    };
    return entry;
}

// The network page down to the two outputs, the sACN one switched to unicast with no destination,
// and the control input moved onto Art-Net universe 0, which the program also sends on.
void network_conflict(ui::qml_shell::NetworkBridge& bridge) {
    bridge.removeUniverse(2);
    bridge.setUniverseField(1, QStringLiteral("mode"), QStringLiteral("unicast"));
    bridge.setControlUniverse(0);
}

// The network page with a second sACN multicast row at priority 80: it shares "Balcony"'s sender,
// which sends at 120.
void network_shared_sacn_sender(ui::qml_shell::NetworkBridge& bridge) {
    bridge.addUniverse();
    const int row = 3;
    bridge.setUniverseField(row, QStringLiteral("name"), QStringLiteral("Balcony rail"));
    bridge.setUniverseField(row, QStringLiteral("protocol"), QStringLiteral("sacn"));
    bridge.setUniverseField(row, QStringLiteral("mode"), QStringLiteral("multicast"));
    bridge.setUniverseField(row, QStringLiteral("local_universe"), 4);
    bridge.setUniverseField(row, QStringLiteral("protocol_universe"), 3);
    bridge.setUniverseField(row, QStringLiteral("priority"), 80);
}

// The patch page with "Wash R" moved to 2.505, where its twelve channels run past the universe.
void patch_conflict(ui::qml_shell::PatchBridge& bridge) {
    bridge.setPatch(4, QStringLiteral("2.505"));
}

// The beam calibration of "Spot 1" in zoom and focus on a 3 x 3 mesh, run up to `points_done`
// points: -1 leaves it without a fixture, 9 finishes the session and computes the map.
ContextProperties beam_calibration(QObject& owner, int points_done) {
    auto* host = new ui::qml_shell::QmlBeamCalibrationHost(&owner);
    ui::qml_shell::BeamCalibrationBridge* bridge = host->bridge();
    QList<QPointF> mesh;
    for (double y : {0.15, 0.5, 0.85}) {
        for (double x : {0.15, 0.5, 0.85}) mesh.append(QPointF(x, y));
    }
    bridge->set_mesh_points(mesh);
    bridge->set_active_zone(QStringLiteral("Stage left"));
    if (points_done >= 0) {
        bridge->set_active_fixture(QStringLiteral("3"), QStringLiteral("Spot 1"),
                                   core::JsonObject{{"zoom", 65535}, {"focus", 65535}});
        bridge->set_mode(ui::qml_shell::BEAM_ZOOM_FOCUS);
        bridge->startStopCalibration();
        for (int i = 0; i < std::min(points_done, 9); ++i) {
            bridge->on_point_clicked(i);
            const core::JsonObject attrs{{"zoom", core::JsonObject{{"value", 20000 + 3000 * i}}},
                                         {"focus", core::JsonObject{{"value", 41000 - 1200 * i}}}};
            bridge->on_fixture_values_changed(core::JsonObject{{"3", core::JsonObject{{"attrs", attrs}}}});
        }
        if (points_done >= 9) {
            bridge->startStopCalibration();
            bridge->computeCalibration();
        }
    }
    return window_host_objects(host, {{QStringLiteral("beamBridge"), context_object(bridge)}});
}

// The position calibration of the zone "Stage" with a locked five-point mesh and "Spot SL" as the
// fixture to aim, before the session starts.
ContextProperties calibration(QObject& owner) {
    auto* host = new ui::qml_shell::QmlCalibrationHost({}, &owner);
    ui::qml_shell::CalibrationPanelBridge* bridge = host->bridge();
    bridge->set_active_zone(QStringLiteral("Stage"));
    const QList<QPointF> mesh{{0.1, 0.15}, {0.9, 0.15}, {0.5, 0.5}, {0.1, 0.85}, {0.9, 0.85}};
    bridge->startMeshEdit();
    bridge->on_mesh_changed(mesh);
    bridge->finish_mesh_edit();
    bridge->set_mesh_points(mesh);
    bridge->set_current_fixture(QStringLiteral("1"), QStringLiteral("Spot SL"));
    return window_host_objects(host, {{QStringLiteral("calibrationBridge"), context_object(bridge)}});
}

enum class CalibrationStage { MeshEdit, Session, Computed };

// The position calibration of the zone "Stage": a mesh edit with two points placed; a session of
// "Spot SL" on a locked 3 x 3 mesh at point 3, not yet aimed, with two points done; or "Spot SL" and "Spot
// SR" both finished and their maps computed.
ContextProperties calibration_at(QObject& owner, CalibrationStage stage) {
    auto* host = new ui::qml_shell::QmlCalibrationHost({}, &owner);
    ui::qml_shell::CalibrationPanelBridge* bridge = host->bridge();
    bridge->set_active_zone(QStringLiteral("Stage"));
    QList<QPointF> mesh;
    for (double y : {0.15, 0.5, 0.85}) {
        for (double x : {0.1, 0.5, 0.9}) mesh.append(QPointF(x, y));
    }
    bridge->startMeshEdit();
    if (stage == CalibrationStage::MeshEdit) {
        bridge->on_mesh_changed(mesh.mid(0, 2));
        return window_host_objects(host, {{QStringLiteral("calibrationBridge"), context_object(bridge)}});
    }
    bridge->on_mesh_changed(mesh);
    bridge->finish_mesh_edit();
    bridge->set_mesh_points(mesh);
    // Aims that follow the stage: pan with x, tilt with y, a little apart for the second fixture.
    const auto run = [bridge, &mesh](const char* id, const char* name, int clicked, int aimed,
                                     int pan_shift) {
        bridge->set_current_fixture(QString::fromLatin1(id), QString::fromLatin1(name));
        bridge->startStopCalibration();
        for (int i = 0; i < clicked; ++i) {
            bridge->on_point_clicked(i);
            if (i >= aimed) continue;
            const QPointF at = mesh[i];
            bridge->on_fixture_values_changed(static_cast<int>(12000 + 40000 * at.x()) + pan_shift,
                                              static_cast<int>(9000 + 30000 * at.y()));
        }
    };
    if (stage == CalibrationStage::Session) {
        run("1", "Spot SL", 3, 2, 0);
    } else {
        run("2", "Spot SR", 9, 9, 3000);
        bridge->startStopCalibration();
        run("1", "Spot SL", 9, 9, 0);
        bridge->startStopCalibration();
    }
    return window_host_objects(host, {{QStringLiteral("calibrationBridge"), context_object(bridge)}});
}

// The tracking settings panel; with `spot`, "Spot 1" (iris, zoom and focus) is selected with
// nudged offsets (a console holding the pan offset), the mask switch on and a finished zoom and
// focus beam calibration, under edited follow settings.
ContextProperties tracking_settings(QObject& owner, bool spot) {
    auto* beam = new ui::qml_shell::QmlBeamCalibrationHost();
    auto* host = new ui::qml_shell::QmlHomeTrackingSettingsHost(&owner, [beam] {
        return ui::qml_shell::wrap_beam_calibration_host(
            std::unique_ptr<ui::qml_shell::QmlBeamCalibrationHost>(beam));
    });
    if (spot) {
        QList<QPointF> mesh;
        for (double y : {0.15, 0.5, 0.85}) {
            for (double x : {0.15, 0.5, 0.85}) mesh.append(QPointF(x, y));
        }
        ui::qml_shell::TrackingSettingsBridge* bridge = host->bridge();
        host->set_mesh_points(mesh);
        host->set_active_zone(QStringLiteral("Stage left"));
        host->set_current_fixture(QStringLiteral("3"), QStringLiteral("Spot 1"),
                                  core::JsonObject{{"iris", 255}, {"zoom", 65535}, {"focus", 65535}});
        bridge->onBeamModeActivated(2);
        ui::qml_shell::BeamCalibrationBridge* session = beam->bridge();
        session->startStopCalibration();
        for (int i = 0; i < 9; ++i) {
            session->on_point_clicked(i);
            const core::JsonObject attrs{{"zoom", core::JsonObject{{"value", 20000 + 3000 * i}}},
                                         {"focus", core::JsonObject{{"value", 41000 - 1200 * i}}}};
            session->on_fixture_values_changed(core::JsonObject{{"3", core::JsonObject{{"attrs", attrs}}}});
        }
        session->startStopCalibration();
        session->computeCalibration();
        bridge->_refresh_beam_summary();
        bridge->onPanOffset(120);
        bridge->onTiltOffset(-45);
        bridge->onMaskToggled(true);
        bridge->onDeadzone(10);
        bridge->onSmoothing(35);
        bridge->onCrossfade(15);
        bridge->onTrackpadXyFineSensitivity(40);
        // A console holds the pan offset through a DMX input binding.
        host->set_console_holds({{{"3", "pan_offset"}, 12}});
    }
    return {
        {QString::fromLatin1(ui::qml_shell::TRACKING_SETTINGS_CONTEXT_NAME), context_object(host->bridge())}};
}

// A manager that finds `state` as the result of its last check. Its manifest address is never
// asked: no check runs.
ContextProperties update_center(QObject& owner, const core::JsonObject& state) {
    core::write_json_file(core::app_paths::get_update_state_path(), state);
    core::release_config::ReleaseConfig config;
    config.update_manifest_url = "https://updates.spotwright.example/server/manifest.json";
    config.downloads_url = "https://spotwright.example/download";
    auto* manager = new core::UpdateManager(std::move(config), QStringLiteral("server"), &owner);
    auto* host = new ui::qml_shell::QmlUpdateCenterHost(manager, &owner);
    return window_host_objects(host, {{QStringLiteral("updateCenterHost"), context_object(host)},
                                      {QStringLiteral("updateManager"), context_object(manager)}});
}

ContextProperties update_available(QObject& owner) {
    return update_center(owner, {{"download_url", "https://spotwright.example/download/1.1.0"},
                                 {"last_checked_at", "2026-12-21T18:30:00+00:00"},
                                 {"latest_version", "1.1.0"},
                                 {"message", "Version 1.1.0 is available."},
                                 {"notes_url", "https://spotwright.example/notes/1.1.0"},
                                 {"release_date", "2026-12-15"},
                                 {"severity", "info"},
                                 {"update_available", true}});
}

ContextProperties update_check_failed(QObject& owner) {
    return update_center(owner,
                         {{"last_checked_at", "2026-12-21T18:30:00+00:00"},
                          {"message", "Update check failed: Host updates.spotwright.example not found"},
                          {"severity", "warning"},
                          {"update_available", false}});
}

// The notice the page shows right after the failed manual check.
void update_check_failed_notice(QQuickWindow&, QObject& owner) {
    auto* manager = owner.findChild<core::UpdateManager*>();
    emit manager->operationFinished(QStringLiteral("Update check failed"), manager->statusText(),
                                    QStringLiteral("warning"));
}

ContextProperties intensity_masks(QObject& owner) {
    auto* canvas = new tracking::canvas::HomeCanvasModel(&owner);
    const std::vector<core::IntensityMask> masks{
        {.name = "Stage left", .cx = 0.25, .width = 0.3, .height = 0.5},
        {.name = "Balcony", .cy = 0.2, .width = 0.6, .height = 0.25, .rotation = 12.0, .feather = 0.5},
        {.name = "Orchestra pit", .cy = 0.9, .width = 0.8, .height = 0.1}};
    auto* host = new ui::qml_shell::QmlIntensityMasksHost(masks, canvas, &owner);
    return window_host_objects(host,
                               {{QStringLiteral("intensityMasksBridge"), context_object(host->bridge())}});
}

// Five trackers of a show, the bass player's hidden, and three of them selected for deletion.
ContextProperties home_trackers(QObject& owner) {
    auto* host = new ui::qml_shell::QmlHomeTrackersHost(&owner);
    host->set_trackers({"Lead vocal", "Guitar", "Bass", "Keys", "Drum riser"},
                       core::parse_json(R"({"Lead vocal": [244, 63, 94], "Guitar": [249, 115, 22],
                           "Bass": [234, 179, 8], "Keys": [34, 197, 94], "Drum riser": [6, 182, 212]})"),
                       core::Json(), core::parse_json(R"({"Bass": false})"));
    host->bridge()->setDraftName(QStringLiteral("Backing vocal"));
    return {{QStringLiteral("homeTrackersBridge"), context_object(host->bridge())}};
}

// A moving head with 16-bit pan and tilt shown in the selected-fixture panel, moved off its defaults,
// tilt inverted and in fine pad mode; `type_id` names a type the catalog lacks for the notice.
ContextProperties selected_fixture(QObject& owner, const char* type_id) {
    auto* host = ui::qml_shell::make_selected_fixture_host(&owner, [] {
        core::fixture_catalog::FixtureCatalog catalog;
        catalog.set("demo_spot",
                    std::make_shared<core::Json>(core::parse_json(R"({"fixture_type_id": "demo_spot",
            "manufacturer": "Demo", "model": "Spot 700", "modes": [{"name": "Default", "attributes": [
            {"attr": "intensity", "coarse": 1, "fine": null, "default": 0},
            {"attr": "pan", "coarse": 2, "fine": 3, "default": 128}, {"attr": "tilt", "coarse": 4, "fine": 5, "default": 128},
            {"attr": "zoom", "coarse": 6, "fine": null, "default": 128}, {"attr": "focus", "coarse": 7, "fine": null, "default": 128},
            {"attr": "color_wheel", "coarse": 8, "fine": null, "default": 0}, {"attr": "gobo1", "coarse": 9, "fine": null, "default": 0},
            {"attr": "prism", "coarse": 10, "fine": null, "default": 0}]}]})")));
        return catalog;
    });
    host->set_fixture(core::JsonObject{
        {"fixture_id", "3"}, {"name", "Spot SL 1"}, {"fixture_type_id", type_id}, {"mode_name", "Default"}});
    host->set_attr_values(
        core::JsonObject{{"intensity", 200}, {"pan", 41200}, {"tilt", 21000}, {"gobo1", 64}});
    host->bridge()->onInvertToggled(QStringLiteral("tilt"), true);
    host->bridge()->setXyModeCoarse(false);
    // A console holds the intensity through a DMX input binding.
    host->set_console_holds({{{"3", "intensity"}, 7}});
    return {
        {QString::fromLatin1(ui::qml_shell::SELECTED_FIXTURE_CONTEXT_NAME), context_object(host->bridge())}};
}

// Six spots on three trackers, one unassigned, a tracker without fixtures, and spot 2 selected.
ContextProperties home_topology(QObject& owner) {
    auto* host = new ui::qml_shell::QmlHomeTopologyHost(&owner);
    core::JsonArray fixtures;
    for (int i = 1; i <= 6; ++i)
        fixtures.push_back(
            core::JsonObject{{"fixture_id", std::to_string(i)}, {"name", "Spot " + std::to_string(i)}});
    host->set_data(core::Json(std::move(fixtures)), {"Lead vocal", "Guitar", "Keys", "Drum riser"},
                   core::parse_json(R"({"1": "Lead vocal", "2": "Lead vocal", "3": "Guitar", "4": "Guitar",
                                        "5": "Keys"})"));
    host->set_tracker_colors(
        std::vector<std::pair<QString, std::array<int, 3>>>{{"Lead vocal", {244, 63, 94}},
                                                            {"Guitar", {249, 115, 22}},
                                                            {"Keys", {34, 197, 94}},
                                                            {"Drum riser", {6, 182, 212}}});
    host->set_layout_positions(
        core::parse_json(R"({"trackers": {"Lead vocal": [0.5, 0.22], "Guitar": [0.2, 0.3],
        "Keys": [0.8, 0.3], "Drum riser": [0.5, 0.44]}})"));
    host->set_selected_fixture("2", false);
    return {{QStringLiteral("homeTopologyBridge"), context_object(host->bridge())}};
}

// The plan of the demo show, as the project load hands it over: its twenty fixtures with the long
// names of a rig, whose list is shown whole in the entry's picture.
ContextProperties home_topology_of_the_show(QObject& owner) {
    auto* host = new ui::qml_shell::QmlHomeTopologyHost(&owner);
    const project_io::Project show = demo_show();
    const core::Json patch = show.get_section("patch");
    const core::Json tracking = show.get_section("tracking");
    QStringList trackers;
    for (const core::Json& name : tracking.at("trackers").as_array())
        trackers << QString::fromStdString(name.as_string());
    host->set_data(patch.at("fixtures"), trackers, tracking.at("assignments"));
    return {{QStringLiteral("homeTopologyBridge"), context_object(host->bridge())}};
}

// Colour bars with the zone's name across them, as a camera's test pattern.
QImage test_pattern(const QString& label) {
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int n = static_cast<int>(std::size(bars));
    for (int i = 0; i < n; ++i) painter.fillRect(i * 640 / n, 0, 640 / n + 1, 260, bars[i].darker(160));
    painter.fillRect(0, 260, 640, 100, QColor(24, 24, 28));
    painter.setPen(QColor(220, 220, 220));
    QFont font = painter.font();
    font.setPixelSize(36);
    painter.setFont(font);
    painter.drawText(QRect(0, 260, 640, 100), Qt::AlignCenter, label);
    return image;
}

// The home canvas of the demo show with two camera zones showing test patterns, its two trackers
// and a third one added from the tracker list, "Lead vocal" selected on the plan and "Keys" held by
// a remote client, and one intensity mask; `state` "layout" opens the layout edit with the right
// zone selected, "position" the position calibration of the left zone with a mesh of five points.
void demo_canvas(QQuickWindow& /*window*/, QObject& owner, const char* state) {
    auto* workspace = owner.findChild<workspace::ServerQmlWorkspace*>();
    tracking::HomePage* page = workspace->home;
    tracking::canvas::HomeCanvasModel& canvas = *page->canvas;
    canvas.set_layout_mode(QStringLiteral("custom"));
    page->set_zones(core::parse_json(R"j([
        {"id": "stage_left", "name": "Stage left", "canvas_rect": {"x": 0.02, "y": 0.2, "w": 0.47, "h": 0.6},
         "video_feed": {"protocol": "ndi", "ndi": {"source_name": "FOH-PC (Cam 1)"}}},
        {"id": "stage_right", "name": "Stage right", "canvas_rect": {"x": 0.51, "y": 0.2, "w": 0.47, "h": 0.6},
         "video_feed": {"protocol": "ndi", "ndi": {"source_name": "FOH-PC (Cam 2)"}}}])j"));
    auto* trackers = owner.findChild<ui::qml_shell::HomeTrackersBridge*>();
    trackers->setDraftName(QStringLiteral("Keys"));
    trackers->addTracker();
    canvas.set_trackers_live(true);
    canvas.set_tracker_position(QStringLiteral("Lead vocal"), 0.3, 0.52);
    canvas.set_tracker_position(QStringLiteral("Guitar"), 0.64, 0.4);
    canvas.set_tracker_position(QStringLiteral("Keys"), 0.8, 0.62);
    canvas.set_tracker_position(QStringLiteral("Backing vocals"), 0.14, 0.3);
    canvas.set_tracker_position(QStringLiteral("Keys and synths"), 0.38, 0.7);
    canvas.set_tracker_position(QStringLiteral("Drums"), 0.6, 0.26);
    canvas.set_tracker_position(QStringLiteral("Bass guitar"), 0.86, 0.34);
    canvas.set_tracker_rise(QStringLiteral("Guitar"), 400);
    owner.findChild<ui::qml_shell::TopologyBridge*>()->selectTrackerName(QStringLiteral("Lead vocal"));
    // A tablet on the test network that has selected "Keys", as the remote server tells the page.
    page->set_remote_locks({{QStringLiteral("Keys"), QStringLiteral("Tablet 2"), QStringLiteral("10.200.0.2"),
                             QStringLiteral("10.200.0.2:50344")}});
    core::IntensityMask mask;
    mask.name = "Orchestra pit";
    mask.cx = 0.5;
    mask.cy = 0.72;
    mask.width = 0.4;
    mask.height = 0.1;
    canvas.set_intensity_masks({mask});
    if (std::string_view(state) == "layout") {
        canvas.set_layout_editing(true);
        canvas.select_feed(QStringLiteral("stage_right"));
    } else if (std::string_view(state) == "position") {
        canvas.select_feed(QStringLiteral("stage_left"));
        canvas.get_feed_item(QStringLiteral("stage_left"))
            ->mesh()
            .set_points({{0.15, 0.2}, {0.85, 0.2}, {0.5, 0.5}, {0.15, 0.8}, {0.85, 0.8}});
        owner.findChild<tracking::HomeCanvasController*>()->set_position_calibration_active(true);
    }
    // The cameras' frames reach the canvas as a receiver's would.
    auto* bridge = owner.findChild<ui::qml_shell::HomeCanvasBridge*>();
    bridge->refresh();
    for (const char* zone : {"stage_left", "stage_right"})
        bridge->video_bridge()->_on_frame_ready(
            QLatin1String(zone), test_pattern(QString::fromLatin1(zone).replace(u'_', u' ').toUpper()));
}

// What the main window's home view shows beyond the demo show. `failed`: the right zone is a camera
// whose server refuses the connection (the picture waits until its receiver has said so); `held`: a
// remote client holds "Guitar"; `live`: show mode is on, and with `released` the panic release holds
// the rig; `ask_go_live`: the window asks whether to go live; `ask_quit`: Ctrl+Q was pressed (live,
// with the show's edits unsaved, the window asks first); `ask_new`: Ctrl+N was pressed the same way,
// `ask_open` Ctrl+O;
// `fixture`: the plan selects the first
// fixture, so the right column shows its attributes; `show_menu`: the Show menu is open; `focus`: the
// item of that name has the keys, as from Tab; `mesh`: position calibration runs on the right zone,
// whose mesh lies over its failure plate when it has failed; `short_zone`: the right zone is a strip
// low on the stage, all of it mesh where it is calibrated; `aspect_note`: the right zone, low in the
// middle of the stage, keeps a 4:3 picture for its mesh while its camera sends 16:9, which its tile
// says at the foot of the stage; `late`: the right zone's pictures reach the window 2.5 s after they
// came in from its camera; `recall`: a preset is recalled.
struct HomeState {
    bool failed = false;
    bool held = false;
    bool live = false;
    bool released = false;
    bool ask_go_live = false;
    bool ask_quit = false;
    bool ask_new = false;
    bool ask_open = false;
    bool fixture = false;
    bool show_menu = false;
    const char* focus = nullptr;
    bool mesh = false;
    bool short_zone = false;
    bool aspect_note = false;
    bool late = false;
    // The row of the presets list recalled, -1 for none.
    int recall = -1;
};

// The main window's home view on the demo show with two camera zones, the left one showing test
// pictures as a live camera does, in the state `state` asks for.
void home_view(QQuickWindow& window, QObject& owner, const HomeState& state) {
    const bool failed = state.failed;
    auto* workspace = owner.findChild<workspace::ServerQmlWorkspace*>();
    tracking::HomePage* page = workspace->home;
    page->canvas->set_layout_mode(QStringLiteral("custom"));
    const std::string right_feed =
        failed ? R"j({"protocol": "rtsp", "rtsp": {"url": "rtsp://127.0.0.1:9/stage"}})j"
               : R"j({"protocol": "ndi", "ndi": {"source_name": "FOH-PC (Cam 2)"}})j";
    const std::string right_rect = state.short_zone    ? R"j({"x": 0.5, "y": 0.55, "w": 0.5, "h": 0.3})j"
                                   : state.aspect_note ? R"j({"x": 0.25, "y": 0.4, "w": 0.5, "h": 0.6})j"
                                                       : R"j({"x": 0.5, "y": 0.0, "w": 0.5, "h": 1.0})j";
    page->set_zones(core::parse_json(R"j([
        {"id": "stage_left", "name": "Stage left", "canvas_rect": {"x": 0.0, "y": 0.0, "w": 0.5, "h": 1.0},
         "video_feed": {"protocol": "ndi", "ndi": {"source_name": "FOH-PC (Cam 1)"}}},
        {"id": "stage_right", "name": "Stage right", "canvas_rect": )j" +
                                     right_rect +
                                     std::string(state.aspect_note ? R"j(, "source_aspect": 1.3333)j" : "") +
                                     R"j(, "video_feed": )j" + right_feed + "}]"));
    page->canvas->set_trackers_live(true);
    // The six of the show, one of them low in the right zone, under where a failed camera's plate
    // goes.
    struct Placed {
        const char* name;
        double x;
        double y;
    };
    for (const Placed& t : std::initializer_list<Placed>{{"Lead vocal", 0.3, 0.55},
                                                         {"Guitar", 0.7, 0.45},
                                                         {"Backing vocals", 0.16, 0.3},
                                                         {"Keys and synths", 0.36, 0.8},
                                                         {"Drums", 0.62, 0.24},
                                                         {"Bass guitar", 0.78, 0.88}})
        page->canvas->set_tracker_position(QLatin1String(t.name), t.x, t.y);
    if (state.held)
        page->set_remote_locks({{QStringLiteral("Guitar"), QStringLiteral("Sam at FOH"),
                                 QStringLiteral("10.200.0.2"), QStringLiteral("10.200.0.2:50344")},
                                {QStringLiteral("Bass guitar"), QStringLiteral("Tablet 2"),
                                 QStringLiteral("10.200.0.2"), QStringLiteral("10.200.0.2:50346")}});
    // The demo's two output rows switched on, as the network page saves them, so the strip shows
    // them and show mode can go live.
    core::Json network = workspace->project.get_section("network");
    for (core::Json& row : network.as_object().at("universes").as_array())
        if (row.at("direction") == core::Json("out")) row.as_object().set("enabled", true);
    emit workspace->shell->networkSaved(network);
    auto* runtime = owner.findChild<ui::qml_shell::ServerRuntimeBridge*>();
    if (state.live) runtime->toggleShowMode();
    if (state.released) runtime->toggleRelease();
    if (state.ask_go_live) runtime->requestShowModeToggle();
    if (state.recall >= 0) owner.findChild<ui::qml_shell::HomePresetsBridge*>()->applyPresetRow(state.recall);
    if (state.fixture)
        owner.findChild<ui::qml_shell::TopologyBridge*>()->selectFixtureId(QStringLiteral("1"));
    if (state.show_menu)
        QMetaObject::invokeMethod(window.findChild<QQuickItem*>(QStringLiteral("showMenuButton")), "clicked");
    if (state.focus)
        window.findChild<QQuickItem*>(QLatin1String(state.focus))->forceActiveFocus(Qt::TabFocusReason);
    if (state.ask_quit && runtime->showModeEnabled() && workspace->project.dirty())
        workspace->requestQuit(QStringLiteral("quit"));
    if (state.ask_new && runtime->showModeEnabled()) workspace->fileNew();
    if (state.ask_open && runtime->showModeEnabled()) workspace->fileOpen();
    auto* bridge = owner.findChild<ui::qml_shell::HomeCanvasBridge*>();
    bridge->refresh();
    const auto feed_state = [bridge](const char* zone) {
        return bridge->video_bridge()
            ->feedStatus()
            .value(QLatin1String(zone))
            .toMap()
            .value(QStringLiteral("state"))
            .toString();
    };
    // The zone that keeps its aspect for its mesh has one before its camera's pictures come.
    const QList<QPointF> aspect_mesh{{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.45}, {0.2, 0.7}, {0.8, 0.7}};
    if (state.aspect_note)
        page->canvas->get_feed_item(QStringLiteral("stage_right"))->mesh().set_points(aspect_mesh);
    // A second of pictures at 25 a second, and then until the failing camera has said so.
    QElapsedTimer pace;
    pace.start();
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        bridge->video_bridge()->_on_frame_ready(QStringLiteral("stage_left"),
                                                test_pattern(QStringLiteral("STAGE LEFT")));
        if (!failed)
            bridge->video_bridge()->_on_frame_ready(QStringLiteral("stage_right"),
                                                    test_pattern(QStringLiteral("STAGE RIGHT")),
                                                    state.late ? 2.5 : 0.0);
        const QDeadlineTimer frame(40);
        while (!frame.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bridge->video_bridge()->_publish_feed_health();
        if (pace.elapsed() > 1000 && (!failed || feed_state("stage_right") == QLatin1String("no_signal")))
            break;
    }
    if (state.mesh || state.aspect_note) {
        page->canvas->select_feed(QStringLiteral("stage_right"));
        page->canvas->get_feed_item(QStringLiteral("stage_right"))
            ->mesh()
            .set_points(state.mesh ? QList<QPointF>{{0.2, 0.2},
                                                    {0.8, 0.2},
                                                    {0.5, 0.5},
                                                    {0.2, 0.85},
                                                    {0.8, 0.85},
                                                    {0.5, 0.95}}
                                   : aspect_mesh);
        owner.findChild<tracking::HomeCanvasController*>()->set_position_calibration_active(true);
        bridge->refresh();
    }
}

// A calibration window as its host opens it over the main window's left column: at the size that
// gives it for the main window of the pictures.
void open_over_left_column(QQuickWindow& window, QObject& /*owner*/) {
    window.resize(ui::qml_shell::place_over_left_column(QRect(QPoint(0, 0), main_window_size()),
                                                        window.size(), window.minimumSize())
                      .size());
}

// `ask_abort`: the session's abort question is open, as Abort asks it.
ScreenEntry calibration_entry(const char* name, const char* qml,
                              std::function<ContextProperties(QObject&)> build, bool ask_abort = false) {
    return {.name = QLatin1String(name),
            .qml = QLatin1String(qml),
            .build = std::move(build),
            .setup = [ask_abort](QQuickWindow& window, QObject& owner) {
                open_over_left_column(window, owner);
                if (ask_abort) QMetaObject::invokeMethod(&window, "askAbort");
            }};
}

ScreenEntry home_view_entry(const char* name, HomeState state) {
    return {.name = QLatin1String(name),
            .qml = QStringLiteral("ServerWindow.qml"),
            .build = server_window,
            .setup = [=](QQuickWindow& window, QObject& owner) { home_view(window, owner, state); },
            .size = main_window_size()};
}

ScreenEntry home_canvas(const char* name, const char* state) {
    return {.name = QLatin1String(name),
            .qml = QStringLiteral("../home/HomeCanvas.qml"),
            .build = server_window,
            .setup = [state](QQuickWindow& window, QObject& owner) { demo_canvas(window, owner, state); },
            .size = QSize(1120, 630)};
}
}  // namespace

// A new page needs a build function publishing what its host publishes, and an entry here; a setup
// page of the main window is the main window with a setup step that opens that page.
const std::vector<ScreenEntry>& screen_entries() {
    static const std::vector<ScreenEntry> entries{
        {.name = QStringLiteral("server_window"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .size = main_window_size()},
        {.name = QStringLiteral("server_window_project_menu"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow& window, QObject& owner) {
                 auto* app_state = owner.findChild<ui::qml_shell::AppStateBridge*>();
                 app_state->set_project_dirty(true);
                 app_state->set_show_mode(QStringLiteral("merge"));
                 QMetaObject::invokeMethod(window.findChild<QQuickItem*>(QStringLiteral("projectMenuButton")),
                                           "clicked");
             },
         .size = main_window_size()},
        // The Edit menu after two fixtures were removed on the patch page and a tracker was given a
        // long name: the undo entry's name is longer than the menu is wide.
        {.name = QStringLiteral("server_window_edit_menu"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow& window, QObject& owner) {
                 auto* workspace = owner.findChild<workspace::ServerQmlWorkspace*>();
                 workspace->openPatch();
                 workspace->shell->patch_bridge()->removeRows({3, 4});
                 workspace->shell->patch_bridge()->save();
                 workspace->goHome();
                 workspace->undo_stack()->close_step();
                 owner.findChild<ui::qml_shell::HomeTrackersBridge*>()->renameTrackerTo(
                     0, QStringLiteral("Lead vocal, downstage left"));
                 workspace->undo_stack()->close_step();
                 QMetaObject::invokeMethod(window.findChild<QQuickItem*>(QStringLiteral("editMenuButton")),
                                           "clicked");
             },
         .size = main_window_size()},
        // The View menu after 200 % was chosen: the size is kept for the next start, and said so.
        {.name = QStringLiteral("server_window_view_menu_size_chosen"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow& window, QObject& owner) {
                 owner.findChild<workspace::ServerQmlWorkspace*>()->setUiScale(2.0);
                 QMetaObject::invokeMethod(window.findChild<QQuickItem*>(QStringLiteral("viewMenuButton")),
                                           "clicked");
             },
         .size = main_window_size()},
        home_view_entry("server_window_home_live_feed", {.recall = 1}),
        home_view_entry("server_window_home_failed_feed", {.failed = true}),
        home_view_entry("server_window_home_failed_feed_calibrating", {.failed = true, .mesh = true}),
        home_view_entry("server_window_home_failed_short_zone_calibrating",
                        {.failed = true, .mesh = true, .short_zone = true}),
        home_view_entry("server_window_home_aspect_note_calibrating", {.aspect_note = true}),
        home_view_entry("server_window_home_late_feed", {.late = true}),
        home_view_entry("server_window_home_held_tracker", {.held = true}),
        home_view_entry("server_window_home_show_mode", {.failed = true, .held = true, .live = true}),
        home_view_entry("server_window_home_released", {.failed = true, .live = true, .released = true}),
        home_view_entry("server_window_home_go_live_question", {.ask_go_live = true}),
        // Going live asked for with no output row on: refused, in one message that says where to mend it.
        {.name = QStringLiteral("server_window_go_live_refused_no_output"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 owner.findChild<ui::qml_shell::ServerRuntimeBridge*>()->requestShowModeToggle();
             },
         .size = main_window_size()},
        home_view_entry("server_window_home_fixture", {.fixture = true}),
        home_view_entry("server_window_home_keys_on_trackers", {.focus = "trackerList"}),
        home_view_entry("server_window_show_menu_released",
                        {.live = true, .released = true, .show_menu = true}),
        home_view_entry("server_window_home_quit_question", {.live = true, .ask_quit = true}),
        home_view_entry("server_window_home_new_question", {.live = true, .ask_new = true}),
        home_view_entry("server_window_home_open_question", {.live = true, .ask_open = true}),
        setup_page("network"),
        edited_setup_page<ui::qml_shell::NetworkBridge>("network", "conflict", "networkBridge",
                                                        network_conflict),
        edited_setup_page<ui::qml_shell::NetworkBridge>("network", "shared_sacn_sender", "networkBridge",
                                                        network_shared_sacn_sender),
        setup_page("patch"),
        edited_setup_page<ui::qml_shell::PatchBridge>("patch", "conflict", "patchBridge", patch_conflict),
        // A fixture added at the suggested address: the form's start moved on to the next free one.
        [] {
            ScreenEntry entry = setup_page("patch");
            entry.name += QStringLiteral("_added");
            entry.setup = [open = entry.setup](QQuickWindow& window, QObject& owner) {
                open(window, owner);
                for (const char* button : {"suggestButton", "addButton"})
                    QMetaObject::invokeMethod(window.findChild<QQuickItem*>(QLatin1String(button)),
                                              "clicked");
            };
            return entry;
        }(),
        setup_page("remote"),
        // Another program holds the control port: the alert, the status bar and the page say so.
        [] {
            ScreenEntry entry = setup_page("remote");
            entry.name += QStringLiteral("_port_in_use");
            entry.build = [](QObject& owner) {
                hold_control_port(owner);
                return server_window(owner);
            };
            return entry;
        }(),
        setup_page("video"),
        // A new feed: the question offers its name as the value, and the feed starts as NDI where the
        // NDI runtime is installed, else as an RTSP camera on the automatic transport.
        [] {
            ScreenEntry entry = setup_page("video");
            entry.name += QStringLiteral("_new_feed_question");
            entry.setup = [open = entry.setup](QQuickWindow& window, QObject& owner) {
                open(window, owner);
                owner.findChild<ui::qml_shell::VideoFeedBridge*>()->addZone();
            };
            return entry;
        }(),
        [] {
            ScreenEntry entry = setup_page("video");
            entry.name += QStringLiteral("_new_feed");
            entry.setup = [open = entry.setup](QQuickWindow& window, QObject& owner) {
                open(window, owner);
                auto* bridge = owner.findChild<ui::qml_shell::VideoFeedBridge*>();
                bridge->addZone();
                QMetaObject::invokeMethod(window.findChild<QObject*>(QStringLiteral("dialogFrame")),
                                          "accept");
            };
            return entry;
        }(),
        setup_page("midi"),
        setup_page("dmx"),
        // The window at its own minimum size, on the home view and on the patch page: everything
        // still fits there.
        [] {
            ScreenEntry entry = home_view_entry("server_window_minimum_size", {.held = true});
            entry.setup = [show = entry.setup](QQuickWindow& window, QObject& owner) {
                show(window, owner);
                window.resize(window.minimumSize());
            };
            entry.size = {};
            return entry;
        }(),
        [] {
            ScreenEntry entry = setup_page("patch");
            entry.name = QStringLiteral("server_window_minimum_size_patch");
            entry.setup = [open = entry.setup](QQuickWindow& window, QObject& owner) {
                open(window, owner);
                window.resize(window.minimumSize());
            };
            entry.size = {};
            return entry;
        }(),
        fixture_builder_window("server_window_fixture_builder", fill_demo_fixture),
        fixture_builder_window("server_window_fixture_builder_gdtf", fill_imported_fixture),
        {.name = QStringLiteral("server_window_crash_recovery"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 owner.findChild<workspace::ServerQmlWorkspace*>()->showCrashRecovery();
             },
         .size = main_window_size()},
        // The calibration windows at the size they open at beside the main window of the pictures.
        calibration_entry("beam_calibration_empty", "BeamCalibrationWindow.qml",
                          [](QObject& owner) { return beam_calibration(owner, -1); }),
        calibration_entry("beam_calibration_session", "BeamCalibrationWindow.qml",
                          [](QObject& owner) { return beam_calibration(owner, 5); }),
        calibration_entry("beam_calibration_computed", "BeamCalibrationWindow.qml",
                          [](QObject& owner) { return beam_calibration(owner, 9); }),
        calibration_entry("calibration_window", "CalibrationWindow.qml", calibration),
        calibration_entry("calibration_mesh_edit", "CalibrationWindow.qml",
                          [](QObject& owner) { return calibration_at(owner, CalibrationStage::MeshEdit); }),
        calibration_entry("calibration_session", "CalibrationWindow.qml",
                          [](QObject& owner) { return calibration_at(owner, CalibrationStage::Session); }),
        calibration_entry(
            "calibration_session_abort_question", "CalibrationWindow.qml",
            [](QObject& owner) { return calibration_at(owner, CalibrationStage::Session); }, true),
        calibration_entry(
            "beam_calibration_session_abort_question", "BeamCalibrationWindow.qml",
            [](QObject& owner) { return beam_calibration(owner, 5); }, true),
        calibration_entry("calibration_computed", "CalibrationWindow.qml",
                          [](QObject& owner) { return calibration_at(owner, CalibrationStage::Computed); }),
        {.name = QStringLiteral("update_center_update_available"),
         .qml = QStringLiteral("UpdateCenterWindow.qml"),
         .build = update_available},
        {.name = QStringLiteral("update_center_check_failed"),
         .qml = QStringLiteral("UpdateCenterWindow.qml"),
         .build = update_check_failed,
         .setup = update_check_failed_notice},
        {.name = QStringLiteral("intensity_masks_window"),
         .qml = QStringLiteral("IntensityMasksWindow.qml"),
         .build = intensity_masks,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 owner.findChild<ui::qml_shell::IntensityMasksBridge*>()->selectMask(1);
             }},
        {.name = QStringLiteral("about_window"),
         .qml = QStringLiteral("AboutWindow.qml"),
         .build =
             [](QObject& owner) {
                 auto* host = new ui::qml_shell::QmlAboutHost(&owner);
                 return window_host_objects(host, {{QStringLiteral("aboutHost"), context_object(host)}});
             }},
        {.name = QStringLiteral("components"),
         .qml = QStringLiteral("../gallery/ComponentGallery.qml"),
         .build = [](QObject&) { return ContextProperties{}; }},
        // A question whose answer loses the work: the one dialog style, that answer red.
        {.name = QStringLiteral("components_dangerous_question"),
         .qml = QStringLiteral("../gallery/ComponentGallery.qml"),
         .build = [](QObject&) { return ContextProperties{}; },
         .setup = [](QQuickWindow& window, QObject&) { QMetaObject::invokeMethod(&window, "askDangerous"); }},
        {.name = QStringLiteral("selected_fixture_panel"),
         .qml = QStringLiteral("../home/HomeSelectedFixturePanel.qml"),
         .build = [](QObject& owner) { return selected_fixture(owner, "demo_spot"); },
         .setup =
             [](QQuickWindow& window, QObject&) {
                 for (QQuickItem* root : window.contentItem()->childItems())
                     root->setProperty("extrasOpen", true);
             },
         .size = QSize(340, 900)},
        {.name = QStringLiteral("selected_fixture_panel_definition_missing"),
         .qml = QStringLiteral("../home/HomeSelectedFixturePanel.qml"),
         .build = [](QObject& owner) { return selected_fixture(owner, "retired_wash"); },
         .size = QSize(340, 400)},
        {.name = QStringLiteral("home_trackers_panel"),
         .qml = QStringLiteral("../home/HomeTrackersPanel.qml"),
         .build = home_trackers,
         .setup =
             [](QQuickWindow& window, QObject&) {
                 if (auto* list = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("trackerList")))
                     list->setProperty("currentIndex", 0);
             },
         .size = QSize(320, 420)},
        {.name = QStringLiteral("home_topology_panel"),
         .qml = QStringLiteral("../home/HomeTopologyPanel.qml"),
         .build = home_topology,
         .size = QSize(360, 620)},
        // The show's plan as wide as the window of 1280 x 800 gives it, and as the window of 1920 x
        // 1080: every name of its list reads apart from the others.
        {.name = QStringLiteral("home_topology_panel_show_1280"),
         .qml = QStringLiteral("../home/HomeTopologyPanel.qml"),
         .build = home_topology_of_the_show,
         .size = QSize(290, 960)},
        {.name = QStringLiteral("home_topology_panel_show_1920"),
         .qml = QStringLiteral("../home/HomeTopologyPanel.qml"),
         .build = home_topology_of_the_show,
         .size = QSize(360, 960)},
        {.name = QStringLiteral("home_tracking_settings_panel"),
         .qml = QStringLiteral("../home/HomeTrackingSettingsPanel.qml"),
         .build = [](QObject& owner) { return tracking_settings(owner, true); },
         .size = QSize(360, 1040)},
        {.name = QStringLiteral("home_tracking_settings_panel_empty"),
         .qml = QStringLiteral("../home/HomeTrackingSettingsPanel.qml"),
         .build = [](QObject& owner) { return tracking_settings(owner, false); },
         .size = QSize(360, 1040)},
        {.name = QStringLiteral("remote_settings_page"),
         .qml = QStringLiteral("RemoteSettingsPage.qml"),
         .build = remote_settings,
         .size = QSize(1000, 760)},
        {.name = QStringLiteral("midi_remotes_page"),
         .qml = QStringLiteral("MidiRemotesPage.qml"),
         .build = external_mappings,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 auto* bridge = owner.findChild<ui::qml_shell::ExternalMappingsBridge*>();
                 bridge->refreshDevices();
                 bridge->startLearn(QStringLiteral("fixture_offset:1:tilt_offset"));
             },
         .size = QSize(1000, 760)},
        {.name = QStringLiteral("midi_remotes_page_unavailable"),
         .qml = QStringLiteral("MidiRemotesPage.qml"),
         .build = [](QObject& owner) { return external_mappings_on(owner, false); },
         .size = QSize(1000, 760)},
        {.name = QStringLiteral("dmx_remotes_page"),
         .qml = QStringLiteral("DmxRemotesPage.qml"),
         .build = external_mappings,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 owner.findChild<ui::qml_shell::ExternalMappingsBridge*>()->startDmxLearn(
                     QStringLiteral("fixture_attr:1:intensity"));
             },
         .size = QSize(1000, 760)},
        {.name = QStringLiteral("fixture_builder_page"),
         .qml = QStringLiteral("FixtureBuilderPage.qml"),
         .build = fixture_builder,
         .size = QSize(1480, 760)},
        {.name = QStringLiteral("fixture_builder_library_problems"),
         .qml = QStringLiteral("FixtureBuilderPage.qml"),
         .build = fixture_builder_with_a_bad_file,
         .size = QSize(1480, 760)},
        home_canvas("home_canvas", ""),
        home_canvas("home_canvas_layout_edit", "layout"),
        home_canvas("home_canvas_position_calibration", "position"),
        {.name = QStringLiteral("home_presets_panel"),
         .qml = QStringLiteral("../home/HomePresetsPanel.qml"),
         .build = home_presets,
         .size = QSize(320, 420)},
        {.name = QStringLiteral("video_feed_page"),
         .qml = QStringLiteral("VideoFeedPage.qml"),
         .build = [](QObject& owner) { return video_feed(owner, true); },
         .setup = [](QQuickWindow&, QObject& owner) { video_feed_state(owner, VideoFeedScreen::Ndi); },
         .size = QSize(1200, 720)},
        // The NDI zone on a computer without the NDI runtime: the section says it is not installed.
        {.name = QStringLiteral("video_feed_ndi_not_installed"),
         .qml = QStringLiteral("VideoFeedPage.qml"),
         .build = [](QObject& owner) { return video_feed(owner, false); },
         .size = QSize(1200, 720)},
        {.name = QStringLiteral("video_feed_page_error"),
         .qml = QStringLiteral("VideoFeedPage.qml"),
         .build = [](QObject& owner) { return video_feed(owner, true); },
         .setup = [](QQuickWindow&, QObject& owner) { video_feed_state(owner, VideoFeedScreen::RtspError); },
         .size = QSize(1200, 720)},
        {.name = QStringLiteral("video_feed_srt"),
         .qml = QStringLiteral("VideoFeedPage.qml"),
         .build = [](QObject& owner) { return video_feed(owner, true); },
         .setup = [](QQuickWindow&, QObject& owner) { video_feed_state(owner, VideoFeedScreen::Srt); },
         .size = QSize(1200, 720)},
        {.name = QStringLiteral("video_feed_camera"),
         .qml = QStringLiteral("VideoFeedPage.qml"),
         .build = [](QObject& owner) { return video_feed(owner, true); },
         .setup = [](QQuickWindow&, QObject& owner) { video_feed_state(owner, VideoFeedScreen::Camera); },
         .size = QSize(1200, 720)},
        {.name = QStringLiteral("video_feed_ptz"),
         .qml = QStringLiteral("VideoFeedPage.qml"),
         .build = [](QObject& owner) { return video_feed(owner, true); },
         .setup = [](QQuickWindow&, QObject& owner) { video_feed_state(owner, VideoFeedScreen::Ptz); },
         .size = QSize(1200, 720)},
    };
    return entries;
}

}  // namespace spotwright::screens

#include "entries.moc"
