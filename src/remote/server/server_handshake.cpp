// The front half of the control-message handler: the message type, the hello handshake (protocol
// and application versions, the shared password, the operator name) and the authentication gate.
#include <algorithm>
#include <cctype>

#include "core/app_paths.h"
#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"
#include "remote/server/server_fields.h"

namespace spotwright::remote {
namespace {

using detail::text_member;

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

core::JsonObject error_reply(const char* code, const std::string& message) {
    return core::JsonObject{{"type", MessageType::ERROR}, {"code", code}, {"message", message}};
}

}  // namespace

bool RemoteTrackerServer::_handle_client_message(const std::string& client_id, const ClientPtr& state,
                                                 const core::JsonObject& msg) {
    const std::string type = lower_ascii(core::strip_text(text_member(msg, "type")));
    if (type == MessageType::HELLO) return _handle_hello(client_id, state, msg);
    if (!_is_authorised(*state)) {
        _send_client(state, error_reply(ErrorCode::AUTH_REQUIRED, "Authentication required."));
        return false;
    }
    if (type == MessageType::LIST_TRACKERS) {
        _send_list_and_state(state);
        return true;
    }
    return _handle_command(client_id, state, type, msg);
}

bool RemoteTrackerServer::_handle_hello(const std::string& client_id, const ClientPtr& state,
                                        const core::JsonObject& msg) {
    const core::Json* protocol = msg.find("protocol_version");
    if (protocol != nullptr && !protocol->is_null()) {
        // A value without an integer form throws; the session loop ends the session without a reply.
        if (core::to_int(*protocol) != PROTOCOL_VERSION) {
            _send_client(state,
                         error_reply(ErrorCode::PROTOCOL_MISMATCH,
                                     "Protocol version mismatch: server=" + std::to_string(PROTOCOL_VERSION) +
                                         ", client=" + core::display_text(*protocol)));
            return false;
        }
    }

    const std::string app_version = text_member(msg, "app_version");
    if (!app_version.empty() && !app_versions_compatible(core::app_paths::APP_VERSION, app_version)) {
        _send_client(state, error_reply(ErrorCode::VERSION_MISMATCH,
                                        version_mismatch_message(core::app_paths::APP_VERSION, app_version)));
        emit log(QString::fromStdString(std::string("Remote client rejected (version mismatch): server=") +
                                        core::app_paths::APP_VERSION + " client=" + app_version));
        return false;
    }

    // While an address is refused after repeated failures its hellos are not checked at all.
    std::uint64_t generation = 0;
    const bool blocked = _login_blocked(state->client_host);
    const bool accepted = !blocked && _check_password_generation(text_member(msg, "password"), generation);
    if (accepted) {
        state->auth_generation.store(generation);
        state->auth_ok.store(true);
    }
    // A password that changed since the digest was read revokes this grant as well.
    if (!accepted || !_is_authorised(*state)) {
        if (!blocked && !accepted) _login_failed(state->client_host);
        _send_client(state, error_reply(ErrorCode::AUTH_FAILED, "Invalid remote password."));
        emit log(QString::fromStdString("Remote client auth failed: " + client_id));
        return false;
    }
    _login_succeeded(state->client_host);

    const std::string operator_name = core::strip_text(text_member(msg, "operator_name"));
    if (!operator_name.empty()) {
        std::lock_guard lock(_clients_lock);
        state->operator_name = operator_name;
    }
    _send_client(state, core::JsonObject{{"type", MessageType::ACK}, {"message", "hello"}});
    _send_list_and_state(state);
    return true;
}

void RemoteTrackerServer::_send_list_and_state(const ClientPtr& state) {
    core::JsonArray names;
    for (auto& name : _trackers()) names.emplace_back(std::move(name));
    _send_client(state,
                 core::JsonObject{{"type", MessageType::TRACKER_LIST}, {"trackers", std::move(names)}});
    _send_client(state, _build_server_state_message());
}

}  // namespace spotwright::remote
