// The two process-wide tables through which ArtDmx senders and the ArtPoll node meet, both keyed by
// the bind address text exactly as given (no parsing: "" and "0.0.0.0" are two keys):
//   - active output universes: the universes senders on a bind address have been handed frames for;
//   - subscribers: per bind address, per universe, the remote nodes that want it.
// Every universe is normalised to 15 bits on the way in. Readers get copies.
//
// Thread-safety: every function may be called from any thread; each table has its own mutex, never
// held together with another lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dmx/artnet/constants.h"

namespace spotwright::dmx::artnet {

using SubscriberMapping = std::vector<std::pair<int64_t, std::vector<std::string>>>;

namespace detail {
void mark_active_output_universe(const std::string& bind_ip, int64_t universe);
UniverseSet get_active_output_universes(const std::string& bind_ip);
// Whether a sender on any bind address of this process outputs the universe.
bool is_active_output_universe_anywhere(int64_t universe);
// The universes senders on every bind address output, and a count of the changes of that set.
UniverseSet get_active_output_universes_anywhere();
uint64_t active_outputs_generation();

// Replaces the bind address's whole subscriber map. Empty addresses are left out, a universe with no
// address left gets no entry, and a later pair of the same normalised universe replaces an earlier one.
void set_subscribers(const std::string& bind_ip, const SubscriberMapping& mapping);
std::set<std::string> get_subscribers(const std::string& bind_ip, int64_t universe);
// Counts every change of the subscriber table, so a sender can keep what it resolved until it moves.
uint64_t subscribers_generation();

// Drops both tables' entries of one bind address (the last release of the shared endpoint).
void clear_registries_for(const std::string& bind_ip);
}  // namespace detail

}  // namespace spotwright::dmx::artnet
