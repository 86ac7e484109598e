// A server workspace for the runtime tests: an engine without transports that knows one fixture
// type, a recording remote server that starts when told to, discovery links that record their
// adverts without opening a socket, a fake interface list, a scripted save dialog and a canvas
// relay that records what it composes.
#pragma once

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/server_workspace_test_support.h"
#include "core/json.h"
#include "remote/protocol.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "workspace/discovery_link.h"
#include "workspace/remote_server_link.h"
#include "workspace/server_workspace.h"

namespace spotwright::ui::qml_shell {

using workspace::DiscoveryLink;
using workspace::DiscoveryLinkFactory;
using workspace::make_program_workspace_services;
using workspace::RemoteServerLink;
using workspace::ServerQmlWorkspace;
using workspace::ServerQmlWorkspaceTestPeer;
using workspace::ServerWorkspaceServices;

namespace test {

// Logs control calls by name in `calls` and keeps their latest arguments in public fields. A test
// sets the flags before it acts and reads the fields afterwards; no socket is opened here.
class RecordingRemoteServer : public RemoteServerLink {
public:
    explicit RecordingRemoteServer(QObject* parent = nullptr) : RemoteServerLink(parent) {}

    bool is_running() const override { return running; }
    // The call is logged before the throw, so a refused attempt still shows in `calls` while
    // `security` keeps the pair from the last accepted one.
    void set_security(const core::Json& max_clients, const std::string& password) override {
        calls.push_back("set_security");
        if (fail_security) throw std::runtime_error("security refused");
        security = {max_clients, password};
    }
    // An attempt is recorded in both `calls` and `starts` before its outcome is decided, so failed
    // starts are counted too.
    bool start(const std::string& host, const core::Json& port) override {
        calls.push_back("start");
        starts.emplace_back(host, port.as_int());
        // A scripted failure also ends a running state, but leaves `endpoint` at the last
        // successful start.
        if (!start_succeeds) {
            running = false;
            return false;
        }
        if (running && endpoint == std::make_pair(host, port.as_int())) return true;
        if (running) ++restarts;
        running = true;
        endpoint = {host, port.as_int()};
        return true;
    }
    void stop() override {
        calls.push_back("stop");
        running = false;
    }
    core::JsonObject diagnostics() const override {
        // Works on a copy, then lays the live `running` and `client_count` fields over it. To
        // change those two a test sets the fields, since their values in `diagnostics_record` are
        // overwritten here; the other keys are changed in the record itself.
        core::JsonObject d = diagnostics_record;
        d.set("running", running);
        d.set("client_count", client_count);
        return d;
    }
    bool has_video_subscribers() const override { return video_subscribers; }
    void set_video_stream_params(const core::Json& quality, const core::Json& max_width) override {
        calls.push_back("set_video_stream_params");
        video_params = {quality.as_int(), max_width.as_int()};
    }
    void broadcast_video_frame(const QImage& image, const std::string& zone_id) override {
        // `frames` and `frame_zone_ids` grow together, so the same index in both belongs to one
        // broadcast. Frames are not logged in `calls`.
        frames.push_back(image);
        frame_zone_ids.push_back(zone_id);
    }
    void set_runtime_state(const std::optional<core::JsonObject>& tracker_positions,
                           const std::optional<core::JsonObject>& tracker_colors,
                           const std::optional<core::JsonObject>& tracker_rises,
                           const std::optional<core::JsonArray>& zones) override {
        calls.push_back("set_runtime_state");
        ++runtime_pushes;
        // A part given as none stays as last given, as the server keeps it.
        if (tracker_positions) positions = *tracker_positions;
        if (tracker_colors) colors = *tracker_colors;
        if (tracker_rises) rises = *tracker_rises;
        // An empty list still counts as a zone push and clears `last_zones`; only a missing list
        // leaves both alone.
        if (zones) {
            ++zone_pushes;
            last_zones = *zones;
        }
    }

    // A move's state, kept as the records a whole push gives (the server it stands in for parses
    // those into the same typed maps).
    void set_tracker_state(const tracking::canvas::TrackerPositions& tracker_positions,
                           const core::OrderedMap<QString, std::int64_t>* tracker_rises) override {
        // Positions are rebuilt from the whole map, so a tracker missing from it also drops out of
        // `positions`.
        core::JsonObject position_record;
        for (const auto& [name, at] : tracker_positions)
            position_record.set(name.toStdString(), core::JsonArray{at.x(), at.y()});
        // A null pointer stays "none" and keeps the earlier rises, while an empty map becomes an
        // empty record and clears them.
        std::optional<core::JsonObject> rise_record;
        if (tracker_rises != nullptr) {
            rise_record.emplace();
            for (const auto& [name, rise] : *tracker_rises) rise_record->set(name.toStdString(), rise);
        }
        // Going through the whole push means a move also raises `runtime_pushes` and is logged as
        // "set_runtime_state". Colors and zones are passed as none, so they and `zone_pushes` do
        // not change.
        set_runtime_state(position_record, std::nullopt, rise_record, std::nullopt);
    }

    bool start_succeeds = true;
    bool fail_security = false;
    bool running = false;
    int client_count = 0;
    bool video_subscribers = false;
    int restarts = 0;
    int runtime_pushes = 0;
    int zone_pushes = 0;  // the pushes that carried a zone list
    std::pair<std::string, std::int64_t> endpoint;
    std::pair<core::Json, std::string> security;
    std::pair<std::int64_t, std::int64_t> video_params{0, 0};
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::int64_t>> starts;
    std::vector<QImage> frames;
    std::vector<std::string> frame_zone_ids;
    core::JsonObject positions, colors, rises;
    core::JsonArray last_zones;
    core::JsonObject diagnostics_record{
        {"running", false}, {"bind_host", "0.0.0.0"},      {"control_port", 43992}, {"client_count", 0},
        {"max_clients", 4}, {"password_required", false},  {"video_quality", 78},   {"video_max_width", 960},
        {"video_fps", 0},   {"clients", core::JsonArray{}}};
};

// What every link a factory made was asked, in order.
struct DiscoveryRecord {
    struct Link {
        std::string bind_ip;
        std::string broadcast_addr;
        std::vector<remote::ServerAdvert> adverts;  // the first one it was made with
        int starts = 0;
        int stops = 0;
    };
    std::vector<Link> links;
};

// Finds its entry by index through the shared record, because a pointer to a `Link` could dangle
// when the vector grows. The shared ownership also lets a test read the counts after the link is
// destroyed.
class RecordingDiscoveryLink : public DiscoveryLink {
public:
    RecordingDiscoveryLink(std::shared_ptr<DiscoveryRecord> record, std::size_t index)
        : _record(std::move(record)), _index(index) {}
    void start() override { ++_record->links[_index].starts; }
    void update_advert(remote::ServerAdvert advert) override {
        _record->links[_index].adverts.push_back(std::move(advert));
    }
    void stop() override { ++_record->links[_index].stops; }

private:
    std::shared_ptr<DiscoveryRecord> _record;
    std::size_t _index;
};

inline DiscoveryLinkFactory recording_discovery(const std::shared_ptr<DiscoveryRecord>& record) {
    return
        [record](remote::ServerAdvert advert, const std::string& bind_ip, const std::string& broadcast_addr) {
            // The entry is appended first so that size() - 1 below is its index: 0 for the first
            // link, 1 for the second. Making a link does not count as starting it.
            record->links.push_back({bind_ip, broadcast_addr, {std::move(advert)}, 0, 0});
            return std::unique_ptr<DiscoveryLink>(
                std::make_unique<RecordingDiscoveryLink>(record, record->links.size() - 1));
        };
}

// A fixture type "spot" with a 16-bit pan at channels 1-2 and tilt at 3-4.
inline core::Json spot_type() {
    // The coarse channel is the high byte: on a fixture patched at channel 1, a pan of 4660 is 18
    // on channel 1 and 52 on channel 2, as 18 * 256 + 52 = 4660.
    return core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default",
        "attributes": [{"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4}]}]})");
}

// The loopback interface and two more, in the order the interface list gives them.
inline std::vector<qml_shell::NicInfo> default_nics() {
    return {{"eth0", "10.0.0.5", "255.255.255.0", "10.0.0.255"},
            {"eth1", "192.168.1.20", "255.255.255.0", "192.168.1.255"},
            {"lo", "127.0.0.1", "255.0.0.0", "127.255.255.255"}};
}

// A workspace on test services; `server` and `discovery` record what the remote runtime does.
struct RuntimeWorkspace {
    // Starts from the program's services and replaces those a test must control. The lambdas
    // capture `this` and read its fields when called, so a test can change `nics`, `save_answer`
    // or `fail_gather` after construction.
    explicit RuntimeWorkspace(std::function<void(ServerWorkspaceServices&)> adjust = {}) {
        ServerWorkspaceServices services = make_program_workspace_services();
        // Drops the whole set of engine services first, so that just the catalog and clock set
        // below differ from the defaults.
        services.dmx = dmx::engine::DmxEngineServices{};
        services.dmx.load_catalog = [] { return dmx::engine::FixtureCatalog{{"spot", spot_type()}}; };
        // Engine time stands still until a test changes `engine_now`.
        services.dmx.monotonic_clock = [this] { return engine_now; };
        services.make_remote_server = [this](RemoteServerLink::TrackerSupplier, QObject* parent) {
            // `server` merely observes the object, which is handed to its Qt parent; it stays null
            // until the workspace asks for a server, and a later request would replace it.
            server = new RecordingRemoteServer(parent);
            return server;
        };
        services.make_discovery = recording_discovery(discovery);
        services.ipv4_nics = [this] { return nics; };
        services.midi_input_ports = [] { return QStringList{}; };
        services.dialogs.get_save_file_name = [this](const QString& caption, const QString& dir,
                                                     const QString& filter) {
            // The request is recorded whatever the answer. Until a test sets `save_answer` it is a
            // null QString, which is what Qt's own save dialog returns on cancel.
            save_dialogs.push_back({caption, dir, filter});
            return save_answer;
        };
        services.latest_video_frames = [this] {
            if (fail_gather) throw std::runtime_error("frames gone");
            return std::map<QString, QImage>{};
        };
        services.composite_feed_views = [this](int w, int h, const std::vector<tracking::canvas::FeedView>&,
                                               const std::map<QString, QImage>&) {
            composed.emplace_back(w, h);
            QImage image(w, h, QImage::Format_RGB32);
            // QImage leaves new pixels uninitialized, so the fill is what makes the result
            // repeatable.
            image.fill(Qt::black);
            return image;
        };
        services.quit = [this] { ++quits; };
        // Runs last so that it can override any service above, and before the workspace exists. An
        // owner that holds this object as a member may not have built its later members yet, so
        // the hook should capture them for later use and not read them here.
        if (adjust) adjust(services);
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));
    }
    // Shuts down while all the fields the service lambdas read are still alive.
    ~RuntimeWorkspace() { workspace->shutdown(); }

    ServerQmlWorkspaceTestPeer peer() { return ServerQmlWorkspaceTestPeer(*workspace); }

    spotwright::test::TempHome home;
    double engine_now = 10.0;
    std::vector<qml_shell::NicInfo> nics = default_nics();
    std::shared_ptr<DiscoveryRecord> discovery = std::make_shared<DiscoveryRecord>();
    RecordingRemoteServer* server = nullptr;
    QString save_answer;
    std::vector<std::array<QString, 3>> save_dialogs;
    bool fail_gather = false;
    std::vector<std::pair<int, int>> composed;
    int quits = 0;  // the times the workspace ended the event loop
    // Declared last so that it is destroyed first, before the home directory and the fields its
    // services point to.
    std::unique_ptr<ServerQmlWorkspace> workspace;
};

using spotwright::test::wait_for;

}  // namespace test
}  // namespace spotwright::ui::qml_shell
