// The worker side of the channel as the worker loops see it (WorkerChannel), over the blocks and
// bells a worker child attached: control items parsed from control_messages, status texts and worker events
// put on status_messages, frames written into the frame block's slots, and waits on the worker's bell.
#pragma once

#include "video/stream/worker_api.h"
#include "video/worker/channel.h"

namespace spotwright::video::stream {

class ChildWorkerChannel final : public WorkerChannel {
public:
    explicit ChildWorkerChannel(worker::ChildChannel& channel) : _ch(channel) {}

    std::optional<ControlMessage> take_control() override;
    void put_text(const std::string& text) override;
    void put_event(const std::string& kind, const std::string& message) override;
    std::size_t frame_capacity() const override { return worker::slot_capacity(_ch.frames); }
    void write_frame(const std::uint8_t* pixels, int w, int h, std::int64_t& seq,
                     std::int64_t capture_ns) override;
    bool write_frame_with(int w, int h, std::int64_t& seq, std::int64_t capture_ns,
                          const std::function<bool(std::uint8_t*)>& fill) override;
    void wait(double seconds) override;
    std::function<void()> waker() override;

private:
    worker::ChildChannel& _ch;
};

}  // namespace spotwright::video::stream
