// The remote tracker server: admits client programs on the TCP control port, checks the shared
// password, greets and serves each client on a session thread of its own, and publishes the tracker
// list and the server state to the authenticated ones. Log lines go to the logger "remote.server".
//
// This object is the server's face; its work lives in parts of one job each (server_parts.h):
// admission (the client limit, the password, the waiting room, the refusals of failed logins and
// their pacing: server_admission.h), the client table and the sessions (the accept loop, one thread
// per connection, the send queues: client_table.h, server_sessions.h), the control-message handler
// (server_commands.h), the snapshot (the typed tracker maps, zones and locks, and their one encoding
// for a push: server_snapshot.h), the video relay (video_relay.h), the input mailbox
// (input_mailbox.h) and the threads (server_threads.h).
//
// Threads: the GUI thread calls every public operation; while the server runs, one accept thread,
// one encode thread and one session thread per connection work beside it. tracker_move_received,
// tracker_rise_received and client_count_changed are emitted on the object's thread;
// tracker_locks_changed and log on the server's threads as well, so every receiver of those that
// touches GUI state connects queued.
//
// The clients the program counts (client_count, client_count_changed, the diagnostics' clients) are
// the sessions that hold a place of the client limit: logged in, or an open server's. A connection
// that never logs in costs the object's thread nothing, and the count reaches it at most once per
// `state_interval`, however fast connections come and go. The threads hold the parts, not this object: the
// destructor waits a bounded time for them, and one that outlives the wait ends on its own without reaching
// the object or its tracker supplier again (server_outside.h).
//
// Locks: each part guards its own state with its own mutex (admission two: its settings and its
// places), and each client record has its selection, send and input locks. Every lock is held for one
// short step, no signal is emitted and nothing is sent while one is held, and no code path holds
// two of them at once.
//
// Moves and rises reach the GUI thread through one newest-wins slot per (client, tracker): a session
// fills its slot and posts one queued delivery when none is pending, and the delivery, on the
// object's thread, emits tracker_move_received and tracker_rise_received for every filled slot.
// A flood of moves therefore never grows the GUI thread's queue; rises pending together are summed.
//
// Sending never blocks a caller: a message is encoded once and appended to the session's queue; only
// the session thread writes its socket. A session with more than `max_unsent_bytes` waiting is closed.
// The server state is not queued by its pushes: every push of it (a runtime state, a tracker
// selection, a released lock, a login) only marks the session as wanting one, and the session thread
// queues one, built as the state stands then, once `state_interval` has passed since its last one
// and that one has been written. So a client receives at most one server state per interval, always
// the newest, and a client on a slow link falls behind by states it skips, never by a growing queue.
//
// A tablet that reconnects: an accepted hello that names the operator of an older session from the
// same address supersedes that session (a connection its tablet left half-open, which would take the
// network's time-out to end): the older one closes at once and its tracker and lock pass to the new
// one. Other addresses and other names are left alone.
//
// Security: the shared password crosses the network in clear text (the protocol fixes it), so the
// server is meant for a trusted show network. It keeps only the password's SHA-256 digest.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "remote/protocol.h"
#include "remote/server/jpeg_encoder.h"
#include "remote/server/server_client.h"
#include "remote/server/server_services.h"
#include "remote/server/tracker_state.h"

namespace spotwright::net {
class UdpSocket;
}

namespace spotwright::remote {

struct ServerParts;
struct ServerRun;
class VideoRelay;

class RemoteTrackerServer : public QObject {
    Q_OBJECT

public:
    explicit RemoteTrackerServer(TrackerSupplier tracker_supplier = {}, QObject* parent = nullptr);
    RemoteTrackerServer(RemoteServerServices services, RemoteServerLimits limits, QObject* parent = nullptr);
    // Stops the server and waits for the threads it started, at most session_join_wait (logged when
    // that passes); from then on no thread emits on this object or calls its tracker supplier.
    ~RemoteTrackerServer() override;

    bool is_running() const { return _running.load(); }
    // The limit (a value without an integer form gives 1 with a debug line; one outside
    // MAX_CLIENTS_LOWEST..MAX_CLIENTS_HIGHEST gives the nearer end, as on the Remote page) and
    // the shared password (empty: an open server). A new non-empty password closes every session
    // that was authenticated before it; sessions still waiting for their hello stay.
    void set_security(const core::Json& max_clients = 4, const std::string& password = {});
    int max_clients() const;
    bool password_required() const;
    // The clients the program counts: the sessions holding a place of the limit. Any thread.
    int client_count() const;

    void _broadcast_tracker_list();
    // True when the server listens on (host, port) afterwards. A running server on the same endpoint
    // is left as it is; on another endpoint it is stopped first. `port` may be an integer or a text
    // holding one; what has no integer form gives CONTROL_PORT with a debug line, 0 or less gives
    // CONTROL_PORT. A failure is logged as a warning (a failure like the last one at debug level),
    // reported on `log` and kept as listen_problem until a start succeeds or the server stops.
    bool start(const std::string& host = "0.0.0.0", const core::Json& port = CONTROL_PORT);
    // Why the last start could not listen, as the operator reads it: "Port 43992 is in use by
    // another program" when another program holds the port, else "Cannot listen on <host>:<port>:
    // <the system's reason>". Empty while the server listens, before any start and after a stop.
    const std::string& listen_problem() const { return _listen_problem; }
    // Ends the run: closes the listener, waits at most join_wait for the accept thread, disconnects
    // every client (their session threads tear down on their own) and emits client_count_changed(0).
    void stop();
    // Tells every client that the server restarts, then stop and start on the remembered endpoint.
    bool force_restart();
    // ("0.0.0.0", CONTROL_PORT) until a start succeeds.
    std::pair<std::string, int> endpoint() const;
    // The port the listening socket is bound to, 0 when not running. It differs from endpoint() only
    // when the listener factory chose another port than the one asked for.
    int listening_port() const;

    std::vector<std::string> _trackers() const;
    core::JsonObject _build_server_state_message() const;
    void broadcast_server_state();

    // The GUI's tracker and zone state, from which every server state is built. An input left out
    // keeps its part of the snapshot; any other replaces it (an empty one clears it). Names are
    // trimmed, values cleaned as in the server state message, zones without an id left out and the
    // others kept with their source secrets blanked. Then drops what belongs to trackers the supplier
    // no longer lists, sends the tracker list when the ordered names changed since the last one
    // sent, and the server state to every authenticated client.
    void set_runtime_state(const std::optional<core::JsonObject>& tracker_positions = std::nullopt,
                           const std::optional<core::JsonObject>& tracker_colors = std::nullopt,
                           const std::optional<core::JsonObject>& tracker_rises = std::nullopt,
                           const std::optional<core::JsonArray>& zones = std::nullopt);
    // A tracker move's part of that state, typed: every tracker's position and, when given, every
    // tracker's rise, cleaned alike; the colours and zones stay. Then the same pruning and sends.
    void set_tracker_state(const TrackerPositions& positions, const TrackerRises* rises = nullptr);
    // One tracker's move: its new position and, when given, every tracker's rise, cleaned alike; the
    // rest of the snapshot stays. A move changes no tracker's name, so nothing is pruned and no
    // tracker list sent: the server state goes to every authenticated client. The cost does not
    // grow with the trackers but by the copy of their positions.
    void move_tracker(const std::string& tracker, TrackerPosition at, const TrackerRises* rises = nullptr);
    // Keeps positions, colours, rises, locks and client selections only of the `available` trackers
    // (trimmed, blank ones ignored). Logs once per call when a lock or a selection went. Sends nothing.
    void _prune_missing_trackers(const std::vector<std::string>& available);
    // After a push of the GUI's state: the pruning, the tracker list when its names changed, and the
    // server state to every client.
    void _state_pushed();

    // The server's state as one record: running, bind_host, control_port, client_count,
    // max_clients, password_required, video_quality, video_max_width, video_fps and clients (one
    // record per counted client in connection order: client_id, tracker, authenticated), and last
    // listen_problem while there is one.
    core::JsonObject diagnostics() const;
    // A frame of the video relay went out to its zone's subscribers at `when` (monotonic seconds).
    void _note_video_frame_sent(double when);

    bool _is_at_capacity() const;
    bool _check_password(const std::string& incoming_password) const;
    // The trackers held by connected clients, in the order they were taken. Any thread.
    std::vector<TrackerLock> tracker_locks() const;
    // Subscribes the client to a zone's relay at (host, udp_port); a port of 0 or less or an empty
    // host removes that one subscription. A blank zone is "zone_0"; a blank client id is ignored.
    void _set_video_subscriber(const std::string& client_id, const std::string& host, int udp_port,
                               const std::string& zone_id = {});
    // zone id -> client id -> (host, port).
    std::map<std::string, std::map<std::string, std::pair<std::string, int>>> video_subscribers() const;
    // Whether any zone has a subscriber.
    bool has_video_subscribers() const;
    void _clear_client_video_subscriptions(const std::string& client_id);

    // The relay's JPEG quality (clamped to 30..95, default 78) and the width above which a frame is
    // scaled down (clamped to 320..1920, default 960); each may be a number or a text holding an
    // integer, and one without an integer form gives its default with a debug line.
    void set_video_stream_params(const core::Json& quality = 78, const core::Json& max_width = 960);
    // Queues the image as the zone's newest frame (a blank zone is "zone_0") and wakes the encode
    // thread; returns at once. Ignored while stopped, for a null image and for a zone without
    // subscribers. A frame still queued for the zone is replaced and never sent.
    void broadcast_video_frame(const QImage& image, const std::string& zone_id = {});
    // The frame as JPEG, scaled to the maximum width when wider; empty when it cannot be encoded.
    std::vector<std::uint8_t> _encode_frame(const QImage& image, JpegEncoder& encoder) const;

    // The video relay, for what it tells of itself (the frames waiting, the send times kept).
    const VideoRelay& video_relay() const;

signals:
    // Emitted on the object's thread by the delivery of the input slots (nx and ny within 0..1).
    void tracker_move_received(const QString& client_id, const QString& tracker, double nx, double ny);
    void tracker_rise_received(const QString& client_id, const QString& tracker, int delta);
    // The counted clients changed: emitted on the object's thread, at most once per state_interval
    // and only with a count other than the last one; by stop with 0.
    void client_count_changed(int count);
    // The held trackers changed: a tracker was taken or given up, or its holder went. Emitted on any
    // of the server's threads after the change, outside every lock; read tracker_locks() again.
    void tracker_locks_changed();
    void log(const QString& text);
    // A session filled an input slot and no delivery is pending: emitted on the session's thread, and
    // delivered queued on the object's own thread, where the moves and rises are emitted.
    void input_waiting();
    // The counted clients changed and no delivery of their count is pending: emitted on the thread
    // that changed them, and delivered queued on the object's own thread.
    void clients_waiting();

private:
    // Emits the moves and rises of every filled slot. The object's thread.
    void _deliver_input();
    // Emits the count when it differs from the last one emitted, once state_interval has passed
    // since the last delivery; before that it waits for the rest. The object's thread.
    void _deliver_client_count();

    const RemoteServerServices _services;
    const RemoteServerLimits _limits;
    // Shared with every thread the server started, each holding it until it ends.
    std::shared_ptr<ServerParts> _parts;

    std::atomic<bool> _running{false};
    std::string _bind_host = "0.0.0.0";  // written only by start
    int _bind_port = CONTROL_PORT;       // written only by start
    std::string _listen_problem;         // GUI thread only: written by start and stop
    std::shared_ptr<ServerRun> _run;     // written only by start and stop (GUI thread)
    std::shared_ptr<std::atomic<bool>> _accept_done;
    std::shared_ptr<std::atomic<bool>> _encode_done;

    std::vector<std::string> _last_tracker_tuple;        // GUI thread only: the names last announced
    int _count_shown = 0;                                // GUI thread only: the count last emitted
    std::chrono::steady_clock::time_point _count_due{};  // GUI thread only: the next delivery's earliest
};

}  // namespace spotwright::remote
