// The loop every worker child runs (RTSP, SRT and NDI), as StreamReceiverThread is the one loop of
// their receiver threads. Each pass takes the control messages, idles while no source is configured,
// opens the source when it is not open and runs the kind's own step on it; a kind is its hooks. The
// loop is compiled into the executable (the NDI worker) and into the stream module (the RTSP and SRT
// workers), so it holds plain C++ only.
#pragma once

#include <chrono>
#include <thread>

#include "video/stream/worker_api.h"

namespace spotwright::video::stream {

// Pause of a pass without a configured source, in seconds.
inline constexpr double IDLE_POLL_SECS = 0.05;

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() = 0;  // monotonic seconds
    virtual void sleep(double seconds) = 0;
};

class SteadyClock final : public Clock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

class WorkerLoop {
public:
    WorkerLoop(WorkerChannel& channel, Clock& clock) : _ch(channel), _clock(clock) {}
    virtual ~WorkerLoop() = default;
    WorkerLoop(const WorkerLoop&) = delete;
    WorkerLoop& operator=(const WorkerLoop&) = delete;

    // Reports the start, runs passes until a stop message or until a hook ends the worker, then
    // closes what is still open. Returns 0.
    int run();

protected:
    // The first report, before the first pass.
    virtual void _started() = 0;
    // A config message, in arrival order; false ends the worker (what was open could not be closed).
    virtual bool _configure(const ControlMessage& message) = 0;
    // Without a source a pass only idles.
    virtual bool _has_source() const = 0;
    virtual void _idle() { _clock.sleep(IDLE_POLL_SECS); }
    virtual bool _is_open() const = 0;
    // One attempt to open the source; a pass whose attempt leaves it closed ends there. False ends
    // the worker.
    virtual bool _open() = 0;
    // The kind's own step on the open source; false ends the worker.
    virtual bool _step() = 0;
    // The last clean-up, on every way out of the loop.
    virtual void _close_at_end() = 0;

    WorkerChannel& _ch;
    Clock& _clock;

private:
    // False when the worker ends.
    bool _pass();
    // Every waiting control message; false after a stop message (messages behind it stay unread) or
    // when a config ended the worker.
    bool _read_commands();
};

}  // namespace spotwright::video::stream
