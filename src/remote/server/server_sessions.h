// The sessions of the tracker server: the accept loop that takes connections in, and one thread per
// admitted connection that registers it in the client table, greets it, reads its lines into the
// control-message handler, writes its send queue, paces the server states it sends and tears it
// down. Only a session's thread reads or writes its socket, and only it closes the descriptor.
//
// Connection lines: a session that logged in (an accepted hello, or on an open server its first
// command) logs its connection and its end; the connections that close without logging in are
// counted per peer address and logged as one line per address and minute.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "remote/server/client_table.h"
#include "remote/server/server_admission.h"
#include "remote/server/server_client.h"
#include "remote/server/server_commands.h"
#include "remote/server/server_outside.h"
#include "remote/server/server_run.h"
#include "remote/server/server_services.h"
#include "remote/server/server_snapshot.h"
#include "remote/server/server_threads.h"
#include "remote/server/window_tally.h"

namespace spotwright::remote {

class ServerSessions {
public:
    ServerSessions(const RemoteServerLimits& limits, MonotonicClock clock, ServerThreads& threads,
                   ServerAdmission& admission, ClientTable& clients, ServerCommands& commands,
                   ServerSnapshot& snapshot, ServerOutside& outside);

    // The accept thread's body: takes connections until the run stops, starting a session thread
    // for each one admission takes in and refusing the others.
    void accept_loop(const RunPtr& run);
    // Tells every session of the ended run to close at once; each closes its own connection.
    void abort_all(const std::vector<ClientPtr>& sessions);
    // Logs the counts of the summarised log lines whose window has passed (the connections that closed
    // without logging in, the repeated tracker selections); all of them when `all`.
    void log_tallies(bool all);

private:
    // A record for the accepted connection once admission took it in; otherwise the connection is
    // refused with the rejection line and closed, and nothing is returned.
    ClientPtr take_connection(const AcceptResult& accepted);
    void start_session(const RunPtr& run, const ClientPtr& state);
    // The session thread's body.
    void client_loop(const RunPtr& run, const ClientPtr& state);
    // The session's I/O: reads lines, writes the queue, ends on EOF, error, a close request, the run's
    // stop, the hello deadline or an over-long line. Returns whether the queue is to be flushed.
    bool serve(const RunPtr& run, const ClientPtr& state, std::string& inbox);
    bool handle_lines(const ClientPtr& state, std::string& inbox, bool at_eof);
    // One non-blocking write of the queue; false when the connection failed.
    static bool write_some(RemoteClientRecord& state);
    void teardown(const ClientPtr& state, bool flush);
    // The wanted server state, behind what is queued: queued now when the interval since the last
    // one has passed (or `now_anyway`), and then 0 returned; otherwise the milliseconds left.
    int send_wanted_state(const ClientPtr& state, bool now_anyway = false);
    // A connection from `host` that closed without logging in.
    void count_quiet_connection(const std::string& host);
    // A session has gone: the heap is given back at once after one with a long queue, and by the
    // accept thread within a second after any other (release_heap_after_sessions).
    void after_session_freed(bool had_long_queue);
    // The accept thread's: gives the heap back when sessions have ended since it last did, at most
    // once a second.
    void release_heap_after_sessions();
    // Gives the heap's free pages back to the system; never two threads at a time.
    void release_heap();

    const RemoteServerLimits _limits;
    const MonotonicClock _clock;
    ServerThreads& _threads;
    ServerAdmission& _admission;
    ClientTable& _clients;
    ServerCommands& _commands;
    ServerSnapshot& _snapshot;
    ServerOutside& _outside;
    WindowTally _quiet_connections;  // by peer address; locks itself

    std::mutex _trim_lock;  // guards the two members below
    bool _trimming = false;
    bool _trim_again = false;
    std::atomic<bool> _ended_since_trim{false};
    std::chrono::steady_clock::time_point _last_release{};  // the accept thread's
};

// Sends the rejection line with `message` ("Rejected" when empty) on a connection that never became
// a session, and closes it.
void reject_connection(int conn, const std::string& message);

}  // namespace spotwright::remote
