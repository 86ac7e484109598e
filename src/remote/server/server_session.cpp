// One client's session: set-up, greeting, the read and write loop on its own thread, and teardown.
// Only the session thread reads or writes its socket, and only it closes the descriptor.
#include <fmt/format.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>

#include "core/log/log.h"
#include "remote/protocol.h"
#include "remote/server/server_sessions.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// The most queued lines one write hands to the system.
constexpr std::size_t WRITE_BATCH = 64;

// Hands the heap's free pages back to the system.
void release_free_heap() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void discard_pending_input(int fd) {
    char buffer[4096];
    while (::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

void ServerSessions::client_loop(const RunPtr& run, const ClientPtr& state) {
    const std::string& client_id = state->client_id;
    const int conn = state->sock;
    if (!state->waker.ok() || !tcp::prepare_session_socket(conn, _limits.session_socket)) {
        _admission.leave(*state);
        ::close(conn);
        LOG.error("Could not set up the session of remote client {}, connection closed", client_id);
        return;
    }

    if (!_clients.add(state, *run)) {
        _admission.leave(*state);
        ::close(conn);
        count_quiet_connection(state->client_host);
        return;
    }

    bool flush = true;
    std::exception_ptr failure;
    try {
        send_message(state, make_hello_message("server"));
        if (_admission.is_authorised(*state)) _clients.send_list_and_state(state);
        // The log line waits for the login (announce): most connections that never log in are
        // probes and churn, counted instead.
        _outside.log("Remote client connected: " + client_id);
        std::string inbox;
        flush = serve(run, state, inbox);
    } catch (const std::exception& error) {
        LOG.debug("Client loop error for {}: {}", client_id, error.what());
    } catch (...) {
        // Not one of ours: the session still ends as any other, and the error is the thread's failure.
        failure = std::current_exception();
    }
    teardown(state, flush);
    if (failure) std::rethrow_exception(failure);
}

bool ServerSessions::serve(const RunPtr& run, const ClientPtr& state, std::string& inbox) {
    const std::string& id = state->client_id;
    const double connected_at = _clock();
    // The connection failed: a peer gone from the network is named, any other failure is a debug
    // line.
    const auto connection_failed = [&](int error) {
        if (error == ETIMEDOUT) {
            session_note(*state, fmt::format("Remote {} stopped answering for {} s, disconnected",
                                             who(*state), _limits.session_socket.user_timeout_ms() / 1000));
        } else {
            LOG.debug("Client loop error for {}: {}", id, tcp::error_text(error));
        }
        return false;
    };
    char buffer[16384];
    for (;;) {
        bool want_write = false;
        bool state_wanted = false;
        bool too_slow = false;
        {
            std::lock_guard lock(state->send_lock);
            too_slow = state->too_slow;
            if (state->abort && !too_slow) return true;
            want_write = !state->unsent.empty() || state->in_flight > 0;
            state_wanted = state->state_wanted;
        }
        if (too_slow) {
            // Only a session that is sent to can fall behind, so this is no line of the churn.
            LOG.info("Remote client {} too slow, disconnected", id);
            return false;
        }
        if (run->stopped.load()) return true;
        if (state->evicted.load()) return state->superseded.load();
        if (state->auth_ok.load() && !_admission.is_authorised(*state)) {
            session_note(*state, "Remote client " + id +
                                     " was authenticated before the password changed, disconnected");
            return true;
        }
        int timeout_ms = -1;
        // Not yet logged in, or let in at the limit and not yet in a place of its own.
        if (!state->auth_ok.load() || !state->counted.load()) {
            // Nothing more is read from an address that is refused for now.
            if (_admission.login_blocked(state->client_host)) {
                _admission.refuse_login(state, false);
                return true;
            }
            const double remaining = _limits.hello_timeout_s - (_clock() - connected_at);
            if (remaining <= 0.0) {
                // Every place is taken (a connection let in at the limit waits only for a login
                // that takes its own older session's place): it is told so, as at the door.
                if (_admission.at_capacity()) {
                    _commands.refuse_at_limit(state);
                    return true;
                }
                session_note(
                    *state, fmt::format("Remote client {} sent no accepted hello within {:g} s, disconnected",
                                        id, _limits.hello_timeout_s));
                return true;
            }
            timeout_ms = static_cast<int>(std::ceil(std::min(remaining, 3600.0) * 1000.0));
        }
        if (state_wanted && !state->unwritten_state) {
            const int wait_ms = send_wanted_state(state);
            if (wait_ms == 0) {
                want_write = true;
            } else {
                timeout_ms = timeout_ms < 0 ? wait_ms : std::min(timeout_ms, wait_ms);
            }
        }

        pollfd fds[2] = {{state->sock, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0},
                         {state->waker.read_fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return connection_failed(errno);
        }
        if (fds[1].revents) state->waker.drain();
        if ((fds[0].revents & POLLOUT) && !write_some(*state)) return connection_failed(errno);
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(state->sock, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            inbox.append(buffer, static_cast<std::size_t>(n));
            if (!handle_lines(state, inbox, false)) return true;
        } else if (n == 0) {
            handle_lines(state, inbox, true);
            LOG.debug("Client {} closed connection (EOF)", id);
            return true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return connection_failed(errno);
        }
    }
}

bool ServerSessions::handle_lines(const ClientPtr& state, std::string& inbox, bool at_eof) {
    const std::string& id = state->client_id;
    const auto too_long = [&] {
        session_note(*state, fmt::format("Remote client {} sent a line over {} bytes, disconnected", id,
                                         _limits.max_line_bytes));
        return false;
    };
    std::size_t start = 0;
    for (;;) {
        const auto end = inbox.find('\n', start);
        if (end == std::string::npos) break;
        if (end - start > _limits.max_line_bytes) return too_long();
        const auto msg = decode_line(std::string_view(inbox).substr(start, end - start + 1));
        start = end + 1;
        if (msg && !_commands.handle_message(state, *msg)) return false;
    }
    inbox.erase(0, start);
    if (inbox.size() > _limits.max_line_bytes) return too_long();
    if (at_eof && !inbox.empty()) {
        // The peer's last line, without its line feed.
        const auto msg = decode_line(inbox);
        inbox.clear();
        if (msg) return _commands.handle_message(state, *msg);
    }
    return true;
}

bool ServerSessions::write_some(RemoteClientRecord& state) {
    if (state.writing_first == state.writing.size()) {
        state.writing.clear();
        state.writing_first = 0;
        state.written = 0;
        std::lock_guard lock(state.send_lock);
        std::size_t taken = 0;
        while (!state.unsent.empty() && state.writing.size() < WRITE_BATCH) {
            taken += state.unsent.front()->size();
            state.writing.push_back(std::move(state.unsent.front()));
            state.unsent.pop_front();
        }
        state.unsent_bytes -= taken;
        state.in_flight = taken;
    }
    if (state.writing.empty()) return true;
    iovec parts[WRITE_BATCH];
    std::size_t count = 0;
    for (std::size_t i = state.writing_first; i < state.writing.size(); ++i, ++count) {
        const std::string& line = *state.writing[i];
        const std::size_t skip = i == state.writing_first ? state.written : 0;
        parts[count].iov_base = const_cast<char*>(line.data() + skip);
        parts[count].iov_len = line.size() - skip;
    }
    long sent = tcp::send_parts(state.sock, parts, count);
    if (sent < 0) return false;
    const auto done = static_cast<std::size_t>(sent);
    std::size_t left = done;
    while (state.writing_first < state.writing.size()) {
        const std::size_t rest = state.writing[state.writing_first]->size() - state.written;
        if (left < rest) {
            state.written += left;
            break;
        }
        left -= rest;
        if (state.writing[state.writing_first] == state.unwritten_state) state.unwritten_state.reset();
        state.writing[state.writing_first].reset();
        ++state.writing_first;
        state.written = 0;
    }
    std::lock_guard lock(state.send_lock);
    state.in_flight -= done;
    return true;
}

void ServerSessions::teardown(const ClientPtr& state, bool flush) {
    const std::string& id = state->client_id;
    // Evicted: closed at once, but for a replaced session's reason and what waits before it.
    if (state->evicted.load() && !state->superseded.load()) flush = false;
    if (flush) {
        // The state a last request asked for goes out with the rest, whatever the interval.
        bool state_wanted = false;
        {
            std::lock_guard lock(state->send_lock);
            state_wanted = state->state_wanted;
        }
        try {
            if (state_wanted) send_wanted_state(state, true);
        } catch (const std::exception& error) {  // the teardown below must run whatever happens
            LOG.debug("Client loop error for {}: {}", id, error.what());
        }
    }
    {
        std::lock_guard lock(state->send_lock);
        state->open = false;
        if (state->too_slow) flush = false;
    }
    if (flush) {
        // So that a refusal or a restart notice still reaches the client; bounded, as the client
        // may have stopped reading.
        const auto deadline = std::chrono::steady_clock::now() + _limits.flush_wait;
        for (;;) {
            {
                std::lock_guard lock(state->send_lock);
                if (state->unsent.empty() && state->in_flight == 0) break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{state->sock, POLLOUT, 0};
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0 && ((fd.revents & (POLLERR | POLLHUP)) || !write_some(*state))) break;
        }
    }
    // The peer sees the end of the stream; input it sent meanwhile is dropped first, so the close
    // does not turn into a reset that could destroy the reply still on its way.
    ::shutdown(state->sock, SHUT_WR);
    discard_pending_input(state->sock);
    ::close(state->sock);
    // The queues go now, not when the last broadcast that copied the record lets it go.
    bool long_queue = false;
    {
        std::lock_guard lock(state->send_lock);
        long_queue = state->most_unsent >= _limits.trim_after_unsent_bytes;
        std::deque<Line>().swap(state->unsent);
        state->unsent_bytes = 0;
        state->in_flight = 0;
    }
    std::vector<Line>().swap(state->writing);
    state->unwritten_state.reset();
    state->writing_first = 0;
    state->written = 0;

    _clients.remove(state);
    _admission.leave(*state);
    _commands.session_ended(state);
    if (state->announced) {
        const std::string name = operator_name_of(*state);
        if (name.empty())
            LOG.info("Remote client disconnected: {}", id);
        else
            LOG.info("Remote client disconnected: {} (operator '{}')", id, name);
    } else {
        count_quiet_connection(state->client_host);
    }
    _outside.log("Remote client disconnected: " + id);
    after_session_freed(long_queue);
}

int ServerSessions::send_wanted_state(const ClientPtr& state, bool now_anyway) {
    const auto now = std::chrono::steady_clock::now();
    const auto due = state->state_sent_at + _limits.state_interval;
    if (now < due && !now_anyway) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        return static_cast<int>(std::max<long long>(1, left));
    }
    {
        std::lock_guard lock(state->send_lock);
        // Cleared before the state is built: a push from now on wants the next one.
        state->state_wanted = false;
    }
    state->state_sent_at = now;
    state->unwritten_state = _snapshot.lines(_outside.tracker_names()).second;
    send_line(state, state->unwritten_state);
    return 0;
}

void ServerSessions::after_session_freed(bool had_long_queue) {
    _ended_since_trim.store(true);
    if (had_long_queue) release_heap();
}

void ServerSessions::release_heap_after_sessions() {
    // Each session's thread allocates from an arena of its own, which keeps what it freed until
    // the heap is handed back: once a second while sessions end, so a flood of them leaves nothing
    // behind a second after it stops.
    const auto now = std::chrono::steady_clock::now();
    if (now - _last_release < std::chrono::seconds(1) || !_ended_since_trim.exchange(false)) return;
    _last_release = now;
    release_heap();
}

void ServerSessions::release_heap() {
    // What a backlog took stays with the allocator until it is handed back. Sessions that go
    // together trim once more after the last of them, never two at a time.
    {
        std::lock_guard lock(_trim_lock);
        if (_trimming) {
            _trim_again = true;
            return;
        }
        _trimming = true;
    }
    for (;;) {
        release_free_heap();
        std::lock_guard lock(_trim_lock);
        if (!_trim_again) {
            _trimming = false;
            return;
        }
        _trim_again = false;
    }
}

}  // namespace spotwright::remote
