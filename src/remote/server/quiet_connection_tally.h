// The connections that closed without logging in, counted per peer address over a window (a minute
// in the server), so that a flood of them costs the log one line per address and window instead of
// lines for each. Any thread; the tally locks itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace spotwright::remote {

class QuietConnectionTally {
public:
    // The count of one address over one window.
    struct Count {
        std::string host;
        std::uint64_t connections = 0;
        friend bool operator==(const Count&, const Count&) = default;
    };

    explicit QuietConnectionTally(double window_s = 60.0) : _window_s(window_s) {}

    // One connection from `host` closed at `now` (monotonic seconds). The first count of an address
    // opens its window.
    void count(const std::string& host, double now);
    // The counts of the windows that opened `window_s` or more before `now`, by address, taken out;
    // the next count of such an address opens a new window. Cheap while nothing is due.
    std::vector<Count> take_due(double now);
    // Every count, due or not, taken out.
    std::vector<Count> take_all();

private:
    struct Window {
        double opened = 0.0;
        std::uint64_t connections = 0;
    };

    const double _window_s;
    std::mutex _mutex;  // guards the members below
    std::map<std::string, Window> _windows;
    double _next_due = 0.0;  // the earliest close of an open window; meaningless while none is open
};

}  // namespace spotwright::remote
