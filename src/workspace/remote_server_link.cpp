#include "workspace/remote_server_link.h"

#include "core/loose_values.h"

namespace spotwright::workspace {

int RemoteServerLink::client_count() const {
    const core::JsonObject record = diagnostics();
    const core::Json* count = record.find("client_count");
    return count != nullptr ? static_cast<int>(core::loose_int(*count).value_or(0)) : 0;
}

std::string RemoteServerLink::listen_problem() const {
    const core::JsonObject record = diagnostics();
    const core::Json* problem = record.find("listen_problem");
    return problem != nullptr && problem->is_string() ? problem->as_string() : std::string();
}

}  // namespace spotwright::workspace
