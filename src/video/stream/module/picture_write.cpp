/*
 * Puts a decoded picture into the channel's frame block by one of two routes: a pending picture
 * fills the block through a callback, any other is handed over from its pixel buffer.
 */
#include "video/stream/module/picture_write.h"

#include <string>

namespace spotwright::video::stream {

bool write_picture(WorkerChannel& channel, const BgraFrame& frame, std::int64_t& seq, bool& overflow_warned) {
    // Each factor is widened before multiplying, so the product is not formed in int; 1920x1080
    // gives 8,294,400 bytes.
    const std::size_t nbytes = static_cast<std::size_t>(frame.w) * static_cast<std::size_t>(frame.h) * 4;
    if (frame.pending && frame.w > 0 && frame.h > 0 && nbytes <= channel.frame_capacity()) {
        return channel.write_frame_with(frame.w, frame.h, seq, frame.capture_ns,
                                        [&](std::uint8_t* out) { return frame.pending->write_bgra(out); });
    }
    // The size check keeps the write within the pixels the frame holds.
    if (!frame.pending && nbytes <= channel.frame_capacity() && frame.pixels.size() >= nbytes) {
        channel.write_frame(frame.pixels.data(), frame.w, frame.h, seq, frame.capture_ns);
        return true;
    }
    if (!overflow_warned) {
        channel.put_text("Frame too large for buffer (" + std::to_string(frame.w) + "x" +
                         std::to_string(frame.h) + ", " + std::to_string(nbytes) + " bytes). Dropping.");
        overflow_warned = true;
    }
    return false;
}

}  // namespace spotwright::video::stream
