/*
 * Default answers about the server's clients and its failure to listen, each read from a new
 * diagnostics() record, so a server that fills in that record need not override them.
 */
#include "workspace/remote_server_link.h"

#include "core/loose_values.h"

namespace spotwright::workspace {

int RemoteServerLink::client_count() const {
    const core::JsonObject record = diagnostics();
    // The pointer found leads into the local record, which has to outlive it.
    const core::Json* count = record.find("client_count");
    return count != nullptr ? static_cast<int>(core::loose_int(*count).value_or(0)) : 0;
}

QStringList RemoteServerLink::operator_names() const {
    const core::JsonObject record = diagnostics();
    const core::Json* clients = record.find("clients");
    QStringList names;
    if (clients == nullptr || !clients->is_array()) return names;
    for (const core::Json& client : clients->as_array()) {
        const core::Json* name = client.is_object() ? client.find("operator") : nullptr;
        // A client without a text name still adds an empty entry, so two clients, one unnamed,
        // give two entries.
        names.push_back(name != nullptr && name->is_string()
                            ? QString::fromStdString(name->as_string()).trimmed()
                            : QString());
    }
    return names;
}

std::string RemoteServerLink::listen_problem() const {
    const core::JsonObject record = diagnostics();
    const core::Json* problem = record.find("listen_problem");
    // On an empty answer after a failed start, RemoteRuntime::sync words its own problem from the
    // port.
    return problem != nullptr && problem->is_string() ? problem->as_string() : std::string();
}

}  // namespace spotwright::workspace
