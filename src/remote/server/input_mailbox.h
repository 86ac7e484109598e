// The moves and rises of the clients on their way to the GUI thread: one newest-wins slot per
// (client, tracker). A session fills its slot and the first filling since the last delivery asks for
// one, so a flood of moves never grows the GUI thread's queue; rises pending together are summed.
// Any thread; it locks itself, and each client's slots lie under the record's own input lock.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remote/server/server_client.h"

namespace spotwright::remote {

// A rise reaches the GUI thread as an int: each delta and each sum of deltas saturates at its ends.
inline constexpr std::int64_t RISE_SUM_MIN = std::numeric_limits<int>::min();
inline constexpr std::int64_t RISE_SUM_MAX = std::numeric_limits<int>::max();

class InputMailbox {
public:
    // The filled slots of one client, in the order they were filled.
    struct Delivery {
        ClientPtr client;
        std::vector<InputSlot> filled;
    };

    // Fills the slot of (client, tracker) with the move, or adds the rise to it. True when no
    // delivery was pending: the caller posts one.
    bool put(const ClientPtr& state, const std::string& tracker,
             const std::optional<std::pair<double, double>>& move, std::int64_t rise);
    // Every filled slot, taken out; the next put asks for a delivery again.
    std::vector<Delivery> take();

private:
    std::mutex _lock;                 // guards the members below
    std::vector<ClientPtr> _clients;  // clients with filled slots, in the order they filled them
    bool _delivery_posted = false;
};

// The rise within RISE_SUM_MIN..RISE_SUM_MAX.
std::int64_t saturated_rise(std::int64_t rise);

}  // namespace spotwright::remote
