// One connected client of the tracker server, as the server's parts share it: the record its session
// thread makes, the send queue every thread may append to, and the moves and rises it has not yet
// handed over. A record is shared with every thread that copied it (a broadcast, a lock it holds)
// and lives until the last holder lets it go.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "remote/server/tcp.h"

namespace spotwright::remote {

// An encoded line of the control channel, shared by every queue it goes to.
using Line = std::shared_ptr<const std::string>;

// The newest move and the summed rises of one client for one tracker, not yet delivered.
struct InputSlot {
    std::string tracker;
    bool has_move = false;
    double nx = 0.5;
    double ny = 0.5;
    bool has_rise = false;
    std::int64_t rise = 0;  // kept within RISE_SUM_MIN..RISE_SUM_MAX
};

struct RemoteClientRecord {
    std::string client_id;    // peer address and port joined by a colon
    std::string client_host;  // the peer's address text
    int client_port = 0;
    int sock = -1;  // owned by the session thread; no other thread touches the descriptor

    // The client table's lock: when it was registered, for connection order.
    std::uint64_t order = 0;
    // In the client table; read without its lock by whoever shows a tracker's holder.
    std::atomic<bool> listed{false};
    // Admission's lock: in the waiting room, and where.
    bool waiting = false;
    std::list<std::shared_ptr<RemoteClientRecord>>::iterator waiting_place;
    // Set when a newer connection took its place in the waiting room, or a new login of its operator
    // from its address took its place: it closes at once.
    std::atomic<bool> evicted{false};
    // Evicted by a new login of its operator, and told why: the session flushes that reason before
    // it closes.
    std::atomic<bool> superseded{false};
    // Logged in with an operator name, so a new login of that name from its address may take its
    // place, also at the limit. Never cleared: a later hello without a name keeps the name.
    std::atomic<bool> named{false};
    // Holds a place of the client limit (logged in, or an open server's): what the program's own
    // screens count and list. Written under admission's lock, read without it.
    std::atomic<bool> counted{false};

    // The selected tracker and the operator's name, under the record's own lock: a client streaming
    // moves reads its selection for each one, and must not contend with other threads for a lock
    // of the server.
    std::mutex selection_lock;  // guards the two members below
    std::string tracker;
    std::string operator_name;
    std::atomic<bool> auth_ok{false};
    // The password generation under which auth_ok was granted; a newer password revokes it.
    std::atomic<std::uint64_t> auth_generation{0};
    int video_udp_port = 0;   // the session thread's own
    std::string active_zone;  // no message changes it

    // The outgoing queue: encoded lines, each shared with every other queue it went to, so a
    // broadcast that waits in many queues is held once. send_lock guards every member below.
    std::mutex send_lock;
    std::deque<Line> unsent;
    std::size_t unsent_bytes = 0;
    std::size_t in_flight = 0;    // bytes the session thread took from the queue and has not written
    bool open = true;             // false once the session tears down: later lines are dropped
    bool too_slow = false;        // the queue overflowed; the session closes without flushing
    bool abort = false;           // the server stopped; the session closes at once
    std::size_t max_unsent = 0;   // set before the record is shared
    std::size_t most_unsent = 0;  // the most it ever had queued
    bool state_wanted = false;    // pushed since the last one: the session thread queues one when due

    tcp::Waker waker;  // wakes the session thread's poll

    // The session thread's own: when it last queued a server state and that state while it is not
    // yet written, and whether the session has logged in (its connection is logged line by line,
    // not counted).
    std::chrono::steady_clock::time_point state_sent_at{};
    Line unwritten_state;
    bool announced = false;

    // The session thread's own: the lines it took from the queue, written without holding send_lock
    // so that no sender waits for a socket call, and how far: lines before writing_first are out,
    // and `written` bytes of that one.
    std::vector<Line> writing;
    std::size_t writing_first = 0;
    std::size_t written = 0;

    std::mutex input_lock;               // guards the two members below
    std::vector<InputSlot> input_slots;  // in the order they were filled
    bool input_queued = false;           // listed in the input mailbox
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

// The client as the session log names it: "operator 'name' (client id)", or "client <id>" without a
// name. Takes the record's selection lock.
std::string who(RemoteClientRecord& state);
// The operator name the client logged in with; empty without one. Takes the selection lock.
std::string operator_name_of(RemoteClientRecord& state);

// Queues one already encoded line; never blocks and never reports a failure. A queue that would hold
// more than the record's max_unsent bytes is dropped and the session marked too slow. Any thread.
void send_line(const ClientPtr& state, const Line& line);
// Encodes the message and queues it as send_line does.
void send_message(const ClientPtr& state, const core::JsonObject& msg);
// Queues the message as the last the session sends: lines queued after it are dropped, and so are
// the unwritten lines before it when the queue has no room for it. Any thread.
void send_last_message(const ClientPtr& state, const core::JsonObject& msg);
// Marks the session as wanting the newest server state; its own thread sends it when due. Any thread.
void want_state(const ClientPtr& state);
// Waits up to `seconds` without reading; false when the session is to close at once meanwhile. The
// session thread.
bool pause_session(RemoteClientRecord& state, double seconds);
// Writes the connection line of a session the first time it logs in (hello or first command). The
// session thread.
void announce(RemoteClientRecord& state);
// Logs at INFO for a session that logged in, at DEBUG for one that did not (those are counted).
void session_note(const RemoteClientRecord& state, const std::string& text);

}  // namespace spotwright::remote
