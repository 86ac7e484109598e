// The control universe as the external mappings read it: the frame of the one source that drives
// it, built up from that source's packets, and whether that source is still sending.
//
// One source drives at a time. sACN: the source of the highest priority; of sources of equal
// priority, the one already driving keeps it. Art-Net has no priority: the first source heard keeps
// it (an IP lock). The packets of every other source are ignored. A source counts as gone once it
// has sent nothing for its protocol's source time-out, or, in sACN, has ended its stream; the next
// packet of another source then takes over. A source that appears while another drives is logged:
// the first few of a minute by name, the rest as one count at the end of that minute, so a sender
// that changes its identity on every packet cannot push the hand-over lines out of the log.
// At most MAX_SOURCES are followed at once; a busy universe keeps those of the highest priority.
//
// A packet may carry fewer than 512 slots: it sets the slots it carries and the others keep their
// last value, and the status tells how many channels the driving source has sent at all, so that
// a slot never received reads as no value rather than as 0.
//
// Threads: take() runs on the receive thread, status() on the engine's thread; one mutex guards the
// state, and log lines are written after it is released.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "dmx/engine/transport.h"

namespace spotwright::dmx::engine {

// What the control input is doing, as the engine's thread reads it.
struct ControlInputStatus {
    enum class State {
        NotRunning,  // no control receiver
        Waiting,     // running; no source has sent yet
        Receiving,   // a source drives it
        Lost,        // the source that drove it went silent or ended its stream
    };
    State state = State::NotRunning;
    std::string protocol;  // "artnet" or "sacn"; empty while not running
    int universe = 0;
    // Channels 1..channels of frame came from the driving source (Receiving, Lost); 0 before any.
    DmxFrame frame{};
    int channels = 0;
    // The source that drives it, or drove it last, as the operator knows it; empty before any.
    std::string source;
    std::optional<int> priority;
    // The driving source's last packet (Receiving), or when it went silent (Lost), and how long ago.
    std::chrono::steady_clock::time_point since{};
    std::chrono::steady_clock::duration age{};
    int sources = 0;  // the sources heard within their time-out
};

class ControlUniverse {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // E1.31's network data loss time-out; Art-Net's, where a console may send only every 4 s while
    // nothing changes, is its merge release time.
    static constexpr std::chrono::milliseconds SACN_SOURCE_TIMEOUT{2500};
    static constexpr std::chrono::milliseconds ARTNET_SOURCE_TIMEOUT{10000};
    // Sources tracked at once. With the table full, a new source of a higher priority than the
    // lowest tracked takes that one's place; the packets of any other are ignored until one times
    // out, which is logged at most once per interval.
    static constexpr std::size_t MAX_SOURCES = 16;
    static constexpr std::chrono::seconds FULL_TABLE_LOG_INTERVAL{60};
    // Sources that appear while another drives: this many lines per interval, then one count.
    static constexpr int SECOND_SOURCES_TOLD = 3;
    static constexpr std::chrono::seconds SECOND_SOURCE_LOG_INTERVAL{60};

    // `protocol` is "artnet" or "sacn"; `clock` tells the time of every packet and read.
    ControlUniverse(std::string protocol, int universe, Clock clock);

    // Receive thread: one accepted packet of the universe.
    void take(const ControlPacket& packet);
    // Engine thread.
    ControlInputStatus status() const;
    std::chrono::milliseconds source_timeout() const { return _timeout; }

private:
    struct Source {
        std::string name;
        std::optional<int> priority;
        std::chrono::steady_clock::time_point last_seen;
    };
    // Drops the sources silent for the time-out. Requires _mutex.
    void _expire(std::chrono::steady_clock::time_point now);
    // Whether a source not yet tracked may be: true when the table has room or room was made by
    // dropping its lowest source; false, with `warning` set when it is time to say so, when not.
    // Requires _mutex.
    bool _make_room(const ControlPacket& packet, std::chrono::steady_clock::time_point now,
                    std::string& warning);
    // A source appeared that does not drive: true when it is one of the interval's first few, to
    // be named; otherwise it is counted. Requires _mutex.
    bool _tell_second_source(std::chrono::steady_clock::time_point now);
    // Closes the interval of second-source lines once it has passed, giving the line that counts
    // those it did not name; empty when there is none. Requires _mutex.
    std::string _close_second_sources(std::chrono::steady_clock::time_point now) const;
    // The status at `now`, with the line that closes a passed interval of second sources.
    ControlInputStatus _status(std::chrono::steady_clock::time_point now, std::string& counted) const;
    std::string _label() const;  // "sACN universe 10"
    static std::string _named(const Source& source);

    const std::string _protocol;
    const int _universe;
    const Clock _clock;
    const std::chrono::milliseconds _timeout;

    mutable std::mutex _mutex;                            // guards everything below
    std::map<std::string, Source, std::less<>> _sources;  // by source key, within their time-out
    std::optional<std::string> _driver;                   // the key of the source that drives or drove last
    std::string _driver_name;
    std::optional<int> _driver_priority;
    std::chrono::steady_clock::time_point _driver_seen{};
    std::optional<std::chrono::steady_clock::time_point> _driver_ended;  // it ended its stream then
    DmxFrame _frame{};
    int _channels = 0;
    std::optional<std::chrono::steady_clock::time_point> _full_logged_at;  // the last full-table line
    // The interval of second-source lines that is open, how many it named and how many it counted.
    // Mutable: whoever reads the status closes an interval that has passed.
    mutable std::optional<std::chrono::steady_clock::time_point> _second_since;
    mutable int _second_told = 0;
    mutable long long _second_counted = 0;
};

}  // namespace spotwright::dmx::engine
