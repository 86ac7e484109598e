// The connected clients of the tracker server: the table every session registers in for its life,
// and what goes to all of them at once (the tracker list, the server state). Any thread; it locks
// itself, and sends after letting its lock go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "remote/server/server_admission.h"
#include "remote/server/server_client.h"
#include "remote/server/server_outside.h"
#include "remote/server/server_run.h"
#include "remote/server/server_snapshot.h"

namespace spotwright::remote {

class ClientTable {
public:
    ClientTable(ServerAdmission& admission, ServerSnapshot& snapshot, ServerOutside& outside);

    // Registers the session unless its run stopped or a newer connection pushed it out; the count
    // afterwards, or nothing when it was not registered.
    std::optional<std::size_t> add(const ClientPtr& state, const ServerRun& run);
    // Takes the session out when it is still the one registered under its id; the count afterwards.
    std::size_t remove(const ClientPtr& state);
    // Empties the table (the run ended) and gives what it held.
    std::vector<ClientPtr> take_all();
    std::vector<ClientPtr> copy() const;
    // The registered sessions in the order they registered.
    std::vector<ClientPtr> in_connection_order() const;

    // The tracker list of the supplier's names to every authenticated client.
    void broadcast_tracker_list();
    // Every authenticated client wants the newest server state; each session sends it when due.
    void broadcast_server_state();
    // The tracker list to one client, and the server state when due.
    void send_list_and_state(const ClientPtr& state);
    // Gives up the selections of the trackers not named; true when one went.
    bool clear_missing_selections(const std::set<std::string>& names);

private:
    ServerAdmission& _admission;
    ServerSnapshot& _snapshot;
    ServerOutside& _outside;

    mutable std::mutex _lock;  // guards the members below and the records' order
    std::map<std::string, ClientPtr> _clients;
    std::uint64_t _registered = 0;
};

}  // namespace spotwright::remote
