#include "remote/server/window_tally.h"

#include <algorithm>

namespace spotwright::remote {

WindowTally::Window& WindowTally::window(const std::string& key, double now) {
    auto [place, opened] = _windows.try_emplace(key, Window{now, 0, 0});
    if (opened) _next_due = _windows.size() == 1 ? now + _window_s : std::min(_next_due, now + _window_s);
    return place->second;
}

void WindowTally::count(const std::string& key, double now) {
    std::lock_guard lock(_mutex);
    ++window(key, now).times;
}

bool WindowTally::count_after(const std::string& key, double now, std::uint64_t told) {
    std::lock_guard lock(_mutex);
    Window& open = window(key, now);
    if (open.told < told) {
        ++open.told;
        return true;
    }
    ++open.times;
    return false;
}

std::vector<WindowTally::Count> WindowTally::take_due(double now) {
    std::vector<Count> due;
    std::lock_guard lock(_mutex);
    if (_windows.empty() || now < _next_due) return due;
    bool any_left = false;
    double next = 0.0;
    for (auto it = _windows.begin(); it != _windows.end();) {
        const double closes = it->second.opened + _window_s;
        if (closes <= now) {
            if (it->second.times > 0) due.push_back({it->first, it->second.times});
            it = _windows.erase(it);
            continue;
        }
        next = any_left ? std::min(next, closes) : closes;
        any_left = true;
        ++it;
    }
    _next_due = next;
    return due;
}

std::vector<WindowTally::Count> WindowTally::take_all() {
    std::vector<Count> all;
    std::lock_guard lock(_mutex);
    for (const auto& [key, window] : _windows) {
        if (window.times > 0) all.push_back({key, window.times});
    }
    _windows.clear();
    return all;
}

}  // namespace spotwright::remote
