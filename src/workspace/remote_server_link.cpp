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

void RemoteServerLink::set_tracker_state(const tracking::canvas::TrackerPositions& positions,
                                         const core::OrderedMap<QString, std::int64_t>* rises) {
    core::JsonObject position_record;
    for (const auto& [name, at] : positions)
        position_record.set(name.toStdString(), core::JsonArray{at.x(), at.y()});
    std::optional<core::JsonObject> rise_record;
    if (rises != nullptr) {
        rise_record.emplace();
        for (const auto& [name, rise] : *rises) rise_record->set(name.toStdString(), rise);
    }
    set_runtime_state(position_record, std::nullopt, rise_record, std::nullopt);
}

}  // namespace spotwright::workspace
