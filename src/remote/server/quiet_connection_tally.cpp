/*
 * Counts connections per host in windows that open with the host's first count and close _window_s
 * later. While windows are open, _next_due holds the earliest close, which lets take_due return
 * without a scan until then.
 */
#include "remote/server/quiet_connection_tally.h"

#include <algorithm>

namespace spotwright::remote {

void QuietConnectionTally::count(const std::string& host, double now) {
    std::lock_guard lock(_mutex);
    auto [place, opened] = _windows.try_emplace(host, Window{now, 0});
    ++place->second.connections;
    // When this is the only window, _next_due may be left over from windows already taken, so it
    // is overwritten rather than compared.
    if (opened) _next_due = _windows.size() == 1 ? now + _window_s : std::min(_next_due, now + _window_s);
}

std::vector<QuietConnectionTally::Count> QuietConnectionTally::take_due(double now) {
    std::vector<Count> due;
    std::lock_guard lock(_mutex);
    if (_windows.empty() || now < _next_due) return due;
    bool any_left = false;
    double next = 0.0;
    for (auto it = _windows.begin(); it != _windows.end();) {
        const double closes = it->second.opened + _window_s;
        if (closes <= now) {
            due.push_back({it->first, it->second.connections});
            it = _windows.erase(it);
            continue;
        }
        // With 60 s windows opened at 0 and 30, a call at 60 takes the first and leaves 90 here.
        next = any_left ? std::min(next, closes) : closes;
        any_left = true;
        ++it;
    }
    _next_due = next;
    return due;
}

std::vector<QuietConnectionTally::Count> QuietConnectionTally::take_all() {
    std::vector<Count> all;
    std::lock_guard lock(_mutex);
    for (const auto& [host, window] : _windows) all.push_back({host, window.connections});
    _windows.clear();
    return all;
}

}  // namespace spotwright::remote
