// The send queue of a client record, its wanted state, the session's pause and its connection line.
#include "remote/server/server_client.h"

#include <poll.h>

#include <algorithm>

#include "core/log/log.h"
#include "remote/protocol.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

void send_message(const ClientPtr& state, const core::JsonObject& msg) {
    if (!state) return;
    send_line(state, std::make_shared<const std::string>(encode_line(msg)));
}

std::string operator_name_of(RemoteClientRecord& state) {
    std::lock_guard lock(state.selection_lock);
    return state.operator_name;
}

std::string who(RemoteClientRecord& state) {
    const std::string name = operator_name_of(state);
    return name.empty() ? "client " + state.client_id : "operator '" + name + "' (" + state.client_id + ")";
}

namespace {

// Queues the line; with `last`, under the same lock, closes the queue to every line after it, and
// makes room for it by dropping what has not been written yet.
void queue_line(const ClientPtr& state, const Line& line, bool last) {
    if (!state || !line) return;
    bool wake = false;
    {
        std::lock_guard lock(state->send_lock);
        if (!state->open || state->too_slow) return;
        if (last) {
            state->open = false;
            // The last word matters more than what waits before it.
            if (state->unsent_bytes + state->in_flight + line->size() > state->max_unsent) {
                std::deque<Line>().swap(state->unsent);
                state->unsent_bytes = 0;
            }
        }
        if (state->unsent_bytes + state->in_flight + line->size() > state->max_unsent) {
            state->too_slow = true;
            std::deque<Line>().swap(state->unsent);
            state->unsent_bytes = 0;
            wake = true;
        } else {
            // The session polls for writing while its queue holds anything, so only the first line
            // of an empty queue needs to wake it.
            wake = state->unsent.empty();
            state->unsent.push_back(line);
            state->unsent_bytes += line->size();
            state->most_unsent = std::max(state->most_unsent, state->unsent_bytes + state->in_flight);
        }
    }
    if (wake) state->waker.wake();
}

}  // namespace

void send_line(const ClientPtr& state, const Line& line) {
    queue_line(state, line, false);
}

void send_last_message(const ClientPtr& state, const core::JsonObject& msg) {
    if (state) queue_line(state, std::make_shared<const std::string>(encode_line(msg)), true);
}

void want_state(const ClientPtr& state) {
    if (!state) return;
    {
        std::lock_guard lock(state->send_lock);
        if (!state->open || state->too_slow || state->state_wanted) return;
        state->state_wanted = true;
    }
    state->waker.wake();
}

bool pause_session(RemoteClientRecord& state, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(0.0, seconds)));
    for (;;) {
        {
            std::lock_guard lock(state.send_lock);
            if (state.abort || state.too_slow) return false;
        }
        if (state.evicted.load()) return false;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd fd{state.waker.read_fd(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) state.waker.drain();
    }
}

void announce(RemoteClientRecord& state) {
    if (state.announced) return;
    state.announced = true;
    LOG.info("Remote client connected: {}", state.client_id);
}

void session_note(const RemoteClientRecord& state, const std::string& text) {
    LOG.log(state.announced ? core::log::Level::Info : core::log::Level::Debug, "{}", text);
}

}  // namespace spotwright::remote
