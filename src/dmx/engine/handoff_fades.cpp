#include "dmx/engine/handoff_fades.h"

#include <chrono>

namespace spotwright::dmx::engine {

HandoffFades::HandoffFades(std::function<double()> monotonic_clock) : _clock(std::move(monotonic_clock)) {}

double HandoffFades::now() const {
    if (_clock) return _clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool HandoffFades::start(std::string_view fx_id, const LogicalRecord* snapshot, double duration) {
    if (!snapshot || snapshot->empty()) return false;
    _fades[std::string(fx_id)] = HandoffFade{*snapshot, now(), duration};
    return true;
}

void HandoffFades::erase(std::string_view fx_id) {
    if (const auto found = _fades.find(fx_id); found != _fades.end()) _fades.erase(found);
}

void HandoffFades::keep_only(const std::set<std::string>& ids) {
    std::erase_if(_fades, [&](const auto& item) { return !ids.count(item.first); });
}

std::set<int> HandoffFades::universes(const std::map<std::string, int>& fixture_universes) const {
    std::set<int> universes;
    for (const auto& [fixture_id, fade] : _fades) {
        const auto found = fixture_universes.find(fixture_id);
        if (found != fixture_universes.end()) universes.insert(found->second);
    }
    return universes;
}

}  // namespace spotwright::dmx::engine
