// The accept loop of the tracker server: connections taken from the listen queue in batches,
// admitted or refused, and a session thread started for each one admitted.
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/log/log.h"
#include "remote/protocol.h"
#include "remote/server/server_sessions.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// The most connections one pass of the accept loop takes from the listen queue.
constexpr int ACCEPT_BATCH = 256;

}  // namespace

ServerSessions::ServerSessions(const RemoteServerLimits& limits, MonotonicClock clock, ServerThreads& threads,
                               ServerAdmission& admission, ClientTable& clients, ServerCommands& commands,
                               ServerSnapshot& snapshot, ServerOutside& outside)
    : _limits(limits),
      _clock(std::move(clock)),
      _threads(threads),
      _admission(admission),
      _clients(clients),
      _commands(commands),
      _snapshot(snapshot),
      _outside(outside),
      _quiet_connections(limits.quiet_connection_window_s) {}

void ServerSessions::accept_loop(const RunPtr& run) {
    while (!run->stopped.load()) {
        // Between two waits for a connection: the summaries that are due, and what ended sessions
        // left behind (their threads' stacks, their heap) handed back.
        log_tallies(false);
        _threads.join_finished();
        release_heap_after_sessions();
        AcceptResult accepted = run->listener->accept(_limits.accept_wait);
        if (accepted.kind == AcceptResult::Kind::TimedOut) continue;
        if (accepted.kind == AcceptResult::Kind::Closed) return;
        if (accepted.kind == AcceptResult::Kind::Failed) {
            // Out of descriptors or memory, or a connection that died in the queue: none of it
            // ends admission while the server runs.
            if (run->logged_accept_errors.insert(accepted.error).second) {
                LOG.warning("Remote server accept failed, retrying: {}", tcp::error_text(accepted.error));
            }
            if (run->wait_stopped_for(_limits.accept_retry)) return;
            continue;
        }
        // Whatever else waits in the listen queue is taken in the same pass, and sessions start
        // only for the connections the pass left in place: a burst of connections that push each
        // other out of the waiting room costs an accept and a close each, not a thread.
        std::vector<ClientPtr> admitted;
        for (int taken = 0; accepted.kind == AcceptResult::Kind::Accepted; ++taken) {
            if (run->stopped.load()) {
                ::close(accepted.fd);
                break;
            }
            if (ClientPtr state = take_connection(accepted)) admitted.push_back(std::move(state));
            if (taken + 1 >= ACCEPT_BATCH) break;
            accepted = run->listener->accept(std::chrono::milliseconds(0));
        }
        for (const auto& state : admitted) start_session(run, state);
        if (accepted.kind == AcceptResult::Kind::Closed) return;
    }
}

ClientPtr ServerSessions::take_connection(const AcceptResult& accepted) {
    const std::string client_id = accepted.host + ":" + std::to_string(accepted.port);
    auto state = std::make_shared<RemoteClientRecord>();
    state->client_id = client_id;
    state->client_host = accepted.host;
    state->client_port = accepted.port;
    state->sock = accepted.fd;
    state->max_unsent = _limits.max_unsent_bytes;
    if (_admission.admit(state)) return state;
    reject_connection(accepted.fd, "Max client limit reached.");
    _outside.log("Remote client rejected (limit reached): " + client_id);
    return nullptr;
}

void ServerSessions::start_session(const RunPtr& run, const ClientPtr& state) {
    if (run->stopped.load() || state->evicted.load()) {
        _admission.leave(*state);
        ::close(state->sock);
        count_quiet_connection(state->client_host);
        return;
    }
    try {
        _threads.start("remote session " + state->client_id, [this, run, state] { client_loop(run, state); });
    } catch (const std::system_error& failure) {
        _admission.leave(*state);
        ::close(state->sock);
        LOG.error("Could not start a session for remote client {}, connection closed: {}", state->client_id,
                  failure.what());
    }
}

void ServerSessions::abort_all(const std::vector<ClientPtr>& sessions) {
    for (const auto& state : sessions) {
        {
            std::lock_guard lock(state->send_lock);
            state->abort = true;
        }
        state->waker.wake();
    }
}

void ServerSessions::count_quiet_connection(const std::string& host) {
    _quiet_connections.count(host, _clock());
}

void ServerSessions::log_tallies(bool all) {
    _commands.log_repeated_selections(all);
    const auto counts = all ? _quiet_connections.take_all() : _quiet_connections.take_due(_clock());
    for (const auto& [host, connections] : counts) {
        LOG.info("Remote connections from {} closed without logging in: {} within the last minute", host,
                 connections);
    }
}

void reject_connection(int conn, const std::string& message) {
    core::JsonObject rejection{{"type", MessageType::ERROR},
                               {"message", message.empty() ? "Rejected" : message}};
    if (!tcp::send_all_blocking(conn, encode_line(rejection))) {
        LOG.debug("Failed to send rejection message to client: {}", tcp::error_text(errno));
    }
    if (::close(conn) != 0) {
        LOG.debug("Failed to close rejected client connection: {}", tcp::error_text(errno));
    }
}

}  // namespace spotwright::remote
