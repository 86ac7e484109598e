// The front half of the control-message handler: the message type, the hello handshake (protocol
// and application versions, the shared password, the operator name) and the authentication gate.
#include <algorithm>
#include <cctype>

#include "core/app_paths.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/protocol.h"
#include "remote/server/server_commands.h"
#include "remote/server/server_fields.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

using detail::text_member;

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The name as others see it: without the control characters (a NUL would cut it short on many
// screens) and trimmed.
std::string shown_name(const std::string& name) {
    std::string kept;
    kept.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F) continue;
        // U+0080..U+009F, the second block of control characters.
        if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(name[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        kept.push_back(name[i]);
    }
    return core::strip_text(kept);
}

core::JsonObject error_reply(const char* code, const std::string& message) {
    return core::JsonObject{{"type", MessageType::ERROR}, {"code", code}, {"message", message}};
}

}  // namespace

bool ServerCommands::handle_message(const ClientPtr& state, const core::JsonObject& msg) {
    // A session a new login replaced reads nothing more, whatever its last read brought.
    if (state->evicted.load()) return false;
    const std::string type = lower_ascii(core::strip_text(text_member(msg, "type")));
    if (type == MessageType::HELLO) return handle_hello(state, msg);
    if (!_admission.is_authorised(*state)) {
        send_message(state, error_reply(ErrorCode::AUTH_REQUIRED, "Authentication required."));
        return false;
    }
    // An open server's connection let in at the limit has a place only once one is free.
    if (!state->counted.load() && !_admission.log_in(state)) return refuse_at_limit(state);
    announce(*state);  // an open server's client that works without a hello
    if (type == MessageType::LIST_TRACKERS) {
        _clients.send_list_and_state(state);
        return true;
    }
    handle_command(state, type, msg);
    return true;
}

bool ServerCommands::handle_hello(const ClientPtr& state, const core::JsonObject& msg) {
    const core::Json* protocol = msg.find("protocol_version");
    if (protocol != nullptr && !protocol->is_null()) {
        // A value without an integer form throws; the session loop ends the session without a reply.
        if (core::to_int(*protocol) != PROTOCOL_VERSION) {
            send_message(state,
                         error_reply(ErrorCode::PROTOCOL_MISMATCH,
                                     "Protocol version mismatch: server=" + std::to_string(PROTOCOL_VERSION) +
                                         ", client=" + core::display_text(*protocol)));
            return false;
        }
    }

    const std::string app_version = text_member(msg, "app_version");
    if (!app_version.empty() && !app_versions_compatible(core::app_paths::APP_VERSION, app_version)) {
        send_message(state, error_reply(ErrorCode::VERSION_MISMATCH,
                                        version_mismatch_message(core::app_paths::APP_VERSION, app_version)));
        _outside.log(std::string("Remote client rejected (version mismatch): server=") +
                     core::app_paths::APP_VERSION + " client=" + app_version);
        return false;
    }

    // While an address is refused after repeated failures its hellos are not checked at all.
    if (_admission.login_blocked(state->client_host)) {
        _admission.refuse_login(state, false);
        return false;
    }
    std::uint64_t generation = 0;
    if (!_admission.check_password(text_member(msg, "password"), generation)) {
        _admission.login_failed(state->client_host);
        _admission.refuse_login(state, true);
        return false;
    }
    const std::string operator_name = shown_name(text_member(msg, "operator_name"));
    const bool locks_passed = !operator_name.empty() && supersede_older_logins(state, operator_name);
    // The name is the client's before it counts: whoever reads the clients logged in reads them by
    // the names they gave.
    bool renamed = false;
    if (!operator_name.empty()) {
        std::lock_guard lock(state->selection_lock);
        renamed = state->operator_name != operator_name;
        state->operator_name = operator_name;
        state->named.store(true);
    }
    if (!_admission.log_in(state)) return refuse_at_limit(state);
    state->auth_generation.store(generation);
    state->auth_ok.store(true);
    // A password that changed since the digest was read revokes this grant as well.
    if (!_admission.is_authorised(*state)) {
        _admission.refuse_login(state, true);
        return false;
    }
    _admission.login_succeeded(state->client_host);
    announce(*state);

    if (!operator_name.empty()) _snapshot.changed();  // it names the client's locks
    // A client that logs in again under another name may hold a tracker already.
    if (renamed || locks_passed) _outside.tracker_locks_changed();
    if (locks_passed) _clients.broadcast_server_state();
    LOG.info("Remote client {} logged in as {}", state->client_id,
             operator_name.empty() ? std::string("an operator without a name") : "'" + operator_name + "'");
    send_message(state, core::JsonObject{{"type", MessageType::ACK}, {"message", "hello"}});
    _clients.send_list_and_state(state);
    return true;
}

bool ServerCommands::supersede_older_logins(const ClientPtr& state, const std::string& operator_name) {
    std::string selected;
    {
        std::lock_guard lock(state->selection_lock);
        selected = core::strip_text(state->tracker);
    }
    bool took_over = !selected.empty();
    bool passed_any = false;
    for (const ClientPtr& older : _clients.copy()) {
        if (older == state || older->client_host != state->client_host || !_admission.is_authorised(*older) ||
            older->evicted.load())
            continue;
        std::string older_tracker;
        {
            std::lock_guard lock(older->selection_lock);
            if (older->operator_name != operator_name) continue;
            older_tracker = older->tracker;
            if (!took_over) older->tracker.clear();
        }
        if (!took_over) {
            took_over = true;
            const std::vector<std::string> passed = _snapshot.pass_locks(older, state);
            {
                std::lock_guard lock(state->selection_lock);
                state->tracker = older_tracker;
            }
            for (const std::string& tracker : passed)
                LOG.info("Remote tracker '{}' passed from {} to {}", tracker, older->client_id,
                         state->client_id);
            passed_any = !passed.empty();
        }
        // Told why before it closes, in case it is a second live tablet under the same name rather
        // than one that has gone; then its queue is flushed, which takes no time where the peer has
        // gone. Marked only once its locks have passed, so its own thread never releases them first.
        send_last_message(older, core::JsonObject{{"type", MessageType::ERROR},
                                                  {"message", "replaced by a new login of '" + operator_name +
                                                                  "' from this address"}});
        older->superseded.store(true);
        older->evicted.store(true);
        _admission.hand_over(*older, state);
        LOG.info("Remote {} superseded by a new login from {}", who(*older), state->client_id);
        older->waker.wake();
    }
    return passed_any;
}

bool ServerCommands::refuse_at_limit(const ClientPtr& state) {
    send_message(state,
                 core::JsonObject{{"type", MessageType::ERROR}, {"message", "Max client limit reached."}});
    _outside.log("Remote client rejected (limit reached): " + state->client_id);
    return false;
}

}  // namespace spotwright::remote
