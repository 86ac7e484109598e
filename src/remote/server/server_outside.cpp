/*
 * Passes calls to the supplier and the signals from any thread until a cut ends them for good.
 * Each call is counted in under the mutex, run without it, and counted out again, which wakes a
 * waiting cut. Signals and supplier calls are counted apart because the cut waits for the first
 * without limit and for the second only up to its bound.
 */
#include "remote/server/server_outside.h"

#include "core/log/log.h"
#include "core/text.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

ServerOutside::ServerOutside(TrackerSupplier supplier, Signals events)
    : _supplier(std::move(supplier)), _signals(std::move(events)) {}

bool ServerOutside::enter(std::size_t& calls) {
    std::lock_guard lock(_mutex);
    if (_cut) return false;
    ++calls;
    return true;
}

void ServerOutside::leave(std::size_t& calls) {
    {
        std::lock_guard lock(_mutex);
        --calls;
    }
    _idle.notify_all();
}

template <typename Call>
void ServerOutside::call(std::size_t& calls, Call&& call) {
    if (!enter(calls)) return;
    // The destructor counts the call out even when it throws; otherwise a throwing receiver would
    // leave the cut waiting forever.
    struct Leave {
        ServerOutside& outside;
        std::size_t& calls;
        ~Leave() { outside.leave(calls); }
    } leave{*this, calls};
    call();
}

std::vector<std::string> ServerOutside::tracker_names() {
    std::vector<std::string> kept;
    if (!_supplier) return kept;
    call(_supplier_calls, [&] {
        try {
            for (auto& name : _supplier()) {
                if (!core::strip_text(name).empty()) kept.push_back(std::move(name));
            }
        } catch (...) {
            // All or nothing: names kept before the throw are discarded.
            kept.clear();
            LOG.log_caught(core::log::Level::Debug, "Tracker supplier raised an exception");
        }
    });
    return kept;
}

void ServerOutside::log(const std::string& text) {
    if (_signals.log) call(_signal_calls, [&] { _signals.log(text); });
}

void ServerOutside::clients_changed() {
    // Three changes before clients_delivered() raise one signal: the first sets the flag, the
    // others find it set. Without a receiver the flag stays untouched.
    if (!_signals.clients_waiting || _clients_pending.exchange(true)) return;
    call(_signal_calls, [&] { _signals.clients_waiting(); });
}

void ServerOutside::tracker_locks_changed() {
    if (_signals.tracker_locks_changed) call(_signal_calls, [&] { _signals.tracker_locks_changed(); });
}

void ServerOutside::input_waiting() {
    if (_signals.input_waiting) call(_signal_calls, [&] { _signals.input_waiting(); });
}

// Once the flag is set under the mutex that enter() takes, the counts can only fall. The bound
// starts after the signals have finished, so the whole wait may exceed it.
bool ServerOutside::cut(std::chrono::milliseconds bound) {
    std::unique_lock lock(_mutex);
    _cut = true;
    _idle.wait(lock, [this] { return _signal_calls == 0; });
    return _idle.wait_for(lock, bound, [this] { return _supplier_calls == 0; });
}

}  // namespace spotwright::remote
