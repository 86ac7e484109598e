#include "workspace/remote_server_link.h"

namespace spotwright::workspace {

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
