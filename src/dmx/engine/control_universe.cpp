/*
 * Chooses one driving source among the senders of a universe and assembles its packets into a
 * frame. Each packet first expires silent sources, then updates the sender's entry, decides
 * whether that sender drives, and copies its slots only if it does. What is known of the driver is
 * kept apart from the source table, so a status can still name a driver whose entry has been
 * dropped. Reading a status removes no source from the table; it compares times itself. Log texts
 * are gathered in local strings under the mutex and written by the public methods afterwards.
 */
#include "dmx/engine/control_universe.h"

#include <algorithm>

#include "core/log/log.h"

namespace spotwright::dmx::engine {

namespace {

auto& LOG = core::log::get_logger("dmx.engine");

// A source without a priority ranks as 0, so sources that carry none all tie and the strict
// comparisons below leave the present driver in place.
int priority_of(const std::optional<int>& priority) {
    return priority.value_or(0);
}

}  // namespace

// _timeout is worked out from the member _protocol, as the parameter has been moved from by then;
// _protocol must stay declared before it. Any protocol other than "sacn" gets the Art-Net
// time-out, and an empty clock falls back to steady_clock.
ControlUniverse::ControlUniverse(std::string protocol, int universe, Clock clock)
    : _protocol(std::move(protocol)),
      _universe(universe),
      _clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      _timeout(_protocol == "sacn" ? SACN_SOURCE_TIMEOUT : ARTNET_SOURCE_TIMEOUT) {}

std::string ControlUniverse::_label() const {
    return (_protocol == "sacn" ? std::string("sACN") : std::string("Art-Net")) + " universe " +
           std::to_string(_universe);
}

std::string ControlUniverse::_named(const Source& source) {
    if (!source.priority) return source.name;
    return source.name + " (priority " + std::to_string(*source.priority) + ")";
}

// A source goes at exactly its time-out: in sACN, one last heard 2500 ms ago is dropped and one
// heard 2499 ms ago stays. _driver may then name a key no longer in the table, so look it up
// before use.
void ControlUniverse::_expire(std::chrono::steady_clock::time_point now) {
    for (auto it = _sources.begin(); it != _sources.end();)
        it = now - it->second.last_seen >= _timeout ? _sources.erase(it) : std::next(it);
}

bool ControlUniverse::_make_room(const ControlPacket& packet, std::chrono::steady_clock::time_point now,
                                 std::string& warning) {
    if (_sources.size() < MAX_SOURCES) return true;
    // The lowest priority tracked; of several, the one heard longest ago.
    auto lowest = _sources.begin();
    for (auto it = std::next(_sources.begin()); it != _sources.end(); ++it) {
        const int priority = priority_of(it->second.priority), low = priority_of(lowest->second.priority);
        if (priority < low || (priority == low && it->second.last_seen < lowest->second.last_seen))
            lowest = it;
    }
    // Only a strictly higher priority makes room. With the lowest tracked at 100, a newcomer at
    // 100 is refused and one at 101 replaces it; otherwise equal sources would keep pushing each
    // other out.
    if (priority_of(packet.priority) > priority_of(lowest->second.priority)) {
        _sources.erase(lowest);
        return true;
    }
    // The optional is empty until the first refusal, which is therefore logged at once.
    if (!_full_logged_at || now - *_full_logged_at >= FULL_TABLE_LOG_INTERVAL) {
        _full_logged_at = now;
        const Source refused{std::string(packet.source_name), packet.priority, now};
        warning = "DmxEngine: control " + _label() + ": " + std::to_string(MAX_SOURCES) +
                  " sources already send, the most it follows; " + _named(refused) +
                  " and any other source of no higher priority are ignored";
    }
    return false;
}

// The first late source opens the interval and resets both counters. With a limit of 3, the fourth
// and later ones in it are only counted.
bool ControlUniverse::_tell_second_source(std::chrono::steady_clock::time_point now) {
    if (!_second_since) {
        _second_since = now;
        _second_told = 0;
        _second_counted = 0;
    }
    if (_second_told < SECOND_SOURCES_TOLD) {
        ++_second_told;
        return true;
    }
    ++_second_counted;
    return false;
}

std::string ControlUniverse::_close_second_sources(std::chrono::steady_clock::time_point now) const {
    if (!_second_since || now - *_second_since < SECOND_SOURCE_LOG_INTERVAL) return {};
    // Reset even when nothing was counted, so that the next late source opens a new interval and
    // is named again.
    _second_since.reset();
    if (_second_counted == 0) return {};
    std::string line = "DmxEngine: control " + _label() + ": " + std::to_string(_second_counted) +
                       " more sources sent too within the last minute";
    const auto driver = _driver && !_driver_ended ? _sources.find(*_driver) : _sources.end();
    if (driver != _sources.end()) line += "; only " + _named(driver->second) + " drives it";
    return line;
}

void ControlUniverse::take(const ControlPacket& packet) {
    const auto now = _clock();
    std::string info, warning, counted;
    {
        std::lock_guard lock(_mutex);
        // Must come before the lookups: it frees room in a full table and removes a silent driver,
        // so that this very packet may take over. It can also drop the sender's own old entry,
        // which then counts as newly appeared.
        _expire(now);
        counted = _close_second_sources(now);
        const bool is_driver = _driver && *_driver == packet.source;
        auto found = _sources.find(packet.source);
        if (packet.stream_terminated) {
            // Its data counts no more; the next source to send takes over at once.
            if (found != _sources.end()) _sources.erase(found);
            // _driver_ended is set by the first end packet, so repeated ones log nothing more.
            // _driver stays set, which lets the status report Lost with the source's name.
            if (is_driver && !_driver_ended) {
                _driver_ended = now;
                warning = "DmxEngine: control " + _label() + ": " + _driver_name + " ended its stream";
            }
        } else if (found == _sources.end() && !_make_room(packet, now, warning)) {
            // Turned away: the table is full of sources of no lower priority.
        } else {
            const bool appeared = found == _sources.end();
            if (appeared) found = _sources.emplace(std::string(packet.source), Source{}).first;
            Source& source = found->second;
            if (source.name != packet.source_name) source.name.assign(packet.source_name);
            source.priority = packet.priority;
            source.last_seen = now;

            // A key in _driver is not enough: the source must still be in the table and must not
            // have ended its stream.
            const bool driver_live = _driver && !_driver_ended && _sources.count(*_driver) > 0;
            bool drives = false;
            if (is_driver && driver_live) {
                drives = true;
            } else if (driver_live) {
                drives = priority_of(source.priority) > priority_of(_sources.find(*_driver)->second.priority);
            } else {
                // Nobody drives: the first packet of a source of the highest priority heard takes it.
                drives = std::all_of(_sources.begin(), _sources.end(), [&](const auto& other) {
                    return priority_of(other.second.priority) <= priority_of(source.priority);
                });
            }
            if (drives) {
                // A driver that returns after a silence, with nobody having replaced it, comes
                // through here without a log line and keeps its channel count.
                if (!is_driver) {
                    if (driver_live) {
                        warning = "DmxEngine: control " + _label() + ": " + _named(source) +
                                  " takes control from " + _named(_sources.find(*_driver)->second);
                    } else if (_driver) {
                        warning = "DmxEngine: control " + _label() + ": " + _named(source) +
                                  " takes control; " + _driver_name + " has gone";
                    } else {
                        info = "DmxEngine: control " + _label() + ": " + _named(source) + " drives it";
                    }
                    // Assigned only after the messages above, which still look up the previous
                    // driver by its key.
                    _driver = std::string(packet.source);
                    // _frame is not cleared, so only its first _channels slots belong to the new
                    // driver.
                    _channels = 0;  // what the previous source sent counts no more
                }
                _driver_name = source.name;
                _driver_priority = source.priority;
                _driver_seen = now;
                _driver_ended.reset();
                const std::size_t count = std::min(packet.data.size(), _frame.size());
                std::copy_n(packet.data.begin(), count, _frame.begin());
                // The count only grows while one source drives: after a packet of 512 slots, one
                // of 24 renews slots 1 to 24 and leaves the count at 512.
                _channels = std::max(_channels, static_cast<int>(count));
            } else if (appeared && _tell_second_source(now)) {
                warning =
                    "DmxEngine: control " + _label() + ": a second source, " + _named(source) + ", sends too";
                if (driver_live)
                    warning += "; only " + _named(_sources.find(*_driver)->second) + " drives it";
            }
        }
    }
    if (!counted.empty()) LOG.warning("{}", counted);
    if (!warning.empty()) LOG.warning("{}", warning);
    if (!info.empty()) LOG.info("{}", info);
}

ControlInputStatus ControlUniverse::status() const {
    const auto now = _clock();
    std::string counted;
    ControlInputStatus status = _status(now, counted);
    if (!counted.empty()) LOG.warning("{}", counted);
    return status;
}

ControlInputStatus ControlUniverse::_status(std::chrono::steady_clock::time_point now,
                                            std::string& counted) const {
    std::lock_guard lock(_mutex);
    // Done here as well as in take(), so that the count is still logged when packets have stopped
    // coming.
    counted = _close_second_sources(now);
    ControlInputStatus status;
    status.state = ControlInputStatus::State::Waiting;
    status.protocol = _protocol;
    status.universe = _universe;
    for (const auto& source : _sources) {
        // Silent sources stay in the table until the next packet expires them, so they are
        // filtered out here by the same limit.
        if (now - source.second.last_seen < _timeout) ++status.sources;
    }
    if (!_driver) return status;
    status.frame = _frame;
    status.channels = _channels;
    status.source = _driver_name;
    status.priority = _driver_priority;
    if (_driver_ended) {
        status.state = ControlInputStatus::State::Lost;
        status.since = *_driver_ended;
    } else {
        // For a silent driver, since is the time of its last packet and not the moment the
        // time-out passed, so the age of a lost sACN source starts at 2.5 s.
        status.state = now - _driver_seen >= _timeout ? ControlInputStatus::State::Lost
                                                      : ControlInputStatus::State::Receiving;
        status.since = _driver_seen;
    }
    status.age = now - status.since;
    return status;
}

}  // namespace spotwright::dmx::engine
