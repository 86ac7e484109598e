#include "remote/server/client_table.h"

#include <algorithm>

#include "core/text.h"

namespace spotwright::remote {

ClientTable::ClientTable(ServerAdmission& admission, ServerSnapshot& snapshot, ServerOutside& outside)
    : _admission(admission), _snapshot(snapshot), _outside(outside) {}

std::optional<std::size_t> ClientTable::add(const ClientPtr& state, const ServerRun& run) {
    std::lock_guard lock(_lock);
    // Under the table's lock: the end of the run empties the table after marking it stopped.
    if (run.stopped.load() || state->evicted.load()) return std::nullopt;
    state->order = ++_registered;
    _clients[state->client_id] = state;
    state->listed.store(true);
    return _clients.size();
}

std::size_t ClientTable::remove(const ClientPtr& state) {
    std::lock_guard lock(_lock);
    const auto found = _clients.find(state->client_id);
    if (found != _clients.end() && found->second == state) _clients.erase(found);
    state->listed.store(false);
    return _clients.size();
}

std::vector<ClientPtr> ClientTable::take_all() {
    std::map<std::string, ClientPtr> clients;
    {
        std::lock_guard lock(_lock);
        clients.swap(_clients);
        for (const auto& [id, state] : clients) state->listed.store(false);
    }
    std::vector<ClientPtr> out;
    out.reserve(clients.size());
    for (auto& [id, state] : clients) out.push_back(std::move(state));
    return out;
}

std::vector<ClientPtr> ClientTable::copy() const {
    std::vector<ClientPtr> out;
    std::lock_guard lock(_lock);
    out.reserve(_clients.size());
    for (const auto& [id, state] : _clients) out.push_back(state);
    return out;
}

std::vector<ClientPtr> ClientTable::in_connection_order() const {
    std::vector<std::pair<std::uint64_t, ClientPtr>> entries;
    {
        std::lock_guard lock(_lock);
        entries.reserve(_clients.size());
        for (const auto& [id, state] : _clients) entries.emplace_back(state->order, state);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ClientPtr> out;
    out.reserve(entries.size());
    for (auto& [order, state] : entries) out.push_back(std::move(state));
    return out;
}

void ClientTable::broadcast_tracker_list() {
    const Line list = _snapshot.lines(_outside.tracker_names()).first;
    for (const auto& state : copy()) {
        if (_admission.is_authorised(*state)) send_line(state, list);
    }
}

void ClientTable::broadcast_server_state() {
    // Nothing is built here: each session builds (or shares) the state when it is its turn to send.
    for (const auto& state : copy()) {
        if (_admission.is_authorised(*state)) want_state(state);
    }
}

void ClientTable::send_list_and_state(const ClientPtr& state) {
    send_line(state, _snapshot.lines(_outside.tracker_names()).first);
    want_state(state);
}

bool ClientTable::clear_missing_selections(const std::set<std::string>& names) {
    bool changed = false;
    for (const auto& state : copy()) {
        std::lock_guard lock(state->selection_lock);
        const std::string selected = core::strip_text(state->tracker);
        if (!selected.empty() && !names.contains(selected)) {
            state->tracker.clear();
            changed = true;
        }
    }
    return changed;
}

}  // namespace spotwright::remote
