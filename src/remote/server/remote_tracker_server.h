// The remote tracker server: admits client programs on the TCP control port, checks the shared
// password, greets and serves each client on a session thread of its own, and publishes the tracker
// list and the server state to the authenticated ones. Log lines go to the logger "remote.server".
//
// Threads: the GUI thread calls every public operation; while the server runs, one accept thread
// and one session thread per connection work beside it. Signals are emitted on all of them, so every
// receiver that touches GUI state connects queued. No signal is emitted and nothing is sent while one
// of the server-wide locks is held, and no code path holds two of them at once.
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
// Connection lines: a session that logged in (an accepted hello, or on an open server its first
// command) logs its connection and its end; the connections that close without logging in are
// counted per peer address and logged as one line per address and minute.
//
// Admission: the client limit counts the sessions that have logged in. On a server with a password a
// connection waits for its hello outside the limit, in a waiting room of its own that is bounded per
// peer address and in all (the oldest waiting connection goes first) and that it must leave within
// the short hello time-out; so connections that never log in cannot keep an operator out. On an open
// server every connection is logged in from the start and counts at once. Failed logins are
// refused per address for a doubling time, and the refusals of one address are paced.
//
// Security: the shared password crosses the network in clear text (the protocol fixes it), so the
// server is meant for a trusted show network. It keeps only the password's SHA-256 digest.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "remote/protocol.h"
#include "remote/server/jpeg_encoder.h"
#include "remote/server/quiet_connection_tally.h"
#include "remote/server/send_time_ring.h"
#include "remote/server/tcp.h"

namespace spotwright::net {
class UdpSocket;
}

namespace spotwright::remote {

// Makes the relay's UDP socket; throws when it cannot.
using VideoSocketFactory = std::function<std::shared_ptr<net::UdpSocket>()>;

// The current tracker names, in their order. Called from any of the server's threads, never under a
// lock of the server; it must return a copy of its own.
using TrackerSupplier = std::function<std::vector<std::string>()>;
// Seconds on a monotonic clock.
using MonotonicClock = std::function<double()>;
// Starts a thread running `body`; throws std::system_error when it cannot, as std::thread does.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// What the server is given to work with. Empty members get the real ones: no trackers, the steady
// clock, open_tcp_listener, the libturbojpeg encoder, an unbound IPv4 UDP socket with a send buffer
// of VIDEO_SEND_BUFFER bytes, std::thread.
struct RemoteServerServices {
    TrackerSupplier tracker_supplier;
    MonotonicClock clock;
    ListenerFactory listener_factory;
    JpegEncoderFactory jpeg_encoder_factory;
    VideoSocketFactory video_socket_factory;
    ThreadStarter thread_starter;  // every thread of the server: accept, encode, sessions
};

inline constexpr int VIDEO_SEND_BUFFER = 1048576;

// The server's limits. The defaults are the ones in use; tests shorten them.
struct RemoteServerLimits {
    std::chrono::milliseconds accept_wait{300};
    std::chrono::milliseconds join_wait{500};
    std::chrono::milliseconds encode_wait{500};  // the encode thread's longest wait for a frame
    std::chrono::milliseconds accept_retry{100};
    std::size_t max_line_bytes = 64 * 1024;
    std::size_t max_unsent_bytes = 256 * 1024;
    double hello_timeout_s = 2.0;  // a session that has not logged in is closed after this
    // Connections waiting for their hello, per peer address and in all; past either the oldest goes.
    std::size_t waiting_per_address = 8;
    std::size_t waiting_in_all = 64;
    std::chrono::milliseconds flush_wait{1000};
    // A client receives at most one server state per this interval (real time), always the newest.
    std::chrono::milliseconds state_interval{33};
    // Connections closed without logging in are logged as one count per address per this window.
    double quiet_connection_window_s = 60.0;
    int keepalive_idle_s = 30;
    int keepalive_interval_s = 10;
    int keepalive_probes = 3;
    // Failed logins per peer address.
    int login_failures_before_block = 3;
    double login_failure_window_s = 60.0;
    double login_block_first_s = 1.0;
    double login_block_max_s = 60.0;
    std::size_t login_addresses_kept = 1024;
    // The refusals of failed logins from one address leave at most one per this interval.
    double login_refusal_spacing_s = 0.25;
    // A session that once queued more than this hands the freed heap back to the system as it ends.
    std::size_t trim_after_unsent_bytes = 64 * 1024;
};

// The newest move and the summed rises of one client for one tracker, not yet delivered.
struct InputSlot {
    std::string tracker;
    bool has_move = false;
    double nx = 0.5;
    double ny = 0.5;
    bool has_rise = false;
    std::int64_t rise = 0;  // kept within the range of int
};

// One connected client. Created by its session thread and shared with every thread that copied the
// client table for a broadcast; it lives until the last holder lets it go.
struct RemoteClientRecord {
    std::string client_id;    // peer address and port joined by a colon
    std::string client_host;  // the peer's address text
    int client_port = 0;
    int sock = -1;            // owned by the session thread; no other thread touches the descriptor
    std::uint64_t order = 0;  // _clients_lock: when it was registered, for connection order
    // _clients_lock: counted by the client limit (an open server's sessions from the start, a
    // password server's once their hello was accepted).
    bool logged_in = false;
    // _clients_lock: in the waiting room, and where.
    bool waiting = false;
    std::list<std::shared_ptr<RemoteClientRecord>>::iterator waiting_place;
    // Set when a newer connection took its place in the waiting room: it closes at once.
    std::atomic<bool> evicted{false};

    // The selected tracker, under the record's own lock: a client streaming moves reads it for each
    // one, and must not contend with the GUI thread for the client table's lock.
    std::mutex selection_lock;
    std::string tracker;        // selection_lock
    std::string operator_name;  // _clients_lock
    std::atomic<bool> auth_ok{false};
    // The password generation under which auth_ok was granted; a newer password revokes it.
    std::atomic<std::uint64_t> auth_generation{0};
    int video_udp_port = 0;
    std::string active_zone;

    // The outgoing queue: encoded lines, each shared with every other queue it went to, so a
    // broadcast that waits in many queues is held once. send_lock guards every member below.
    std::mutex send_lock;
    std::deque<std::shared_ptr<const std::string>> unsent;
    std::size_t unsent_bytes = 0;
    std::size_t in_flight = 0;    // bytes the session thread took from the queue and has not written
    bool open = true;             // false once the session tears down: later lines are dropped
    bool too_slow = false;        // the queue overflowed; the session closes without flushing
    bool abort = false;           // the server stopped; the session closes at once
    std::size_t max_unsent = 0;   // set before the record is shared
    std::size_t most_unsent = 0;  // the most it ever had queued

    bool state_wanted = false;  // pushed since the last one: the session thread queues one when due

    tcp::Waker waker;  // wakes the session thread's poll

    // The session thread's own: when it last queued a server state and that state while it is not
    // yet written, and whether the session has logged in (its connection is logged line by line,
    // not counted).
    std::chrono::steady_clock::time_point state_sent_at{};
    std::shared_ptr<const std::string> unwritten_state;
    bool announced = false;

    // The session thread's own: the lines it took from the queue, written without holding send_lock
    // so that no sender waits for a socket call, and how far: lines before writing_first are out,
    // and `written` bytes of that one.
    std::vector<std::shared_ptr<const std::string>> writing;
    std::size_t writing_first = 0;
    std::size_t written = 0;

    std::mutex input_lock;               // guards the two members below
    std::vector<InputSlot> input_slots;  // in the order they were filled
    bool input_queued = false;           // listed in the server's _input_clients
};
using ClientPtr = std::shared_ptr<RemoteClientRecord>;

// A tracker held by a connected client: its holder's id and address, and the operator name the client
// logged in with (empty when it gave none).
struct TrackerLock {
    std::string tracker;
    std::string client_id;
    std::string client_host;
    std::string operator_name;
    friend bool operator==(const TrackerLock&, const TrackerLock&) = default;
};

class RemoteTrackerServer : public QObject {
    Q_OBJECT

public:
    explicit RemoteTrackerServer(TrackerSupplier tracker_supplier = {}, QObject* parent = nullptr);
    RemoteTrackerServer(RemoteServerServices services, RemoteServerLimits limits, QObject* parent = nullptr);
    // Stops the server and waits for every thread it started, so nothing emits on a destroyed object.
    ~RemoteTrackerServer() override;

    bool is_running() const { return _running.load(); }
    // The limit (a value without an integer form gives 1 with a debug line; 0 or less gives 1) and
    // the shared password (empty: an open server). A new non-empty password closes every session
    // that was authenticated before it; sessions still waiting for their hello stay.
    void set_security(const core::Json& max_clients = 4, const std::string& password = {});
    int max_clients() const;
    bool password_required() const;

    void _broadcast_tracker_list();
    // True when the server listens on (host, port) afterwards. A running server on the same endpoint
    // is left as it is; on another endpoint it is stopped first. `port` may be an integer or a text
    // holding one; what has no integer form gives CONTROL_PORT with a debug line, 0 or less gives
    // CONTROL_PORT. A failure is reported on `log` only.
    bool start(const std::string& host = "0.0.0.0", const core::Json& port = CONTROL_PORT);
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
    // Keeps positions, colours, rises, locks and client selections only of the `available` trackers
    // (trimmed, blank ones ignored). Logs once per call when a lock or a selection went. Sends nothing.
    void _prune_missing_trackers(const std::vector<std::string>& available);

    // The server's state as one record: running, bind_host, control_port, client_count,
    // max_clients, password_required, video_quality, video_max_width, video_fps and clients (one
    // record per client in connection order: client_id, tracker, authenticated).
    core::JsonObject diagnostics() const;
    // A frame of the video relay went out to its zone's subscribers at `when` (monotonic seconds).
    void _note_video_frame_sent(double when);

    bool _is_at_capacity() const;
    bool _check_password(const std::string& incoming_password) const;
    // Drops the client's tracker locks; `who` names the client in the session log's line for them.
    void _release_client_locks(const std::string& client_id, const std::string& who);
    // The client as the session log names it: "operator 'name' (client id)", or "client <id>"
    // without a name. Takes _clients_lock.
    std::string _who(const RemoteClientRecord& state) const;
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
    void _clear_video_subscribers();

    // The relay's JPEG quality (clamped to 30..95, default 78) and the width above which a frame is
    // scaled down (clamped to 320..1920, default 960); each may be a number or a text holding an
    // integer, and one without an integer form gives its default with a debug line.
    void set_video_stream_params(const core::Json& quality = 78, const core::Json& max_width = 960);
    // Queues the image as the zone's newest frame (a blank zone is "zone_0") and wakes the encode
    // thread; returns at once. Ignored while stopped, for a null image and for a zone without
    // subscribers. A frame still queued for the zone is replaced and never sent.
    void broadcast_video_frame(const QImage& image, const std::string& zone_id = {});
    // The relay socket, made on first use; null when it cannot be made (logged once until one is).
    std::shared_ptr<net::UdpSocket> _ensure_video_socket();
    // The frame as JPEG, scaled to the maximum width when wider; empty when it cannot be encoded.
    std::vector<std::uint8_t> _encode_frame(const QImage& image, JpegEncoder& encoder) const;

    // Sends the rejection line with `message` ("Rejected" when empty) and closes the connection.
    static void _reject_client(int conn, const std::string& message);
    // Queues one message for one client; never blocks and never reports a failure.
    static void _send_client(const ClientPtr& state, const core::JsonObject& msg);
    // Queues one already encoded line; the broadcasts encode once and share it.
    static void _send_client_line(const ClientPtr& state, const std::shared_ptr<const std::string>& line);
    // Marks the session as wanting the newest server state; its own thread sends it (see above).
    static void _want_state(const ClientPtr& state);

signals:
    // Emitted on the object's thread by the delivery of the input slots (nx and ny within 0..1).
    void tracker_move_received(const QString& client_id, const QString& tracker, double nx, double ny);
    void tracker_rise_received(const QString& client_id, const QString& tracker, int delta);
    void client_count_changed(int count);
    // The held trackers changed: a tracker was taken or given up, or its holder went. Emitted on any
    // of the server's threads after the change, outside every lock; read tracker_locks() again.
    void tracker_locks_changed();
    void log(const QString& text);

private:
    // One run, from a successful start to its stop. Threads of a run hold it, so a thread that
    // outlives its bounded wait sees its own run stopped and never works beside the next one.
    struct Run {
        std::unique_ptr<TcpListener> listener;
        std::atomic<bool> stopped{false};
        std::set<int> logged_accept_errors;  // accept thread only
        std::mutex wait_mutex;               // guards nothing but the wait below
        std::condition_variable wait_cv;
        // Waits for `bound` or until the run is stopped; true when stopped.
        bool wait_stopped_for(std::chrono::milliseconds bound);
    };
    using RunPtr = std::shared_ptr<Run>;

    // Threads the server started; joined by the destructor.
    struct TrackedThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Starts a tracked thread; throws std::system_error when it cannot be started.
    std::shared_ptr<std::atomic<bool>> _spawn(std::function<void()> body);
    // Waits until `done` is set, at most `bound`; true when it was.
    bool _wait_done(const std::shared_ptr<std::atomic<bool>>& done, std::chrono::milliseconds bound);

    void _accept_loop(const RunPtr& run);
    // The encode thread: takes the newest frame of each zone, encodes it once and sends its
    // datagrams to the zone's subscribers, until the run stops.
    void _encode_send_loop(const RunPtr& run);
    void _encode_send_pass(JpegEncoder& encoder, std::string& step);
    void _send_frame(net::UdpSocket& sock, const std::vector<std::pair<std::string, int>>& addresses,
                     const std::vector<std::uint8_t>& jpeg);
    // A record for the accepted connection once _admit took it in; otherwise the connection is
    // refused with the rejection line and closed, and nothing is returned.
    ClientPtr _take_connection(const AcceptResult& accepted);
    // Takes a new connection in: false when the logged-in sessions fill the limit. An open server's
    // connection holds a slot of the limit until its session registers; a password server's goes
    // to the waiting room, and the connections it pushes out (the oldest of its address past the
    // per-address bound, the oldest of all past the overall one) are told to close.
    bool _admit(const ClientPtr& state);
    // Gives back what _admit took, for a connection whose session never started.
    void _release_admission(const ClientPtr& state);
    // requires _clients_lock
    void _leave_waiting_room(RemoteClientRecord& state);
    // requires _clients_lock
    int _logged_in_count() const;
    // Counts the session in the limit once its hello was accepted; false when the limit is full.
    bool _log_in(const ClientPtr& state);
    void _client_loop(const RunPtr& run, const ClientPtr& state);
    // The session's I/O: reads lines, writes the queue, ends on EOF, error, a close request, the run's
    // stop, the hello deadline or an over-long line. Returns whether the queue is to be flushed.
    bool _serve_session(const RunPtr& run, const ClientPtr& state, std::string& inbox);
    bool _handle_lines(const ClientPtr& state, std::string& inbox, bool at_eof);
    // One non-blocking write of the queue; false when the connection failed.
    static bool _write_some(RemoteClientRecord& state);
    void _teardown_session(const ClientPtr& state, bool flush);
    // The wanted server state, behind what is queued: queued now when the interval since the last
    // one has passed (or `now_anyway`), and then 0 returned; otherwise the milliseconds left.
    int _send_wanted_state(const ClientPtr& state, bool now_anyway = false);
    // Writes the connection line of a session the first time it logs in (hello or first command).
    void _announce(const ClientPtr& state);
    // Logs at INFO for a session that logged in, at DEBUG for one that did not (those are counted).
    void _session_note(const RemoteClientRecord& state, const std::string& text);
    // A connection from `host` that closed without logging in.
    void _count_quiet_connection(const std::string& host);
    // Logs the counts of the addresses whose window has passed; all of them when `all`.
    void _log_quiet_connections(bool all);
    // Waits up to `seconds` without reading; false when the session is to close at once meanwhile.
    static bool _pause_session(RemoteClientRecord& state, double seconds);
    // Sends the refusal of a login (code auth_failed) once the address's next refusal is due:
    // "Invalid remote password." for a password that was checked, "Too many failed logins; try
    // again in N s." for a hello of an address that is refused unchecked. Nothing is sent when the
    // session had to close first.
    void _refuse_login(const ClientPtr& state, bool wrong_password);
    // The refusal of a login from an address that is blocked.
    std::string _blocked_message(const std::string& host);
    // Gives the heap back to the system once the sessions with long queues have gone.
    void _after_session_freed(bool had_long_queue);
    bool _handle_client_message(const std::string& client_id, const ClientPtr& state,
                                const core::JsonObject& msg);
    bool _handle_hello(const std::string& client_id, const ClientPtr& state, const core::JsonObject& msg);
    // The commands of an authenticated client.
    bool _handle_command(const std::string& client_id, const ClientPtr& state, const std::string& type,
                         const core::JsonObject& msg);
    void _send_list_and_state(const ClientPtr& state);
    void _select_tracker(const std::string& client_id, const ClientPtr& state, const core::JsonObject& msg);
    void _tracker_move(const std::string& client_id, const ClientPtr& state, const core::JsonObject& msg);
    void _tracker_rise(const std::string& client_id, const ClientPtr& state, const core::JsonObject& msg);
    void _video_subscribe(const std::string& client_id, const ClientPtr& state, const core::JsonObject& msg);
    // The record's selected tracker, trimmed; replies "No tracker selected" when there is none.
    std::string _selected_tracker_or_reply(const ClientPtr& state);
    // Fills the slot of (client, tracker) and posts the delivery when none is pending.
    void _queue_input(const ClientPtr& state, const std::string& tracker,
                      const std::optional<std::pair<double, double>>& move, std::int64_t rise);
    void _deliver_input();
    // auth_ok granted under the current password generation.
    bool _is_authorised(const RemoteClientRecord& state) const;
    // _check_password that also gives the generation the digest was read with.
    bool _check_password_generation(const std::string& incoming_password, std::uint64_t& generation) const;
    std::vector<ClientPtr> _copy_clients() const;
    void _send_to_authorised(const std::shared_ptr<const std::string>& line);
    using Line = std::shared_ptr<const std::string>;
    // The encoded tracker list and server state as they stand: built once and shared by every
    // queue they go to, until the state or the names change.
    std::pair<Line, Line> _list_and_state_lines();
    // What a server state holds has changed: the lines are built anew when next needed.
    void _state_changed() { _state_generation.fetch_add(1); }
    double _now() const { return _services.clock(); }

    // Failed logins of one peer address.
    struct LoginRecord {
        int failures = 0;
        double last_failure = 0.0;
        double blocked_until = 0.0;
        double last_block_s = 0.0;  // the length of the last refusal, so each step warns once
    };
    // When the next refusal to an address may leave (steady clock, seconds), per address.
    std::map<std::string, double> _refusals_due;  // _login_lock
    bool _login_blocked(const std::string& host);
    // Seconds the address stays blocked; 0 when it is not.
    double _login_block_left(const std::string& host);
    void _login_failed(const std::string& host);
    // When the next refusal to the address may leave, as a delay from now in seconds, reserving it.
    double _reserve_refusal(const std::string& host);
    // Wakes the address's waiting connections, so a blocked one closes before reading further.
    void _wake_waiting(const std::string& host);
    void _login_succeeded(const std::string& host);

    RemoteServerServices _services;
    const RemoteServerLimits _limits;

    std::atomic<bool> _running{false};
    std::string _bind_host = "0.0.0.0";  // written only by start
    int _bind_port = CONTROL_PORT;       // written only by start
    RunPtr _run;                         // written only by start and stop (GUI thread)
    std::shared_ptr<std::atomic<bool>> _accept_done;

    mutable std::mutex _clients_lock;  // guards the members below
    std::map<std::string, ClientPtr> _clients;
    int _reserved_slots = 0;  // an open server's accepted connections whose session has not registered
    std::uint64_t _clients_registered = 0;
    // Connections of a password server that have not logged in yet, oldest first, and their number
    // per peer address.
    std::list<ClientPtr> _waiting_room;
    std::map<std::string, std::size_t> _waiting_per_host;

    std::atomic<std::uint64_t> _state_generation{0};
    std::mutex _lines_lock;  // guards the members below
    std::uint64_t _lines_generation = 0;
    std::vector<std::string> _lines_names;
    bool _lines_running = false;
    Line _list_line;
    Line _state_line;

    std::mutex _trim_lock;  // guards the members below
    bool _trimming = false;
    bool _trim_again = false;

    mutable std::mutex _settings_lock;  // guards the members below
    int _max_clients = 4;
    bool _password_set = false;
    std::string _password_digest;            // SHA-256 of the password; the password itself is not kept
    std::uint64_t _password_generation = 0;  // raised by every new non-empty password
    std::atomic<std::uint64_t> _current_generation{0};  // mirrors _password_generation for quick reads

    mutable std::mutex _snapshot_lock;  // guards the runtime snapshot and the tracker locks
    core::JsonObject _tracker_positions;
    core::JsonObject _tracker_colors;
    core::JsonObject _tracker_rises;
    core::JsonObject _tracker_locks;  // tracker name -> client id
    // Shared and never changed once stored, so a reader copies only the pointer under the lock.
    std::shared_ptr<const core::JsonArray> _zones_list = std::make_shared<const core::JsonArray>();

    std::vector<std::string> _last_tracker_tuple;  // GUI thread only: the names last announced

    mutable std::mutex _video_lock;  // guards the video subscriptions, socket, frame id and send times
    std::map<std::string, std::map<std::string, std::pair<std::string, int>>> _video_subscribers;
    // zone id -> client id -> when it subscribed, so frames go out in subscription order.
    std::map<std::string, std::map<std::string, std::uint64_t>> _video_subscribe_order;
    std::uint64_t _video_subscriptions_made = 0;
    SendTimeRing _video_send_times;
    // Shared with a pass still sending, so stop can drop it without closing it under that pass.
    std::shared_ptr<net::UdpSocket> _video_sock;
    bool _video_sock_failure_logged = false;
    std::uint32_t _video_frame_id = 0;  // the id of the last frame sent; never reset

    std::mutex _pending_frames_lock;  // guards _pending_frames
    // The newest frame of each zone, in the order the zones were first queued since the last take.
    std::vector<std::pair<std::string, QImage>> _pending_frames;

    // Set when a frame is queued and by stop; the encode thread waits on it.
    struct Event {
        std::mutex mutex;
        std::condition_variable cv;
        bool flag = false;
        void set();
        void clear();
        // True when set within `bound`.
        bool wait_for(std::chrono::milliseconds bound);
    };
    Event _encode_trigger;
    std::shared_ptr<std::atomic<bool>> _encode_done;
    // Replaced whole by the video settings; read without a lock.
    std::atomic<int> _video_quality{78};
    std::atomic<int> _video_max_width{960};

    std::mutex _input_lock;                 // guards the members below
    std::vector<ClientPtr> _input_clients;  // clients with filled slots, in the order they filled them
    bool _delivery_posted = false;

    QuietConnectionTally _quiet_connections;  // locks itself

    std::mutex _login_lock;  // guards _logins
    std::map<std::string, LoginRecord> _logins;

    std::mutex _threads_lock;  // guards _threads
    std::condition_variable _threads_cv;
    std::list<TrackedThread> _threads;

    friend struct RemoteServerVideoPeer;
};

}  // namespace spotwright::remote
