// The worker loop of the decoding workers (RTSP, SRT): an opened input decoded by a frame drainer,
// whose newest picture goes into the frame block as soon as it comes. Between pictures the loop waits
// on the channel, which the drainer wakes for each picture it keeps and when decoding ends (and the
// receiver thread for each control message); a stream without a picture and without a packet for
// more than MAX_STALE_SECS, or whose decoding ended in an error, is closed and opened again.
#pragma once

#include <cstdint>
#include <memory>

#include "video/stream/module/worker_loop_api.h"
#include "video/stream/worker_loop.h"

namespace spotwright::video::stream {

class DecodingLoop : public WorkerLoop {
public:
    DecodingLoop(WorkerChannel& channel, Opener& opener, Clock& clock);
    // A decode thread that would not stop may still be inside the input: both stay untouched.
    ~DecodingLoop() override;

protected:
    bool _is_open() const override { return _container != nullptr; }
    bool _step() override;
    void _close_at_end() override { (void)_close_stream(); }

    // A lost or stalled stream, told the kind's way.
    virtual void _report_loss(const char* message) = 0;
    // The wait after a loss, before the next open.
    virtual void _pause_before_reconnect() = 0;
    // A decode thread that did not stop in time, told the kind's way; the worker ends after it.
    virtual void _report_stuck_decoder() = 0;
    // Stops the decode thread and closes the input; false (after _report_stuck_decoder) when the
    // thread would not stop, and then the input is left as it is.
    virtual bool _close_stream();

    // Starts the drainer on the opened `_container`.
    void _start_decoding();
    // Reports, closes and waits; false when the worker must end.
    bool _reconnect_after(const char* message);
    // The frame block's capacity check and the frame-too-large text are the channel's write.
    void _write(const BgraFrame& frame);

    Opener& _opener;
    std::unique_ptr<Input> _container;
    std::unique_ptr<Drainer> _drainer;
    std::int64_t _seq = 0;
    double _last_frame_time = 0.0;
    bool _shm_overflow_warned = false;
    bool _undecodable_told = false;
};

}  // namespace spotwright::video::stream
