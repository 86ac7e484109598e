/*
 * Holds two mutex-guarded tables for the whole process, one of universes being sent and one of the
 * nodes subscribed to them, and hands out copies. Each table has a counter raised after a change,
 * so a caller can keep a derived result and compare counters instead of taking the mutex. Such a
 * caller must load the counter before reading the table; a change in between then shows up as a
 * mismatch next time.
 */
#include "dmx/artnet/registries.h"

#include <atomic>
#include <mutex>

namespace spotwright::dmx::artnet {

namespace {

struct ActiveOutputs {
    std::mutex lock;  // guards table
    std::map<std::string, UniverseSet> table;
    std::atomic<uint64_t> generation{0};  // raised after every change of table
};

struct Subscribers {
    std::mutex lock;  // guards table
    std::map<std::string, std::map<Universe, std::set<std::string>>> table;
    std::atomic<uint64_t> generation{0};  // raised after every change of table
};

// Built on first call, which C++ makes thread-safe, so use from another file's static initialiser
// also works.
ActiveOutputs& ACTIVE_OUTPUT_UNIVERSES() {
    static ActiveOutputs instance;
    return instance;
}

Subscribers& SUBSCRIBERS_BY_BIND_IP() {
    static Subscribers instance;
    return instance;
}

}  // namespace

void detail::mark_active_output_universe(const std::string& bind_ip, int64_t universe) {
    Universe uni = detail::normalize_universe(universe);
    auto& reg = ACTIVE_OUTPUT_UNIVERSES();
    std::lock_guard lock(reg.lock);
    // Senders mark the same universe repeatedly; only a first insertion moves the counter, so
    // receivers don't rebuild their cached set for every frame.
    if (reg.table[bind_ip].insert(uni).second) reg.generation += 1;
}

UniverseSet detail::get_active_output_universes(const std::string& bind_ip) {
    auto& reg = ACTIVE_OUTPUT_UNIVERSES();
    std::lock_guard lock(reg.lock);
    auto it = reg.table.find(bind_ip);
    return it == reg.table.end() ? UniverseSet{} : it->second;
}

bool detail::is_active_output_universe_anywhere(int64_t universe) {
    Universe uni = detail::normalize_universe(universe);
    auto& reg = ACTIVE_OUTPUT_UNIVERSES();
    std::lock_guard lock(reg.lock);
    for (const auto& [bind_ip, universes] : reg.table)
        if (universes.count(uni)) return true;
    return false;
}

UniverseSet detail::get_active_output_universes_anywhere() {
    auto& reg = ACTIVE_OUTPUT_UNIVERSES();
    std::lock_guard lock(reg.lock);
    UniverseSet all;
    // The set merges overlaps: {1, 2} on one address and {2, 3} on another give {1, 2, 3}.
    for (const auto& [bind_ip, universes] : reg.table) all.insert(universes.begin(), universes.end());
    return all;
}

uint64_t detail::active_outputs_generation() {
    return ACTIVE_OUTPUT_UNIVERSES().generation.load();
}

void detail::set_subscribers(const std::string& bind_ip, const SubscriberMapping& mapping) {
    std::map<Universe, std::set<std::string>> normalized;
    for (const auto& [universe, addresses] : mapping) {
        std::set<std::string> clean_ips;
        for (const auto& ip : addresses)
            if (!ip.empty()) clean_ips.insert(ip);
        // Pairs are not merged: 5 with a, then 5 with b, leaves only b.
        if (!clean_ips.empty()) normalized[detail::normalize_universe(universe)] = std::move(clean_ips);
    }
    auto& reg = SUBSCRIBERS_BY_BIND_IP();
    {
        std::lock_guard lock(reg.lock);
        reg.table[bind_ip] = std::move(normalized);
    }
    // Raised even when the new map equals the old one; that only costs senders one more resolve.
    reg.generation += 1;
}

std::set<std::string> detail::get_subscribers(const std::string& bind_ip, int64_t universe) {
    Universe uni = detail::normalize_universe(universe);
    auto& reg = SUBSCRIBERS_BY_BIND_IP();
    std::lock_guard lock(reg.lock);
    auto it = reg.table.find(bind_ip);
    if (it == reg.table.end()) return {};
    auto found = it->second.find(uni);
    return found == it->second.end() ? std::set<std::string>{} : found->second;
}

void detail::clear_registries_for(const std::string& bind_ip) {
    {
        auto& reg = ACTIVE_OUTPUT_UNIVERSES();
        std::lock_guard lock(reg.lock);
        // Erasing an absent address changes nothing, so the counter stays.
        if (reg.table.erase(bind_ip)) reg.generation += 1;
    }
    auto& reg = SUBSCRIBERS_BY_BIND_IP();
    {
        std::lock_guard lock(reg.lock);
        reg.table.erase(bind_ip);
    }
    reg.generation += 1;
}

uint64_t detail::subscribers_generation() {
    return SUBSCRIBERS_BY_BIND_IP().generation.load();
}

}  // namespace spotwright::dmx::artnet
