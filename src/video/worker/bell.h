// A doorbell: an eventfd that one side rings and the other waits on, between two threads or, inherited
// by a child, between a receiver thread and its worker. Ringing never blocks; rings that come while
// nobody waits are kept until the next wait (or clear) takes them, so none is lost.
#pragma once

#include <initializer_list>

namespace spotwright::video::worker {

class Bell {
public:
    Bell() = default;
    // A new bell (close-on-exec, non-blocking). Throws std::system_error when the system refuses it.
    static Bell create();
    // Takes over an inherited descriptor; close-on-exec is set on it.
    static Bell adopt(int fd);

    Bell(Bell&& other) noexcept;
    Bell& operator=(Bell&& other) noexcept;
    Bell(const Bell&) = delete;
    Bell& operator=(const Bell&) = delete;
    ~Bell();

    bool valid() const { return _fd >= 0; }
    int fd() const { return _fd; }
    // Any thread or process holding the bell.
    void ring() const;
    // Takes the rings that came so far; never waits.
    void clear() const;
    // Waits until the bell has rung or `seconds` have passed (below 0: no limit), and takes the rings.
    // True when it had rung.
    bool wait(double seconds) const;
    void close();

private:
    int _fd = -1;
};

// Waits until one of `fds` is readable or `seconds` have passed (below 0: no limit); negative entries
// are skipped. Nothing is read. A wait interrupted by a signal returns early, as a wait may.
void wait_readable(std::initializer_list<int> fds, double seconds);

}  // namespace spotwright::video::worker
