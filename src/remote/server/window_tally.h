// Events counted per key over a window (a minute in the server), so that a flood of them costs the
// log one line per key and window instead of one line each: the connections of an address that
// closed without logging in, or one client taking and letting go of one tracker over and over. Any
// thread; the tally locks itself.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace spotwright::remote {

class WindowTally {
public:
    // The count of one key over one window.
    struct Count {
        std::string key;
        std::uint64_t times = 0;
        friend bool operator==(const Count&, const Count&) = default;
    };

    explicit WindowTally(double window_s = 60.0) : _window_s(window_s) {}

    // One more of `key` at `now` (monotonic seconds). The first count of a key opens its window.
    void count(const std::string& key, double now);
    // One more of `key`, of which the first `told` of each window are the caller's to tell of one by
    // one: true for those (they are not counted), false once the rest are counted.
    bool count_after(const std::string& key, double now, std::uint64_t told);
    // The counts of the windows that opened `window_s` or more before `now`, by key, taken out; the
    // next count of such a key opens a new window. A window that counted nothing gives no count.
    // Cheap while nothing is due.
    std::vector<Count> take_due(double now);
    // Every count, due or not, taken out.
    std::vector<Count> take_all();

private:
    struct Window {
        double opened = 0.0;
        std::uint64_t times = 0;  // counted
        std::uint64_t told = 0;   // left to the caller
    };

    // requires _mutex; the key's window, opened at `now` when it had none.
    Window& window(const std::string& key, double now);

    const double _window_s;
    std::mutex _mutex;  // guards the members below
    std::map<std::string, Window> _windows;
    double _next_due = 0.0;  // the earliest close of an open window; meaningless while none is open
};

}  // namespace spotwright::remote
