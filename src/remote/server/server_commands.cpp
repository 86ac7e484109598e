// The commands of an authenticated client.
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {

bool RemoteTrackerServer::_handle_command(const std::string& /*client_id*/, const ClientPtr& state,
                                          const std::string& type, const core::JsonObject& /*msg*/) {
    _send_client(
        state, core::JsonObject{{"type", MessageType::ERROR}, {"message", "Unknown message type: " + type}});
    return true;
}

}  // namespace spotwright::remote
