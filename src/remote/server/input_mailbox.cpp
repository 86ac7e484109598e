#include "remote/server/input_mailbox.h"

#include <algorithm>

namespace spotwright::remote {

std::int64_t saturated_rise(std::int64_t rise) {
    return std::clamp(rise, RISE_SUM_MIN, RISE_SUM_MAX);
}

bool InputMailbox::put(const ClientPtr& state, const std::string& tracker,
                       const std::optional<std::pair<double, double>>& move, std::int64_t rise) {
    bool enlist = false;
    {
        std::lock_guard lock(state->input_lock);
        InputSlot* slot = nullptr;
        for (auto& candidate : state->input_slots) {
            if (candidate.tracker == tracker) slot = &candidate;
        }
        if (slot == nullptr) {
            slot = &state->input_slots.emplace_back();
            slot->tracker = tracker;
        }
        if (move) {
            slot->has_move = true;
            slot->nx = move->first;
            slot->ny = move->second;
        } else {
            slot->has_rise = true;
            slot->rise = saturated_rise(slot->rise + rise);
        }
        enlist = !state->input_queued;
        state->input_queued = true;
    }
    // The mailbox's lock only once per client and delivery, however fast the client sends.
    if (!enlist) return false;
    std::lock_guard lock(_lock);
    _clients.push_back(state);
    const bool post = !_delivery_posted;
    _delivery_posted = true;
    return post;
}

std::vector<InputMailbox::Delivery> InputMailbox::take() {
    std::vector<ClientPtr> clients;
    {
        std::lock_guard lock(_lock);
        clients.swap(_clients);
        _delivery_posted = false;
    }
    std::vector<Delivery> deliveries;
    deliveries.reserve(clients.size());
    for (const auto& state : clients) {
        Delivery delivery{state, {}};
        {
            std::lock_guard lock(state->input_lock);
            delivery.filled.swap(state->input_slots);
            state->input_queued = false;
        }
        deliveries.push_back(std::move(delivery));
    }
    return deliveries;
}

}  // namespace spotwright::remote
