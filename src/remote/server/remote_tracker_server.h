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
    std::size_t max_unsent_bytes = 1024 * 1024;
    double hello_timeout_s = 10.0;  // an unauthenticated session is closed after this
    std::chrono::milliseconds flush_wait{1000};
    int keepalive_idle_s = 30;
    int keepalive_interval_s = 10;
    int keepalive_probes = 3;
    // Failed logins per peer address.
    int login_failures_before_block = 3;
    double login_failure_window_s = 60.0;
    double login_block_first_s = 1.0;
    double login_block_max_s = 60.0;
    std::size_t login_addresses_kept = 1024;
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

    // The outgoing queue. send_lock guards every member below.
    std::mutex send_lock;
    std::string unsent;
    std::size_t in_flight = 0;   // bytes the session thread took from the queue and has not written
    bool open = true;            // false once the session tears down: later lines are dropped
    bool too_slow = false;       // the queue overflowed; the session closes without flushing
    bool abort = false;          // the server stopped; the session closes at once
    std::size_t max_unsent = 0;  // set before the record is shared

    tcp::Waker waker;  // wakes the session thread's poll

    // The session thread's own: the bytes it took from the queue, written without holding send_lock
    // so that no sender waits for a socket call.
    std::string writing;
    std::size_t written = 0;

    std::mutex input_lock;               // guards the two members below
    std::vector<InputSlot> input_slots;  // in the order they were filled
    bool input_queued = false;           // listed in the server's _input_clients
};
using ClientPtr = std::shared_ptr<RemoteClientRecord>;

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
    void _release_client_locks(const std::string& client_id);
    // Subscribes the client to a zone's relay at (host, udp_port); a port of 0 or less or an empty
    // host removes that one subscription. A blank zone is "zone_0"; a blank client id is ignored.
    void _set_video_subscriber(const std::string& client_id, const std::string& host, int udp_port,
                               const std::string& zone_id = {});
    // zone id -> client id -> (host, port).
    std::map<std::string, std::map<std::string, std::pair<std::string, int>>> video_subscribers() const;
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
    // Queues one already encoded line; the broadcasts encode once and use this.
    static void _send_client_line(const ClientPtr& state, const std::string& line);

signals:
    // Emitted on the object's thread by the delivery of the input slots (nx and ny within 0..1).
    void tracker_move_received(const QString& client_id, const QString& tracker, double nx, double ny);
    void tracker_rise_received(const QString& client_id, const QString& tracker, int delta);
    void client_count_changed(int count);
    void log(const QString& text);

private:
    // One run, from a successful start to its stop. Threads of a run hold it, so a thread that
    // outlives its bounded wait sees its own run stopped and never works beside the next one.
    struct Run {
        std::unique_ptr<TcpListener> listener;
        std::atomic<bool> stopped{false};
        int reserved_slots = 0;              // _clients_lock: accepted connections not yet registered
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
    bool _try_reserve_slot(const RunPtr& run);
    void _release_slot(const RunPtr& run);
    void _client_loop(const RunPtr& run, int conn, const std::string& host, int port);
    // The session's I/O: reads lines, writes the queue, ends on EOF, error, a close request, the run's
    // stop, the hello deadline or an over-long line. Returns whether the queue is to be flushed.
    bool _serve_session(const RunPtr& run, const ClientPtr& state, std::string& inbox);
    bool _handle_lines(const ClientPtr& state, std::string& inbox, bool at_eof);
    // One non-blocking write of the queue; false when the connection failed.
    static bool _write_some(RemoteClientRecord& state);
    void _teardown_session(const ClientPtr& state, bool flush);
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
    void _send_to_authorised(const core::JsonObject& msg);
    double _now() const { return _services.clock(); }

    // Failed logins of one peer address.
    struct LoginRecord {
        int failures = 0;
        double last_failure = 0.0;
        double blocked_until = 0.0;
        double last_block_s = 0.0;  // the length of the last refusal, so each step warns once
    };
    bool _login_blocked(const std::string& host);
    void _login_failed(const std::string& host);
    void _login_succeeded(const std::string& host);

    RemoteServerServices _services;
    const RemoteServerLimits _limits;

    std::atomic<bool> _running{false};
    std::string _bind_host = "0.0.0.0";  // written only by start
    int _bind_port = CONTROL_PORT;       // written only by start
    RunPtr _run;                         // written only by start and stop (GUI thread)
    std::shared_ptr<std::atomic<bool>> _accept_done;

    mutable std::mutex _clients_lock;  // guards _clients and every run's reserved_slots
    std::map<std::string, ClientPtr> _clients;
    std::uint64_t _clients_registered = 0;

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

    std::mutex _login_lock;  // guards _logins
    std::map<std::string, LoginRecord> _logins;

    std::mutex _threads_lock;  // guards _threads
    std::condition_variable _threads_cv;
    std::list<TrackedThread> _threads;

    friend struct RemoteServerVideoPeer;
};

}  // namespace spotwright::remote
