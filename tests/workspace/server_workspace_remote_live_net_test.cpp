// The program's remote tracker server inside a running workspace, spoken to over loopback. The
// program's own services listen on the configured endpoint; a project opened with remote enabled
// admits a raw client with the project's password, shows it the project's trackers, takes its moves
// and rises to the home page and the DMX frame, and streams the relay's JPEG frames to its UDP port;
// a sync with remote disabled drops it. On the real Art-Net transport, a remote move leaves on the wire
// as the fixture's calibrated pan and tilt (decoded by Wireshark on the far end of the veth pair) and
// reaches the other clients.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx/transports/network_transports.h"
#include "net/udp_socket.h"
#include "project_io/container.h"
#include "project_io/project.h"
#include "remote/protocol.h"
#include "remote/server/remote_tracker_server.h"
#include "remote/server/video_datagram.h"
#include "support/home_net_test_support.h"
#include "support/home_test_support.h"
#include "support/log_capture.h"
#include "support/raw_client.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/canvas_compositor.h"
#include "workspace/program_remote_server.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::composite_canvas_feed_views;
using workspace::make_program_workspace_services;
using workspace::ProgramRemoteServer;
using workspace::RemoteServerLink;
using workspace::ServerWorkspaceServices;
namespace {

using namespace std::chrono_literals;
using core::Json;
using core::JsonArray;
using core::JsonObject;
using spotwright::test::RawClient;

constexpr const char* PASSWORD = "booth-pass";

using test::wait_for;

// A workspace on the program's remote server, whose listener always opens 127.0.0.1 on a free port,
// the real compositor and the real DMX engine, that opens the acceptance project (fixture "1"
// patched, assigned to tracker "A" and calibrated) with remote enabled. The engine has no transports
// unless `on_the_wire`: then it has the real ones and the namespace's interface list.
struct LiveRemote {
    explicit LiveRemote(bool on_the_wire = false)
        : rig([this, on_the_wire](ServerWorkspaceServices& services) {
              if (on_the_wire) {
                  services.dmx.transports = dmx::transports::make_network_transports();
                  services.ipv4_nics = make_program_workspace_services().ipv4_nics;
              }
              services.make_remote_server = [this](RemoteServerLink::TrackerSupplier supplier,
                                                   QObject* parent) {
                  remote::RemoteServerServices server_services;
                  server_services.listener_factory = [](const std::string&, long long, std::string& error) {
                      return remote::open_tcp_listener("127.0.0.1", 0, error);
                  };
                  server = new ProgramRemoteServer(std::move(supplier), std::move(server_services), parent);
                  return server;
              };
              services.latest_video_frames = {};  // the home page's
              services.composite_feed_views = composite_canvas_feed_views;
              services.dialogs.get_open_file_name = [this](const QString&, const QString&, const QString&) {
                  return open_answer;
              };
          }) {}

    // Opens the project with these remote settings over the default ones, and this network section
    // when one is given.
    void open(const JsonObject& remote_settings, const Json& network = Json(),
              const std::function<void(JsonObject& data)>& edit = {}) {
        const spotwright::test::home::ProjectSections sections =
            spotwright::test::home::one_fixture_project();
        JsonObject data = project_io::Project::new_empty().data();
        data.set("patch", sections.patch);
        data.set("tracking", sections.tracking);
        Json zones = sections.zones;
        for (Json& zone : zones.as_array()) zone.as_object().set("canvas_z", 0);  // a stored zone has one
        data.set("zones", std::move(zones));
        data.set("home_canvas", sections.home_canvas);
        data.set("fixture_library", JsonArray{test::spot_type()});
        JsonObject remote = project_io::default_remote_section();
        for (const auto& [key, value] : remote_settings) remote.set(key, value);
        data.set("remote", std::move(remote));
        if (network.is_object()) data.set("network", network);
        if (edit) edit(data);
        const auto file = rig.home.root() / "remote.spw";
        spotwright::test::write_file(file,
                                     project_io::container::encode(core::dump_json(Json(std::move(data)))));
        open_answer = QString::fromStdString(file.string());
        // Over a live show it asks first; the answer that goes on opens this one.
        if (!rig.workspace->fileOpen()) rig.workspace->runtime_bridge()->handleConfirmAccepted();
        ASSERT_EQ(rig.workspace->project.path(), file);
    }
    int port() const { return server->server().listening_port(); }
    // Fixture 1's 16-bit pan and tilt in the engine's next frame of universe 1.
    std::pair<int, int> pan_tilt() {
        const auto frames = rig.workspace->dmx_engine->_build_local_frames();
        const auto& u = frames.at(1);
        return {u[0] << 8 | u[1], u[2] << 8 | u[3]};
    }

    QString open_answer;
    ProgramRemoteServer* server = nullptr;
    test::RuntimeWorkspace rig;
};

std::optional<JsonObject> next(RawClient& client, std::chrono::milliseconds bound = 10s) {
    const std::optional<std::string> line = client.line(bound);
    if (!line) return std::nullopt;
    return remote::decode_line(*line);
}

// The next message of `type`, skipping the others.
std::optional<JsonObject> next_of(RawClient& client, const std::string& type) {
    for (;;) {
        std::optional<JsonObject> msg = next(client);
        if (!msg) return std::nullopt;
        if (const Json* t = msg->find("type"); t != nullptr && t->is_string() && t->as_string() == type)
            return msg;
    }
}

std::string type_of(const std::optional<JsonObject>& msg) {
    if (!msg) return "<nothing>";
    const Json* t = msg->find("type");
    return t != nullptr && t->is_string() ? t->as_string() : "<no type>";
}

// A client past its greeting and hello, having read the acknowledgement, tracker list and state.
// Members on one machine are told apart by their operator names: a second login under one name
// from one address is that operator's tablet coming back, and supersedes the first.
struct Member {
    explicit Member(int port, const char* name = "Follow 1") : client(port) {
        greeting = next(client);
        client.send(remote::encode_line(remote::make_hello_message("client", PASSWORD, name)));
        for (int i = 0; i < 3; ++i) replies.push_back(next(client));
    }
    RawClient client;
    std::optional<JsonObject> greeting;
    std::vector<std::optional<JsonObject>> replies;
};

// The first frame of which every chunk arrives within the bound, reassembled; the relay's timer runs
// on the event loop meanwhile. `defect` tells of a datagram that is too long or no relay datagram.
std::optional<std::vector<std::uint8_t>> first_whole_frame(net::UdpSocket& socket, std::string& defect) {
    std::map<std::uint32_t, std::map<std::uint16_t, std::vector<std::uint8_t>>> chunks;
    std::optional<std::vector<std::uint8_t>> jpeg;
    wait_for([&] {
        while (!jpeg && net::wait_readable(socket, nullptr, 0ms) == net::WaitResult::Readable) {
            std::vector<std::uint8_t> bytes(65536);
            const ssize_t n = ::recv(socket.native_handle(), bytes.data(), bytes.size(), 0);
            if (n <= 0) break;
            bytes.resize(static_cast<std::size_t>(n));
            const auto d = remote::decode_video_datagram(bytes);
            if (bytes.size() > remote::VIDEO_MAX_DATAGRAM || !d) {
                defect = "a datagram of " + std::to_string(bytes.size()) + " bytes that is no relay chunk";
                continue;
            }
            auto& frame = chunks[d->frame_id];
            frame[d->chunk_index].assign(d->payload.begin(), d->payload.end());
            if (frame.size() != d->chunk_count) continue;
            std::vector<std::uint8_t> whole;
            for (const auto& [index, payload] : frame)
                whole.insert(whole.end(), payload.begin(), payload.end());
            jpeg = std::move(whole);
        }
        return jpeg.has_value();
    });
    return jpeg;
}

TEST(WorkspaceRemoteLive, TheProgramsOwnServerListensOnTheConfiguredEndpoint) {
    constexpr int PORT = 43996;  // no other test listens here
    test::RuntimeWorkspace rig([](ServerWorkspaceServices& services) {
        services.make_remote_server = make_program_workspace_services().make_remote_server;
    });
    JsonObject& cfg = rig.peer().remote_cfg().as_object();
    cfg.set("enabled", true);
    cfg.set("bind_host", "127.0.0.1");
    cfg.set("control_port", PORT);
    rig.peer().sync_remote_runtime();

    RawClient client(PORT);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(type_of(next(client)), "hello");
    const Json status = rig.peer().remote_diagnostics();
    EXPECT_TRUE(status.at("running").as_bool());
    EXPECT_EQ(status.at("bind_host").as_string(), "127.0.0.1");
    EXPECT_EQ(status.at("control_port").as_int(), PORT);
}

// Another program holds the control port: the server says so once (a warning, an alert, the status
// bar and the remote page's record), tries again by itself every few seconds, and listens once the
// port is free, with nothing left to show.
TEST(WorkspaceRemoteLive, APortInUseIsShownAndTriedAgainUntilTheServerListens) {
    spotwright::test::LogCapture log(core::log::Level::Debug);
    test::RuntimeWorkspace rig([](ServerWorkspaceServices& services) {
        services.make_remote_server = make_program_workspace_services().make_remote_server;
    });
    std::string error;
    auto holder = remote::open_tcp_listener("127.0.0.1", 0, error);  // the other program
    ASSERT_TRUE(holder) << error;
    const int port = holder->local_port();
    const QString problem = QStringLiteral("Port %1 is in use by another program").arg(port);
    QSignalSpy alerts(rig.workspace->runtime_bridge(), &ServerRuntimeBridge::alertRequested);
    JsonObject& cfg = rig.peer().remote_cfg().as_object();
    cfg.set("enabled", true);
    cfg.set("bind_host", "127.0.0.1");
    cfg.set("control_port", port);
    rig.peer().sync_remote_runtime();

    ServerRuntimeBridge& bar = *rig.workspace->runtime_bridge();
    EXPECT_EQ(bar.remoteProblem(), problem);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0].toString(), u"Remote server not listening"_qs);
    EXPECT_TRUE(alerts[0][1].toString().startsWith(problem + u". "_qs))
        << alerts[0][1].toString().toStdString();
    EXPECT_EQ(alerts[0][2].toString(), u"warning"_qs);
    const Json status = rig.peer().remote_diagnostics();
    EXPECT_FALSE(status.at("running").as_bool());
    EXPECT_EQ(status.at("listen_problem").as_string(), problem.toStdString());
    const std::string warning =
        "WARNING remote.server: Remote server cannot listen on 127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(log.count(warning), 1);

    // Tried again by itself, a retry that fails alike telling nothing new.
    const auto tried = [&] { return log.count("Remote server cannot listen on 127.0.0.1:"); };
    ASSERT_TRUE(wait_for([&] { return tried() >= 2; }, 10s));
    EXPECT_EQ(log.count(warning), 1);
    EXPECT_EQ(alerts.size(), 1);

    holder->close();
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for([&] { return rig.peer().remote_diagnostics().at("running").as_bool(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - freed, 4500ms) << "tried again every 3 s";
    EXPECT_EQ(bar.remoteProblem(), QString());
    EXPECT_FALSE(rig.peer().remote_diagnostics().contains("listen_problem"));
    RawClient client(port);
    EXPECT_EQ(type_of(next(client)), "hello");
    EXPECT_EQ(alerts.size(), 1);

    // Turned off, nothing is tried any more.
    cfg.set("enabled", false);
    rig.peer().sync_remote_runtime();
    EXPECT_EQ(bar.remoteProblem(), QString());
}

TEST(WorkspaceRemoteLive, AClientLogsInSeesTheProjectsTrackersAndMovesThem) {
    LiveRemote live;
    live.open(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}});
    ASSERT_TRUE(live.server->is_running());
    ASSERT_GT(live.port(), 0);

    {  // A wrong password is refused and the connection closed.
        RawClient stranger(live.port());
        EXPECT_EQ(type_of(next(stranger)), "hello");
        stranger.send(remote::encode_line(remote::make_hello_message("client", "guess")));
        const std::optional<JsonObject> refusal = next(stranger);
        EXPECT_EQ(type_of(refusal), "error");
        EXPECT_EQ(refusal->at("code").as_string(), remote::ErrorCode::AUTH_FAILED);
        EXPECT_TRUE(stranger.wait_closed());
    }

    Member member(live.port());
    ASSERT_EQ(type_of(member.greeting), "hello");
    EXPECT_EQ(member.greeting->at("role").as_string(), "server");
    ASSERT_EQ(member.replies.size(), 3u);
    EXPECT_EQ(type_of(member.replies[0]), "ack");
    ASSERT_EQ(type_of(member.replies[1]), "tracker_list");
    EXPECT_EQ(core::dump_json(member.replies[1]->at("trackers")), R"(["A"])");
    ASSERT_EQ(type_of(member.replies[2]), "server_state");
    EXPECT_EQ(core::dump_json(member.replies[2]->at("trackers")), R"(["A"])");

    const std::pair<int, int> moved = spotwright::test::home::acceptance_aim(0.5, 0.5);
    ASSERT_NE(moved, std::make_pair(0, 0));
    ASSERT_NE(live.pan_tilt(), moved);
    member.client.send(remote::encode_line(remote::make_select_tracker_message("A")));
    member.client.send(remote::encode_line(remote::make_tracker_move_message(0.5, 0.5)));
    EXPECT_TRUE(wait_for([&] { return live.pan_tilt() == moved; })) << live.pan_tilt().first;

    // The rise reaches the page, and the page's new offsets come back to the client.
    member.client.send(remote::encode_line(remote::make_tracker_rise_message(Json(3))));
    const auto rise_of_a = [&] {
        for (const auto& [name, rise] : live.rig.workspace->home->tracker_rise_offsets())
            if (name == QLatin1String("A")) return rise;
        return std::int64_t{0};
    };
    EXPECT_TRUE(wait_for([&] { return rise_of_a() == 3; }));
    for (;;) {
        const std::optional<JsonObject> state = next_of(member.client, "server_state");
        ASSERT_TRUE(state) << "no server state with A's rise";
        const Json* rises = state->find("tracker_rises");
        if (rises != nullptr && rises->find("A") != nullptr && rises->at("A") == Json(3)) break;
    }
}

// The first frames after an open carry the aim the load computed from the stored tracker position,
// not the file's raw controls; opening the show again, in merge mode, keeps the tracked head where
// it is.
TEST(WorkspaceRemoteLive, AnOpenedShowAimsItsTrackedFixtureFromTheFirstFrame) {
    LiveRemote live;
    const std::pair<int, int> aim = spotwright::test::home::acceptance_aim(0.35, 0.25);
    ASSERT_NE(aim, std::make_pair(0, 0));
    const auto stored_zero = [](JsonObject& data) {
        JsonObject tracking = data.at("tracking").as_object();
        tracking.set("fixture_controls", core::parse_json(R"({"1": {"attrs": {"pan": {"value": 0},
            "tilt": {"value": 0}}}})"));
        data.set("tracking", std::move(tracking));
        data.set("show_mode", core::parse_json(R"({"enabled": true, "mode": "merge",
            "allowed_attrs": ["pan", "tilt"]})"));
    };
    live.open(JsonObject{{"enabled", false}}, Json(), stored_zero);
    EXPECT_EQ(live.pan_tilt(), aim);
    live.open(JsonObject{{"enabled", false}}, Json(), stored_zero);
    EXPECT_EQ(live.pan_tilt(), aim) << "a reopen keeps the tracked head on its tracker";
}

// A tracker that no fixture follows still moves for everyone: every applied remote move reaches the
// mover and the other clients as a server state.
TEST(WorkspaceRemoteLive, EveryRemoteMoveReachesEveryClient) {
    LiveRemote live;
    live.open(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}}, Json(),
              [](JsonObject& data) {
                  JsonObject tracking = data.at("tracking").as_object();
                  tracking.set("trackers", JsonArray{"A", "B"});
                  data.set("tracking", std::move(tracking));
              });
    Member mover(live.port());
    Member watcher(live.port(), "Follow 2");
    ASSERT_EQ(type_of(mover.replies[2]), "server_state");
    ASSERT_EQ(type_of(watcher.replies[2]), "server_state");
    mover.client.send(remote::encode_line(remote::make_select_tracker_message("B")));
    // The workspace's event loop runs while the client's lines are read.
    const auto sees_b_at = [](Member& member, double x, double y) {
        return wait_for(
            [&] {
                const std::optional<std::string> line = member.client.line(20ms);
                if (!line) return false;
                const std::optional<JsonObject> state = remote::decode_line(*line);
                if (type_of(state) != "server_state") return false;
                const Json* positions = state->find("tracker_positions");
                const Json* b = positions != nullptr ? positions->find("B") : nullptr;
                return b != nullptr && b->is_array() && b->as_array().size() == 2 &&
                       std::abs(b->as_array()[0].as_double() - x) < 1e-9 &&
                       std::abs(b->as_array()[1].as_double() - y) < 1e-9;
            },
            5s);
    };
    for (int i = 1; i <= 10; ++i) {
        const double x = 0.05 * i, y = 1.0 - 0.05 * i;
        mover.client.send(remote::encode_line(remote::make_tracker_move_message(x, y)));
        EXPECT_TRUE(wait_for([&] {
            const auto pos = live.rig.workspace->home->canvas_surface()->get_tracker_positions();
            for (const auto& [name, p] : pos)
                if (name == QLatin1String("B")) return std::abs(p.x() - x) < 1e-9;
            return false;
        })) << "move "
            << i;
        EXPECT_TRUE(sees_b_at(mover, x, y)) << "the mover, move " << i;
        EXPECT_TRUE(sees_b_at(watcher, x, y)) << "the other client, move " << i;
    }
}

// A followed tracker dragged fast: a thousand applied moves in a second reach each client as at most
// one server state per push interval (33 ms), and the last one carries the last move. Each move is
// one push of the runtime, a remote client's and a drag on the canvas alike, and builds no record:
// the tracking section is not exported and the runtime gathers no whole state.
TEST(WorkspaceRemoteLive, AThousandMovesInASecondReachEachClientAtMostOncePerPushInterval) {
    LiveRemote live;
    live.open(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}});
    Member watcher(live.port());
    ASSERT_EQ(type_of(watcher.replies[2]), "server_state");

    std::atomic<bool> reading{true};
    std::atomic<int> states{0};
    std::atomic<double> last_x{-1.0};
    std::thread reader([&] {
        while (reading) {
            const std::optional<JsonObject> msg = next(watcher.client, 20ms);
            if (type_of(msg) != "server_state") continue;
            ++states;
            const Json* a = msg->at("tracker_positions").find("A");
            if (a != nullptr && a->is_array()) last_x = a->as_array()[0].as_double();
        }
    });

    // As the server hands them over: one queued move at a time, the event loop running between. Then
    // as the canvas hands on a drag: the tracker drawn where the pointer took it, then tracker_moved.
    constexpr int MOVES = 1000;
    const auto x_of = [](int i) { return 0.3 + 0.3 * i / MOVES; };
    ServerQmlWorkspaceTestPeer peer = live.rig.peer();
    tracking::canvas::HomeCanvasModel& canvas = *live.rig.workspace->home->canvas_surface();
    for (const bool dragged : {false, true}) {
        SCOPED_TRACE(dragged ? "drags on the canvas" : "a remote client's moves");
        QCoreApplication::processEvents();
        states = 0;
        last_x = -1.0;
        const std::uint64_t exports = tracking::TrackingSection::exports();
        const std::uint64_t pushes = peer.remote_pushes();
        const std::uint64_t builds = peer.remote_state_builds();
        const std::uint64_t records = live.server->record_pushes();
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 1; i <= MOVES; ++i) {
            const double x = dragged ? x_of(MOVES + 1 - i) : x_of(i);  // a drag back over the way
            if (dragged) {
                canvas.set_tracker_position(QStringLiteral("A"), x, 0.4);
                emit canvas.tracker_moved(QStringLiteral("A"), x, 0.4);
            } else {
                emit live.server->tracker_move_received(QStringLiteral("127.0.0.1:1"), QStringLiteral("A"), x,
                                                        0.4);
            }
            QCoreApplication::processEvents();
            if (i % 20 == 0) std::this_thread::sleep_for(20ms);
        }
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        const double last = dragged ? x_of(1) : x_of(MOVES);
        EXPECT_TRUE(wait_for([&] { return last_x.load() == last; })) << "the last move never came back";
        EXPECT_EQ(live.pan_tilt(), spotwright::test::home::acceptance_aim(last, 0.4));
        EXPECT_LE(states.load(), static_cast<int>(elapsed / 33ms) + 2) << "in " << (elapsed / 1ms) << " ms";
        EXPECT_GE(states.load(), 5);
        EXPECT_EQ(peer.remote_pushes() - pushes, std::uint64_t{MOVES}) << "one push per move";
        EXPECT_EQ(peer.remote_state_builds(), builds) << "whole states gathered for moves";
        EXPECT_EQ(tracking::TrackingSection::exports(), exports) << "tracking sections exported for moves";
        EXPECT_EQ(live.server->record_pushes(), records) << "records handed to the tracker server for moves";
    }
    reading = false;
    reader.join();
}

// Between the socket and the DMX frame a remote move builds and reads no record but the protocol's
// own: a client's move line, decoded on its session thread, reaches the GUI thread as the server's
// queued delivery, where the home page aims the tracked fixture (with its offsets and mask switch)
// through the typed follow settings, offsets and assignments, the move is pushed to the clients'
// snapshot and the engine builds the frame; none of it touches a JSON record. Nor does the
// smoothing's glide, tick by tick, to the frame that holds the aim. (The first move after a whole
// push, which reads every tracker's position from the canvas anew, is not one of those counted.)
TEST(WorkspaceRemoteLive, ARemoteMoveBuildsAndReadsNoRecordOnTheGuiThread) {
    LiveRemote live;
    live.open(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}}, Json(),
              [](JsonObject& data) {
                  JsonObject tracking = data.at("tracking").as_object();
                  Json& calibration = tracking.at("calibration");
                  calibration.as_object().set("fixture_offsets",
                                              JsonObject{{"1", JsonObject{{"mask_enabled", false}}}});
                  data.set("tracking", std::move(tracking));
              });
    Member member(live.port());
    ASSERT_EQ(type_of(member.replies[2]), "server_state");
    member.client.send(remote::encode_line(remote::make_select_tracker_message("A")));
    member.client.send(remote::encode_line(remote::make_tracker_move_message(0.5, 0.5)));
    ASSERT_TRUE(
        wait_for([&] { return live.pan_tilt() == spotwright::test::home::acceptance_aim(0.5, 0.5); }));

    // The session thread says when it has filled the input slot; the GUI thread then delivers the
    // server's queued input alone.
    remote::RemoteTrackerServer& server = live.server->server();
    std::mutex lock;
    std::condition_variable filled_cv;
    bool filled = false;
    QObject::connect(
        &server, &remote::RemoteTrackerServer::input_waiting, &server,
        [&] {
            std::lock_guard guard(lock);
            filled = true;
            filled_cv.notify_all();
        },
        Qt::DirectConnection);
    tracking::HomePageTestPeer page(*live.rig.workspace->home);
    const auto counted_move = [&](double x, double y, bool glide) {
        {
            std::lock_guard guard(lock);
            filled = false;
        }
        member.client.send(remote::encode_line(remote::make_tracker_move_message(x, y)));
        {
            std::unique_lock guard(lock);
            if (!filled_cv.wait_for(guard, 5s, [&] { return filled; })) return std::string("no move came in");
        }
        core::JsonRecordCount count;
        QCoreApplication::sendPostedEvents(&server, QEvent::MetaCall);
        for (int tick = 0; glide && page.timer_active() && tick < 500; ++tick) page.tick();
        const std::pair<int, int> frame = live.pan_tilt();
        const std::string records =
            "built " + std::to_string(count.built()) + ", read " + std::to_string(count.read());
        if (frame != spotwright::test::home::acceptance_aim(x, y))
            return "the frame missed the move; " + records;
        return records;
    };
    EXPECT_EQ(counted_move(0.45, 0.4, false), "built 0, read 0");

    auto* panel =
        qobject_cast<TrackingSettingsBridge*>(live.rig.workspace->home->tracking_settings->bridge());
    ASSERT_NE(panel, nullptr);
    // The change of a setting is saved and pushed whole to the clients; the first move after a whole
    // push reads every tracker's position anew from the canvas, the later ones do not.
    panel->onSmoothing(50);
    counted_move(0.5, 0.5, true);
    EXPECT_EQ(counted_move(0.55, 0.45, true), "built 0, read 0") << "with smoothing";
    EXPECT_FALSE(page.timer_active());
}

TEST(WorkspaceRemoteLive, ASyncWithRemoteDisabledStopsTheServerAndDropsTheClient) {
    LiveRemote live;
    live.open(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}});
    const int port = live.port();
    Member member(port);
    ASSERT_EQ(type_of(member.replies[0]), "ack");

    live.rig.peer().remote_cfg().as_object().set("enabled", false);
    live.rig.peer().sync_remote_runtime();
    EXPECT_FALSE(live.server->is_running());
    EXPECT_TRUE(member.client.wait_closed());
    RawClient late(port);
    EXPECT_FALSE(late.connected() && late.line(500ms).has_value());
}

TEST(WorkspaceRemoteLive, ASubscribedClientReceivesTheRelayedCanvasAsJpeg) {
    LiveRemote live;
    live.open(JsonObject{
        {"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}, {"video_preset", "mid"}});
    QQuickItem canvas;
    canvas.setSize(QSizeF(1280.0, 720.0));
    live.rig.workspace->registerRemoteCanvasItem(QVariant::fromValue<QObject*>(&canvas));

    net::UdpSocket video;
    video.bind("127.0.0.1", 0);
    video.set_receive_buffer_size(4 * 1024 * 1024);
    Member member(live.port());
    ASSERT_EQ(type_of(member.replies[0]), "ack");
    member.client.send(remote::encode_line(remote::make_video_subscribe_message(video.local_port())));
    ASSERT_TRUE(live.rig.peer().stream_timer()->isActive());

    const auto next_picture = [&video] {
        std::string defect;
        const std::optional<std::vector<std::uint8_t>> jpeg = first_whole_frame(video, defect);
        EXPECT_EQ(defect, "");
        if (!jpeg) return QImage();
        return QImage::fromData(jpeg->data(), static_cast<int>(jpeg->size()), "JPG");
    };
    const QImage picture = next_picture();
    ASSERT_FALSE(picture.isNull()) << "no whole JPEG frame arrived";
    EXPECT_EQ(picture.size(), QSize(960, 540));  // "mid" streams at most 960 wide

    // A preset previewed on the settings page reaches the running server and relay: "low" is quality
    // 60 and 640 wide. Frames encoded before the change may still be on their way.
    live.rig.peer().on_remote_video_preset_preview(QStringLiteral("low"));
    // Read back from the real server at once, before any queued re-sync could run.
    const Json status = live.rig.peer().remote_diagnostics();
    EXPECT_TRUE(status.at("running").as_bool());
    EXPECT_EQ(status.at("client_count").as_int(), 1);
    EXPECT_EQ(status.at("video_quality").as_int(), 60);
    EXPECT_EQ(status.at("video_max_width").as_int(), 640);
    EXPECT_EQ(status.at("video_preset").as_string(), "low");
    QImage smaller;
    for (int i = 0; i < 20 && smaller.size() != QSize(640, 360); ++i) smaller = next_picture();
    EXPECT_EQ(smaller.size(), QSize(640, 360));
}

// The Art-Net endpoint on v0 at a free port; skipped outside the namespace.
class RemoteOnTheWire : public spotwright::test::home::HomeOnTheWire {};

TEST_F(RemoteOnTheWire, ARemoteMoveLeavesAsTheFixturesPanAndTiltAndOtherClientsSeeIt) {
    using spotwright::test::home::ArtDmxCapture;
    using spotwright::test::home::BIND_IP;
    using spotwright::test::home::hex16;
    LiveRemote live(true);
    ArtDmxCapture capture(port, 5);
    ASSERT_TRUE(capture.started()) << capture.log().toStdString();
    live.open(JsonObject{{"enabled", true}, {"bind_host", "127.0.0.1"}, {"password", PASSWORD}},
              core::parse_json(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    ASSERT_TRUE(live.server->is_running());

    Member mover(live.port());
    Member observer(live.port(), "Follow 2");
    ASSERT_EQ(type_of(mover.replies[0]), "ack");
    ASSERT_EQ(type_of(observer.replies[0]), "ack");
    const auto [pan, tilt] = spotwright::test::home::acceptance_aim(0.6, 0.4);
    ASSERT_NE(pan, 0);
    const std::string expected = hex16(pan) + hex16(tilt);
    ASSERT_NE(live.pan_tilt(), std::make_pair(pan, tilt)) << "the fixture starts elsewhere";
    mover.client.send(remote::encode_line(remote::make_select_tracker_message("A")));
    mover.client.send(remote::encode_line(remote::make_tracker_move_message(0.6, 0.4)));

    // The observer selected nothing; it reads each state as the page pushes it.
    const auto at_new_position = [](const JsonObject& state) {
        const Json* positions = state.find("tracker_positions");
        const Json* a = positions != nullptr && positions->is_object() ? positions->find("A") : nullptr;
        if (a == nullptr || !a->is_array() || a->as_array().size() != 2) return false;
        return std::abs(a->as_array()[0].as_double() - 0.6) < 1e-9 &&
               std::abs(a->as_array()[1].as_double() - 0.4) < 1e-9;
    };
    bool observed = false;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (capture.running() || (!observed && std::chrono::steady_clock::now() < deadline)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        while (!observed) {
            const std::optional<JsonObject> msg = next(observer.client, 5ms);  // a short look
            if (!msg) break;
            observed = type_of(msg) == "server_state" && at_new_position(*msg);
        }
    }
    EXPECT_TRUE(observed) << "no server state with A at (0.6, 0.4) reached the other client";

    const QByteArrayList packets = capture.packets();
    ASSERT_FALSE(packets.isEmpty()) << capture.log().toStdString();
    EXPECT_EQ(packets.back().left(8).toStdString(), expected);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
